#!/usr/bin/env bash
# Inside the clean chroot of ChrootTest.sh, as root: the packages in /kit/debs installed with
# apt, then what a host developer and two users of one machine do with them.
set -euo pipefail
fail() { echo "FAIL (in the chroot): $*" >&2; exit 1; }
kit=/kit
work=/tmp/kit-work
mkdir -p "$work"
export DEBIAN_FRONTEND=noninteractive

apt-get -qq update > "$work/apt.log" 2>&1 || fail "apt-get update: $(tail -n 5 "$work/apt.log")"
apt-get -y -qq --no-install-recommends install "$kit"/debs/*.deb >> "$work/apt.log" 2>&1 ||
  fail "the packages do not install: $(tail -n 20 "$work/apt.log")"
version="$(dpkg-query -W -f '${Version}' libukvxcorelib1)"

# ---- A host developer: the examples with pkg-config and CMake, the version, what they show ----
source "$kit/KitChecks.sh"
[ "$(pkg-config --modversion uKvxCoreLib)" = "$version" ] || fail "pkg-config says $(pkg-config --modversion uKvxCoreLib)"
kit_build /usr/share/doc/uKvxCoreLib/examples "$kit" "$work"
kit_check_version "$work" "$version" "/usr/lib/$(gcc -print-multiarch)/cmake/uKvxCoreLib"
kit_run_hosts "$work" "$kit/clip.mp4"
kit_check_logo "$work"
kvxcam --help > /dev/null 2> "$work/help.err" || fail "kvxcam --help"
[ ! -s "$work/help.err" ] || fail "kvxcam --help wrote to stderr: $(cat "$work/help.err")"

# ---- Two users, each with a camera of their own, at the same time --------------------------
# One shows a white picture, the other a black one; each user's viewer reads its own user's.
users=(kvxalice kvxbob)
pictures=(white black)
lumas=(235 16)  # the Y of white and black in the viewer's Y4M (studio range)
for u in "${users[@]}"; do id "$u" > /dev/null 2>&1 || useradd --create-home "$u"; done
pids=()
for i in 0 1; do
  runuser -u "${users[i]}" -- kvxcam --picture "$kit/${pictures[i]}.png" --seconds 30 \
    > "$work/cam-$i.out" 2> "$work/cam-$i.err" &
  pids+=($!)
done
# The Y of the first pixel of the last of 10 frames a viewer run as `user` gets: the camera
# shows the logo from its start, until kvxcam has selected the picture.
last_luma() {
  local user="$1" out="$work/view-$1.y4m"
  runuser -u "$user" -- pellucam-view --size 64x48 --frames 10 --timeout 10000 --y4m - > "$out" 2> "$work/view-$user.err" ||
    { echo "none"; return; }
  local at
  at="$(grep -a -b -o FRAME "$out" | tail -n 1 | cut -d: -f1)"
  od -An -tu1 -j $((at + 6)) -N 1 "$out" | tr -d ' '
}
for i in 0 1; do
  # A slow start may show the logo for longer: a few tries, each of 10 frames.
  for try in 1 2 3 4 5; do
    got="$(last_luma "${users[i]}")"
    [ "$got" != none ] || break
    d=$((got - lumas[i]))
    [ "${d#-}" -gt 8 ] || break
  done
  [ "$got" != none ] || fail "${users[i]}'s viewer found no camera: $(cat "$work/view-${users[i]}.err") (kvxcam: $(cat "$work/cam-$i.err"))"
  d=$((got - lumas[i]))
  [ "${d#-}" -le 8 ] || fail "${users[i]}'s viewer sees Y $got, not their own ${pictures[i]} picture (Y ${lumas[i]})"
  owner="$(stat -c '%U %a' "/dev/shm/PellucamCamera-$(id -u "${users[i]}")")" || fail "no camera segment of ${users[i]}"
  [ "$owner" = "${users[i]} 600" ] || fail "${users[i]}'s camera segment is $owner"
done
for pid in "${pids[@]}"; do kill -INT "$pid" 2>/dev/null || true; done
for i in 0 1; do
  wait "${pids[i]}" || fail "${users[i]}'s kvxcam ended with $?: $(cat "$work/cam-$i.err")"
  [ ! -s "$work/cam-$i.err" ] || fail "${users[i]}'s kvxcam wrote to stderr: $(cat "$work/cam-$i.err")"
done
echo "in the chroot: passed"
