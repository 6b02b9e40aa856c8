#!/usr/bin/env bash
# What a newcomer does, on a clean machine: makes a minimal Debian 12 root
# (debootstrap's minbase with git and make, nothing else), clones this
# repository's committed HEAD into it, and runs `make test` and then
# `make run` there as root, with no display (so `make run` renders the demo
# picture). Prints the time taken and the test summary; fails when either
# command fails.
#
#   scripts/check-fresh.sh [WORK_DIR]      (default: build-fresh)
#
# The bare root is made once and kept in WORK_DIR/base; each run copies it,
# so nothing a run installs reaches the next one. The packages come from the
# mirror this machine's apt uses. Whatever is mounted is unmounted on exit,
# also when the run is interrupted.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD
work=${1:-build-fresh}
suite=bookworm

[ "$(id -u)" -eq 0 ] || { echo "check-fresh: run as root (it uses debootstrap, chroot and mount)" >&2; exit 1; }
command -v debootstrap >/dev/null || { echo "check-fresh: debootstrap is missing: bash scripts/install-deps.sh fresh" >&2; exit 1; }

# The first Debian mirror in this machine's apt sources (deb822 or one-line).
mirror=$(
  { sed -n 's/^URIs:[[:space:]]*//p' /etc/apt/sources.list.d/*.sources 2>/dev/null
    sed -n 's/^deb[[:space:]]\+\(\[[^]]*\][[:space:]]\+\)\{0,1\}\([^[:space:]]\+\)[[:space:]]\+'"$suite"'[[:space:]].*/\2/p' \
      /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null
  } | tr ' ' '\n' | grep -v -- '-security' | grep -m1 .
) || true
[ -n "$mirror" ] || { echo "check-fresh: found no Debian mirror in /etc/apt/sources.list*" >&2; exit 1; }

mkdir -p "$work"
work=$(cd "$work" && pwd)
base=$work/base
root=$work/root

if [ ! -f "$base/.complete" ]; then
  echo "check-fresh: making a bare Debian $suite root in $base (once; it is kept for later runs)"
  rm -rf "$base"
  debootstrap --variant=minbase --include=git,make "$suite" "$base" "$mirror"
  touch "$base/.complete"
fi

mounted=()
cleanup() {
  local i
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
    umount "${mounted[i]}" 2>/dev/null || umount -l "${mounted[i]}" 2>/dev/null || true
  done
  mounted=()
}
trap cleanup EXIT
trap 'exit 130' INT TERM
mount_in() { # mount_in TARGET MOUNT-ARGUMENTS...
  local target=$1; shift
  mkdir -p "$target"
  mount "$@" "$target"
  mounted+=("$target")
}

rm -rf "$root"
cp -a "$base" "$root"
# What every installed Debian machine has and a debootstrap root lacks: a
# name for localhost and the resolver's configuration.
printf '127.0.0.1\tlocalhost\n::1\tlocalhost ip6-localhost ip6-loopback\n' > "$root/etc/hosts"
cp -L /etc/resolv.conf "$root/etc/resolv.conf"

# The root a mount point of its own, as an installed system's is, so that a
# test may make a mount namespace of its own in it (unshare --mount).
mount_in "$root" --bind "$root"
mount_in "$root/proc" -t proc proc
mount_in "$root/sys" --bind /sys
mount_in "$root/dev" --bind /dev
mount_in "$root/dev/pts" --bind /dev/pts
mount_in "$root/dev/shm" -t tmpfs -o mode=1777 shm
mount_in "$root/mnt/origin" --bind -o ro "$top"

start=$(date +%s)
log=$work/run.log
echo "check-fresh: git clone, make test, make run in the fresh root (log: $log)"
status=0
chroot "$root" /usr/bin/env -i HOME=/root LANG=C.UTF-8 TERM=dumb \
  PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
  bash -c 'set -e
           git config --global --add safe.directory /mnt/origin
           git clone -q /mnt/origin /root/dendrix
           cd /root/dendrix
           make test
           make run' > "$log" 2>&1 || status=$?
seconds=$(($(date +%s) - start))

echo "check-fresh: $((seconds / 60)) min $((seconds % 60)) s"
grep -E '^[0-9]+% tests passed|tests failed out of|^No display: rendered' "$log" || true
if [ "$status" -ne 0 ]; then
  echo "check-fresh: FAILED (exit $status); the end of the log:" >&2
  tail -n 40 "$log" >&2
  exit 1
fi
echo "check-fresh: passed"
