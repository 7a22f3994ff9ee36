#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when any is missing.
# Works as root and, through sudo, as a normal user; does nothing when all are present.
set -euo pipefail

packages=(
  cmake g++ clang make pkg-config ninja-build lld
  protobuf-compiler libprotobuf-dev libprotoc-dev
  libssl-dev openssl
  libgtest-dev libgmock-dev libbenchmark-dev
  libopus-dev libavcodec-dev
  portaudio19-dev libspeexdsp-dev
  # The app (Qt 6 Widgets, the keyring through QtKeychain, which loads libsecret when it runs)
  # and its tests: offscreen and Xvfb screens, a private session bus with gnome-keyring.
  qt6-base-dev qt6-tools-dev qt6-webengine-dev qtkeychain-qt6-dev libsecret-1-0
  xvfb xauth dbus-daemon gnome-keyring
  # tools/fonts/make_lcddot.py, which makes the display font.
  python3-fonttools
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
  SUDO=()
elif command -v sudo > /dev/null; then
  SUDO=(sudo)
else
  echo "These Debian packages are missing, and installing them needs root, but sudo is not" >&2
  echo "installed. As root, run:" >&2
  echo "  apt-get update && apt-get install -y --no-install-recommends ${missing[*]}" >&2
  echo "then run this command again." >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
"${SUDO[@]}" apt-get update -qq
"${SUDO[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
