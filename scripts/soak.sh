#!/usr/bin/env bash
# A soak of the application: kvxcam --serve playing a looping clip, and separately the
# test-pattern camera, for MINUTES each, while camera clients (shared-memory pellucam-view and
# PipeWire gst-launch pipewiresrc) join and are killed every few seconds and the control API
# changes effects, zoom, tone, playback and source. Every 10 s it samples kvxcam's memory,
# descriptors and threads and the frame rate that the engine makes and that a client of each
# kind sees, and prints a table. Fails (exit 1, with the reasons) on growth after the first
# minute or a rate below the source's. Run with --help for the options.
# shellcheck disable=SC2317  # the checks wait_for calls look unreachable to shellcheck
set -euo pipefail
export LC_ALL=C

usage() {
  cat <<'EOF'
usage: scripts/soak.sh MINUTES [clip | pattern]

Soaks kvxcam for MINUTES (a decimal number: 0.5 is 30 s) with a looping clip and then with
the test-pattern camera (or only the one named), each in a private PipeWire session and
camera namespace of its own. Prints a table every 10 s and a summary per run.

Fails when kvxcam's open descriptors grow more than 4 or its threads more than 2 beyond the
most the first minute showed; when its resident memory in the later half of the time after
the first minute passes the most of the earlier half by more than 16 MiB (in runs of 5 minutes
or more; shorter ones only report memory); when over any 10 s
the engine makes, or a camera client receives, fewer than 95 % of the frames the source's
rate gives; or when kvxcam, a client or the control API stops.

Environment: SOAK_OUT, the folder for the logs and tables (default soak-out/).
EOF
}

# Tolerances (the README's section on this script says why these).
readonly rssSlackKb=$((16 * 1024))
readonly fdSlack=4
readonly threadSlack=2
readonly ratePercent=95
readonly settleSeconds=60
readonly trendSeconds=300  # memory is judged by its trend in runs at least this long

minutes=""
runs=()
for arg in "$@"; do
  case "$arg" in
    -h | --help) usage; exit 0 ;;
    clip | pattern) runs+=("$arg") ;;
    *)
      if [[ -z "$minutes" && "$arg" =~ ^[0-9]+([.][0-9]+)?$ ]]; then
        minutes="$arg"
      else
        usage >&2
        exit 2
      fi
      ;;
  esac
done
if [ -z "$minutes" ]; then
  usage >&2
  exit 2
fi
if [ ${#runs[@]} -eq 0 ]; then runs=(clip pattern); fi
seconds=$(awk -v m="$minutes" 'BEGIN { s = int((m * 60 + 9.5) / 10) * 10; print (s < 10 ? 10 : s) }')  # whole samples

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
bash scripts/build.sh > /dev/null
kvxcam="$root/build/tools/kvxcam/kvxcam"
view="$root/build/tools/pellucam-view/pellucam-view"
outRoot="${SOAK_OUT:-$root/soak-out}"
mkdir -p "$outRoot"

# --- processes this script starts, stopped by pid -------------------------------------------

started=()   # every pid this script started, for the last clean-up
runDir=""

stop_pid() {  # asks, then forces after 3 s; reaps
  local pid="$1"
  kill -0 "$pid" 2>/dev/null || { wait "$pid" 2>/dev/null || true; return 0; }
  kill -TERM "$pid" 2>/dev/null || true
  for _ in $(seq 30); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}

cleanup() {
  local i
  for ((i = ${#started[@]} - 1; i >= 0; --i)); do stop_pid "${started[i]}"; done
  started=()
  if [ -n "$runDir" ]; then rm -rf "$runDir"; fi
  runDir=""
}
trap cleanup EXIT
trap 'exit 130' INT TERM

now_us() { local t="$EPOCHREALTIME"; echo "${t/./}"; }

wait_for() {  # wait_for SECONDS COMMAND...: true once COMMAND succeeds
  local limit=$(($(now_us) + $1 * 1000000))
  shift
  until "$@"; do
    [ "$(now_us)" -lt "$limit" ] || return 1
    sleep 0.05
  done
}

# --- the private PipeWire session -------------------------------------------------------------

has_default_metadata() { pw-cli ls Metadata 2>/dev/null | grep -F 'metadata.name = "default"' > /dev/null; }

sessionError=""
start_session() {  # start_session LOGDIR; false with the reason in sessionError
  runDir="$(mktemp -d /tmp/kvx_soak_XXXXXX)"
  chmod 700 "$runDir"
  unset PIPEWIRE_RUNTIME_DIR PIPEWIRE_REMOTE WIREPLUMBER_CONFIG_DIR
  export XDG_RUNTIME_DIR="$runDir"
  export DBUS_SESSION_BUS_ADDRESS="unix:path=$runDir/bus"
  export XDG_STATE_HOME="$runDir/state" XDG_CONFIG_HOME="$runDir/config"
  dbus-daemon --session --address="$DBUS_SESSION_BUS_ADDRESS" --nofork --nopidfile > "$1/dbus.log" 2>&1 &
  started+=($!)
  wait_for 10 test -S "$runDir/bus" || { sessionError="the session bus did not start"; return 1; }
  pipewire > "$1/pipewire.log" 2>&1 &
  started+=($!)
  wait_for 10 test -S "$runDir/pipewire-0" || { sessionError="pipewire did not start"; return 1; }
  wireplumber > "$1/wireplumber.log" 2>&1 &
  started+=($!)
  wait_for 10 has_default_metadata || { sessionError="wireplumber did not take charge of the session"; return 1; }
}

# --- fixtures ----------------------------------------------------------------------------------

make_fixtures() {  # make_fixtures DIR: two clips and a picture
  local e=(ffmpeg -v error -y -f lavfi)
  "${e[@]}" -i testsrc2=size=640x480:rate=25:duration=8 -c:v libx264 -preset veryfast -pix_fmt yuv420p \
    -g 25 "$1/clip.mp4"
  "${e[@]}" -i testsrc2=size=1280x720:rate=30:duration=5 -c:v libx264 -preset veryfast -pix_fmt yuv420p \
    -g 30 "$1/clip720.mp4"
  "${e[@]}" -i testsrc2=size=800x600 -frames:v 1 "$1/picture.jpg"
}

# --- the control API ---------------------------------------------------------------------------

url=""
token=""
failures=()

fail() { failures+=("$1"); echo "soak: FAIL: $1"; }

api_get() { curl -s --max-time 5 -H "Authorization: Bearer $token" "$url$1"; }

api_post() {  # api_post PATH JSON: a request the camera must follow
  local code
  code=$(curl -s --max-time 30 -o "$out/last-reply.json" -w '%{http_code}' -H "Authorization: Bearer $token" \
    -H 'Content-Type: application/json' -d "$2" "$url$1") || code="none"
  echo "$(elapsed) POST $1 $2 -> $code" >> "$out/actions.log"
  if [ "$code" != 200 ]; then
    fail "POST $1 $2 answered $code: $(cat "$out/last-reply.json" 2>/dev/null)"
  fi
}

# --- camera clients ----------------------------------------------------------------------------

node=""
sinkOptions=()
churn=()       # "pid kind" of the clients that come and go
joins=0
kills=0
hardKills=0
early=0
readonly churnSizes=(320x240 1280x720 640x480)
readonly killSignals=(KILL TERM KILL INT)

start_shm_client() {  # start_shm_client SIZE LOG [options]
  local size="$1" log="$2"
  shift 2
  "$view" --size "$size" --timeout 10000 "$@" > /dev/null 2>> "$log" &
}

start_pw_client() {  # start_pw_client LOG [gst-launch options]: any raw format; the camera chooses
  local log="$1"
  shift
  gst-launch-1.0 "$@" pipewiresrc target-object="$node" ! video/x-raw ! fakesink "${sinkOptions[@]}" >> "$log" 2>&1 &
}

not_running() { ! kill -0 "$1" 2>/dev/null || [ "$(awk '{ print $3 }' "/proc/$1/stat" 2>/dev/null)" = Z ]; }

churn_clients() {  # one joins; the oldest of three goes, by a signal in turn
  local i=$joins
  if [ ${#churn[@]} -ge 3 ]; then
    local entry="${churn[0]}" signal="${killSignals[kills % ${#killSignals[@]}]}"
    churn=("${churn[@]:1}")
    local pid="${entry%% *}"
    if kill -0 "$pid" 2>/dev/null; then
      kill -"$signal" "$pid" 2>/dev/null || true
      # A client asked to end gets 5 s; kvxcam must cope with whatever it then leaves.
      wait_for 5 not_running "$pid" || { kill -KILL "$pid" 2>/dev/null || true; signal=KILL; }
      wait "$pid" 2>/dev/null || true
      kills=$((kills + 1))
      if [ "$signal" = KILL ]; then hardKills=$((hardKills + 1)); fi
    else
      local code=0
      wait "$pid" 2>/dev/null || code=$?
      early=$((early + 1))
      fail "a camera client (${entry#* }) ended by itself (exit $code) before it was stopped; see $out/clients.log"
    fi
  fi
  local size="${churnSizes[i % ${#churnSizes[@]}]}"
  if ((i % 2 == 0)); then
    start_shm_client "$size" "$out/clients.log"
    churn+=("$! shm-$size")
  else
    start_pw_client "$out/clients.log" -q
    churn+=("$! pipewire")
  fi
  started+=($!)
  joins=$((joins + 1))
}

# The clients that stay: their frame counts give the rate a client of each kind sees.
shmCount() {  # "frames seconds" of the last rate line, by the client's own clock
  awk '/frames a second/ { f = $(NF - 4); s = $(NF - 1) } END { print (f == "" ? "0 0" : f " " s) }' \
    "$out/shm-meter.log"
}
pwCount() { grep -c 'last-message = chain' "$out/pw-meter.log" || true; }

# --- what each run does when ------------------------------------------------------------------

# Every 5 s a change of the settings, in this order, over and over.
readonly settingsCycle=(
  '{"effect": "mirror"}'
  '{"zoom": [80, 60, 240, 180]}'
  '{"effect": "wave", "enhance": true}'
  '{"brightness": 70, "contrast": 35}'
  '{"effect": "tiles", "zoom": [0, 0, 160, 120]}'
  '{"face": true}'
  '{"effect": "softfocus", "zoom": null}'
  '{"enhance": false, "brightness": 50, "contrast": 50}'
  '{"effect": "gray", "zoom": [100, 40, 300, 190]}'
  '{"face": false}'
  '{"effect": "sepia", "zoom": null}'
  '{"effect": "none"}'
)

# Playback and source, at these seconds of every minute ("PATH JSON").
source_actions() {  # source_actions RUN SECOND-OF-MINUTE
  local f="$fixtures"
  case "$1:$2" in
    clip:8) echo "/api/playback {\"action\": \"pause\"}" ;;
    clip:11) echo "/api/playback {\"action\": \"run\"}" ;;
    clip:18) echo "/api/playback {\"action\": \"seek\", \"positionMs\": 2000}" ;;
    clip:24) echo "/api/source {\"kind\": \"picture\", \"path\": \"$f/picture.jpg\"}" ;;
    clip:30 | clip:50) echo "/api/source {\"kind\": \"media\", \"path\": \"$f/clip.mp4\"}" ;;
    clip:38) echo "/api/source {\"kind\": \"media\", \"path\": \"$f/clip720.mp4\"}" ;;
    clip:46 | pattern:34) echo "/api/source {\"kind\": \"none\"}" ;;
    pattern:14) echo "/api/source {\"kind\": \"picture\", \"path\": \"$f/picture.jpg\"}" ;;
    pattern:22 | pattern:40) echo "/api/source {\"kind\": \"device\", \"index\": 0}" ;;
    pattern:48) echo "/api/playback {\"action\": \"stop\"}" ;;
    pattern:51) echo "/api/playback {\"action\": \"run\"}" ;;
  esac
}

# --- sampling ----------------------------------------------------------------------------------

pid=""
t0=0
elapsed() { echo $((($(now_us) - t0) / 1000000)); }

proc_sample() {  # "rssKb anonKb fds threads" of kvxcam
  local rss anon threads fds
  read -r rss anon threads < <(awk '/^VmRSS:/ { r = $2 } /^RssAnon:/ { a = $2 } /^Threads:/ { t = $2 }
                                    END { print r, a, t }' "/proc/$pid/status")
  fds=$(find "/proc/$pid/fd" -mindepth 1 -maxdepth 1 2>/dev/null | wc -l)
  echo "$rss $anon $fds $threads"
}

# The status each second: state, source, the source's rate, frames made; the frames the
# source's rate gives while a moving source plays steadily (between two polls that agree).
status=""
prevStatus=""
prevPollUs=0
expectedMade=0   # frames x 1000 (integer arithmetic)
minRate=""       # the lowest source rate of the current window, frames a second x 1000
rateNow=""
sourceMoved=0    # a source or playback action since the last poll

poll_status() {
  local reply now
  now=$(now_us)
  if ! reply=$(api_get /api/status) || [ -z "$reply" ]; then
    statusMisses=$((statusMisses + 1))
    if [ "$statusMisses" -eq 3 ]; then fail "the control API did not answer /api/status three times running"; fi
    return 0
  fi
  statusMisses=0
  status=$(jq -r '[.state, (.source.kind // "logo"), (.source.path // .source.index // "-"),
                   (.sourceRate * 1000 | floor), .framesMade, .clients, .width, .height] | @tsv' <<< "$reply")
  local state kind label rate
  read -r state kind label rate _ <<< "$status"
  rateNow=$rate
  if [ -z "$minRate" ] || [ "$rate" -lt "$minRate" ]; then minRate=$rate; fi
  if [ -n "$prevStatus" ] && [ "$sourceMoved" -eq 0 ]; then
    local pState pKind pLabel pRate
    read -r pState pKind pLabel pRate _ <<< "$prevStatus"
    if [ "$state" = playing ] && [ "$pState" = playing ] && [ "$kind" = "$pKind" ] && [ "$label" = "$pLabel" ] &&
      [ "$kind" != picture ] && [ "$kind" != logo ]; then
      local r=$((rate < pRate ? rate : pRate))
      expectedMade=$((expectedMade + r * (now - prevPollUs) / 1000000))
    fi
  fi
  echo "$(((now - t0) / 1000)) $status" >> "$out/status.log"
  prevStatus="$status"
  prevPollUs=$now
  sourceMoved=0
}

# --- one run -----------------------------------------------------------------------------------

run_soak() {  # run_soak clip|pattern
  local run="$1"
  out="$outRoot/$run"
  rm -rf "$out"
  mkdir -p "$out"
  fixtures="$out/fixtures"
  mkdir -p "$fixtures"
  make_fixtures "$fixtures"
  failures=()
  joins=0 kills=0 hardKills=0 early=0 churn=()
  statusMisses=0 status="" prevStatus="" expectedMade=0 minRate="" sourceMoved=0

  if ! start_session "$out"; then
    fail "no PipeWire session: $sessionError"
    return 1
  fi
  export PELLUCAM_NAMESPACE="soak$$$run"
  node="pellucam-$PELLUCAM_NAMESPACE"
  local source=(--media "$fixtures/clip.mp4")
  if [ "$run" = pattern ]; then
    export NIMBREL_TEST_PATTERN=1
    source=(--device 0)
  else
    unset NIMBREL_TEST_PATTERN
  fi
  "$kvxcam" --serve --port 0 "${source[@]}" > "$out/kvxcam.log" 2>&1 &
  pid=$!
  started+=("$pid")
  if ! wait_for 20 grep -q '^http://' "$out/kvxcam.log"; then
    fail "kvxcam did not print its address: $(cat "$out/kvxcam.log")"
    return 1
  fi
  local address
  address=$(grep -m1 '^http://' "$out/kvxcam.log")
  url="${address%%/\?token=*}"
  token="${address##*token=}"
  if ! wait_for 20 pw_has_node; then
    fail "the camera's PipeWire node $node did not appear"
    return 1
  fi

  start_shm_client 640x480 "$out/shm-meter.log" --stats 1
  local shmMeter=$!
  started+=("$shmMeter")
  # -v: a line for each buffer the sink gets.
  sinkOptions=(silent=false)
  start_pw_client "$out/pw-meter.log" -v
  local pwMeter=$!
  sinkOptions=()
  started+=("$pwMeter")
  wait_for 30 has_pw_frames || fail "the PipeWire client got no frame within 30 s"
  wait_for 20 source_playing || fail "kvxcam did not play its source within 20 s: $(api_get /api/status)"

  echo "soak: $run for $seconds s; kvxcam pid $pid at $url; logs in $out"
  printf '%6s %8s %8s %4s %7s  %-8s %7s %7s %7s %7s %7s %7s\n' \
    t rss_MiB anon_MiB fds threads source src_fps due_fps made_fps shm_fps pw_fps clients | tee "$out/table.txt"
  t0=$(now_us)
  local tick=0 next=$t0
  local lastMade="" lastShm="" lastPw="" lastUs=$t0
  local samples=()
  poll_status
  while :; do
    if ! kill -0 "$pid" 2>/dev/null; then
      local code=0 how
      wait "$pid" || code=$?
      how="exit status $code"
      if ((code > 128)); then how="killed by signal $((code - 128))"; fi
      fail "kvxcam ended ($how) at $(elapsed) s; the end of its output: $(grep -v '^http' "$out/kvxcam.log" | tail -n 3)"
      break
    fi
    for meter in "$shmMeter:shared-memory:shm-meter" "$pwMeter:PipeWire:pw-meter"; do
      local mpid="${meter%%:*}" rest="${meter#*:}"
      if ! kill -0 "$mpid" 2>/dev/null; then
        fail "the ${rest%%:*} client that stays ended at $(elapsed) s: $(tail -n 2 "$out/${rest#*:}.log")"
        break 2
      fi
    done

    if ((tick % 10 == 0)); then
      local proc shm pw made
      proc=$(proc_sample)
      read -r _ _ _ _ made _ <<< "$status"
      shm=$(shmCount)
      pw=$(pwCount)
      local now
      now=$(now_us)
      local srcFps="-" dueFps="-" madeFps="-" shmFps="-" pwFps="-"
      verdict=""
      if [ -n "$lastMade" ]; then
        local span=$((now - lastUs))
        madeFps=$(awk -v a="$made" -v b="$lastMade" -v s="$span" 'BEGIN { printf "%.1f", (a - b) * 1e6 / s }')
        dueFps=$(awk -v e="$expectedMade" -v s="$span" 'BEGIN { printf "%.1f", e * 1e3 / s }')
        shmFps=$(awk -v a="$shm" -v b="$lastShm" 'BEGIN { split(a, x); split(b, y);
                   d = x[2] - y[2]; printf("%.1f", (d > 0 ? (x[1] - y[1]) / d : 0)) }')
        pwFps=$(awk -v a="$pw" -v b="$lastPw" -v s="$span" 'BEGIN { printf "%.1f", (a - b) * 1e6 / s }')
        srcFps=$(awk -v r="$minRate" 'BEGIN { printf "%.1f", r / 1000 }')
        check_rates "$tick" "$made" "$lastMade" "$shmFps" "$pwFps"
      fi
      local rss anon fds threads kind
      read -r rss anon fds threads <<< "$proc"
      read -r _ kind _ _ _ clients _ <<< "$status"
      printf '%6d %8.1f %8.1f %4d %7d  %-8s %7s %7s %7s %7s %7s %7s %s\n' "$tick" \
        "$(awk -v k="$rss" 'BEGIN { print k / 1024 }')" "$(awk -v k="$anon" 'BEGIN { print k / 1024 }')" \
        "$fds" "$threads" "$kind" "$srcFps" "$dueFps" "$madeFps" "$shmFps" "$pwFps" "$clients" "$verdict" |
        tee -a "$out/table.txt"
      samples+=("$tick $rss $anon $fds $threads")
      lastMade=$made lastShm=$shm lastPw=$pw lastUs=$now
      expectedMade=0
      minRate=$rateNow
      if [ "$tick" -ge "$seconds" ]; then break; fi
    fi

    if ((tick % 3 == 0)); then churn_clients; fi
    if ((tick % 5 == 2)); then api_post /api/settings "${settingsCycle[(tick / 5) % ${#settingsCycle[@]}]}"; fi
    local action
    action=$(source_actions "$run" $((tick % 60)))
    if [ -n "$action" ]; then
      api_post "${action%% *}" "${action#* }"
      sourceMoved=1
    fi

    tick=$((tick + 1))
    next=$((t0 + tick * 1000000))
    local wait=$((next - $(now_us)))
    if [ "$wait" -gt 0 ]; then sleep "$(awk -v w="$wait" 'BEGIN { printf "%.3f", w / 1e6 }')"; fi
    poll_status
  done
  check_growth "${samples[@]}"
  summary "${samples[@]}"
  [ ${#failures[@]} -eq 0 ]
}

source_playing() { api_get /api/status | jq -e '.state == "playing"' > /dev/null; }
pw_has_node() { pw-cli ls Node 2>/dev/null | grep -F "node.name = \"$node\"" > /dev/null; }
has_pw_frames() { [ "$(pwCount)" -gt 0 ]; }

# Notes the window's shortfalls in `verdict` (and records them as failures): the engine's frames against
# those the source's rate gives while it played steadily, each client's rate against the lowest
# rate the source had in the window.
verdict=""
check_rates() {  # check_rates TICK MADE LASTMADE SHMFPS PWFPS
  local words=""
  local made=$(($2 - $3))
  if [ "$expectedMade" -gt 0 ] && ((made * 100000 < expectedMade * ratePercent)); then
    words+=" made<$((expectedMade / 1000))"
    fail "at $1 s the engine made $made frames over 10 s where the source's rate gives $((expectedMade / 1000))"
  fi
  local kind
  for kind in "shm:$4" "pw:$5"; do
    local fps="${kind#*:}"
    if awk -v f="$fps" -v r="$minRate" -v p="$ratePercent" 'BEGIN { exit !(f * 1000 * 100 < r * p) }'; then
      words+=" ${kind%%:*}<src"
      fail "at $1 s the ${kind%%:*} client saw $fps frames a second where the source runs at $(awk -v r="$minRate" \
        'BEGIN { printf "%.2f", r / 1000 }')"
    fi
  done
  verdict="$words"
}

# Descriptors and threads: the first minute passes through every state the soak visits, so after
# it no sample may pass the first minute's most by more than the tolerance. Memory: the
# allocator's per-thread arenas keep their high-water marks and settle only over the first few
# minutes, so memory is judged by its trend after the first minute: no sample of the later half
# may pass the most of the earlier half by more than the tolerance. (In runs under 5 minutes
# the earlier half ends before the arenas settle: memory is then only reported.)
check_growth() {  # check_growth "tick rss anon fds threads"...
  local sample t rss anon fds threads baseFds=0 baseThreads=0
  local later=()
  for sample in "$@"; do
    read -r t rss anon fds threads <<< "$sample"
    if [ "$t" -le "$settleSeconds" ]; then
      if ((fds > baseFds)); then baseFds=$fds; fi
      if ((threads > baseThreads)); then baseThreads=$threads; fi
      continue
    fi
    if ((fds > baseFds + fdSlack)); then
      fail "at $t s kvxcam had $fds descriptors open, more than $fdSlack above the first minute's most ($baseFds)"
    fi
    if ((threads > baseThreads + threadSlack)); then
      fail "at $t s kvxcam ran $threads threads, more than $threadSlack above the first minute's most ($baseThreads)"
    fi
    later+=("$t $rss")
  done
  if [ "$seconds" -lt "$trendSeconds" ]; then
    echo "soak: memory not judged: its trend needs a run of $((trendSeconds / 60)) minutes or more" | tee -a "$out/table.txt"
    return 0
  fi
  local n=${#later[@]} half i earlyMax=0 earlyEnd=0
  half=$((n / 2))
  for ((i = 0; i < half; ++i)); do
    read -r t rss <<< "${later[i]}"
    if ((rss > earlyMax)); then earlyMax=$rss; fi
    earlyEnd=$t
  done
  for ((i = half; i < n && half > 0; ++i)); do
    read -r t rss <<< "${later[i]}"
    if ((rss > earlyMax + rssSlackKb)); then
      fail "at $t s kvxcam's resident memory was $((rss / 1024)) MiB, more than $((rssSlackKb / 1024)) MiB above the most it had from $((settleSeconds + 10)) to $earlyEnd s ($((earlyMax / 1024)) MiB)"
    fi
  done
  return 0
}

summary() {
  awk -v joins="$joins" -v kills="$kills" -v hard="$hardKills" -v early="$early" '
    { t = $1; r = $2 / 1024; f = $4; th = $5
      if (NR == 1) { r0 = r; f0 = f; t0 = th; rmax = r; fmax = f; tmax = th }
      if (r > rmax) rmax = r; if (f > fmax) fmax = f; if (th > tmax) tmax = th
      r1 = r; f1 = f; t1 = th }
    END {
      printf "soak: RSS %.1f MiB at the start, %.1f at the end, %.1f at most\n", r0, r1, rmax
      printf "soak: descriptors %d, %d, %d at most; threads %d, %d, %d at most\n", f0, f1, fmax, t0, t1, tmax
      printf "soak: %d clients joined, %d stopped (%d by SIGKILL), %d ended by themselves\n", joins, kills, hard, early
    }' < <(printf '%s\n' "$@") | tee -a "$out/table.txt"
  local rates
  # Columns: 7 src_fps, 8 due_fps, 9 made_fps, 10 shm_fps, 11 pw_fps.
  rates=$(awk '$1 ~ /^[0-9]+$/ && $7 != "-" {
      if ($8 > 0) { m = $9 / $8; if (nm == 0 || m < mm) mm = m; nm++ }
      if ($7 > 0) { s = $10 / $7; p = $11 / $7; if (n == 0 || s < ms) ms = s; if (n == 0 || p < mp) mp = p; n++ } }
    END { if (n) printf "soak: lowest rate over 10 s as a share of the due one: made %.3f, shared-memory client %.3f, PipeWire client %.3f\n", (nm ? mm : 1), ms, mp }' \
    "$out/table.txt")
  if [ -n "$rates" ]; then echo "$rates" | tee -a "$out/table.txt"; fi
  if [ ${#failures[@]} -eq 0 ]; then
    echo "soak: $run passed" | tee -a "$out/table.txt"
  else
    echo "soak: $run FAILED:" | tee -a "$out/table.txt"
    printf '  %s\n' "${failures[@]}" | tee -a "$out/table.txt"
  fi
}

main() {
  local run result=0
  for run in "${runs[@]}"; do
    # The shell's own messages (a client ended by SIGKILL is reported "Killed") go to a log.
    run_soak "$run" 2>> "$outRoot/$run-shell.log" || result=1
    cleanup
  done
  return "$result"
}

# One line, read whole before it runs: the script may be edited while a soak runs.
main; exit $?
