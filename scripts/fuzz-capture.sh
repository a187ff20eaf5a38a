#!/usr/bin/env bash
# Fuzzes the capture proxy's frame conversions (tests/fuzz/CaptureFrameFuzzer.cpp) with
# libFuzzer, AddressSanitizer and UBSan for the given number of seconds. Builds with clang in
# build-fuzz/capture/, seeds the corpus with one small frame of each format the converter takes
# (raw frames of the right length, and an MJPEG frame made with ffmpeg), and keeps the corpus and
# any crash inputs there. libyuv and libjpeg-turbo run uninstrumented; the target puts a page
# that faults behind every buffer, so their over-reads and over-writes still stop the run.
#   scripts/fuzz-capture.sh <seconds> [extra libFuzzer arguments]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${1:?usage: scripts/fuzz-capture.sh <seconds>}"
shift
out="$root/build-fuzz/capture"
mkdir -p "$out/corpus" "$out/seeds" "$out/artifacts"

# shellcheck disable=SC2046
clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I"$root" "$root/tests/fuzz/CaptureFrameFuzzer.cpp" "$root/components/nimbrel/FrameConverter.cpp" \
  $(pkg-config --cflags --libs libturbojpeg) -lyuv -o "$out/capture-fuzzer"

# Seeds: a 64 x 48 frame in each of the first formats of the target's table (YUYV, YVYU, UYVY,
# VYUY, NV12, NV21, ...: index byte, size, row length = width + 0), and one MJPEG frame.
if [ -z "$(ls -A "$out/seeds")" ]; then
  for i in $(seq 0 25); do
    { printf "\\x$(printf %02x "$i")\\x40\\x00\\x30\\x00\\x00\\x00"; head -c $((64 * 48 * 4)) /dev/urandom; } >"$out/seeds/raw-$i"
  done
  tmp="$(mktemp -d)"
  trap 'rm -rf "$tmp"' EXIT
  ffmpeg -loglevel error -y -f lavfi -i testsrc=size=64x48:rate=1 -frames:v 1 -c:v mjpeg -f mjpeg "$tmp/frame.jpg"
  { printf '\x1a\x40\x00\x30\x00\x00\x00'; cat "$tmp/frame.jpg"; } >"$out/seeds/mjpeg"
fi

cd "$out"
exec ./capture-fuzzer -max_total_time="$seconds" -max_len=1048576 -rss_limit_mb=3072 -timeout=20 \
  -artifact_prefix="$out/artifacts/" -print_final_stats=1 "$@" corpus seeds
