#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the benchmarks need. Idempotent:
# when everything is present it only asks dpkg and returns.
#   scripts/deps.sh              everything
#   scripts/deps.sh --library    only what a library-only build needs (README: Installing)
set -euo pipefail

library=(
  build-essential cmake ninja-build pkg-config
  libyuv-dev libturbojpeg0-dev libjpeg62-turbo-dev libpng-dev
  libavformat-dev libavcodec-dev libswscale-dev libavutil-dev
  libopencv-dev opencv-data libpipewire-0.3-dev
)
packages=(
  build-essential cmake ninja-build pkg-config git
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  clang clang-format libclang-rt-14-dev libc++-14-dev libc++abi-14-dev g++-multilib
  libyuv-dev libturbojpeg0-dev libjpeg62-turbo-dev libpng-dev
  libavformat-dev libavcodec-dev libswscale-dev libavutil-dev ffmpeg
  libopencv-dev opencv-data
  libcpp-httplib-dev nlohmann-json3-dev chromium chromium-driver
  file dpkg-dev
  libpipewire-0.3-dev pipewire pipewire-bin wireplumber dbus dbus-bin
  gstreamer1.0-pipewire gstreamer1.0-tools gstreamer1.0-plugins-base gstreamer1.0-plugins-good
  xvfb xdg-desktop-portal xdg-desktop-portal-gtk libglib2.0-bin
  valgrind gdb
  python3-onnx python3-numpy python3-opencv
  lintian debootstrap systemd
)
# npm fetches the person-segmentation models once (scripts/fetch-segmentation-model.sh); a
# machine whose Node.js came from elsewhere keeps its own npm.
command -v npm >/dev/null || packages+=(npm)
case "${1:-}" in
  --library) packages=("${library[@]}") ;;
  "") ;;
  *) echo "usage: scripts/deps.sh [--library]" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "deps: installing ${missing[*]}"
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get -o DPkg::Lock::Timeout=900 update -qq
$SUDO apt-get -o DPkg::Lock::Timeout=900 install -y -qq --no-install-recommends "${missing[@]}"
