#!/bin/sh
# Writes the distribution: a 1.44 MB FAT12 diskette image and a zip archive,
# each holding TRKSWAP.EXE, SKIPBAD.COM, README.TXT and CHANGES.TXT.
#   make_dist.sh BUILD_DIR [OUT_DIR]
# The programs come from BUILD_DIR/dos, README.TXT from dist/ in the source
# tree, CHANGES.TXT from CHANGES.md at its top with DOS's CR LF line ends
# (one text for the project and for DOS users); OUT_DIR (default
# BUILD_DIR/dist) receives RESCUE.IMG and RESCUE.ZIP.
# Two runs from the same commit give the same bytes: every file time is the
# commit's time (SOURCE_DATE_EPOCH when set, for a tree without git), in
# UTC, the volume serial number is fixed, and the files go in in one order.
set -eu
build=${1:?usage: make_dist.sh BUILD_DIR [OUT_DIR]}
out=${2:-$build/dist}
top=$(cd "$(dirname "$0")/.." && pwd)
names="TRKSWAP.EXE SKIPBAD.COM README.TXT CHANGES.TXT"
serial=19970322   # the volume serial number, as 1997-03-22
for f in "$build/dos/TRKSWAP.EXE" "$build/dos/SKIPBAD.COM" "$top/dist/README.TXT" \
         "$top/CHANGES.md"; do
    [ -f "$f" ] || { echo "make_dist: $f is missing (build first)" >&2; exit 1; }
done
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
    SOURCE_DATE_EPOCH=$(git -C "$top" log -1 --format=%ct 2>/dev/null) ||
        { echo "make_dist: no git commit to take the file times from; set SOURCE_DATE_EPOCH" >&2; exit 1; }
fi
export SOURCE_DATE_EPOCH TZ=UTC
mkdir -p "$out"

# The files are staged with the commit's time, which both mcopy -m and zip
# take over.
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
cp "$build/dos/TRKSWAP.EXE" "$build/dos/SKIPBAD.COM" "$top/dist/README.TXT" "$stage/"
sed 's/$/\r/' "$top/CHANGES.md" > "$stage/CHANGES.TXT"
for n in $names; do touch -d "@$SOURCE_DATE_EPOCH" "$stage/$n"; done

# The image: written aside and moved into place, so that a failed run
# leaves no half-made image behind. mtools dates the volume label by
# SOURCE_DATE_EPOCH.
img=$out/RESCUE.IMG
rm -f "$img.tmp"
dd if=/dev/zero of="$img.tmp" bs=512 count=2880 2>/dev/null
mformat -i "$img.tmp" -f 1440 -v RESCUE -N "$serial" ::
for n in $names; do mcopy -m -i "$img.tmp" "$stage/$n" ::; done
mv "$img.tmp" "$img"

# The archive: names without paths, no extra file attributes.
zip=$out/RESCUE.ZIP
rm -f "$zip"
(cd "$stage" && zip -q -X "$stage/RESCUE.ZIP" $names)
mv "$stage/RESCUE.ZIP" "$zip"

echo "make_dist: $img and $zip"
