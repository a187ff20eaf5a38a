#!/usr/bin/env bash
# The main job: installs what it needs, builds, starts the host program kvxcam feeding the
# virtual camera, and reads the camera from a second process with pellucam-view, which writes
# the frames it sees as PNG files. Run with --help for the options.
set -euo pipefail

usage() {
  cat <<'EOF'
usage: scripts/demo.sh [--media FILE | --picture FILE] [kvxcam options...]

Builds the library and its tools, starts kvxcam feeding the virtual camera, and reads the
camera from a second process (pellucam-view) into PNG files.

  (no source)       the built-in test-pattern camera, mirrored and enhanced
  --media FILE      a video or image file (a clip shorter than the demo plays again)
  --picture FILE    a still picture (delivered again at the camera's rate)
  --help            this text

Any other kvxcam option may follow (build/tools/kvxcam/kvxcam --help lists them).
Environment: DEMO_OUT, the folder for the frames (default demo-out/); DEMO_FRAMES, how many
frames to write (default 30).
EOF
}

args=("$@")
for ((i = 0; i < ${#args[@]}; ++i)); do
  case "${args[i]}" in
    -h | --help)
      usage
      exit 0
      ;;
    --media | --picture)
      file="${args[i + 1]:-}"
      if [ -z "$file" ]; then
        echo "demo: ${args[i]} needs a file" >&2
        exit 2
      fi
      if [ ! -f "$file" ] || [ ! -r "$file" ]; then
        echo "demo: cannot read $file" >&2
        exit 1
      fi
      ;;
  esac
done

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
bash scripts/build.sh > /dev/null

out="${DEMO_OUT:-$root/demo-out}"
frames="${DEMO_FRAMES:-30}"
mkdir -p "$out"
export PELLUCAM_NAMESPACE="demo$$"
export NIMBREL_TEST_PATTERN=1

if [ ${#args[@]} -eq 0 ]; then
  args=(--device 0 --effect mirror --enhance)
fi

build/tools/kvxcam/kvxcam "${args[@]}" --seconds 0 &
host=$!
build/tools/pellucam-view/pellucam-view --size 640x480 --frames "$frames" --png "$out" &
view=$!
trap 'kill "$host" "$view" 2>/dev/null || true; wait 2>/dev/null || true' EXIT

# kvxcam runs until it is stopped: when it ends first, the source could not be played.
wait -n "$host" "$view" || true
if ! kill -0 "$host" 2>/dev/null; then
  status=0
  wait "$host" || status=$?
  echo "demo: kvxcam stopped (exit $status) before the camera's frames were read; its message above says why" >&2
  exit $((status == 0 ? 1 : status))
fi
status=0
wait "$view" || status=$?
if [ "$status" -ne 0 ]; then
  echo "demo: reading the camera failed (exit $status)" >&2
  exit "$status"
fi
echo "demo: $frames frames of the virtual camera written to $out"
