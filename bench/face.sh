#!/usr/bin/env bash
# The face focus on a real clip: Megamind.avi from Debian's opencv-doc package, fetched with
# `apt-get download` into BENCH_CACHE (default build/bench-cache) and never kept in the tree.
# Prints the box's mean overlap with a full-resolution detection on every frame, its lag, and the
# cost on the calling (worker) thread, at the clip's size and at 1280x720.
#   bench/face.sh [build folder]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build}"
cache="${BENCH_CACHE:-$build/bench-cache}"
bench="$build/bench/ostrel/face_focus_bench"
[ -x "$bench" ] || { echo "face: build first (scripts/build.sh)" >&2; exit 1; }
clip="$(bash "$root/scripts/fetch-test-clip.sh" "$cache")"
"$bench" "$clip"
"$bench" "$clip" --size 1280x720
