#!/usr/bin/env bash
# The Windows builds and their tests under wine (scripts/test.sh --windows): cross-builds the
# field libraries once (cached), builds build-windows/ (32-bit) and build-windows/x64/ (the
# 64-bit camera filter), packages them (ZIP and installer) and runs their suites through ctest. Each build has a wine prefix of
# its own inside build-windows/ (wine/ 32-bit, wine64/ 64-bit, which runs the 32-bit producer
# beside the 64-bit filter), made once and kept; their servers are started here and stopped
# at the end, so parallel runs never meet.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

bash scripts/build.sh --windows
bash scripts/package-windows.sh  # the installer's test runs it
build="$root/build-windows"
jobs="${KVX_JOBS:-$(nproc)}"

export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY
# Makes the prefix when it is not there yet and starts its server.
start_prefix() {
  export WINEPREFIX="$1" WINEARCH="$2"
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    wineboot -i >/dev/null 2>&1 || true
    wineserver -w 2>/dev/null || true  # the server wineboot left behind goes first
  fi
  wineserver -p 2>/dev/null || true  # one server for this prefix while the tests run
  # wine's own service processes start with the first program and outlive it; started here,
  # they hold /dev/null rather than the output pipe of a test, which ctest would wait on.
  wine cmd.exe /c exit </dev/null >/dev/null 2>&1 || true
}
stop_prefixes() {
  WINEPREFIX="$build/wine" wineserver -k 2>/dev/null || true
  WINEPREFIX="$build/wine64" wineserver -k 2>/dev/null || true
}
trap stop_prefixes EXIT

start_prefix "$build/wine" win32
ctest --test-dir "$build" --output-on-failure -j "$jobs"
start_prefix "$build/wine64" win64
ctest --test-dir "$build/x64" --output-on-failure -j "$jobs"
