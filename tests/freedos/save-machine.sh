#!/bin/bash
# Saves the machine of the real-DOS tier's runs on one DOS once it has
# booted, for every run to resume instead of booting (dosrun.sh's dos_save):
# DISK_DIR/resume, made again when C: or what the saved boot runs changes
# (the build sees to that).
#   save-machine.sh DOS DISK_DIR DOSBOOT FIXTURE_DIR
set -u
dos=$1 disk_dir=$2 dosboot=$3 fixture_dir=$4
here=$(cd "$(dirname "$0")" && pwd)
. "$here/dosrun.sh"
. "$here/$dos.sh"
dos_save "$dosboot" "$disk_dir/C.IMG" "$DOS_AUTOEXEC" "$disk_dir/resume" "$fixture_dir"
