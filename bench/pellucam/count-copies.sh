#!/usr/bin/env bash
# Counts the passes over a frame that the camera's producer makes per push, both ways a frame
# reaches it: copied in from the caller's memory, and composed in the camera's lent memory.
# The count is callgrind's (valgrind): every call the producer's SetImageData makes to libc's
# memcpy/memmove, and every libyuv copy, scale or conversion that writes a frame into a
# PipeWire consumer's buffer, against the number of pushes, over bench_vcam's own benchmarks
# (1080p pushes without PipeWire; 720p pushes to a PipeWire BGRx consumer). Slow: a couple of
# minutes. Usage: bench/pellucam/count-copies.sh [BUILD_DIR]   (default build/)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${1:-$root/build}"
bench="$build/bench/pellucam/bench_vcam"
[ -x "$bench" ] || { echo "no $bench: build first (scripts/test.sh)" >&2; exit 1; }
command -v valgrind >/dev/null || { echo "valgrind is not installed" >&2; exit 1; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# Call counts along the call edges of a callgrind profile, summed by the functions' names.
cat >"$work/edges.py" <<'EOF'
import re, sys
from collections import defaultdict
names, edges, calls = {}, defaultdict(int), defaultdict(int)
fn = cfn = None
def name(ref):
    m = re.match(r"\((\d+)\)(?: (.*))?", ref)
    if not m: return ref
    if m.group(2): names[m.group(1)] = m.group(2)
    return names.get(m.group(1), ref)
for line in open(sys.argv[1], errors="replace"):
    line = line.rstrip("\n")
    if line.startswith("fn="): fn = name(line[3:])
    elif line.startswith("cfn="): cfn = name(line[4:])
    elif line.startswith("calls=") and fn and cfn:
        n = int(line[6:].split()[0])
        edges[(fn, cfn)] += n
        calls[cfn] += n
def sum_edges(caller, callees):
    return sum(n for (a, b), n in edges.items() if re.search(caller, a) and re.search(callees, b))
def sum_calls(callee):
    return sum(n for b, n in calls.items() if re.search(callee, b))
# The producer's SetImageData, or the driver table's entry it is inlined into.
push = r"SetImageData\(|kRealPellucam::\{lambda\(VideoFormatRecord const\*, unsigned char const\*, unsigned int\)"
pushes = sum_calls(r"^PellucamSetImageData\(")
copies = sum_edges(push, r"mem(cpy|move)")
print(f"  pushes {pushes}, memcpy of the frame in SetImageData {copies} ({copies / max(pushes, 1):.2f} a push)")
if sys.argv[2] == "pipewire":
    passes = sum_edges(r"^WritePipeWireFrame|PipeWireCamera::Impl::Write",
                       r"^(ARGBCopy|ARGBToYUY2|ARGBToI420|ARGBScale)$")
    buffers = sum_edges(r"PipeWireCamera::Impl::Write", r"^WritePipeWireFrame\(|^ARGBScale$")
    print(f"  frames written into PipeWire buffers {buffers}, libyuv passes over them {passes}"
          f" ({passes / max(buffers, 1):.2f} a frame; frames delivered again by the camera's clock included)")
EOF

run() {  # label, filter, mode
  echo "$1"
  valgrind --tool=callgrind --callgrind-out-file="$work/out" --trace-children=no \
    "$bench" --benchmark_filter="$2" --benchmark_min_time=0.2 >"$work/log" 2>&1 ||
    { tail -20 "$work/log" >&2; exit 1; }
  python3 "$work/edges.py" "$work/out" "$3"
}

run "1080p, copied in from the caller's memory:" 'BM_PushFrame/1920/1080/0$' memory
run "1080p, composed in the camera's lent memory:" 'BM_PushFrame/1920/1080/1$' memory
run "720p to a PipeWire BGRx consumer, copied in:" 'BM_PushToPipeWireConsumerLatency/1280/720/0/' pipewire
run "720p to a PipeWire BGRx consumer, composed in the camera's memory:" 'BM_PushToPipeWireConsumerLatency/1280/720/1/' pipewire
