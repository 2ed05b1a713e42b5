#!/bin/sh
# Writes the distribution: a 1.44 MB FAT12 diskette image and a zip archive,
# each holding TRKSWAP.EXE, SKIPBAD.COM and README.TXT.
#   make_dist.sh BUILD_DIR [OUT_DIR]
# The programs come from BUILD_DIR/dos, README.TXT from dist/ in the source
# tree; OUT_DIR (default BUILD_DIR/dist) receives RESCUE.IMG and RESCUE.ZIP.
set -eu
build=${1:?usage: make_dist.sh BUILD_DIR [OUT_DIR]}
out=${2:-$build/dist}
top=$(cd "$(dirname "$0")/.." && pwd)
files="$build/dos/TRKSWAP.EXE $build/dos/SKIPBAD.COM $top/dist/README.TXT"
for f in $files; do
    [ -f "$f" ] || { echo "make_dist: $f is missing (build first)" >&2; exit 1; }
done
mkdir -p "$out"

# The image: written aside and moved into place, so that a failed run
# leaves no half-made image behind.
img=$out/RESCUE.IMG
rm -f "$img.tmp"
dd if=/dev/zero of="$img.tmp" bs=512 count=2880 2>/dev/null
mformat -i "$img.tmp" -f 1440 -v RESCUE ::
# shellcheck disable=SC2086
mcopy -m -i "$img.tmp" $files ::
mv "$img.tmp" "$img"

# The archive: names without paths, no extra file attributes.
zip=$out/RESCUE.ZIP
rm -f "$zip"
# shellcheck disable=SC2086
zip -q -j -X "$zip" $files

echo "make_dist: $img and $zip"
