#!/usr/bin/env bash
# Installs what is missing (as root), builds, and starts Quillpost.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
"$here/scripts/setup.sh" "$here/build" 2>&1 
test -x "$here/build/quillpost" || { echo "The build failed; see the output above." >&2; exit 1; }
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    cat >&2 <<TXT
There is no display to open the window on (neither DISPLAY nor WAYLAND_DISPLAY is set).
To try it without a screen, run it under a virtual X server:
  Xvfb :99 -screen 0 1024x768x24 -nolisten tcp &
  DISPLAY=:99 $here/build/quillpost
TXT
    exit 1
fi
exec "$here/build/quillpost"
