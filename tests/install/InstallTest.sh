#!/usr/bin/env bash
# The installed kit as a host developer meets it: `cmake --install` into a fresh prefix, the
# files where they belong and naming no build folder, both examples built against the prefix
# (pkg-config and the CMake package), the C host run on a generated clip with its snapshot's
# colours checked, the installed library showing its installed logo, the installed tools
# starting from the prefix, the user service naming the installed kvxcam.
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
         share/uKvxCoreLib/Logo.jpg share/uKvxCoreLib/haarcascade_frontalface_default.xml \
         share/uKvxCoreLib/selfie_segmentation.onnx share/uKvxCoreLib/selfie_segmentation_landscape.onnx \
         share/uKvxCoreLib/selfie_segmentation.ORIGIN share/uKvxCoreLib/selfie_segmentation.LICENSE \
         lib/systemd/user/kvxcam.service \
         share/doc/uKvxCoreLib/examples/host.c share/doc/uKvxCoreLib/examples/effect.c \
         share/doc/uKvxCoreLib/examples/CMakeLists.txt; do
  [ -e "$prefix/$f" ] || fail "$f is not installed"
done
stray="$(cd "$prefix" && find . -type f -o -type l | sed 's|^\./||' |
  grep -v -E '^(bin/|include/uKvxCoreLib/|lib/(.*-linux-gnu/)?(libuKvxCoreLib\.so|pkgconfig/uKvxCoreLib\.pc|cmake/uKvxCoreLib/)|lib/systemd/user/|share/uKvxCoreLib/|share/doc/uKvxCoreLib/)' || true)"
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

# ---- Both examples against the prefix ---------------------------------------------------
export PKG_CONFIG_PATH="$prefix/$libdir/pkgconfig"
[ "$(pkg-config --modversion uKvxCoreLib)" = "$(sed -n 's/^Version: //p' "$prefix/$libdir/pkgconfig/uKvxCoreLib.pc")" ]
examples="$prefix/share/doc/uKvxCoreLib/examples"
read -r -a flags <<< "$(pkg-config --cflags --libs uKvxCoreLib)"
read -r -a extraFlags <<< "$extra"
cc -std=c99 -Wall -Wextra -pedantic -Werror "${extraFlags[@]}" "$examples/host.c" "$examples/effect.c" \
  "${flags[@]}" -Wl,-rpath,"$(pkg-config --variable=libdir uKvxCoreLib)" -o "$work/host-pkgconfig"
cc -std=c99 -Wall -Wextra -pedantic -Werror "${extraFlags[@]}" "$root/tests/install/LogoProbe.c" \
  "${flags[@]}" -Wl,-rpath,"$(pkg-config --variable=libdir uKvxCoreLib)" -o "$work/logo-probe"
cmake -S "$examples" -B "$work/examples-cmake" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_C_FLAGS="-Wall -Wextra -pedantic -Werror $extra" > "$work/examples-cmake.log"
cmake --build "$work/examples-cmake" >> "$work/examples-cmake.log"

# ---- The C host on a clip of one colour: the snapshot is its negative ---------------------
ffmpeg -nostdin -loglevel error -f lavfi -i color=c=0xC83214:s=320x240:r=25:d=3 \
  -pix_fmt yuv420p -c:v mpeg4 -q:v 2 "$work/clip.mp4"
# B, G, R of the byte at pixel (x, y) of a file of rows top first, `depth` bytes a pixel,
# after a header of `skip` bytes.
pixel() {
  local file="$1" x="$2" y="$3" width="$4" depth="$5" skip="$6"
  od -An -tu1 -j $((skip + (y * width + x) * depth)) -N 3 "$file" | tr -s ' ' | sed 's/^ //'
}
near() {  # near "R G B" "R G B" tolerance
  local -a a=($1) b=($2)
  for i in 0 1 2; do
    local d=$((a[i] - b[i]))
    [ "${d#-}" -le "$3" ] || return 1
  done
}
ppmHeader=$(printf 'P6\n320 240\n255\n' | wc -c)
for host in "$work/host-pkgconfig" "$work/examples-cmake/kvx-host"; do
  rm -f "$work/snapshot.ppm"
  "$host" "$work/clip.mp4" "$work/snapshot.ppm" > "$work/host.log" || fail "$host: $(cat "$work/host.log")"
  [ "$(head -c "$ppmHeader" "$work/snapshot.ppm")" = "$(printf 'P6\n320 240\n255\n')" ] || fail "$host: PPM header"
  for point in "160 120" "5 5" "314 234"; do
    read -r x y <<< "$point"
    got="$(pixel "$work/snapshot.ppm" "$x" "$y" 320 3 "$ppmHeader")"
    near "$got" "55 205 235" 12 || fail "$host: pixel $x,$y is $got, not the clip's negative (55 205 235)"
  done
done

# ---- No source, no Logo.jpg beside the host: the installed logo ----------------------------
"$work/logo-probe" "$work/logo.bgrx" || fail "logo-probe"
for check in "160 120 30 140 250" "5 5 48 32 24" "228 120 170 150 0"; do   # x y B G R
  read -r x y b g r <<< "$check"
  got="$(pixel "$work/logo.bgrx" "$x" "$y" 320 4 0)"
  near "$got" "$b $g $r" 20 || fail "logo pixel $x,$y is $got (B G R), expected $b $g $r"
done

# ---- The installed tools start from the prefix; the service names the installed kvxcam ------
"$prefix/bin/kvxcam" --help > /dev/null || fail "installed kvxcam does not start"
"$prefix/bin/pellucam-view" --help > /dev/null || fail "installed pellucam-view does not start"
# The installed kvxcam finds the segmentation models in the installed data (a missing model is
# said on stderr, and the camera goes on without the background).
PELLUCAM_NAMESPACE="install$$" PELLUCAM_PIPEWIRE=0 "$prefix/bin/kvxcam" --background blur --seconds 1 \
  > "$work/kvxcam.log" 2>&1 || fail "installed kvxcam --background blur: $(cat "$work/kvxcam.log")"
if grep -q "not available" "$work/kvxcam.log"; then fail "installed kvxcam: $(cat "$work/kvxcam.log")"; fi
grep -q "^ExecStart=$prefix/bin/kvxcam --serve\$" "$prefix/lib/systemd/user/kvxcam.service" ||
  fail "the user service does not start the installed kvxcam"
rm -rf "$work"
echo "install test: passed"
