#!/usr/bin/env bash
# The .debs on a clean Debian as a user meets them: a fresh minimal chroot of the machine's
# release, the three packages installed with apt (which brings what they depend on), then
# InChroot.sh inside it (the examples built with pkg-config and CMake, the version macros and
# symbol versions, the library silent, two users' cameras side by side).
#   ChrootTest.sh SOURCE_DIR DEBS_DIR WORK_DIR
# Needs root (debootstrap, chroot, mounts, users) and the release's mirror; skips (exit 77),
# saying why, where either is missing. The minimal system is made once and kept as a tarball
# in KVX_CHROOT_CACHE (default ~/.cache/ukvxcorelib/chroot), with the packages apt fetched; each
# run unpacks a fresh copy.
set -euo pipefail
source="$1"
debs="$2"
work="$3"
skip() { echo "SKIPPED: $*"; exit 77; }
fail() { echo "FAIL: $* (the chroot is in $work/root)" >&2; exit 1; }

[ "$(id -u)" -eq 0 ] || skip "a chroot needs root (debootstrap, mounts, a second user)"
command -v debootstrap >/dev/null || skip "debootstrap is not installed (scripts/deps.sh installs it)"
. /etc/os-release
suite="${VERSION_CODENAME:-}"
[ "${ID:-}" = debian ] && [ -n "$suite" ] || skip "this machine is not Debian (${PRETTY_NAME:-unknown})"

# The mirrors this machine's apt uses for Debian and its security updates.
uris="$(cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources 2>/dev/null |
  grep -o -E 'https?://[^ ]+' | sort -u || true)"
mirror="$(grep -E '/debian/?$' <<< "$uris" | head -n 1 || true)"
security="$(grep -E '/debian-security/?$' <<< "$uris" | head -n 1 || true)"
mirror="${mirror:-http://deb.debian.org/debian}"
security="${security:-http://deb.debian.org/debian-security}"

# What the examples are built with inside, beside what the packages bring.
tools="gcc,libc6-dev,make,cmake,ninja-build,pkg-config,binutils,passwd"
cache="${KVX_CHROOT_CACHE:-$HOME/.cache/ukvxcorelib/chroot}"
key="$(printf '%s\n' "$suite" "$mirror" "$tools" minbase-1 | sha1sum | cut -c1-12)"
base="$cache/$suite-$key.tar"
mkdir -p "$cache/archives/partial"
if [ ! -f "$base" ]; then
  echo "chroot test: making the minimal $suite system (once; kept in $cache)"
  fresh="$(mktemp -d "$cache/debootstrap.XXXXXX")"
  if ! debootstrap --variant=minbase --include="$tools" "$suite" "$fresh" "$mirror" > "$cache/debootstrap.log" 2>&1; then
    rm -rf "$fresh"
    skip "debootstrap could not make a $suite system from $mirror: $(tail -n 3 "$cache/debootstrap.log")"
  fi
  chmod 755 "$fresh"
  tar -C "$fresh" -cf "$base.part" . && mv "$base.part" "$base"
  rm -rf "$fresh"
fi

root="$work/root"
mounts=()
cleanup() {
  local i
  for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do umount "${mounts[i]}" 2>/dev/null || umount -l "${mounts[i]}" || true; done
}
trap cleanup EXIT
rm -rf "$work"
mkdir -p "$root"
tar -C "$root" -xf "$base"
chmod 755 "$root"  # the system's root folder, whatever mktemp made of it
mount -t proc proc "$root/proc" && mounts+=("$root/proc")
mount -t tmpfs -o mode=1777,size=256m shm "$root/dev/shm" && mounts+=("$root/dev/shm")
mount --bind "$cache/archives" "$root/var/cache/apt/archives" && mounts+=("$root/var/cache/apt/archives")
cp /etc/resolv.conf "$root/etc/resolv.conf"
rm -f "$root/etc/apt/sources.list.d/"*
printf 'deb %s %s main\ndeb %s %s-updates main\ndeb %s %s-security main\n' \
  "$mirror" "$suite" "$mirror" "$suite" "$security" "$suite" > "$root/etc/apt/sources.list"

# What the test brings in: the packages, the probes and checks, fixtures made here.
kit="$root/kit"
mkdir -p "$kit/debs"
cp "$debs"/libukvxcorelib1_*.deb "$debs"/libukvxcorelib-dev_*.deb "$debs"/kvxcam_*.deb "$kit/debs/"
cp "$source/tests/install/"{InChroot.sh,KitChecks.sh,LogoProbe.c,VersionProbe.c} "$kit/"
ffmpeg -nostdin -loglevel error -f lavfi -i color=c=0xC83214:s=320x240:r=25:d=3 \
  -pix_fmt yuv420p -c:v mpeg4 -q:v 2 "$kit/clip.mp4"
for colour in white black; do
  ffmpeg -nostdin -loglevel error -f lavfi -i "color=c=$colour:s=64x48" -frames:v 1 "$kit/$colour.png"
done
chmod -R a+rX "$kit"

status=0
chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 \
  /bin/bash /kit/InChroot.sh || status=$?
[ "$status" -eq 0 ] || fail "inside the chroot (exit $status)"
cleanup
mounts=()
rm -rf "$work"
echo "chroot test: passed"
