#!/usr/bin/env bash
# The background effects on a frame of Megamind.avi (Debian's opencv-doc, fetched into a cache
# outside the tree by scripts/fetch-test-clip.sh), at 720p and 1080p: the mask alone on one and
# four threads against the face detection of the face focus, the library worker's share per
# frame against memcpy of the frame and against a 30 fps frame interval, and the whole effect
# on one thread and four against the frame interval. Every figure is a ratio from one run.
#   bench/background.sh [build folder]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build}"
bench="$build/bench/kvxcam/bench_background"
[ -x "$bench" ] || { echo "background: build first (scripts/build.sh)" >&2; exit 1; }
clip="$(bash "$root/scripts/fetch-test-clip.sh")"
out="$(mktemp)"
trap 'rm -f "$out"' EXIT
KVXCAM_MODEL_DIR="$build/tools/kvxcam" "$bench" "$clip" --benchmark_min_time=0.5 \
  --benchmark_out="$out" --benchmark_out_format=json >&2
python3 - "$out" <<'PY'
import json, sys
runs = {b["name"]: b for b in json.load(open(sys.argv[1]))["benchmarks"] if b.get("run_type", "iteration") == "iteration"}
ms = lambda name: runs[name]["real_time"] * {"ms": 1, "us": 1e-3, "ns": 1e-6}[runs[name]["time_unit"]]
interval = 1000.0 / 30
face = {t: ms(f"BM_FaceDetection/{t}/real_time") for t in (1, 4)}
print("mask alone (one mask), against one face detection of the face focus:")
for w, h, label in ((640, 480, "general"), (1280, 720, "landscape")):
    for t in (1, 4):
        m = ms(f"BM_Mask/{w}/{h}/{t}/real_time")
        print(f"  {label:9} {t} thread{'s' if t > 1 else ' '}: {m:6.2f} ms = {m / face[t]:4.2f} x the face detection ({face[t]:.2f} ms), {m / interval:4.2f} of a 30 fps frame interval")
print("the library worker's share per frame (shrinking for the segmenter, composing), one thread:")
for w, h in ((1280, 720), (1920, 1080)):
    copy = ms(f"BM_Memcpy/{w}/{h}")
    for kind in ("Blur", "Picture"):
        m = ms(f"BM_Worker{kind}/{w}/{h}")
        print(f"  {kind.lower():7} {w}x{h}: {m:5.2f} ms = {m / copy:5.1f} x memcpy of the frame ({copy:.2f} ms), {m / interval:4.3f} of the frame interval")
print("the whole blur effect for a frame (shrink, mask, steadying, compose), against the frame interval:")
for w, h in ((1280, 720), (1920, 1080)):
    for t in (1, 4):
        m = ms(f"BM_WholeBlur/{w}/{h}/{t}/real_time")
        print(f"  {w}x{h}, {t} thread{'s' if t > 1 else ' '}: {m:6.2f} ms = {m / interval:4.2f} of a 30 fps frame interval")
PY
