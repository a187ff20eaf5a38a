#!/usr/bin/env bash
# The Debian packages (cpack -G DEB): three of them, each holding its part of the kit and
# nothing else, depending on the Debian libraries it links and on each other; unpacked
# together, the packaged kvxcam starts on the packaged library.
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
lib='usr/lib(/[a-z0-9_]+-linux-gnu)?'
contents "$runtime" "$lib/libuKvxCoreLib\.so\.1\.[0-9.]+" usr/share/uKvxCoreLib/Logo\.jpg \
  usr/share/uKvxCoreLib/haarcascade_frontalface_default\.xml -- \
  "$lib/libuKvxCoreLib\.so\.1.*|usr/share/uKvxCoreLib/.*|usr/share/doc/libukvxcorelib1/.*"
contents "$dev" usr/include/uKvxCoreLib/uKvxCoreLib\.h usr/include/uKvxCoreLib/KvxEffect\.h \
  "$lib/libuKvxCoreLib\.so" "$lib/pkgconfig/uKvxCoreLib\.pc" "$lib/cmake/uKvxCoreLib/uKvxCoreLibConfig\.cmake" \
  usr/share/doc/uKvxCoreLib/examples/host\.c usr/share/doc/uKvxCoreLib/examples/effect\.c -- \
  "usr/include/uKvxCoreLib/.*|$lib/libuKvxCoreLib\.so|$lib/pkgconfig/.*|$lib/cmake/uKvxCoreLib/.*|usr/share/doc/.*"
contents "$tools" usr/bin/kvxcam usr/bin/pellucam-view usr/lib/systemd/user/kvxcam\.service \
  usr/share/uKvxCoreLib/selfie_segmentation\.onnx usr/share/uKvxCoreLib/selfie_segmentation_landscape\.onnx \
  usr/share/uKvxCoreLib/selfie_segmentation\.ORIGIN usr/share/uKvxCoreLib/selfie_segmentation\.LICENSE -- \
  "usr/bin/.*|usr/lib/systemd/user/.*|usr/share/doc/kvxcam/.*|usr/share/uKvxCoreLib/selfie_segmentation.*"
# The development link points at the runtime package's library.
dpkg-deb -c "$dev" | grep -E "libuKvxCoreLib\.so -> libuKvxCoreLib\.so\.1\$" >/dev/null || fail "the development link"

# Dependencies: the Debian libraries each part links (dpkg-shlibdeps), and each other.
version="$(dpkg-deb -f "$runtime" Version)"
depends() { dpkg-deb -f "$1" Depends; }
for needed in libc6 libstdc\\+\\+6 'libavcodec[0-9]+' 'libavformat[0-9]+' 'libswscale[0-9]+' 'libyuv0' \
              'libturbojpeg0' 'libpng16-16' 'libopencv-objdetect[0-9.]+'; do
  depends "$runtime" | grep -E "(^|, )$needed( |,|\$)" >/dev/null || fail "libukvxcorelib1 does not depend on $needed: $(depends "$runtime")"
done
depends "$dev" | grep "libukvxcorelib1 (= $version)" >/dev/null || fail "libukvxcorelib-dev: $(depends "$dev")"
depends "$tools" | grep "libukvxcorelib1 (= $version)" >/dev/null || fail "kvxcam: $(depends "$tools")"
depends "$tools" | grep -E "(^|, )libpng16-16( |,|\$)" >/dev/null || fail "kvxcam does not depend on libpng: $(depends "$tools")"
dpkg-deb -I "$runtime" shlibs | grep "^libuKvxCoreLib 1 libukvxcorelib1 (>= $version)" >/dev/null || fail "no shlibs entry"

# Unpacked side by side (as apt would install them), the packaged tools start; the service
# runs the packaged kvxcam.
root="$work/root"
for deb in "$runtime" "$tools"; do dpkg-deb -x "$deb" "$root"; done
"$root/usr/bin/kvxcam" --help > /dev/null || fail "the packaged kvxcam does not start on the packaged library"
"$root/usr/bin/pellucam-view" --help > /dev/null || fail "the packaged pellucam-view does not start"
grep -q '^ExecStart=/usr/bin/kvxcam --serve$' "$root/usr/lib/systemd/user/kvxcam.service" || fail "the service's ExecStart"
if readelf -S "$root/usr/bin/kvxcam" | grep '\.debug_info' >/dev/null; then fail "the packaged binaries keep their debug information"; fi
echo "packages test: passed"
