#!/usr/bin/env bash
# The main job: installs what it needs, builds, starts the host program kvxcam feeding the
# virtual camera, and reads the camera from a second process with pellucam-view, which writes
# the frames it sees as PNG files.
#   scripts/demo.sh                      the built-in test-pattern camera, mirrored and enhanced
#   scripts/demo.sh --media FILE         a video or image file
#   scripts/demo.sh --picture FILE       a still picture
# Any other kvxcam option may follow (see build/tools/kvxcam/kvxcam --help).
# Frames land in demo-out/ (DEMO_OUT to change it); DEMO_FRAMES sets how many (default 30).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
bash scripts/build.sh > /dev/null

out="${DEMO_OUT:-$root/demo-out}"
frames="${DEMO_FRAMES:-30}"
mkdir -p "$out"
export PELLUCAM_NAMESPACE="demo$$"
export NIMBREL_TEST_PATTERN=1

args=("$@")
if [ ${#args[@]} -eq 0 ]; then
  args=(--device 0 --effect mirror --enhance)
fi

build/tools/kvxcam/kvxcam "${args[@]}" --seconds 0 &
host=$!
trap 'kill "$host" 2>/dev/null || true; wait "$host" 2>/dev/null || true' EXIT
build/tools/pellucam-view/pellucam-view --size 640x480 --frames "$frames" --png "$out"
echo "demo: $frames frames of the virtual camera written to $out"
