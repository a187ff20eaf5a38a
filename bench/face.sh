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
mkdir -p "$cache"
clip="$cache/Megamind.avi"
if [ ! -s "$clip" ]; then
  work="$(mktemp -d)"
  trap 'rm -rf "$work"' EXIT
  # apt's download user must be able to write where it downloads.
  chmod 0777 "$work"
  (cd "$work" && apt-get download -q opencv-doc >/dev/null)
  dpkg-deb --fsys-tarfile "$work"/opencv-doc_*.deb | tar -x -C "$work" --wildcards '*/Megamind.avi'
  cp "$(find "$work" -name Megamind.avi | head -n 1)" "$clip"
fi
"$bench" "$clip"
"$bench" "$clip" --size 1280x720
