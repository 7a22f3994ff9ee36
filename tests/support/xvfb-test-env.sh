#!/usr/bin/env bash
# Runs one program of the app like qt-test-env.sh, but in a real X window on a private Xvfb
# screen (the xcb platform), for the checks that save a screenshot for a person to look at.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
if [ "${1:-}" != "--in-env" ]; then
  exec bash "$here/qt-test-env.sh" bash "$here/xvfb-test-env.sh" --in-env "$@"
fi
shift
unset QT_QPA_PLATFORM
exec xvfb-run -a -s "-screen 0 640x720x24 -nolisten tcp" env QT_QPA_PLATFORM=xcb "$@"
