#!/bin/bash
# Makes the hard disk C: of the FreeDOS tier from nothing and keeps it for
# as long as the FreeDOS diskette stays the same.
#
#   make-disk.sh FREEDOS_IMG OUT_DIR DOSBOOT ENDRUN_COM
#
# OUT_DIR/C.IMG: the disk of hard-disk.sh, its partition formatted by
# mformat; then one boot of a copy of the diskette runs FreeDOS's own FDISK
# /MBR (boot code) and SYS C: (boot sector, KERNEL.SYS, COMMAND.COM). C: gets
# CONFIG.SYS and FreeDOS's utilities in C:\BIN; each boot of a test adds its
# own AUTOEXEC.BAT. OUT_DIR/C.SHA holds the sha256 of the diskette and of
# the scripts that C.IMG was made from: while it matches, C.IMG is kept.
set -eu
freedos=$1
out=$2
dosboot=$3
endrun=$4

sum=$(cat "$freedos" "$0" "$(dirname "$0")/hard-disk.sh" | sha256sum | cut -d' ' -f1)
if [ -f "$out/C.IMG" ] && [ "$(cat "$out/C.SHA" 2>/dev/null)" = "$sum" ]; then
    touch "$out/C.IMG"
    exit 0
fi
mkdir -p "$out"
work=$(mktemp -d "${TMPDIR:-/tmp}/freedos-disk.XXXXXX")
trap 'rm -rf "$work"' EXIT

. "$(dirname "$0")/hard-disk.sh"
partitioned_disk "$work/C.IMG"
# 4 sectors a cluster: about 8,000 clusters, so the FAT is FAT16
mformat -i "$work/C.IMG@@$((HD_FIRST * 512))" -T $HD_SIZE -h $HD_HEADS -s $HD_SECTORS -H $HD_FIRST -c 4 ::

cp "$freedos" "$work/A.IMG"
chmod u+w "$work/A.IMG"
printf '%s\r\n' 'CTTY AUX' 'A:\FREEDOS\BIN\FDISK /MBR' 'A:\FREEDOS\BIN\SYS C:' 'A:\ENDRUN' \
    > "$work/AUTOEXEC.BAT"
mcopy -o -i "$work/A.IMG" "$work/AUTOEXEC.BAT" "$endrun" ::
# the transcript stays in OUT_DIR, where a failed boot's message names it
if ! "$dosboot" --transcript "$out/sys.txt" --seconds 60 --boot a \
        --floppy "$work/A.IMG" --disk "$work/C.IMG"; then
    echo "make-disk.sh: the boot that runs SYS C: failed:"
    cat "$out/sys.txt"
    exit 1
fi
grep -q 'System transferred' "$out/sys.txt" || { cat "$out/sys.txt"; exit 1; }

# SWITCHES=/F: the kernel does not wait 2 s for F5 or F8 at every boot,
# which was most of a boot's time
printf '%s\r\n' 'SWITCHES=/F' 'FILES=40' 'BUFFERS=20' 'LASTDRIVE=H' 'SHELL=C:\COMMAND.COM C:\ /E:1024 /P' \
    > "$work/CONFIG.SYS"
mkdir "$work/bin"
mcopy -i "$freedos" -s '::FREEDOS/BIN/*' "$work/bin/"
c="$work/C.IMG@@$((HD_FIRST * 512))"
mcopy -i "$c" "$work/CONFIG.SYS" ::
mmd -i "$c" ::BIN
mcopy -i "$c" -s "$work/bin/"* ::BIN/
mv "$work/C.IMG" "$out/C.IMG"
echo "$sum" > "$out/C.SHA"
