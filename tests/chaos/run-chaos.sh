#!/usr/bin/env bash
# Runs the chaos host once against the library, the way a host is installed: the host program
# with a Logo.jpg beside it, in a private folder of fixtures it makes here (clips and pictures
# made with ffmpeg, damaged copies, a FIFO, a folder, a playlist), with a private camera
# namespace and runtime folder, the test-pattern camera, camera clients that come and go at
# several sizes, and another process that now and then writes into the camera's shared memory
# or removes it. The fixtures tool adds the hostile files (pictures that cost a decoder, clips
# turned by their display matrix or timed past 24.8 days). Afterwards the camera's shared
# memory must be gone.
#   run-chaos.sh --host BIN --library LIB [--viewer BIN] [--fixtures-tool BIN] [--seconds N]
#                [--seed S] [--threads N] [--only PREFIX,...] [--settle-seconds N] [--wrapper "valgrind --error-exitcode=9 ..."]
# The seed is printed at the start; pass it again to replay the draws. A wrapper runs the host
# under a tool; CHAOS_SLOWDOWN (a factor) stretches the watchdog's limits to match.
set -euo pipefail

host="" library="" viewer="" tool="" seconds=20 wrapper=""
extra=()
while [ $# -gt 0 ]; do
  case "$1" in
    --host) host="$2"; shift 2 ;;
    --library) library="$2"; shift 2 ;;
    --viewer) viewer="$2"; shift 2 ;;
    --fixtures-tool) tool="$2"; shift 2 ;;
    --seconds) seconds="$2"; shift 2 ;;
    --seed|--threads|--only|--settle-seconds) extra+=("$1" "$2"); shift 2 ;;
    --wrapper) wrapper="$2"; shift 2 ;;
    *) echo "usage: run-chaos.sh --host BIN --library LIB [--viewer BIN] [--fixtures-tool BIN] [--seconds N] [--seed S] [--threads N] [--only PREFIX,...] [--settle-seconds N] [--wrapper CMD]" >&2
       exit 2 ;;
  esac
done
[ -x "$host" ] && [ -f "$library" ] || { echo "run-chaos.sh: --host and --library are needed" >&2; exit 2; }
host="$(realpath "$host")" library="$(realpath "$library")"
[ -z "$viewer" ] || viewer="$(realpath "$viewer")"
[ -z "$tool" ] || tool="$(realpath "$tool")"

work="$(mktemp -d "${TMPDIR:-/tmp}/kvx-chaos.XXXXXX")"
clients="" tamperer=""
stop_helpers() {
  for helper in $clients $tamperer; do kill "$helper" 2>/dev/null || true; wait "$helper" 2>/dev/null || true; done
  clients="" tamperer=""
}
cleanup() {
  stop_helpers
  rm -rf "$work"
}
trap cleanup EXIT

export PELLUCAM_NAMESPACE="chaos$$."
export XDG_RUNTIME_DIR="$work/run"
export NIMBREL_TEST_PATTERN=1
mkdir -m 700 "$XDG_RUNTIME_DIR"

# The fixtures.
f="$work/fixtures"
mkdir -p "$f/folder" "$work/bin"
make() { ffmpeg -v error -y -nostdin "$@"; }
make -f lavfi -i "testsrc=size=320x240:rate=25" -t 3 -c:v mpeg4 -g 10 "$f/clip.mp4"
make -f lavfi -i "testsrc=size=160x120:rate=15" -t 2 -c:v mjpeg "$f/clip.avi"
make -f lavfi -i "testsrc=size=170x128:rate=30" -t 2 -c:v mpeg4 "$f/odd.mp4"
make -f lavfi -i "testsrc=size=1920x1080:rate=1" -frames:v 1 "$f/large.jpg"
make -f lavfi -i "testsrc=size=400x300:rate=1" -frames:v 1 "$f/picture.jpg"
make -f lavfi -i "testsrc=size=333x177:rate=1" -frames:v 1 "$f/picture.png"
make -f lavfi -i "testsrc=size=640x480:rate=1" -frames:v 1 "$work/bin/Logo.jpg"
cp "$f/clip.mp4" "$f/clïp-名前.mp4"
# Damaged copies: cut short, then a stretch of bytes overwritten in the middle.
head -c 20000 "$f/clip.mp4" > "$f/damaged.mp4"
printf 'garbage%.0s' $(seq 200) | dd of="$f/damaged.mp4" bs=1 seek=4000 conv=notrunc status=none
head -c 3000 "$f/picture.jpg" > "$f/damaged.jpg"
: > "$f/empty.bin"
printf '#EXTM3U\n#EXTINF:3,\nclip.mp4\n#EXT-X-ENDLIST\n' > "$f/list.m3u8"
mkfifo "$f/fifo"
[ -z "$tool" ] || "$tool" "$f"
cp "$host" "$work/bin/chaos-host"

# Camera clients joining and leaving at several sizes, so the published size keeps changing.
if [ -n "$viewer" ]; then
  (
    child=""
    trap '[ -n "$child" ] && kill "$child" 2>/dev/null; exit 0' TERM
    while :; do
      for size in 640x480 320x240 1280x720 176x144 1920x1080; do
        "$viewer" --size "$size" --frames 10 --timeout 1500 > /dev/null 2>&1 &
        child=$!
        wait "$child" || true
        child=""
      done
    done
  ) &
  clients=$!
fi

# Another process of the user at the camera's shared memory: four bytes over the producer's
# state, random bytes over the header, or the segment removed; the library mends the header or
# makes the camera anew, and its clients go on.
segment="/dev/shm/${PELLUCAM_NAMESPACE}PellucamCamera"
(
  trap 'exit 0' TERM
  round=0
  while :; do
    sleep 2
    round=$((round + 1))
    [ -f "$segment" ] || continue
    case $((round % 3)) in
      0) printf '\002\000\000\000' | dd of="$segment" bs=1 seek=64 conv=notrunc status=none 2>/dev/null || true ;;
      1) head -c 128 /dev/urandom | dd of="$segment" bs=1 conv=notrunc status=none 2>/dev/null || true ;;
      2) rm -f "$segment" ;;
    esac
  done
) &
tamperer=$!

status=0
# shellcheck disable=SC2086
(cd "$f" && $wrapper "$work/bin/chaos-host" --library "$library" --fixtures "$f" --seconds "$seconds" "${extra[@]}") || status=$?

stop_helpers
left="$(ls /dev/shm | grep -F "${PELLUCAM_NAMESPACE}PellucamCamera" || true)"
if [ -n "$left" ]; then
  echo "chaos: FAIL, the camera's shared memory is left behind: $left" >&2
  [ "$status" -eq 0 ] && status=1
fi
case "$status" in
  0) ;;
  3) echo "chaos: a call did not return within its limit (see above)" >&2 ;;
  *) [ "$status" -gt 128 ] && echo "chaos: the host died of signal $((status - 128))" >&2 ;;
esac
exit "$status"
