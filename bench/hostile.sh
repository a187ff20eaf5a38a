#!/usr/bin/env bash
# The hostile files (tests/chaos/ChaosFixtures.cpp) through the library as a host selects them,
# as a picture and as a media file: the worker's stall (how long the selection held it) and the
# peak memory of a process that selected the file and played it for a second, next to the same
# for an ordinary picture and clip. With --before, the same for another build of the library
# (an older one, say), in the same run.
#   bench/hostile.sh BUILD [--before LIBRARY]
set -euo pipefail
build="${1:?usage: bench/hostile.sh BUILD [--before LIBRARY]}"
shift
before=""
if [ "${1:-}" = "--before" ]; then before="$(realpath "${2:?--before needs a library}")"; fi
build="$(realpath "$build")"
work="$(mktemp -d "${TMPDIR:-/tmp}/kvx-hostile.XXXXXX")"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/files" "$work/bin"
"$build/tests/chaos/chaos-fixtures" "$work/files"
ffmpeg -v error -y -nostdin -f lavfi -i "testsrc=size=640x480:rate=1" -frames:v 1 "$work/bin/Logo.jpg"
ffmpeg -v error -y -nostdin -f lavfi -i "testsrc=size=1920x1080:rate=1" -frames:v 1 "$work/files/ordinary.jpg"
ffmpeg -v error -y -nostdin -f lavfi -i "testsrc=size=640x480:rate=25" -t 2 -c:v mpeg4 "$work/files/ordinary.mp4"
cp "$build/bench/hostile/hostile_files_host" "$work/bin/"
export PELLUCAM_NAMESPACE="hostile$$." NIMBREL_TEST_PATTERN=1 XDG_RUNTIME_DIR="$work"

libraries=("$build/api/libuKvxCoreLib.so")
names=("after")
if [ -n "$before" ]; then libraries=("$before" "${libraries[@]}"); names=("before" "${names[@]}"); fi
printf '%-22s %-8s' "file" "as"
for n in "${names[@]}"; do printf ' | %-6s %10s %9s %10s' "$n" "result" "stall ms" "peak MB"; done
printf '\n'
for file in ordinary.jpg ordinary.mp4 many-scans.jpg many-scans-5760.jpg cmyk.jpg ycck.jpg huge-header.png flat-9000.png \
            interlaced-6000.png turned.mp4 late.mkv; do
  for as in picture media; do
    printf '%-22s %-8s' "$file" "$as"
    for i in "${!libraries[@]}"; do
      line="$(timeout 300 "$work/bin/hostile_files_host" "${libraries[$i]}" "$as" "$work/files/$file" 2>/dev/null || echo "- - - -")"
      read -r result stall peak base <<<"$line"
      printf ' | %-6s %10s %9s %10s' "" "$result" "$stall" "$peak"
    done
    printf '\n'
  done
done
