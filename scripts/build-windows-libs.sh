#!/usr/bin/env bash
# Cross-builds the field libraries of the Windows DLLs from Debian's source packages, once,
# into a cache outside the checkout keyed by their versions and by this script:
#   zlib (static), libpng, libjpeg-turbo (with TurboJPEG), libyuv (static), FFmpeg (only the
#   demuxers, decoders and parsers the media and picture components open, and swscale), and
#   OpenCV's core, imgproc, objdetect and video (static) with the Haar cascade.
#   --arch x86_64: only what the 64-bit camera filter links (libyuv, static).
# Prints the prefix (include/, lib/, bin/ with the DLLs, share/) on its last line.
#   KVX_WINDOWS_CACHE   the cache folder (default ~/.cache/ukvxcorelib/windows)
#   KVX_JOBS            parallel jobs (default: the processors this process may use)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
arch=i686
case "${1:-}" in
  "") ;;
  --arch) arch="${2:-}" ;;
  *) echo "usage: scripts/build-windows-libs.sh [--arch i686|x86_64]" >&2; exit 2 ;;
esac
case "$arch" in
  i686) sources=(zlib libpng1.6 libjpeg-turbo libyuv ffmpeg opencv); label=libs ;;
  x86_64) sources=(libyuv); label=libs64 ;;
  *) echo "build-windows-libs: unknown architecture $arch" >&2; exit 2 ;;
esac
bash "$root/scripts/deps-windows.sh" >&2

cache="${KVX_WINDOWS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/ukvxcorelib/windows}"
jobs="${KVX_JOBS:-$(nproc)}"
triple=$arch-w64-mingw32
toolchain="$root/cmake/toolchain-$triple.cmake"

# The key: the source versions apt offers and the recipe (this script and the toolchain).
key_input="$arch $(for s in "${sources[@]}"; do apt-cache showsrc "$s" | sed -n 's/^Version: //p' | sort -u | sed "s/^/$s /"; done)"
key_input+="$(cat "${BASH_SOURCE[0]}" "$toolchain" "$root/cmake/MingwToolchain.cmake")"
key="$(printf '%s' "$key_input" | sha256sum | cut -c1-16)"
prefix="$cache/$label-$key"
mkdir -p "$cache"

# Several builds may ask at once: one builds, the others wait for it.
exec 9>"$cache/lock"
flock 9
if [ -f "$prefix/.complete" ]; then
  echo "$prefix"
  exit 0
fi

work="$cache/work-$label-$key"
rm -rf "$work" "$prefix"
mkdir -p "$work" "$prefix/include" "$prefix/lib" "$prefix/bin"
log="$work/build.log"
trap 'echo "windows-libs: failed; the end of $log:" >&2; tail -n 40 "$log" >&2' ERR
echo "windows-libs: building into $prefix (log: $log)" >&2
start=$SECONDS

# apt-get source NAME, falling back to older versions of it when the newest cannot be
# fetched (a security archive may list sources it does not serve).
fetch() {
  local name="$1" v
  (cd "$work" && apt-get source -qq "$name" >>"$log" 2>&1) && return 0
  for v in $(apt-cache showsrc "$name" | sed -n 's/^Version: //p' | sort -u -V -r); do
    (cd "$work" && apt-get source -qq "$name=$v" >>"$log" 2>&1) && return 0
  done
  echo "windows-libs: cannot fetch the source of $name" >&2
  return 1
}
srcdir() { find "$work" -maxdepth 1 -mindepth 1 -type d -name "$1*" | head -n1; }
step() { echo "windows-libs: $1 ($((SECONDS - start)) s)" >&2; }

for s in "${sources[@]}"; do fetch "$s"; done
step "sources fetched"
# Each library's copyright and licence notices, as its Debian source carries them, go with it:
# the Windows package ships the libraries' binaries.
mkdir -p "$prefix/share/licenses"
for s in "${sources[@]}"; do cp "$(srcdir "$s-")/debian/copyright" "$prefix/share/licenses/$s.copyright"; done

finish() {
  # The DLLs carry gcc's runtime inside them, as ours do: a host loads them from a folder of
  # their own, where no mingw runtime DLL lies.
  for dll in "$prefix"/bin/*.dll; do
    [ -f "$dll" ] || continue
    imports="$("$triple-objdump" -p "$dll" | grep 'DLL Name:')"
    if grep -qiE 'libgcc_s|libstdc\+\+|libwinpthread' <<<"$imports"; then
      echo "windows-libs: $dll needs a mingw runtime DLL" >&2
      return 1
    fi
  done
  rm -rf "$work"
  touch "$prefix/.complete"
  echo "windows-libs: done in $((SECONDS - start)) s" >&2
  echo "$prefix"
}

cmake_cross() {
  local src="$1" build="$2"
  shift 2
  cmake -S "$src" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DKVX_WINDOWS_PREFIX="$prefix" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_SHARED_LINKER_FLAGS=-static \
    "$@" >>"$log" 2>&1
}

# libyuv: the static library without its JPEG glue (MJPEG goes through TurboJPEG).
src="$(srcdir libyuv-)"
cmake_cross "$src" "$work/b-yuv" -DCMAKE_DISABLE_FIND_PACKAGE_JPEG=ON
cmake --build "$work/b-yuv" --target yuv -j "$jobs" >>"$log" 2>&1
cp "$work/b-yuv/libyuv.a" "$prefix/lib/"
cp -r "$src/include/libyuv" "$src/include/libyuv.h" "$prefix/include/"
step "libyuv"
if [ "$arch" = x86_64 ]; then
  finish
  exit 0
fi

# zlib: the static library only (its DLL's resource script is not in Debian's source).
src="$(srcdir zlib-)"
cmake_cross "$src" "$work/b-zlib"
cmake --build "$work/b-zlib" --target zlibstatic -j "$jobs" >>"$log" 2>&1
cp "$work/b-zlib/libzlibstatic.a" "$prefix/lib/libz.a"
cp "$src/zlib.h" "$work/b-zlib/zconf.h" "$prefix/include/"
mkdir -p "$prefix/lib/pkgconfig"
cat >"$prefix/lib/pkgconfig/zlib.pc" <<PC
prefix=$prefix
Name: zlib
Description: zlib (cross-built, static)
Version: 1.2.13
Libs: -L\${prefix}/lib -lz
Cflags: -I\${prefix}/include
PC
step "zlib"

cmake_cross "$(srcdir libpng1.6-)" "$work/b-png" -DPNG_SHARED=ON -DPNG_STATIC=OFF -DPNG_TESTS=OFF \
  -DPNG_EXECUTABLES=OFF -DZLIB_INCLUDE_DIR="$prefix/include" -DZLIB_LIBRARY="$prefix/lib/libz.a"
cmake --build "$work/b-png" -j "$jobs" >>"$log" 2>&1
cmake --install "$work/b-png" >>"$log" 2>&1
step "libpng"

cmake_cross "$(srcdir libjpeg-turbo-)" "$work/b-jpeg" -DENABLE_SHARED=ON -DENABLE_STATIC=OFF \
  -DWITH_TURBOJPEG=ON -DWITH_JPEG8=OFF -DCMAKE_ASM_NASM_COMPILER=nasm
cmake --build "$work/b-jpeg" --target turbojpeg jpeg -j "$jobs" >>"$log" 2>&1
cmake --install "$work/b-jpeg" >>"$log" 2>&1 || true  # installs what was built; the programs were not
cp "$work"/b-jpeg/libturbojpeg.dll "$work"/b-jpeg/libjpeg-62.dll "$prefix/bin/"
cp "$work"/b-jpeg/libturbojpeg.dll.a "$work"/b-jpeg/libjpeg.dll.a "$prefix/lib/"
src="$(srcdir libjpeg-turbo-)"
cp "$src/turbojpeg.h" "$src/jpeglib.h" "$src/jmorecfg.h" "$src/jerror.h" "$work/b-jpeg/jconfig.h" "$prefix/include/"
cat >"$prefix/lib/pkgconfig/libturbojpeg.pc" <<PC
prefix=$prefix
Name: libturbojpeg
Description: TurboJPEG (cross-built)
Version: 2.1.5
Libs: -L\${prefix}/lib -lturbojpeg
Cflags: -I\${prefix}/include
PC
step "libjpeg-turbo"


# FFmpeg: the containers and codecs a media file or a picture comes in, decoding only.
demuxers=mov,matroska,avi,mpegts,mpegps,flv,asf,ogg,ivf,m4v,h264,hevc,mjpeg,yuv4mpegpipe,image2
# The single-picture demuxers go by image_<format>_pipe in configure (the picture decoder asks
# for them by their own names, bmp_pipe and so on).
demuxers+=,image_png_pipe,image_jpeg_pipe,image_bmp_pipe,image_webp_pipe,image_tiff_pipe,gif,image_gif_pipe
decoders=h264,hevc,mpeg4,mpeg1video,mpeg2video,h263,flv,msmpeg4v1,msmpeg4v2,msmpeg4v3,wmv1,wmv2,wmv3,vc1
decoders+=,vp8,vp9,theora,mjpeg,rawvideo,png,bmp,webp,tiff,gif
parsers=h264,hevc,mpeg4video,mpegvideo,h263,vc1,vp8,vp9,mjpeg,png,bmp,webp,gif
src="$(srcdir ffmpeg-)"
mkdir -p "$work/b-ffmpeg"
(cd "$work/b-ffmpeg" && "$src/configure" --prefix="$prefix" --enable-cross-compile --cross-prefix="$triple-" \
  --arch=x86 --target-os=mingw32 --enable-shared --disable-static --disable-programs --disable-doc \
  --disable-debug --disable-autodetect --enable-w32threads --enable-zlib --disable-network \
  --disable-everything --disable-avdevice --disable-avfilter --disable-swresample --disable-postproc \
  --enable-swscale --enable-demuxer="$demuxers" --enable-decoder="$decoders" --enable-parser="$parsers" \
  --extra-cflags="-I$prefix/include" --extra-ldflags="-L$prefix/lib -static-libgcc" >>"$log" 2>&1)
# configure only warns about a name it does not know, and the component would miss it.
if grep -q "did not match anything" "$log"; then
  grep 'did not match anything' "$log" >&2
  false
fi
make -C "$work/b-ffmpeg" -j "$jobs" >>"$log" 2>&1
make -C "$work/b-ffmpeg" install >>"$log" 2>&1
step "FFmpeg"

# OpenCV: core, imgproc, objdetect and video (and what they need), static, one baseline
# instruction set (no per-CPU dispatch copies), none of its optional back ends.
src="$(srcdir opencv-)"
cmake_cross "$src" "$work/b-opencv" -DBUILD_LIST=core,imgproc,objdetect,video -DBUILD_SHARED_LIBS=OFF \
  -DBUILD_TESTS=OFF -DBUILD_PERF_TESTS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_opencv_apps=OFF -DBUILD_DOCS=OFF \
  -DBUILD_JAVA=OFF -DBUILD_opencv_python3=OFF -DBUILD_opencv_dnn=OFF -DWITH_OPENCL=OFF -DWITH_IPP=OFF \
  -DWITH_ITT=OFF -DWITH_EIGEN=OFF -DWITH_LAPACK=OFF -DWITH_PROTOBUF=OFF -DWITH_FFMPEG=OFF -DWITH_ADE=OFF \
  -DWITH_QUIRC=OFF -DWITH_OPENMP=OFF -DWITH_DSHOW=OFF -DWITH_MSMF=OFF -DWITH_WIN32UI=OFF -DWITH_DIRECTX=OFF \
  -DWITH_VA=OFF -DWITH_JPEG=OFF -DWITH_PNG=OFF -DWITH_TIFF=OFF -DWITH_WEBP=OFF -DWITH_OPENJPEG=OFF \
  -DWITH_JASPER=OFF -DWITH_OPENEXR=OFF -DWITH_IMGCODEC_HDR=OFF -DBUILD_ZLIB=OFF \
  -DZLIB_INCLUDE_DIR="$prefix/include" -DZLIB_LIBRARY="$prefix/lib/libz.a" \
  -DCPU_BASELINE=SSE2 -DCPU_DISPATCH= -DOPENCV_GENERATE_PKGCONFIG=OFF -DINSTALL_CREATE_DISTRIB=OFF
cmake --build "$work/b-opencv" -j "$jobs" >>"$log" 2>&1
cmake --install "$work/b-opencv" >>"$log" 2>&1
mkdir -p "$prefix/share/opencv4/haarcascades"
cp "$src/data/haarcascades/haarcascade_frontalface_default.xml" "$prefix/share/opencv4/haarcascades/"
step "OpenCV"

finish
