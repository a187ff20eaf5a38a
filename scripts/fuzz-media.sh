#!/usr/bin/env bash
# Fuzzes the media library with libFuzzer under AddressSanitizer for the given number of
# seconds (default 60). Builds in build-fuzz/ with clang, seeds the corpus with small files
# made by ffmpeg, and keeps the corpus and any crash inputs there.
#   scripts/fuzz-media.sh [seconds]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
seconds="${1:-60}"
out="$root/build-fuzz"
mkdir -p "$out/corpus" "$out/crashes"

flags=(-std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -I"$root")
sources=(tests/fuzz/MediaFuzzer.cpp components/utessary/*.cpp platform/uTessary.cpp platform/uQb.cpp
         platform/Utf16.cpp platform/OsPosix.cpp components/uqb/QbAdapter.cpp)
# shellcheck disable=SC2046
clang++ "${flags[@]}" "${sources[@]}" -o "$out/media_fuzzer" \
  $(pkg-config --libs libavformat libavcodec libswscale libavutil) -lpthread

# Seeds: one small file per container and picture format the library meets.
if [ -z "$(ls -A "$out/corpus")" ]; then
  src=(-f lavfi -i "testsrc=size=64x48:rate=25" -frames:v 8)
  seed() { ffmpeg -v error -y "${src[@]}" "$@" </dev/null; }
  seed -c:v mpeg4 -g 4 "$out/seed.mp4"
  seed -c:v mpeg4 -g 4 "$out/seed.avi"
  seed -c:v mjpeg "$out/seed-mjpeg.avi"
  if ffmpeg -v error -encoders | grep -q libx264; then seed -c:v libx264 -g 4 -bf 2 "$out/seed.mkv"; fi
  seed -frames:v 1 "$out/seed.png"
  seed -frames:v 1 "$out/seed.bmp"
  seed -frames:v 1 "$out/seed.jpg"
  seed -c:v gif "$out/seed.gif"
  i=0
  for f in "$out"/seed*; do
    # The first byte picks the name the input is opened under (its extension hint).
    printf '\x01' | cat - "$f" > "$out/corpus/seed$i"
    i=$((i + 1))
  done
  rm -f "$out"/seed*
fi

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
"$out/media_fuzzer" "$out/corpus" -artifact_prefix="$out/crashes/" -max_total_time="$seconds" \
  -max_len=200000 -timeout=20 -rss_limit_mb=2560 -print_final_stats=1
