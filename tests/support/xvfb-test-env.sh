#!/usr/bin/env bash
# Runs one test program of the app as qt-test-env.sh does, but in real windows on a virtual X
# screen of its own (Xvfb, Qt's xcb platform): for the few checks that save screenshots for a
# person to look at.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
exec xvfb-run -a -s "-screen 0 800x1000x24 -nolisten tcp" env ZELK_TEST_QPA=xcb bash "$here/qt-test-env.sh" "$@"
