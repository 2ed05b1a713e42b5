#!/bin/bash
# pcsim --salvage on images made with mformat, mcopy, dsktrans, imdmark and
# ddrescue: every file of the FAT comes back with its tree, each sector that
# reads byte for byte as the image holds it, each that does not marked
# "BAD!" over and over and listed in unreadable.txt; a sector that reads at
# its third try is taken. On a raw image with faults given, an ImageDisk
# image that records its errors, a ddrescue dump and its mapfile, and each
# of them with the system area on cylinder 39 (TRKSWAP's view). And what
# it refuses.
#   salvage_test.sh PCSIM IMDMARK
set -u
pcsim=$1
imdmark=$2
here=$(cd "$(dirname "$0")" && pwd)
WORK_NAME=pcsim-salvage
. "$here/../support/checks.sh"
. "$here/../freedos/floppy.sh"

# The tree: a file of 60,000 bytes, one in a subdirectory, a small one.
mkdir -p "$work/tree/DATA"
seq -w 1 10000 | head -c 60000 > "$work/tree/BIG.DAT"
head -c 20000 /dev/urandom > "$work/tree/DATA/PHOTO.BIN"
printf 'Letters from the old diskette.\r\n' > "$work/tree/LETTERS.TXT"
new_floppy "$work/sound.img" SALVAGE "$work/tree/BIG.DAT" "$work/tree/DATA" "$work/tree/LETTERS.TXT"
# sector numbers of the sectors the cases spoil, and their place
big9=$(file_sector "$work/sound.img" BIG.DAT 9) big10=$(file_sector "$work/sound.img" BIG.DAT 10)
big117=$(file_sector "$work/sound.img" BIG.DAT 117) photo3=$(file_sector "$work/sound.img" DATA/PHOTO.BIN 3)
letters=$(file_sector "$work/sound.img" LETTERS.TXT 0)
# the same diskette with cylinders 0 and 39 exchanged: the sectors there
# change place, the others stay
cp "$work/sound.img" "$work/swapped.img"
swap_cylinders "$work/swapped.img" 0 39
moved() { local s=$1; [ $((s / 36)) = 0 ] && s=$((s + 39 * 36)); echo "$s"; }

# check NAME WANT: the salvage in $work/NAME holds the tree, the ranges
# unreadable.txt lists marked and the rest as it was, and the list is WANT
# (its lines, "|" after each, sorted).
check() {
    local name=$1 want=$2 list
    list=$(grep -v '^#' "$work/$name/unreadable.txt" 2>/dev/null | sort | tr '\n' '|')
    [ "$list" = "$want" ] || fail "$name: unreadable.txt lists '$list', wanted '$want'"
    python3 - "$work/$name" "$work/tree" <<'PY' || fail "$name: the salvaged files differ from the tree, marks put in"
import os, sys
out, tree = sys.argv[1:3]
ranges = {}
for line in open(os.path.join(out, "unreadable.txt")):
    if line.startswith("#"):
        continue
    name, rest = line.rstrip("\n").split(":", 1)
    ranges[name.replace("\\", "/")] = [tuple(map(int, r.split("-"))) for r in rest.split()]
bad = 0
for root, _, files in os.walk(tree):
    for f in files:
        rel = os.path.relpath(os.path.join(root, f), tree)
        want = bytearray(open(os.path.join(root, f), "rb").read())
        for a, b in ranges.get(rel, []):
            for i in range(a, b + 1):
                want[i] = b"BAD!"[i % 4]
        path = os.path.join(out, rel)
        got = open(path, "rb").read() if os.path.exists(path) else None
        if got != bytes(want):
            print("  %s: %s" % (rel, "missing" if got is None else "differs"))
            bad += 1
sys.exit(1 if bad else 0)
PY
}

# run NAME ARGS...: pcsim --salvage $work/NAME ARGS, its output in $work/NAME.out.
run() {
    local name=$1
    shift
    "$pcsim" --salvage "$work/$name" "$@" > "$work/$name.out" 2>&1 || fail "$name: pcsim ended with $?: $(cat "$work/$name.out")"
}

# raw, faults given: BIG.DAT's 10th and 11th sectors never read, PHOTO.BIN's
# 4th reads at the third try, LETTERS.TXT's one sector is a CRC error.
run raw -a "$work/sound.img" -f "$(chs_of "$big9"):10" -f "$(chs_of "$big10"):04" \
    -f "$(chs_of "$photo3"):10:2" -f "$(chs_of "$letters"):10"
check raw "BIG.DAT: 4608-5631|LETTERS.TXT: 0-31|"
grep -qF "Salvage into $work/raw: 3 files and 1 folder; 1 file whole, 2 with unreadable bytes" "$work/raw.out" ||
    fail "raw: the salvage's line: $(grep Salvage "$work/raw.out")"
grep -qF '    \BIG.DAT: 4608-5631' "$work/raw.out" || fail "raw: the report does not list BIG.DAT's bytes: $(cat "$work/raw.out")"
[ "$(stat -c %Y "$work/raw/BIG.DAT")" = "$(stat -c %Y "$work/tree/BIG.DAT")" ] ||
    [ $(($(stat -c %Y "$work/raw/BIG.DAT") / 60)) = $(($(stat -c %Y "$work/tree/BIG.DAT") / 60)) ] ||
    fail "raw: BIG.DAT does not keep its time"

# ImageDisk: the image records BIG.DAT's last sector (bytes 59904 on) with
# a data error and PHOTO.BIN's 4th without data.
dsktrans -itype raw -format pcw1440 -otype imd "$work/sound.img" "$work/S.IMD" > /dev/null 2>&1 || fail "dsktrans failed"
"$imdmark" "$work/S.IMD" "$(chs_of "$big117")=5" "$(chs_of "$photo3")=0" || fail "imdmark failed"
run imd -a "$work/S.IMD"
check imd "BIG.DAT: 59904-59999|DATA/PHOTO.BIN: 1536-2047|"

# A ddrescue dump: ddrescue's test mode reads BIG.DAT's 10th sector as bad.
at=$((big9 * 512))
printf '0x0 ? 1\n0x0 0x%X +\n0x%X 0x200 -\n0x%X 0x%X +\n' $at $at $((at + 512)) $((1474560 - at - 512)) > "$work/test.map"
ddrescue -q -H "$work/test.map" "$work/sound.img" "$work/dump.img" "$work/dump.map" > /dev/null 2>&1
run dump -a "$work/dump.img" --ddrescue-map "$work/dump.map" --ddrescue-out "$work/dump-out.map"
check dump "BIG.DAT: 4608-5119|"
[ "$(ddrescuelog -b 512 --list-blocks=- "$work/dump-out.map" | tr '\n' ' ')" = "$big9 " ] ||
    fail "dump: --ddrescue-out lists $(ddrescuelog -b 512 --list-blocks=- "$work/dump-out.map" | tr '\n' ' '), wanted $big9"

# TRKSWAP's view: the system area on 39, cylinder 0 dead.
dead=$(dead_cylinder 0 10 | sed 's/^/-f /' | tr '\n' ' ')
# shellcheck disable=SC2086
run swapraw -a "$work/swapped.img" $dead -f "$(chs_of "$(moved "$big9")"):10"
check swapraw "BIG.DAT: 4608-5119|"
grep -qF "Salvage into $work/swapraw as DOS sees it through TRKSWAP 39:" "$work/swapraw.out" ||
    fail "swapraw: the salvage does not say it read through TRKSWAP: $(grep Salvage "$work/swapraw.out")"
dsktrans -itype raw -format pcw1440 -otype imd "$work/swapped.img" "$work/W.IMD" > /dev/null 2>&1 || fail "dsktrans failed"
"$imdmark" "$work/W.IMD" $(dead_cylinder 0 5 | tr : =) "$(chs_of "$(moved "$letters")")=5" || fail "imdmark failed"
run swapimd -a "$work/W.IMD"
check swapimd "LETTERS.TXT: 0-31|"
at=$((39 * 36 * 512))
printf '0x0 ? 1\n0x0 0x4800 -\n0x4800 0x%X +\n' $((1474560 - 18432)) > "$work/swap-test.map"
ddrescue -q -H "$work/swap-test.map" "$work/swapped.img" "$work/swapdump.img" "$work/swapdump.map" > /dev/null 2>&1
run swapdump -a "$work/swapdump.img" --ddrescue-map "$work/swapdump.map"
check swapdump ""

# What --salvage refuses, each in one line before anything is written.
bad() {
    local expect=$1
    shift
    "$pcsim" "$@" > "$work/bad.out" 2> "$work/bad.err"
    [ $? -eq 1 ] && [ "$(wc -l < "$work/bad.err")" -eq 1 ] && grep -qF -- "$expect" "$work/bad.err" ||
        fail "pcsim $*: wanted one line \"$expect\": $(cat "$work/bad.err")"
}
bad "--salvage takes no command: it reads the image itself, not \"DIR A:\"" --salvage "$work/x1" -a "$work/sound.img" "DIR A:"
bad "--freedos does not go with --salvage" --salvage "$work/x2" --freedos -a "$work/sound.img"
bad "-m does not go with --salvage" --salvage "$work/x3" -m -a "$work/sound.img"
bad "--salvage needs a floppy image (--floppy)" --salvage "$work/x4"
bad "--salvage $work/raw holds files already" --salvage "$work/raw" -a "$work/sound.img"
bad "--salvage $work/none/deep: there is no folder $work/none to make it in" --salvage "$work/none/deep" -a "$work/sound.img"
[ ! -e "$work/x1" ] && [ ! -e "$work/none" ] || fail "a refused salvage made its folder"

[ "$failures" -eq 0 ] && echo "pcsim --salvage: all checks passed"
exit "$failures"
