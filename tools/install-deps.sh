#!/usr/bin/env bash
# Installs every Debian package the build, the tests, the demo, the benchmarks (ostree is a peer of
# bench/scale.sh) and the packaging
# (tools/package.sh, tools/package-test.sh) need. fonts-noto-extra gives the build the SemiBold face
# the launcher ships; players need none of the font packages.
# Does nothing when all of them are already installed.
set -euo pipefail
packages=(
  build-essential cmake pkg-config ninja-build clang libclang-rt-14-dev
  libsdl2-dev libsdl2-image-dev libjpeg62-turbo-dev libcairo2-dev libpango1.0-dev libglib2.0-dev
  libcurl4-openssl-dev libssl-dev libcpp-httplib-dev zlib1g-dev libzstd-dev libxcb1-dev libxcb-res0-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  fonts-noto-core fonts-noto-extra fonts-dejavu-core fonts-noto-cjk fonts-noto-color-emoji fontconfig
  openssl ca-certificates curl coreutils findutils procps psmisc
  nginx-light aria2 tar time python3 systemd
  xvfb xdotool imagemagick x11-utils dbus-daemon weston
  # The window on weston (SDL's Wayland windows need EGL, here Mesa's software driver), the PNG
  # icons drawn from the SVG, and the check of the software centres' metainfo.
  librsvg2-bin appstream libwayland-dev libegl-mesa0 libgl1-mesa-dri
  libatk1.0-dev libatk-bridge2.0-dev at-spi2-core python3-pyatspi
  dpkg-dev lintian patchelf bubblewrap
  wine wine64 gcc-mingw-w64-x86-64
  ostree
)
missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [ "$status" = "install ok installed" ] || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
export DEBIAN_FRONTEND=noninteractive
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
# Servers among the packages (nginx) are started by the benchmarks themselves, never as system
# services: a policy that refuses service starts keeps the install from failing on a busy port.
policy=/usr/sbin/policy-rc.d
own_policy=""
if [ ! -e "$policy" ]; then
  printf '#!/bin/sh\nexit 101\n' | $SUDO tee "$policy" >/dev/null
  $SUDO chmod +x "$policy"
  own_policy=1
fi
trap '[ -z "$own_policy" ] || $SUDO rm -f "$policy"' EXIT
$SUDO apt-get update
$SUDO apt-get install -y --no-install-recommends "${packages[@]}"
