#!/usr/bin/env bash
# Builds the picture decoding fuzzer with clang (libFuzzer + AddressSanitizer + UBSan) in
# build-fuzz/picture/ and runs it for the given number of seconds on a seed corpus of small
# pictures made with ffmpeg and the inputs of faults found before (tests/fuzz/regressions/picture).
# Only the component's own code is instrumented; the system's decoders run uninstrumented, so a
# fault inside them shows as heap corruption at a later free: replay the corpus under valgrind
# (build/tests/fuzz/picture-replay, see tests/fuzz/ReplayMain.cpp) to find its input.
#   scripts/fuzz-picture.sh <seconds> [extra libFuzzer arguments]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${1:?usage: scripts/fuzz-picture.sh <seconds>}"
shift
out="$root/build-fuzz/picture"
mkdir -p "$out/corpus" "$out/seeds" "$out/artifacts"

src="$root/components/dravcore"
deps="libturbojpeg libpng libavformat libavcodec libavutil libswscale"
# shellcheck disable=SC2046
clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I"$root" "$root/tests/fuzz/PictureFuzzer.cpp" \
  "$src/PictureDecoder.cpp" "$src/JpegDecoder.cpp" "$src/PngDecoder.cpp" "$src/FfmpegImageDecoder.cpp" \
  "$src/PictureFit.cpp" "$src/ExifOrientation.cpp" \
  $(pkg-config --cflags --libs $deps) -lyuv -o "$out/picture-fuzzer"

# Seeds: one small picture per format, each behind the four bytes that choose the box.
if [ -z "$(ls -A "$out/seeds")" ]; then
  tmp="$(mktemp -d)"
  trap 'rm -rf "$tmp"' EXIT
  for ext in jpg png bmp gif webp tiff; do
    ffmpeg -loglevel error -y -f lavfi -i testsrc=size=37x23:rate=1 -frames:v 1 "$tmp/seed.$ext" || continue
    { printf '\x40\x00\x30\x00'; cat "$tmp/seed.$ext"; } >"$out/seeds/seed-$ext"
  done
  ffmpeg -loglevel error -y -f lavfi -i "testsrc=size=16x16:rate=1,format=rgba,geq=r='X*16':g='Y*16':b=128:a='X*16'" \
    -frames:v 1 "$tmp/alpha.png" && { printf '\x10\x00\x10\x00'; cat "$tmp/alpha.png"; } >"$out/seeds/seed-alpha-png"
  # A JPEG with an Exif orientation (6) right after its start marker.
  exif='\xff\xe1\x00\x22Exif\x00\x00II\x2a\x00\x08\x00\x00\x00\x01\x00\x12\x01\x03\x00\x01\x00\x00\x00\x06\x00\x00\x00\x00\x00\x00\x00'
  { printf '\x40\x00\x30\x00\xff\xd8'; printf "$exif"; tail -c +3 "$tmp/seed.jpg"; } >"$out/seeds/seed-exif-jpg"
fi

cd "$out"
exec ./picture-fuzzer -max_total_time="$seconds" -max_len=262144 -rss_limit_mb=3072 -timeout=20 \
  -artifact_prefix="$out/artifacts/" -print_final_stats=1 "$@" corpus seeds "$root/tests/fuzz/regressions/picture"
