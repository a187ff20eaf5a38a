#!/usr/bin/env bash
# The Windows package from build-windows/ (after scripts/build.sh --windows): the ZIP
# (cpack) and the per-user installer (NSIS), both of the same files.
#   build-windows/uKvxCoreLib-<version>-windows.zip
#   build-windows/uKvxCoreLib-<version>-setup.exe
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build-windows"
version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")"
(cd "$build" && cpack -G ZIP >/dev/null)
stage="$build/package-stage"
rm -rf "$stage"
cmake --install "$build" --prefix "$stage" >/dev/null
makensis -V2 -DVERSION="$version" -DSTAGE="$stage" -DOUTFILE="$build/uKvxCoreLib-$version-setup.exe" \
  "$root/packaging/windows/Installer.nsi"
echo "packaged: build-windows/uKvxCoreLib-$version-windows.zip, build-windows/uKvxCoreLib-$version-setup.exe"
