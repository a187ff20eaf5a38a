#!/usr/bin/env bash
# Makes the README's before/after picture of the background effects with the project's own
# programs: a frame of Megamind.avi (Debian's opencv-doc, fetched into a cache outside the tree)
# shown by kvxcam as a picture, as it is, with --background blur and with the idle logo as the
# background picture, each read from the virtual camera by pellucam-view; the three side by side.
#   scripts/background-example.sh [OUT.jpg]   (default docs/background-effects.jpg; builds first)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
out="${1:-$root/docs/background-effects.jpg}"
bash scripts/build.sh > /dev/null
clip="$(bash scripts/fetch-test-clip.sh)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
ffmpeg -nostdin -loglevel error -i "$clip" -vf "select=eq(n\,60)" -frames:v 1 "$work/frame.png"
export PELLUCAM_NAMESPACE="example$$" PELLUCAM_PIPEWIRE=0

# One camera frame of kvxcam showing the frame with these options, once the mask has settled.
shot() {
  local name="$1"
  shift
  build/tools/kvxcam/kvxcam --picture "$work/frame.png" "$@" --seconds 0 > "$work/$name.log" 2>&1 &
  local host=$!
  build/tools/pellucam-view/pellucam-view --size 720x528 --frames 20 --png "$work/$name" > /dev/null
  kill "$host"
  wait "$host" || true
  grep -q "not available" "$work/$name.log" && { cat "$work/$name.log" >&2; exit 1; }
  cp "$(ls "$work/$name"/frame-*.png | tail -n 1)" "$work/$name.png"
}
shot before
shot blur --background blur
shot picture --background build/tools/kvxcam/Logo.jpg
mkdir -p "$(dirname "$out")"
ffmpeg -nostdin -loglevel error -y -i "$work/before.png" -i "$work/blur.png" -i "$work/picture.png" \
  -filter_complex "hstack=inputs=3,scale=1080:-2" -q:v 4 "$out"
echo "background example: $out"
