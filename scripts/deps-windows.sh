#!/usr/bin/env bash
# Installs what the Windows build and its tests need: the 32-bit and 64-bit mingw-w64
# compilers (the 64-bit ones for the camera filter 64-bit programs load), nasm
# (libjpeg-turbo's SIMD), dpkg-dev (to unpack source packages), wine with its 32-bit and
# 64-bit halves, NSIS (the installer), clang and LLVM's linker tools (the header set in
# clang's MSVC mode, the MSVC import library), and source-package lines beside the binary
# ones so that `apt-get source` works.
# Idempotent: when everything is in place it only asks dpkg and returns.
set -euo pipefail

packages=(
  gcc-mingw-w64-i686 g++-mingw-w64-i686 binutils-mingw-w64-i686 mingw-w64-i686-dev
  gcc-mingw-w64-x86-64-posix g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 mingw-w64-x86-64-dev
  nasm dpkg-dev cmake ninja-build pkg-config googletest ffmpeg
  wine wine32:i386 wine64 nsis clang lld llvm
)

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
changed=0

# wine32 is an i386 package.
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $SUDO dpkg --add-architecture i386
  changed=1
fi

# Source packages: add deb-src to every deb822 stanza (or one-line entry) that lacks it.
for f in /etc/apt/sources.list.d/*.sources; do
  [ -f "$f" ] || continue
  if grep -qE '^Types:[[:space:]]*deb[[:space:]]*$' "$f"; then
    $SUDO sed -i -E 's/^Types:[[:space:]]*deb[[:space:]]*$/Types: deb deb-src/' "$f"
    changed=1
  fi
done
if [ -f /etc/apt/sources.list ]; then
  while read -r line; do
    src="deb-src ${line#deb }"
    if ! grep -qxF "$src" /etc/apt/sources.list; then
      echo "$src" | $SUDO tee -a /etc/apt/sources.list >/dev/null
      changed=1
    fi
  done < <(grep -E '^deb[[:space:]]+[^[]*debian' /etc/apt/sources.list || true)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
# Index files of source packages exist only after an update with deb-src in place.
if ! ls /var/lib/apt/lists/*_Sources >/dev/null 2>&1; then changed=1; fi
[ ${#missing[@]} -eq 0 ] && [ "$changed" -eq 0 ] && exit 0

$SUDO apt-get -o DPkg::Lock::Timeout=900 update -qq
if [ ${#missing[@]} -gt 0 ]; then
  echo "deps-windows: installing ${missing[*]}"
  $SUDO apt-get -o DPkg::Lock::Timeout=900 install -y -qq --no-install-recommends "${missing[@]}"
fi
