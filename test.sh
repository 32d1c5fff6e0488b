#!/usr/bin/env bash
# Installs what is missing (as root), builds, and runs every test under CTest.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build_dir="$here/build"
"$here/scripts/setup.sh" "$build_dir"
export QT_QPA_PLATFORM=offscreen
cd "$build_dir"
ctest --output-on-failure -j "$(nproc 2>/dev/null || echo 2)" "$@"
