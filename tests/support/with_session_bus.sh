#!/bin/sh
# Runs a test program on a session bus of its own, with HOME and the XDG folders in a fresh folder
# that is removed afterwards:
#   with_session_bus.sh --keyring|--bare|--a11y FOLDER PROGRAM [ARGS...]
# --keyring also runs gnome-keyring's Secret Service on that bus, its login keyring created and
# unlocked with a throwaway password (the keyring file lands under FOLDER/data). --bare gives a bus
# that can start no service, so nobody keeps secrets on it unless the test says so. --a11y gives a
# bus that starts the accessibility bus when asked, and tells Qt to serve it with no desktop asking.
set -u
mode=$1
folder=$2
shift 2
mkdir -p "$folder/home" "$folder/data" "$folder/config" "$folder/cache" "$folder/runtime"
chmod 700 "$folder/runtime"
export HOME="$folder/home" XDG_DATA_HOME="$folder/data" XDG_CONFIG_HOME="$folder/config"
export XDG_CACHE_HOME="$folder/cache" XDG_RUNTIME_DIR="$folder/runtime"
# No desktop named: QtKeychain then picks the Secret Service, not KWallet.
unset XDG_CURRENT_DESKTOP DESKTOP_SESSION KDE_FULL_SESSION DISPLAY WAYLAND_DISPLAY
export QP_ON_OWN_SESSION_BUS=1

if [ "$mode" = --a11y ]; then
    export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
    dbus-run-session -- "$@"
elif [ "$mode" = --keyring ]; then
    # The daemon stays in the foreground so it can be ended with the program, not left behind.
    dbus-run-session -- sh -c '
        echo -n throwaway | gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null 2>&1 &
        daemon=$!
        "$@"
        status=$?
        kill "$daemon" 2>/dev/null
        wait "$daemon" 2>/dev/null
        exit "$status"' sh "$@"
else
    cat >"$folder/bare-bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=$folder/runtime</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
    dbus-run-session --config-file="$folder/bare-bus.conf" -- "$@"
fi
status=$?
rm -rf "$folder"
exit "$status"
