#!/usr/bin/env bash
# The Debian packages (cpack -G DEB): three of them, each holding its part of the kit and
# nothing else with its copyright and changelog, depending on the Debian libraries it links and
# on each other, and a -dbgsym package with the debug symbols of each one that has binaries;
# lintian finds nothing but the tags explained below; unpacked together, the packaged kvxcam
# starts on the packaged library.
#   PackagesTest.sh BUILD_DIR WORK_DIR
set -euo pipefail
build="$1"
work="$2"
rm -rf "$work"
mkdir -p "$work"
unset LD_LIBRARY_PATH

fail() { echo "FAIL: $*" >&2; exit 1; }

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work" > "$work/cpack.log" 2>&1 ||
  fail "cpack: $(tail -n 20 "$work/cpack.log")"

package() {  # the one .deb of a package name
  local found=("$work"/"$1"_*.deb)
  [ -f "${found[0]}" ] || fail "no package $1 in $work"
  echo "${found[0]}"
}
runtime="$(package libukvxcorelib1)"
dev="$(package libukvxcorelib-dev)"
tools="$(package kvxcam)"
[ "$(find "$work" -maxdepth 1 -name '*.deb' | wc -l)" -eq 3 ] || fail "more packages than the three"
debug() {  # the one -dbgsym package of a package name
  local found=("$work"/"$1"-dbgsym_*.ddeb)
  [ -f "${found[0]}" ] || fail "no debug-symbols package $1-dbgsym in $work"
  echo "${found[0]}"
}
runtimeDebug="$(debug libukvxcorelib1)"
toolsDebug="$(debug kvxcam)"
[ "$(find "$work" -maxdepth 1 -name '*.ddeb' | wc -l)" -eq 2 ] || fail "debug packages beyond the two with binaries"

# contents PACKAGE REQUIRED-REGEX... -- ALLOWED-REGEX: every required entry there, every
# file of the package matching ALLOWED.
contents() {
  local deb="$1"
  shift
  local files
  files="$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sed 's|^\./||')"
  while [ "$1" != "--" ]; do
    grep -q -E "^$1\$" <<< "$files" || fail "$(basename "$deb") lacks $1"
    shift
  done
  local stray
  stray="$(grep -v -E "^($2)\$" <<< "$files" || true)"
  [ -z "$stray" ] || fail "$(basename "$deb") holds files of another part: $stray"
}
lib="usr/lib/$(gcc -print-multiarch)"  # the multiarch folder
contents "$runtime" "$lib/libuKvxCoreLib\.so\.1\.[0-9.]+" usr/share/uKvxCoreLib/Logo\.jpg \
  usr/share/uKvxCoreLib/haarcascade_frontalface_default\.xml \
  usr/share/doc/libukvxcorelib1/copyright usr/share/doc/libukvxcorelib1/changelog\.gz -- \
  "$lib/libuKvxCoreLib\.so\.1.*|usr/share/uKvxCoreLib/.*|usr/share/doc/libukvxcorelib1/(copyright|changelog\.gz)"
contents "$dev" usr/include/uKvxCoreLib/uKvxCoreLib\.h usr/include/uKvxCoreLib/KvxEffect\.h \
  usr/include/uKvxCoreLib/KvxVersion\.h \
  "$lib/libuKvxCoreLib\.so" "$lib/pkgconfig/uKvxCoreLib\.pc" "$lib/cmake/uKvxCoreLib/uKvxCoreLibConfig\.cmake" \
  usr/share/doc/uKvxCoreLib/examples/host\.c usr/share/doc/uKvxCoreLib/examples/effect\.c \
  usr/share/doc/uKvxCoreLib/CHANGELOG\.md \
  usr/share/doc/libukvxcorelib-dev/copyright usr/share/doc/libukvxcorelib-dev/changelog\.gz -- \
  "usr/include/uKvxCoreLib/.*|$lib/libuKvxCoreLib\.so|$lib/pkgconfig/.*|$lib/cmake/uKvxCoreLib/.*|usr/share/doc/(uKvxCoreLib|libukvxcorelib-dev)/.*"
contents "$tools" usr/bin/kvxcam usr/bin/pellucam-view usr/lib/systemd/user/kvxcam\.service \
  usr/share/man/man1/kvxcam\.1\.gz usr/share/man/man1/pellucam-view\.1\.gz \
  usr/share/uKvxCoreLib/selfie_segmentation\.onnx usr/share/uKvxCoreLib/selfie_segmentation_landscape\.onnx \
  usr/share/uKvxCoreLib/selfie_segmentation\.ORIGIN usr/share/uKvxCoreLib/selfie_segmentation\.LICENSE \
  usr/share/doc/kvxcam/copyright usr/share/doc/kvxcam/changelog\.gz -- \
  "usr/bin/.*|usr/lib/systemd/user/.*|usr/share/man/man1/.*|usr/share/doc/kvxcam/(copyright|changelog\.gz)|usr/share/uKvxCoreLib/selfie_segmentation.*"
# The development link points at the runtime package's library.
dpkg-deb -c "$dev" | grep -E "libuKvxCoreLib\.so -> libuKvxCoreLib\.so\.1\$" >/dev/null || fail "the development link"

# Dependencies: the Debian libraries each part links (dpkg-shlibdeps), and each other.
version="$(dpkg-deb -f "$runtime" Version)"
depends() { dpkg-deb -f "$1" Depends; }
for needed in pipewire-bin libc6 libstdc\\+\\+6 'libavcodec[0-9]+' 'libavformat[0-9]+' 'libswscale[0-9]+' 'libyuv0' \
              'libturbojpeg0' 'libpng16-16' 'libopencv-objdetect[0-9.]+'; do
  depends "$runtime" | grep -E "(^|, )$needed( |,|\$)" >/dev/null || fail "libukvxcorelib1 does not depend on $needed: $(depends "$runtime")"
done
depends "$dev" | grep "libukvxcorelib1 (= $version)" >/dev/null || fail "libukvxcorelib-dev: $(depends "$dev")"
depends "$tools" | grep "libukvxcorelib1 (= $version)" >/dev/null || fail "kvxcam: $(depends "$tools")"
depends "$tools" | grep -E "(^|, )libpng16-16( |,|\$)" >/dev/null || fail "kvxcam does not depend on libpng: $(depends "$tools")"
dpkg-deb -I "$runtime" shlibs | grep "^libuKvxCoreLib 1 libukvxcorelib1 (>= $version)" >/dev/null || fail "no shlibs entry"

# The library's ABI for dpkg-shlibdeps of hosts' packages: each export with the version it came
# with; the loader's cache is renewed by dpkg's trigger, not by maintainer scripts.
dpkg-deb -I "$runtime" symbols | grep "^ KVX_Initialize@UKVXCORELIB_1 1.0.0$" >/dev/null || fail "no symbols file"
[ "$(dpkg-deb -I "$runtime" symbols | grep -c '@UKVXCORELIB_1 ')" -eq 33 ] || fail "the symbols file lists other than the 32 exports"
[ "$(dpkg-deb -I "$runtime" triggers)" = "activate-noawait ldconfig" ] || fail "no ldconfig trigger"
for script in postinst postrm; do
  if dpkg-deb -I "$runtime" "$script" >/dev/null 2>&1; then fail "libukvxcorelib1 has a $script"; fi
done
# The copyright files: each package's own, with the licence of what is not ours beside ours.
# (Read whole before grep: grep -q leaving early would break the pipe under pipefail.)
copyright() { dpkg-deb --fsys-tarfile "$1" | tar -xO "./usr/share/doc/$2/copyright"; }
notices="$(copyright "$runtime" libukvxcorelib1)"
grep -q "^License: Intel-OpenCV$" <<< "$notices" || fail "the face cascade's licence is not in libukvxcorelib1's copyright"
grep -q "^Files: usr/share/uKvxCoreLib/Logo.jpg$" <<< "$notices" || fail "the logo is not in libukvxcorelib1's copyright"
notices="$(copyright "$tools" kvxcam)"
grep -q "^Files: usr/share/uKvxCoreLib/selfie_segmentation.onnx$" <<< "$notices" ||
  fail "the segmentation models are not in kvxcam's copyright"
for p in "$runtime libukvxcorelib1" "$dev libukvxcorelib-dev" "$tools kvxcam"; do
  read -r deb name <<< "$p"
  notices="$(copyright "$deb" "$name")"
  grep -q "^License: Expat$" <<< "$notices" || fail "$name's copyright lacks the project's licence"
done

# Each binary's debug symbols are in its -dbgsym package, under its build id.
root="$work/root"
for deb in "$runtime" "$tools" "$runtimeDebug" "$toolsDebug"; do dpkg-deb -x "$deb" "$root"; done
for binary in "$root/$lib/libuKvxCoreLib.so.1" "$root/usr/bin/kvxcam" "$root/usr/bin/pellucam-view"; do
  id="$(readelf -n "$binary" | sed -n 's/.*Build ID: //p')"
  [ -n "$id" ] || fail "$binary has no build id"
  readelf -S "$root/usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug" | grep '\.debug_info' >/dev/null ||
    fail "no debug information for $binary (build id $id)"
done

# lintian: nothing but these, each for the reason given.
#   spelling-error-in-binary optio option: a false find; GCC writes the text "(kvxcam --help lists
#     the options)" as immediate stores in pieces, one of which ends in "optio".
#   cannot-check-whether-usr-share-doc-symlink-points-to-foreign-package: of the -dbgsym
#     packages, whose doc folder links to their package's (lintian sees them one at a time).
if command -v lintian >/dev/null; then
  lintian --display-info --display-experimental --pedantic --no-tag-display-limit \
    "$runtime" "$dev" "$tools" "$runtimeDebug" "$toolsDebug" > "$work/lintian.log" 2>&1 || true
  unexplained="$(grep -E '^[EWIPX]: ' "$work/lintian.log" |
    grep -v -E '^I: kvxcam: spelling-error-in-binary optio option \[usr/bin/kvxcam\]$|^I: [a-z0-9-]+-dbgsym: cannot-check-whether-usr-share-doc-symlink-points-to-foreign-package$' || true)"
  [ -z "$unexplained" ] || fail "lintian: $unexplained"
else
  echo "packages test: lintian is not installed (scripts/deps.sh installs it); its check is left out"
fi

# Unpacked side by side (as apt would install them), the packaged tools start; the service
# runs the packaged kvxcam.
"$root/usr/bin/kvxcam" --help > /dev/null || fail "the packaged kvxcam does not start on the packaged library"
"$root/usr/bin/pellucam-view" --help > /dev/null || fail "the packaged pellucam-view does not start"
grep -q '^ExecStart=/usr/bin/kvxcam --serve' "$root/usr/lib/systemd/user/kvxcam.service" || fail "the service's ExecStart"
if readelf -S "$root/usr/bin/kvxcam" | grep '\.debug_info' >/dev/null; then fail "the packaged binaries keep their debug information"; fi
echo "packages test: passed"
