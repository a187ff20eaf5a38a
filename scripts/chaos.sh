#!/usr/bin/env bash
# Long runs of the chaos host (tests/chaos): builds the library and the host, then drives every
# export from four threads with hostile arguments for SECONDS while another thread starts and
# releases the engine. A crash, a call that outlives its limit, or anything left behind at the
# end fails the run; the seed printed at the start replays the draws.
#   scripts/chaos.sh SECONDS [--sanitize | --tsan | --valgrind] [--seed S] [--threads N] [--only PREFIX,...]
#                    [--settle-seconds N]  (how long the end waits for workers a release gave up on; 30)
#     --sanitize  the AddressSanitizer + UBSan build (leaks are checked at exit)
#     --tsan      the ThreadSanitizer build
#     --valgrind  the normal build under valgrind, which sees what the uninstrumented FFmpeg
#                 and libyuv do (about 30 times slower; the watchdog's limits stretch to match)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
seconds="${1:?usage: scripts/chaos.sh SECONDS [--sanitize | --tsan | --valgrind] [--seed S] [--threads N]}"
shift
build="$root/build"
wrapper=""
config=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DKVX_WERROR=ON)
extra=()
while [ $# -gt 0 ]; do
  case "$1" in
    --sanitize)
      build="$root/build-sanitize"
      config=(-DCMAKE_BUILD_TYPE=Debug -DKVX_WERROR=ON -DKVX_SANITIZE=ON -DKVX_BENCH=OFF)
      export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1"
      export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
      shift ;;
    --tsan)
      build="$root/build-tsan"
      config=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DKVX_WERROR=ON -DKVX_TSAN=ON -DKVX_BENCH=OFF)
      export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$root/tests/sanitizers/tsan.supp"
      # The race detector slows the decoders' copies about twelvefold (as the CTest run allows).
      export CHAOS_SLOWDOWN="${CHAOS_SLOWDOWN:-12}"
      shift ;;
    --valgrind)
      wrapper="valgrind -q --error-exitcode=9 --num-callers=30 --suppressions=$root/tests/sanitizers/valgrind.supp"
      export CHAOS_SLOWDOWN="${CHAOS_SLOWDOWN:-30}"
      # libjpeg-turbo's SIMD code computes on the padding of its own buffers, which valgrind
      # reports as uninitialised values reaching the pixels; the plain code shows none.
      export JSIMD_FORCENONE=1
      shift ;;
    --seed|--threads|--only|--settle-seconds) extra+=("$1" "$2"); shift 2 ;;
    *) echo "scripts/chaos.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done

bash scripts/deps.sh
cmake -S . -B "$build" -G Ninja "${config[@]}" > /dev/null
cmake --build "$build" -j "$(nproc)" --target chaos-host uKvxCoreLib pellucam-view chaos-fixtures
args=(--host "$build/tests/chaos/chaos-host" --library "$build/api/libuKvxCoreLib.so"
      --viewer "$build/tools/pellucam-view/pellucam-view" --fixtures-tool "$build/tests/chaos/chaos-fixtures"
      --seconds "$seconds" "${extra[@]}")
[ -n "$wrapper" ] && args+=(--wrapper "$wrapper")
exec bash tests/chaos/run-chaos.sh "${args[@]}"
