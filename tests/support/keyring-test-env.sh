#!/usr/bin/env bash
# Runs one test program like qt-test-env.sh, under a session bus of its own with an unlocked
# gnome-keyring whose keyrings live in the run's data folder. The test finds the keyring's
# password in ZELK_TEST_KEYRING_PASSWORD.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
if [ "${1:-}" != "--in-session" ]; then
  exec bash "$here/qt-test-env.sh" dbus-run-session -- bash "$here/keyring-test-env.sh" --in-session "$@"
fi
shift
export ZELK_TEST_KEYRING_PASSWORD=zelk-test-keyring
# --unlock starts the daemon, creates the login keyring with this password and unlocks it; the
# daemon ends with the session bus.
printf '%s' "$ZELK_TEST_KEYRING_PASSWORD" | gnome-keyring-daemon --unlock --components=secrets >/dev/null
"$@"
