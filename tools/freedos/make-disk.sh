#!/bin/bash
# Makes the hard disk C: of the FreeDOS tier from nothing and keeps it for
# as long as the FreeDOS diskette stays the same.
#
#   make-disk.sh FREEDOS_IMG OUT_DIR DOSBOOT ENDRUN_COM
#
# OUT_DIR/C.IMG: 32 cylinders of 16 heads and 63 sectors (15.75 MB), an MBR
# with one bootable FAT16 partition from sector 63 to the end, formatted by
# mformat; then one boot of a copy of the diskette runs FreeDOS's own FDISK
# /MBR (boot code) and SYS C: (boot sector, KERNEL.SYS, COMMAND.COM). C: gets
# CONFIG.SYS and FreeDOS's utilities in C:\BIN; each boot of a test adds its
# own AUTOEXEC.BAT. OUT_DIR/C.SHA holds the sha256 of the diskette and of
# this script that C.IMG was made from: while it matches, C.IMG is kept.
set -eu
freedos=$1
out=$2
dosboot=$3
endrun=$4

sum=$(cat "$freedos" "$0" | sha256sum | cut -d' ' -f1)
if [ -f "$out/C.IMG" ] && [ "$(cat "$out/C.SHA" 2>/dev/null)" = "$sum" ]; then
    touch "$out/C.IMG"
    exit 0
fi
mkdir -p "$out"
work=$(mktemp -d "${TMPDIR:-/tmp}/freedos-disk.XXXXXX")
trap 'rm -rf "$work"' EXIT

heads=16
sectors=63
cylinders=32
first=63                                       # partition's first sector
total=$((cylinders * heads * sectors))
size=$((total - first))

# le32 N: N as four bytes, low byte first, in printf's octal escapes.
le32() {
    local n=$1 i
    for i in 0 1 2 3; do printf '\\%03o' $(((n >> (8 * i)) & 255)); done
}
# chs LBA: the partition table's three bytes for sector LBA: head, then
# sector with cylinder bits 8-9, then cylinder bits 0-7.
chs() {
    local c=$(($1 / (heads * sectors))) h=$((($1 / sectors) % heads)) s=$(($1 % sectors + 1))
    printf '\\%03o\\%03o\\%03o' "$h" $((s | ((c >> 8) << 6))) $((c & 255))
}
bootable='\200'
fat16_small='\004'                             # FAT16, under 32 MB
head -c $((total * 512)) /dev/zero > "$work/C.IMG"
printf "$bootable$(chs $first)$fat16_small$(chs $((total - 1)))$(le32 $first)$(le32 $size)" |
    dd of="$work/C.IMG" bs=1 seek=446 conv=notrunc status=none
printf '\125\252' | dd of="$work/C.IMG" bs=1 seek=510 conv=notrunc status=none
# 4 sectors a cluster: about 8,000 clusters, so the FAT is FAT16
mformat -i "$work/C.IMG@@$((first * 512))" -T $size -h $heads -s $sectors -H $first -c 4 ::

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

printf '%s\r\n' 'FILES=40' 'BUFFERS=20' 'LASTDRIVE=H' 'SHELL=C:\COMMAND.COM C:\ /E:1024 /P' \
    > "$work/CONFIG.SYS"
mkdir "$work/bin"
mcopy -i "$freedos" -s '::FREEDOS/BIN/*' "$work/bin/"
c="$work/C.IMG@@$((first * 512))"
mcopy -i "$c" "$work/CONFIG.SYS" ::
mmd -i "$c" ::BIN
mcopy -i "$c" -s "$work/bin/"* ::BIN/
mv "$work/C.IMG" "$out/C.IMG"
echo "$sum" > "$out/C.SHA"
