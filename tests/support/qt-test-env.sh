#!/usr/bin/env bash
# Runs one test program of the app in folders of its own: configuration, data, key store and
# runtime folders (0700) made for this run and removed after it, the offscreen platform, and no
# session bus, so that nothing reaches the user's settings, key store or keyring. Tests that
# need a keyring start their own (keyring-test-env.sh).
set -euo pipefail
root=$(mktemp -d "${TMPDIR:-/tmp}/zelk-qt-test.XXXXXX")
trap 'rm -rf "$root"' EXIT
mkdir -m 0700 "$root/config" "$root/data" "$root/zelk" "$root/runtime"
export XDG_CONFIG_HOME="$root/config" XDG_DATA_HOME="$root/data" ZELK_HOME="$root/zelk" \
       XDG_RUNTIME_DIR="$root/runtime" QT_QPA_PLATFORM="${ZELK_TEST_QPA:-offscreen}"
export DBUS_SESSION_BUS_ADDRESS="unix:path=$root/runtime/no-session-bus"
unset WAYLAND_DISPLAY XDG_CURRENT_DESKTOP
# Only xvfb-test-env.sh asks for another platform, on a virtual screen of its own.
[ -n "${ZELK_TEST_QPA:-}" ] || unset DISPLAY
"$@"
