#!/usr/bin/env bash
# The installed kit as a host developer meets it: `cmake --install` into a fresh prefix, the
# files where they belong and naming no build folder, both examples built against the prefix
# (pkg-config and the CMake package), the C host run on a generated clip with its snapshot's
# colours checked, the version the headers state being the package's, the host's references
# carrying the library's symbol version, the installed library showing its installed logo, the
# installed tools starting from the prefix, the user service naming the installed kvxcam with
# its sandbox in force (systemd-analyze, where it is installed).
#   InstallTest.sh BUILD_DIR [EXTRA_C_FLAGS]
# Works in a scratch folder outside the source tree (so that a path naming the tree is never
# the prefix's own), removed when the test passes.
set -euo pipefail
build="$1"
extra="${2:-}"
work="$(mktemp -d "${TMPDIR:-/tmp}/kvx-install-test.XXXXXX")"
mkdir -p "$work/run"
prefix="$work/prefix"
export XDG_RUNTIME_DIR="$work/run"        # private: test runs of other builds never meet
export PELLUCAM_NAMESPACE="kvxinstall$$"
unset LD_LIBRARY_PATH

fail() { echo "FAIL: $* (the test's files are in $work)" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" > "$work/install.log"

# ---- What is installed where ------------------------------------------------------------
library="$(cd "$prefix" && find lib -maxdepth 2 -name libuKvxCoreLib.so.1)"
[ -n "$library" ] || fail "no libuKvxCoreLib.so.1 under $prefix/lib"
libdir="$(dirname "$library")"
for f in bin/kvxcam bin/pellucam-view \
         "$libdir/libuKvxCoreLib.so.1" "$libdir/libuKvxCoreLib.so" \
         "$libdir/pkgconfig/uKvxCoreLib.pc" \
         "$libdir/cmake/uKvxCoreLib/uKvxCoreLibConfig.cmake" \
         "$libdir/cmake/uKvxCoreLib/uKvxCoreLibConfigVersion.cmake" \
         "$libdir/cmake/uKvxCoreLib/uKvxCoreLibTargets.cmake" \
         include/uKvxCoreLib/uKvxCoreLib.h include/uKvxCoreLib/KvxEffect.h include/uKvxCoreLib/KvxHelpers.h \
         include/uKvxCoreLib/KvxVersion.h \
         share/uKvxCoreLib/Logo.jpg share/uKvxCoreLib/haarcascade_frontalface_default.xml \
         share/uKvxCoreLib/selfie_segmentation.onnx share/uKvxCoreLib/selfie_segmentation_landscape.onnx \
         share/uKvxCoreLib/selfie_segmentation.ORIGIN share/uKvxCoreLib/selfie_segmentation.LICENSE \
         lib/systemd/user/kvxcam.service share/man/man1/kvxcam.1.gz share/man/man1/pellucam-view.1.gz \
         share/doc/uKvxCoreLib/examples/host.c share/doc/uKvxCoreLib/examples/effect.c \
         share/doc/uKvxCoreLib/examples/CMakeLists.txt share/doc/uKvxCoreLib/LICENSE \
         share/doc/uKvxCoreLib/copyright share/doc/uKvxCoreLib/CHANGELOG.md; do
  [ -e "$prefix/$f" ] || fail "$f is not installed"
done
stray="$(cd "$prefix" && find . -type f -o -type l | sed 's|^\./||' |
  grep -v -E '^(bin/|include/uKvxCoreLib/|lib/(.*-linux-gnu/)?(libuKvxCoreLib\.so|pkgconfig/uKvxCoreLib\.pc|cmake/uKvxCoreLib/)|lib/systemd/user/|share/uKvxCoreLib/|share/doc/uKvxCoreLib/|share/man/man1/(kvxcam|pellucam-view)\.1\.gz$)' || true)"
[ -z "$stray" ] || fail "installed outside the kit's folders: $stray"
[ "$(readlink "$prefix/$libdir/libuKvxCoreLib.so")" = libuKvxCoreLib.so.1 ] || fail "the development link"
readelf -d "$prefix/$libdir/libuKvxCoreLib.so.1" | grep 'SONAME.*\[libuKvxCoreLib\.so\.1\]' >/dev/null || fail "SONAME"

# Nothing installed names the build or the source tree: no file, and no binary outside its
# debug information (a sanitizer build keeps source names for its reports: its binaries are
# not checked).
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
while IFS= read -r -d '' f; do
  checked="$f"
  if [ "$(head -c 4 "$f" | od -An -tx1 | tr -d ' ')" = 7f454c46 ]; then
    [ -z "$extra" ] || continue
    objcopy --strip-debug "$f" "$work/stripped"
    checked="$work/stripped"
  fi
  if grep -a -q -e "$root" "$checked"; then fail "$f names the build or source folder"; fi
done < <(find "$prefix" -type f -print0)

# ---- Both examples and the probes against the prefix, their versions, what they show --------
source "$root/tests/install/KitChecks.sh"
export PKG_CONFIG_PATH="$prefix/$libdir/pkgconfig"
export CMAKE_PREFIX_PATH="$prefix"
version="$(pkg-config --modversion uKvxCoreLib)"
[ "$version" = "$(sed -n 's/^Version: //p' "$prefix/$libdir/pkgconfig/uKvxCoreLib.pc")" ] || fail "pkg-config's version"
[ -f "$prefix/$libdir/libuKvxCoreLib.so.$version" ] || fail "the library is not libuKvxCoreLib.so.$version"
kit_build "$prefix/share/doc/uKvxCoreLib/examples" "$root/tests/install" "$work" "$extra"
kit_check_version "$work" "$version" "$prefix/$libdir/cmake/uKvxCoreLib"
ffmpeg -nostdin -loglevel error -f lavfi -i color=c=0xC83214:s=320x240:r=25:d=3 \
  -pix_fmt yuv420p -c:v mpeg4 -q:v 2 "$work/clip.mp4"
kit_run_hosts "$work" "$work/clip.mp4"
kit_check_logo "$work"

# ---- The installed tools start from the prefix; the service names the installed kvxcam ------
"$prefix/bin/kvxcam" --help > /dev/null || fail "installed kvxcam does not start"
"$prefix/bin/pellucam-view" --help > /dev/null || fail "installed pellucam-view does not start"
# The installed kvxcam finds the segmentation models in the installed data (a missing model is
# said on stderr, and the camera goes on without the background).
PELLUCAM_NAMESPACE="install$$" PELLUCAM_PIPEWIRE=0 "$prefix/bin/kvxcam" --background blur --seconds 1 \
  > "$work/kvxcam.log" 2>&1 || fail "installed kvxcam --background blur: $(cat "$work/kvxcam.log")"
if grep -q "not available" "$work/kvxcam.log"; then fail "installed kvxcam: $(cat "$work/kvxcam.log")"; fi
unit="$prefix/lib/systemd/user/kvxcam.service"
grep -q "^ExecStart=$prefix/bin/kvxcam --serve --address-file %t/kvxcam/address\$" "$unit" ||
  fail "the user service does not start the installed kvxcam with its address file"
grep -q "^StartLimitBurst=5$" "$unit" && grep -q "^StartLimitIntervalSec=60$" "$unit" || fail "the user service has no start limit"
if command -v systemd-analyze >/dev/null; then
  # systemd's own reading of the unit: it parses, and the sandbox asked for is what it applies.
  mkdir -p "$work/run/systemd"
  MANPATH="$prefix/share/man" systemd-analyze verify --user "$unit" > "$work/verify.log" 2>&1 ||
    fail "systemd-analyze verify: $(cat "$work/verify.log")"
  systemd-analyze security --offline=true --user "$unit" > "$work/security.log" 2>&1 || true
  for setting in 'PrivateTmp=' 'ProtectSystem=' 'NoNewPrivileges=' 'LockPersonality=' 'RestrictRealtime=' \
                 'SystemCallArchitectures=' 'UMask=' 'RestrictNamespaces=~user' 'RestrictAddressFamilies=~AF_PACKET' \
                 'RestrictAddressFamilies=~AF_NETLINK' 'SystemCallFilter=~@mount' 'SystemCallFilter=~@debug'; do
    grep -q -F "✓ $setting " "$work/security.log" || fail "the service's sandbox lacks $setting: $(grep -F "$setting" "$work/security.log")"
  done
  grep -q "ProtectHome=.*read-only access to home" "$work/security.log" || fail "the service's home is not read-only"
else
  echo "install test: systemd-analyze is not installed; the service's sandbox is not read by systemd"
fi
rm -rf "$work"
echo "install test: passed"
