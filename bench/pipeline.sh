#!/usr/bin/env bash
# The whole pipeline against FFmpeg, CPU per frame: generated 1080p30 and 720p30 H.264 clips
# played into the virtual camera for PIPELINE_SECONDS (default 20) with a camera client reading,
# (a) brightness and contrast only and (b) every stage on (effect, zoom, face focus, automatic
# enhancement, tone), each next to `ffmpeg -re -i clip -vf eq,scale,format=bgr0 -f rawvideo
# /dev/null` in the same window. Also prints the allocations per frame on the engine's worker.
#   bench/pipeline.sh [build folder]      (default build/; scripts/bench.sh builds it)
# Clips are made once into BENCH_CACHE (default build/bench-cache).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build}"
cache="${BENCH_CACHE:-$build/bench-cache}"
seconds="${PIPELINE_SECONDS:-20}"
host="$build/bench/pipeline/pipeline_host"
viewer="$build/tools/pellucam-view/pellucam-view"
[ -x "$host" ] && [ -x "$viewer" ] || { echo "pipeline: build first (scripts/build.sh)" >&2; exit 1; }
mkdir -p "$cache"

# A private camera: its own shared names and runtime folder, so that parallel runs never meet.
export PELLUCAM_NAMESPACE="bench$$"
runtime="$(mktemp -d)"
export XDG_RUNTIME_DIR="$runtime"
trap 'rm -rf "$runtime"' EXIT

for size in 1920x1080 1280x720; do
  # Longer than the window, which the warm-up precedes: the clip must not end inside it.
  length=$((seconds + 8))
  clip="$cache/pipeline-$size-30-${length}s.mp4"
  if [ ! -s "$clip" ]; then
    ffmpeg -v error -nostdin -y -f lavfi -i "testsrc2=size=$size:rate=30" -t "$length" \
      -c:v libx264 -preset veryfast -pix_fmt yuv420p -g 60 "$clip"
  fi
  for stages in tone all; do
    "$host" --clip "$clip" --size "$size" --stages "$stages" --seconds "$seconds" --client "$viewer"
  done
done
