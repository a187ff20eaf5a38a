#!/usr/bin/env bash
# A library-only build (BUILD_TESTING, KVX_TOOLS and KVX_BENCH off) configures without looking
# for GoogleTest, Google Benchmark or the tools' libraries, and its build holds the library, its
# data and development files but no test, tool or benchmark.
#   LibraryOnlyBuild.sh SOURCE_DIR WORK_DIR
set -euo pipefail
source="$1"
work="$2"
rm -rf "$work"
fail() { echo "FAIL: $*" >&2; exit 1; }
cmake -S "$source" -B "$work" -G Ninja -DBUILD_TESTING=OFF -DKVX_TOOLS=OFF -DKVX_BENCH=OFF > "$work.log" 2>&1 ||
  fail "configure: $(tail -n 20 "$work.log")"
if grep -E -i '^(GTest|benchmark|httplib|nlohmann|KVXCAM_)[A-Za-z_]*(:|_DIR)' "$work/CMakeCache.txt" | grep -v -i 'NOTFOUND' | grep -q .; then
  fail "looked for a test or tool dependency: $(grep -E -i '^(GTest|benchmark|httplib|nlohmann|KVXCAM_)' "$work/CMakeCache.txt" | head -n 3)"
fi
targets="$(ninja -C "$work" -t targets all | sed 's/:.*//')"
grep -q -x 'api/libuKvxCoreLib.so.1.0.0\|api/libuKvxCoreLib.so' <<< "$targets" || fail "no library to build"
for target in kvxcam pellucam-view engine_tests bench_engine; do
  if grep -q -E "(^|/)$target\$" <<< "$targets"; then fail "builds $target"; fi
done
[ ! -f "$work/CTestTestfile.cmake" ] || fail "registers tests"
rm -rf "$work" "$work.log"
echo "library-only build: passed"
