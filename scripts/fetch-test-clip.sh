#!/usr/bin/env bash
# Fetches Megamind.avi, the sample clip of Debian's opencv-doc package (a person talking, 720x528),
# with `apt-get download` into a cache outside the checkout, and prints its path. It is never
# kept in the tree; once cached nothing is fetched again.
#   scripts/fetch-test-clip.sh [CACHE]   (default: KVX_CLIP_CACHE, else ~/.cache/ukvxcorelib/clips)
set -euo pipefail
cache="${1:-${KVX_CLIP_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/ukvxcorelib/clips}}"
mkdir -p "$cache"
clip="$cache/Megamind.avi"
# Several builds may ask at once: one fetches, the others wait for it.
exec 9>"$cache/lock"
flock 9
if [ ! -s "$clip" ]; then
  work="$(mktemp -d)"
  trap 'rm -rf "$work"' EXIT
  # apt's download user must be able to write where it downloads.
  chmod 0777 "$work"
  (cd "$work" && apt-get download -q opencv-doc >/dev/null)
  dpkg-deb --fsys-tarfile "$work"/opencv-doc_*.deb | tar -x -C "$work" --wildcards '*/Megamind.avi'
  cp "$(find "$work" -name Megamind.avi | head -n 1)" "$clip.partial"
  mv "$clip.partial" "$clip"
fi
echo "$clip"
