#!/bin/sh
# Writes the sample damaged diskette as an archivist brings one: an
# ImageDisk image (made with dsktrans from the raw sample) that records its
# damage itself. Every sector of cylinder 0 and a few others are recorded
# "with data error", one as unavailable; one of the data errors lies in
# ACCOUNTS.TXT (its one cluster, sector 34, which with cylinders 0 and 39
# exchanged is 39/1/17). The demo's real-DOS part rescues it with
# pcsim --freedos.
#   make_sample_imd.sh DAMAGED.IMG DAMAGED.IMD IMDMARK
set -eu
raw=$1
imd=$2
imdmark=$3
# the raw sample has no boot sector on cylinder 0, so its geometry is named
dsktrans -itype raw -format pcw1440 -otype imd "$raw" "$imd.tmp" >/dev/null 2>&1
marks=""
for h in 0 1; do
    for s in 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18; do marks="$marks 0/$h/$s=5"; done
done
"$imdmark" "$imd.tmp" $marks 39/1/17=5 3/0/7=5 28/1/13=5 44/0/2=0
mv "$imd.tmp" "$imd"
