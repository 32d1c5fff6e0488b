#!/usr/bin/env bash
# Set-up shared by run.sh and test.sh: install the missing Debian packages (as root) or say which,
# then configure and build into the given folder. Quick when nothing changed.
#   scripts/setup.sh [--program] BUILD_DIR [extra cmake arguments...]
# --program (run.sh): only what building and running the program needs, and only the quillpost
# target; otherwise (test.sh) the tests' packages too, and everything.
# QP_EXTRA_PACKAGES adds Debian packages to install; QP_BUILD_TARGETS builds only those targets.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
program_only=false
if [ "${1:-}" = --program ]; then
    program_only=true
    shift
fi
build_dir=${1:-"$here/build"}
shift || true

# The program's packages: what building and running it needs.
# Compiler, CMake, Qt 6 Widgets; fonts the windows name (Liberation for Arial, DejaVu for Verdana).
# TLS: OpenSSL 3's library for the client's byte filter.
# The keyring: QtKeychain keeps the password (libsecret-1-0 is what it loads to reach the Secret
# Service, so nothing links it and it must be named).
program_packages=(cmake g++ make qt6-base-dev fonts-liberation fonts-dejavu-core libssl-dev
                  qtkeychain-qt6-dev libsecret-1-0)

# The tests' packages, on top of the program's.
# GoogleTest; the openssl command makes the tests' CA.
# Debian's aiosmtpd and Postfix's smtp-sink as real SMTP peers; Xvfb for the real-window tests.
test_packages=(libgtest-dev openssl python3 python3-aiosmtpd postfix xvfb xdotool)
# The private mail server fixture: Dovecot checks its logins.
test_packages+=(dovecot-core)
# Display tests: xdotool drives their pointer and keys; x11-utils gives xev (another program beside
# ours) and xprop (the window manager's state); openbox is the window manager of those that need one.
test_packages+=(x11-utils openbox)
# The keyring tests run gnome-keyring on a session bus of their own (dbus-daemon's
# dbus-run-session), look with secret-tool (libsecret-tools) and play a silent keyring (python3-dbus).
test_packages+=(gnome-keyring dbus-daemon libsecret-tools python3-dbus)
# The screen reader test: at-spi2-core gives the accessibility bus Qt serves the windows on, and
# pyatspi (python3-pyatspi) reads them as a screen reader does.
test_packages+=(at-spi2-core python3-pyatspi)
# The package test: CPack's Debian generator asks dpkg-shlibdeps (dpkg-dev, which brings binutils'
# strip and readelf) for the dependencies; lintian checks the package; desktop-file-validate
# (desktop-file-utils) and appstreamcli (appstream) check the desktop entry and the metainfo.
test_packages+=(dpkg-dev lintian desktop-file-utils appstream)
# OAuth2 sign-in tests: the tests' authorization server is built on oauthlib's server classes, which
# check PKCE and rotate refresh tokens as real providers do.
test_packages+=(python3-oauthlib)
# The check's speed: ccache keeps every compiled file, so a later build on the same machine (another
# clone, or the sanitized half) compiles only what changed; ninja schedules the build.
test_packages+=(ccache ninja-build)

packages=("${program_packages[@]}")
if ! $program_only; then
    packages+=("${test_packages[@]}")
fi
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

# A build folder of its own configures with ninja where it is installed, and with ccache where it is
# installed: one cache folder per kind of build (named after the build folder: build, build-sanitize,
# ...) outside the checkout, so a later clone on the same machine finds it and the sanitized build's
# entries never evict the plain build's. The paths below the checkout are rewritten relative
# (base_dir), so another clone in another folder hits the same entries; the inode cache keeps the
# hash of the large precompiled header between calls. QP_CCACHE=0 builds without it.
configure_args=()
if command -v ninja >/dev/null 2>&1; then
    configure_args+=(-G Ninja)
fi
if command -v ccache >/dev/null 2>&1 && [ "${QP_CCACHE:-1}" != 0 ]; then
    cache_dir=${QP_CCACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/quillpost-ccache}/$(basename "$build_dir")
    mkdir -p "$cache_dir"
    configure_args+=("-DCMAKE_CXX_COMPILER_LAUNCHER=/usr/bin/env;CCACHE_DIR=$cache_dir;CCACHE_BASEDIR=$here;CCACHE_NOHASHDIR=1;CCACHE_INODECACHE=1;CCACHE_MAXSIZE=6G;CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime;ccache")
fi
if $program_only; then
    # A first build for running needs neither GoogleTest nor the test programs.
    if [ ! -f "$build_dir/CMakeCache.txt" ]; then
        cmake -S "$here" -B "$build_dir" "${configure_args[@]}" -DQP_BUILD_TESTS=OFF "$@" >/dev/null
    elif (($#)); then
        cmake "$build_dir" "$@" >/dev/null
    fi
    targets=(${QP_BUILD_TARGETS:-quillpost})
else
    # A folder that run.sh configured without the tests gets them now.
    if [ ! -f "$build_dir/CMakeCache.txt" ]; then
        cmake -S "$here" -B "$build_dir" "${configure_args[@]}" -DQP_BUILD_TESTS=ON "$@" >/dev/null
    elif (($#)) || grep -q '^QP_BUILD_TESTS:BOOL=OFF' "$build_dir/CMakeCache.txt"; then
        cmake "$build_dir" -DQP_BUILD_TESTS=ON "$@" >/dev/null
    fi
    targets=(${QP_BUILD_TARGETS:-})
fi
cmake --build "$build_dir" -j "$jobs" ${targets[@]:+--target "${targets[@]}"}
