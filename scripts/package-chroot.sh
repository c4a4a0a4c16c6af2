#!/usr/bin/env bash
# Installs the Debian package into a clean Debian 12 root made with
# debootstrap (minbase, from the machine's Debian mirror) and runs what it
# installed there: apt resolves its dependencies from Debian alone, and
# tweyn and tweyn-compare start. Needs root and the network; takes
# minutes, so it is not part of the test suite (tests/packaging checks
# the package itself there).
#
#   scripts/package-chroot.sh [package.deb]   (default: scripts/package.sh's)
set -euo pipefail
cd "$(dirname "$0")/.."
deb=${1:-}
[ -n "$deb" ] || deb=$(scripts/package.sh | tail -n 1)
deb=$(readlink -f "$deb")
mirror=${TWEYN_DEBIAN_MIRROR:-http://deb.debian.org/debian}
scripts/install-deps.sh debootstrap

root=$(mktemp -d /var/tmp/tweyn-chroot-XXXX)
cleanup() {
  umount "$root/proc" 2>/dev/null || true
  rm -rf --one-file-system "$root"
}
trap cleanup EXIT

debootstrap --variant=minbase --cache-dir=/var/cache/apt/archives bookworm "$root" "$mirror" >"$root.log" 2>&1 \
  || { tail -n 20 "$root.log" >&2; exit 1; }
rm -f "$root.log"
mount -t proc proc "$root/proc"
cp "$deb" "$root/tmp/"
name=$(basename "$deb")
chroot "$root" apt-get update -qq
DEBIAN_FRONTEND=noninteractive chroot "$root" apt-get install -y -qq --no-install-recommends "/tmp/$name" >/dev/null
chroot "$root" tweyn --version
chroot "$root" tweyn --help >/dev/null
# A pair compared with tweyn-compare inside the root: an image and itself.
cp resources/images/tweyn.png "$root/tmp/a.png"
chroot "$root" tweyn-compare /tmp/a.png /tmp/a.png >/dev/null
chroot "$root" dpkg -s tweyn | sed -n 's/^Depends: /installed, with: /p'
echo "package-chroot: ok"
