#!/bin/sh
# Tells whether a file is a DOS boot diskette that the real-DOS tier can
# use, before anything boots it: it must be a FAT diskette that mtools
# reads, with a boot sector, and hold the FILEs that the DOS's make-disk.sh
# and the stories take from it (tests/freedos/CMakeLists.txt names them for
# each DOS). Prints nothing and exits 0 when it is one; otherwise prints
# what is missing, in one line, and exits 1.
#   check-diskette.sh IMG FILE...
set -u
img=$1
shift
NEEDED="$*"

if [ ! -f "$img" ]; then
    echo "no such file"
    exit 1
fi
command -v mdir >/dev/null 2>&1 || { echo "mdir (mtools) to read it"; exit 1; }
# a boot sector ends with 55h AAh
signature=$(dd if="$img" bs=1 skip=510 count=2 status=none | od -An -tx1 | tr -d ' \n')
[ "$signature" = 55aa ] || { echo "a boot sector (no 55h AAh at offset 510)"; exit 1; }
mdir -b -i "$img" :: >/dev/null 2>&1 || { echo "a FAT file system that mtools reads"; exit 1; }
missing=""
for f in $NEEDED; do
    # -a: MS-DOS's IO.SYS and MSDOS.SYS are hidden
    mdir -a -b -i "$img" "::$f" >/dev/null 2>&1 || missing="$missing $f"
done
[ -z "$missing" ] && exit 0
echo "${missing# }"
exit 1
