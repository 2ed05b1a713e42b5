#!/bin/sh
# Writes the sample damaged floppy: a 1.44 MB FAT12 diskette whose track 0
# (boot sector, FAT and root directory) has been kept on cylinder 39, while
# cylinder 0 itself no longer reads, plus a dozen bad sectors elsewhere.
#   make_sample.sh IMAGE FAULTMAP
# The fault map lists the sectors that fail, one "C/H/S:STATUS" a line, in
# the form that pcsim --faults reads.
set -eu
image=$1
faults=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

bytes_per_cylinder=18432  # 2 heads x 18 sectors x 512 bytes
dd if=/dev/zero of="$work/plain.img" bs=512 count=2880 2>/dev/null
mformat -i "$work/plain.img" -f 1440 -v RESCUE ::
printf 'Letters from the old diskette.\r\n' > "$work/LETTERS.TXT"
printf 'Accounts, March 1997.\r\n' > "$work/ACCOUNTS.TXT"
mcopy -i "$work/plain.img" "$work/LETTERS.TXT" "$work/ACCOUNTS.TXT" ::

# Cylinders 0 and 39 change places: what DOS expects on cylinder 0 lies on
# cylinder 39. The files are small and sit near the start, far from 39.
cp "$work/plain.img" "$work/damaged.img"
dd if="$work/plain.img" of="$work/damaged.img" bs=$bytes_per_cylinder skip=0 seek=39 count=1 conv=notrunc 2>/dev/null
dd if="$work/plain.img" of="$work/damaged.img" bs=$bytes_per_cylinder skip=39 seek=0 count=1 conv=notrunc 2>/dev/null
mv "$work/damaged.img" "$image"

{
    echo "# cylinder 0: every sector fails with a CRC error"
    for h in 0 1; do
        for s in 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18; do echo "0/$h/$s:10"; done
    done
    echo "# a dozen bad sectors elsewhere: CRC errors, missing address marks, lost sectors"
    for f in 3/0/7:10 5/1/1:04 12/0/18:10 17/1/9:02 23/0/4:10 28/1/13:10 \
             44/0/2:04 51/1/16:10 58/0/10:02 63/1/5:10 70/0/12:10 77/1/1:04; do
        echo "$f"
    done
} > "$faults"
