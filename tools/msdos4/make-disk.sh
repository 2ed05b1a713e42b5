#!/bin/bash
# Makes the hard disk C: of the MS-DOS 4.00 runs from nothing and keeps it
# for as long as the MS-DOS diskette and the scripts stay the same.
#
#   make-disk.sh MSDOS4_IMG OUT_DIR DOSBOOT ENDRUN_COM
#
# OUT_DIR/C.IMG: the disk of tools/freedos/hard-disk.sh with the MBR boot
# code of syslinux (it loads the active partition's boot sector, as
# MS-DOS's own FDISK's does; that FDISK asks for a key at the console
# before it restarts the PC, which no run can give it). The file system
# is MS-DOS's own: one boot of a copy of the diskette runs FORMAT C: /S.
# IO.SYS takes a partition's BPB only from a boot sector whose OEM name it
# knows, so a C: formatted by mformat would be read with a BPB of IO.SYS's
# own making. C: gets CONFIG.SYS and MS-DOS's utilities and drivers in
# C:\BIN; each boot of a run adds its own AUTOEXEC.BAT. OUT_DIR/C.SHA holds
# the sha256 of the diskette, the boot code and the scripts that C.IMG was
# made from: while it matches, C.IMG is kept.
set -eu
msdos=$1
out=$2
dosboot=$3
endrun=$4
here=$(cd "$(dirname "$0")" && pwd)
mbr=/usr/lib/syslinux/mbr/mbr.bin
mbr_code=440                                   # the MBR's bytes before the disk signature

[ -f "$mbr" ] || { echo "make-disk.sh: no $mbr: tools/setup.sh installs syslinux-common"; exit 1; }
sum=$(cat "$msdos" "$mbr" "$0" "$here/../freedos/hard-disk.sh" | sha256sum | cut -d' ' -f1)
if [ -f "$out/C.IMG" ] && [ "$(cat "$out/C.SHA" 2>/dev/null)" = "$sum" ]; then
    touch "$out/C.IMG"
    exit 0
fi
mkdir -p "$out"
work=$(mktemp -d "${TMPDIR:-/tmp}/msdos4-disk.XXXXXX")
trap 'rm -rf "$work"' EXIT

. "$here/../freedos/hard-disk.sh"
partitioned_disk "$work/C.IMG"
dd if="$mbr" of="$work/C.IMG" bs=$mbr_code count=1 conv=notrunc status=none

# FORMAT asks "Proceed with Format (Y/N)?" for a fixed disk; the answer
# comes from a file, and /V: gives the label it would ask for
cp "$msdos" "$work/A.IMG"
chmod u+w "$work/A.IMG"
printf 'Y\r\n' > "$work/YES.TXT"
printf '%s\r\n' 'CTTY AUX' 'FORMAT C: /S /V:MSDOS4 < A:\YES.TXT' 'A:\ENDRUN' > "$work/AUTOEXEC.BAT"
mcopy -o -i "$work/A.IMG" "$work/AUTOEXEC.BAT" "$work/YES.TXT" "$endrun" ::
# the transcript stays in OUT_DIR, where a failed boot's message names it
if ! "$dosboot" --transcript "$out/format.txt" --seconds 60 --boot a \
        --floppy "$work/A.IMG" --disk "$work/C.IMG"; then
    echo "make-disk.sh: the boot that runs FORMAT C: /S failed:"
    cat "$out/format.txt"
    exit 1
fi
grep -q 'System transferred' "$out/format.txt" || { cat "$out/format.txt"; exit 1; }

# BUFFERS=30 puts programs above 64 KB, where those packed with EXEPACK
# (FIND, FDISK) unpack with the A20 gate on; SHELL's /E:1024 gives the
# environment room for the runs' variables
printf '%s\r\n' 'FILES=20' 'BUFFERS=30' 'SHELL=C:\COMMAND.COM C:\ /E:1024 /P' > "$work/CONFIG.SYS"
mkdir "$work/bin"
mcopy -i "$msdos" '::*.*' "$work/bin/"
rm -f "$work/bin/COMMAND.COM" "$work/bin/CONFIG.SYS" "$work/bin/AUTOEXEC.BAT"
c="$work/C.IMG@@$((HD_FIRST * 512))"
mcopy -o -i "$c" "$work/CONFIG.SYS" ::
mmd -i "$c" ::BIN
mcopy -i "$c" "$work/bin/"* ::BIN/
mv "$work/C.IMG" "$out/C.IMG"
echo "$sum" > "$out/C.SHA"
