#!/bin/sh
# Installs the Debian packages that building, testing and the demo need.
# Does nothing when every package is already present.
set -eu
PACKAGES="make cmake g++ nasm libgtest-dev libunicorn-dev dosbox mtools zip unzip qemu-system-x86 procps libdsk4-dev libdsk-utils gddrescue python3 syslinux-common libcairo2-dev"
missing=""
for p in $PACKAGES; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
echo "setup: installing$missing"
if [ "$(id -u)" -eq 0 ]; then SUDO=""; else SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends $missing
