#!/usr/bin/env bash
# Installs the dependencies, builds from scratch in its own folder and runs every test.
#   scripts/test.sh             the normal build, plus the 32-bit record layout build
#   scripts/test.sh --sanitize  a separate build under AddressSanitizer + UBSan
#   scripts/test.sh --windows   the 32-bit Windows build (build-windows/), its suites under wine
#   scripts/test.sh --tsan      a separate build under ThreadSanitizer
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

sanitize=0
windows=0
tsan=0
for arg in "$@"; do
  case "$arg" in
    --sanitize) sanitize=1 ;;
    --tsan) tsan=1 ;;
    --windows) windows=1 ;;
    *) echo "usage: scripts/test.sh [--sanitize | --tsan | --windows]" >&2; exit 2 ;;
  esac
done
if [ "$sanitize" -eq 1 ] && [ "$tsan" -eq 1 ]; then
  echo "scripts/test.sh: --sanitize and --tsan are separate builds; run them one after the other" >&2
  exit 2
fi

if [ "$windows" -eq 1 ]; then
  exec bash scripts/test-windows.sh
fi

bash scripts/deps.sh
jobs="$(nproc)"
# Most tests spend their time waiting (for frames, for a second process, a browser, the clock
# of a camera): at one test a processor they keep about a third of the processors busy, so
# twice as many run at once.
test_jobs=$((jobs * 2))

norand=()
exclude=()
if [ "$tsan" -eq 1 ]; then
  build="$root/build-tsan"
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKVX_WERROR=ON -DKVX_TSAN=ON -DKVX_BENCH=OFF
  # Known reports of uninstrumented third-party libraries only; see the file for each reason.
  export TSAN_OPTIONS="halt_on_error=0 second_deadlock_stack=1 suppressions=$root/tests/sanitizers/tsan.supp"
  # The reference sweeps of the image kernels run on one thread: nothing for the race detector
  # to find, and most of its run time. The other builds run them.
  exclude=(-E 'AutoEnhanceModel|ToneLevelSweep')
  # GCC 12's ThreadSanitizer cannot place its shadow memory when the kernel randomises
  # mappings with more entropy than it expects; without randomisation it always can. (The
  # build runs the tests too, to list their cases.)
  probe="$(mktemp -d)"
  printf 'int main(void) { return 0; }\n' >"$probe/p.c"
  if cc -fsanitize=thread "$probe/p.c" -o "$probe/p" && ! "$probe/p" >/dev/null 2>&1; then
    norand=(setarch "$(uname -m)" -R)
  fi
  rm -rf "$probe"
elif [ "$sanitize" -eq 1 ]; then
  build="$root/build-sanitize"
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKVX_WERROR=ON -DKVX_SANITIZE=ON -DKVX_BENCH=OFF
  export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
else
  build="$root/build"
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKVX_WERROR=ON
fi
"${norand[@]}" cmake --build "$build" -j "$jobs"
"${norand[@]}" ctest --test-dir "$build" --output-on-failure -j "$test_jobs" "${exclude[@]}"

if [ "$sanitize" -eq 0 ] && [ "$tsan" -eq 0 ] && [ -f tests/layout/CMakeLists.txt ]; then
  # The fixed records on a 32-bit target, where every size is the documented one.
  build32="$root/build-m32"
  cmake -S . -B "$build32" -G Ninja -DKVX_LAYOUT_ONLY=ON -DKVX_WERROR=ON \
    -DCMAKE_C_FLAGS=-m32 -DCMAKE_CXX_FLAGS=-m32
  cmake --build "$build32" -j "$jobs"
  ctest --test-dir "$build32" --output-on-failure -j "$jobs"
fi
