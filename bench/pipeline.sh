#!/usr/bin/env bash
# The whole pipeline against FFmpeg, CPU per frame, on a real clip with a face: Megamind.avi
# (Debian's opencv-doc, fetched into the bench cache by scripts/fetch-test-clip.sh, as
# bench/face.sh does) scaled and padded to 1920x1080 at 30 frames a second, played into the
# virtual camera for PIPELINE_SECONDS (default 20) after a warm-up, (a) brightness and contrast
# only and (b) every stage on (effect, zoom, face focus, automatic enhancement, tone), each next
# to `ffmpeg -re -i clip -vf eq,scale,format=bgr0 -f rawvideo /dev/null` in the same window,
# PIPELINE_RUNS times (default 3) with their medians. Every thread of the library's process is
# counted (and the worker, the decoder, the face detector and the camera's threads on their
# own); the client is counted on its own: pellucam-view reading frames, pellucam-view writing
# Y4M to a pipe, and a GStreamer consumer of the camera's PipeWire node (in a PipeWire session
# of this script's own, when pipewire, wireplumber and gst-launch-1.0 are installed). Then the
# launch of kvxcam to the first frame of a clip at a camera reader, against ffmpeg's first
# frame on a pipe.
#   bench/pipeline.sh [build folder]      (default build/; scripts/bench.sh builds it)
# PIPELINE_SIZES adds sizes (e.g. "1920x1080 1280x720"); clips are made once into BENCH_CACHE
# (default build/bench-cache).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build}"
cache="${BENCH_CACHE:-$build/bench-cache}"
seconds="${PIPELINE_SECONDS:-20}"
runs="${PIPELINE_RUNS:-3}"
sizes="${PIPELINE_SIZES:-1920x1080}"
host="$build/bench/pipeline/pipeline_host"
probe="$build/bench/pipeline/launch_probe"
viewer="$build/tools/pellucam-view/pellucam-view"
kvxcam="$build/tools/kvxcam/kvxcam"
for program in "$host" "$probe" "$viewer" "$kvxcam"; do
  [ -x "$program" ] || { echo "pipeline: build first (scripts/build.sh)" >&2; exit 1; }
done
mkdir -p "$cache"
megamind="$(bash "$root/scripts/fetch-test-clip.sh" "$cache")"

# A private camera: its own shared names and runtime folder, so that parallel runs never meet.
export PELLUCAM_NAMESPACE="bench$$"
runtime="$(mktemp -d)"
chmod 700 "$runtime"
export XDG_RUNTIME_DIR="$runtime"
started=()
stop_all() {
  for pid in "${started[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${started[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$runtime"
}
trap stop_all EXIT

wait_for() {  # wait_for TENTHS COMMAND...: true once COMMAND succeeds
  local tries="$1"
  shift
  until "$@"; do
    tries=$((tries - 1))
    [ "$tries" -gt 0 ] || return 1
    sleep 0.1
  done
}

# The session the PipeWire consumer runs in: a bus, pipewire and wireplumber of its own.
pipewire_session() {
  command -v pipewire > /dev/null && command -v wireplumber > /dev/null && command -v gst-launch-1.0 > /dev/null ||
    return 1
  unset PIPEWIRE_RUNTIME_DIR PIPEWIRE_REMOTE
  export DBUS_SESSION_BUS_ADDRESS="unix:path=$runtime/bus" XDG_STATE_HOME="$runtime/state"
  export XDG_CONFIG_HOME="$runtime/config"
  dbus-daemon --session --address="$DBUS_SESSION_BUS_ADDRESS" --nofork --nopidfile > /dev/null 2>&1 &
  started+=($!)
  wait_for 100 test -S "$runtime/bus" || return 1
  pipewire > /dev/null 2>&1 &
  started+=($!)
  wait_for 100 test -S "$runtime/pipewire-0" || return 1
  wireplumber > /dev/null 2>&1 &
  started+=($!)
  wait_for 100 sh -c 'pw-cli ls Metadata 2>/dev/null | grep -qF "metadata.name = \"default\""'
}
clients="view y4m"
if pipewire_session; then
  clients="$clients pipewire"
else
  echo "pipeline: no PipeWire session (pipewire, wireplumber, gst-launch-1.0): the PipeWire consumer is left out"
fi

echo "pipeline: load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)"
for size in $sizes; do
  # Longer than the window with its warm-up: the clip must not end inside it.
  length=$((seconds + 8))
  clip="$cache/face-$size-30-${length}s.mp4"
  if [ ! -s "$clip" ]; then
    w="${size%x*}" h="${size#*x}"
    ffmpeg -v error -nostdin -y -stream_loop -1 -i "$megamind" -an -t "$length" \
      -vf "scale=-2:$h,setsar=1,pad=$w:$h:(ow-iw)/2:(oh-ih)/2,fps=30" -c:v libx264 -preset veryfast -pix_fmt yuv420p \
      -g 60 "$clip"
  fi
  for stages in tone all; do
    for client in $clients; do
      "$host" --clip "$clip" --size "$size" --stages "$stages" --seconds "$seconds" --runs "$runs" \
        --client "$client" --viewer "$viewer"
    done
  done
done

launch="$cache/launch-green-1920x1080-30.mp4"
if [ ! -s "$launch" ]; then
  ffmpeg -v error -nostdin -y -f lavfi -i "color=c=0x00c000:size=1920x1080:rate=30" -t 6 -c:v libx264 \
    -preset veryfast -pix_fmt yuv420p -g 60 "$launch"
fi
"$probe" --clip "$launch" --kvxcam "$kvxcam" --runs "$runs"
echo "pipeline: load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
