#!/usr/bin/env bash
# Builds and runs every benchmark, each against its baseline in the same run: the Google
# Benchmark programs of bench/ (kernels, conversions, the compositor, the camera), the face focus
# and the background effects on a real clip (bench/face.sh, bench/background.sh), the whole
# pipeline next to FFmpeg (bench/pipeline.sh) and the hostile files' stalls and memory next to
# an ordinary picture's and clip's (bench/hostile.sh).
#   scripts/bench.sh            everything (about five minutes on an idle machine)
#   scripts/bench.sh --quick    the Google Benchmark programs only
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
quick=0
for arg in "$@"; do
  case "$arg" in
    --quick) quick=1 ;;
    *) echo "usage: scripts/bench.sh [--quick]" >&2; exit 2 ;;
  esac
done
bash scripts/build.sh > /dev/null
for program in build/bench/*/*; do
  [ -f "$program" ] && [ -x "$program" ] || continue
  case "$(basename "$program")" in
    face_focus_bench | pipeline_host | launch_probe | bench_background | hostile_files_host) continue ;;  # driven by the scripts below
  esac
  echo "== $(basename "$program")"
  "$program" --benchmark_min_time=0.2
done
[ "$quick" -eq 1 ] && exit 0
echo "== face focus"
bash bench/face.sh build
echo "== background effects"
bash bench/background.sh build
echo "== pipeline"
bash bench/pipeline.sh build
echo "== hostile files"
bash bench/hostile.sh build
