#!/bin/bash
# Writes IMG, the second hard disk D: of every real-DOS run, formatted and
# empty: the partition of hard-disk.sh, a file system of mformat's whose
# boot sector names MS-DOS (MS-DOS's IO.SYS takes a BPB only from a boot
# sector whose OEM name it knows; FreeDOS takes any). A resumed run hands
# DOS what it brings on it; a booted run has it too, so that both see the
# same machine.
#   empty-disk.sh IMG
set -eu
. "$(dirname "$0")/hard-disk.sh"
partitioned_disk "$1"
mformat -i "$1@@$((HD_FIRST * 512))" -T $HD_SIZE -h $HD_HEADS -s $HD_SECTORS -H $HD_FIRST -c 4 ::
oem_name=3                                     # the boot sector's OEM name, 8 bytes
printf 'MSDOS4.0' | dd of="$1" bs=1 seek=$((HD_FIRST * 512 + oem_name)) conv=notrunc status=none
