#!/usr/bin/env bash
# Starts Quillpost: looks for a display first, then installs what building and running need (as
# root; otherwise prints the apt-get line) and builds only the program. ./test.sh sets up the tests.
#   ./run.sh [quillpost's own arguments...]     e.g. ./run.sh --to bob@example.org, ./run.sh --help
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    cat >&2 <<TXT
There is no display to open the window on (neither DISPLAY nor WAYLAND_DISPLAY is set), so nothing
was installed or built. To try it without a screen, run it under a virtual X server:
  sudo apt-get install -y xvfb     # once
  Xvfb :99 -screen 0 1024x768x24 -nolisten tcp &
  DISPLAY=:99 $here/run.sh
TXT
    exit 1
fi
"$here/scripts/setup.sh" --program "$here/build" 2>&1
test -x "$here/build/quillpost" || { echo "The build failed; see the output above." >&2; exit 1; }
exec "$here/build/quillpost" "$@"
