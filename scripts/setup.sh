#!/usr/bin/env bash
# Set-up shared by run.sh and test.sh: install the missing Debian packages (as root) or say which,
# then configure and build into the given folder. Quick when nothing changed.
#   scripts/setup.sh BUILD_DIR [extra cmake arguments...]
# QP_EXTRA_PACKAGES adds Debian packages to install; QP_BUILD_TARGETS builds only those targets.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${1:-"$here/build"}
shift || true

# Build and run: compiler, CMake, Qt 6 Widgets, GoogleTest, fonts the windows name.
# TLS: OpenSSL 3's library for the client's byte filter; the openssl command makes the tests' CA.
# Tests: Debian's aiosmtpd and Postfix's smtp-sink as real SMTP peers; Xvfb for the real-window test.
packages=(cmake g++ make qt6-base-dev libgtest-dev fonts-liberation fonts-dejavu-core libssl-dev
          openssl python3 python3-aiosmtpd postfix xvfb xdotool)
# The private mail server fixture: Dovecot checks its logins.
packages+=(dovecot-core)
# Display tests: xdotool drives their pointer and keys; x11-utils gives xev (another program beside
# ours) and xprop (the window manager's state); openbox is the window manager of those that need one.
packages+=(x11-utils openbox)
# The keyring: QtKeychain keeps the password (libsecret-1-0 is what it loads to reach the Secret
# Service). Its tests run gnome-keyring on a session bus of their own (dbus-daemon's
# dbus-run-session), look with secret-tool (libsecret-tools) and play a silent keyring (python3-dbus).
packages+=(qtkeychain-qt6-dev libsecret-1-0 gnome-keyring dbus-daemon libsecret-tools python3-dbus)
# OAuth2 sign-in tests: the tests' authorization server is built on oauthlib's server classes, which
# check PKCE and rotate refresh tokens as real providers do.
packages+=(python3-oauthlib)
packages+=(${QP_EXTRA_PACKAGES:-})

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done

if ((${#missing[@]})); then
    if [ "$(id -u)" = 0 ]; then
        echo "Installing: ${missing[*]}"
        # "No configuration" starts no system mail daemon: the tests run Postfix with their own
        # configuration and use its smtp-sink tool.
        echo "postfix postfix/main_mailer_type select No configuration" | debconf-set-selections
        export DEBIAN_FRONTEND=noninteractive
        apt-get update -qq
        apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
    else
        echo "Missing Debian packages. Run this once as root, then run this script again:" >&2
        echo "  sudo apt-get install -y ${missing[*]}" >&2
        exit 1
    fi
fi

jobs=$(nproc 2>/dev/null || echo 2)
if [ ! -f "$build_dir/CMakeCache.txt" ]; then
    cmake -S "$here" -B "$build_dir" "$@" >/dev/null
elif (($#)); then
    cmake "$build_dir" "$@" >/dev/null
fi
targets=(${QP_BUILD_TARGETS:-})
cmake --build "$build_dir" -j "$jobs" ${targets[@]:+--target "${targets[@]}"}
