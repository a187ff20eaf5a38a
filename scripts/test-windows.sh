#!/usr/bin/env bash
# The Windows build and its tests under wine (scripts/test.sh --windows): cross-builds the
# field libraries once (cached), builds build-windows/ and runs its suites through ctest. wine
# gets a prefix of its own inside the build folder, so parallel runs never meet; its server
# is started here and stopped at the end.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

bash scripts/build.sh --windows
build="$root/build-windows"

export WINEPREFIX="$build/wine" WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  wineboot -i >/dev/null 2>&1 || true
  wineserver -w 2>/dev/null || true  # the server wineboot left behind goes first
fi
wineserver -p 2>/dev/null || true  # one server for this prefix while the tests run
trap 'wineserver -k 2>/dev/null || true' EXIT
# wine's own service processes start with the first program and outlive it; started here,
# they hold /dev/null rather than the output pipe of a test, which ctest would wait on.
wine cmd.exe /c exit </dev/null >/dev/null 2>&1 || true
ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
