#!/usr/bin/env bash
# Installs the dependencies and builds.
#   scripts/build.sh             the library, its tools and benchmarks into build/
#   scripts/build.sh --windows   the 32-bit Windows DLLs and tools into build-windows/ (bin/
#                                holds uKvxCoreLib.dll and every DLL it needs), and the
#                                64-bit camera filter beside them (build-windows/x64/); the
#                                field libraries are cross-built once into a cache first
#   KVX_JOBS                     parallel jobs (default: the processors there are)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

windows=0
for arg in "$@"; do
  case "$arg" in
    --windows) windows=1 ;;
    *) echo "usage: scripts/build.sh [--windows]" >&2; exit 2 ;;
  esac
done

jobs="${KVX_JOBS:-$(nproc)}"
if [ "$windows" -eq 1 ]; then
  prefix="$(bash scripts/build-windows-libs.sh | tail -n1)"
  prefix64="$(bash scripts/build-windows-libs.sh --arch x86_64 | tail -n1)"
  build="$root/build-windows"
  # A build configured over other field libraries starts afresh (pkg-config answers are cached).
  if [ -f "$build/CMakeCache.txt" ] && [ "$(cat "$build/.field-libraries" 2>/dev/null)" != "$prefix $prefix64" ]; then
    rm -rf "$build"
  fi
  mkdir -p "$build"
  echo "$prefix $prefix64" >"$build/.field-libraries"
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKVX_WERROR=ON \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-i686-w64-mingw32.cmake" -DKVX_WINDOWS_PREFIX="$prefix"
  cmake --build "$build" -j "$jobs"
  # The 64-bit camera filter (and its tests) into the same bin/, from a build of its own.
  cmake -S . -B "$build/x64" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKVX_WERROR=ON -DKVX_CAMERA_FILTER_ONLY=ON \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-x86_64-w64-mingw32.cmake" -DKVX_WINDOWS_PREFIX="$prefix64" \
    -DKVX_WINDOWS_BIN="$build/bin" -DKVX_WINDOWS_32_BUILD="$build" -DKVX_WINE_PREFIX="$build/wine64"
  cmake --build "$build/x64" -j "$jobs"
  echo "built: build-windows/bin/uKvxCoreLib.dll, PellucamFilter.dll and PellucamFilter64.dll"
  exit 0
fi

bash scripts/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$jobs"
echo "built: build/api/libuKvxCoreLib.so"
