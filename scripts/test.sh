#!/usr/bin/env bash
# Installs the dependencies, builds from scratch in its own folder and runs every test.
#   scripts/test.sh             the normal build, plus the 32-bit record layout build
#   scripts/test.sh --sanitize  a separate build under AddressSanitizer + UBSan
#   scripts/test.sh --windows   the 32-bit Windows build (build-windows/), its suites under wine
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

sanitize=0
windows=0
for arg in "$@"; do
  case "$arg" in
    --sanitize) sanitize=1 ;;
    --windows) windows=1 ;;
    *) echo "usage: scripts/test.sh [--sanitize | --windows]" >&2; exit 2 ;;
  esac
done

if [ "$windows" -eq 1 ]; then
  exec bash scripts/test-windows.sh
fi

bash scripts/deps.sh
jobs="$(nproc)"

if [ "$sanitize" -eq 1 ]; then
  build="$root/build-sanitize"
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKVX_WERROR=ON -DKVX_SANITIZE=ON -DKVX_BENCH=OFF
  export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
else
  build="$root/build"
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKVX_WERROR=ON
fi
cmake --build "$build" -j "$jobs"
ctest --test-dir "$build" --output-on-failure -j "$jobs"

if [ "$sanitize" -eq 0 ] && [ -f tests/layout/CMakeLists.txt ]; then
  # The fixed records on a 32-bit target, where every size is the documented one.
  build32="$root/build-m32"
  cmake -S . -B "$build32" -G Ninja -DKVX_LAYOUT_ONLY=ON -DKVX_WERROR=ON \
    -DCMAKE_C_FLAGS=-m32 -DCMAKE_CXX_FLAGS=-m32
  cmake --build "$build32" -j "$jobs"
  ctest --test-dir "$build32" --output-on-failure -j "$jobs"
fi
