#!/bin/bash
# The rescue report after pcsim --freedos runs on diskettes made with the
# real tools (mformat, mcopy, dsktrans, imdmark, ddrescue), in the cases
# where a report made from the run's failures alone told the user that
# things were fine, or left out what it knew:
#   fat       a FAT sector fails under XCOPY: the files whose chains it
#             holds, from the other FAT, and the copies that came back
#             short;
#   imd       an ImageDisk image records cylinder 0 with data errors, its
#             data kept, a copy of the system area on 39: after TRKSWAP and
#             XCOPY the advice is still TRKSWAP, never "not needed";
#   mapdir    a ddrescue dump with 7 bad sectors in 3 files, and a run that
#             only reads the directory: the sectors and the files are known;
#   mapcopy   the same dump under XCOPY: MIDDLE.DAT lists all four of its
#             bad sectors, not only the one DOS stopped at;
#   partial   a dump that ddrescue stopped at 512 KB, its 1,856 sectors
#             past the end not read: it is rehearsed, BADSECT holding them
#             in runs.
# And two things seen on the way: a name in the diskette's code page
# (CAFÉ.TXT) comes back to --out as DOS wrote it, and with --answer R the
# line that counts DOS's questions stands on its own line.
# The runs boot at the same time.
#   report_cases_test.sh PCSIM IMDMARK
set -u
pcsim=$1
imdmark=$2
here=$(cd "$(dirname "$0")" && pwd)
WORK_NAME=pcsim-report-cases
. "$here/../support/checks.sh"
. "$here/../freedos/floppy.sh"

# The diskette: A.DAT takes clusters 2 to 148, so that MIDDLE.DAT lies on
# sectors 180 to 183 (5/0/1 to 5/0/4), then BIG.DAT, FILLER.DAT past
# 512 KB, and two small files.
mkdir -p "$work/files"
head -c 75264 /dev/urandom > "$work/files/A.DAT"
seq -w 1 1000 | head -c 2048 > "$work/files/MIDDLE.DAT"
seq -w 1 10000 | head -c 60000 > "$work/files/BIG.DAT"
head -c 409600 /dev/urandom > "$work/files/FILLER.DAT"
printf 'hello\r\n' > "$work/files/B.TXT"
printf 'world\r\n' > "$work/files/C.TXT"
printf 'un café\r\n' > "$work/files/CAFÉ.TXT"
cases=$work/cases.img
head -c 1474560 /dev/zero > "$cases"
mformat -i "$cases" -f 1440 -v CASES ::
for f in A.DAT MIDDLE.DAT BIG.DAT FILLER.DAT B.TXT C.TXT CAFÉ.TXT; do LC_ALL=C.UTF-8 mcopy -i "$cases" "$work/files/$f" ::; done
[ "$(file_sector "$cases" MIDDLE.DAT 0)" = 180 ] || fail "MIDDLE.DAT does not begin at sector 180"

# run NAME ARGS...: pcsim --freedos ARGS in the background, its output in
# $work/NAME.out and .err and its status in $work/NAME.status.
pids=
run() {
    local name=$1
    shift
    ("$pcsim" --freedos "$@" > "$work/$name.out" 2> "$work/$name.err"; echo $? > "$work/$name.status") &
    pids="$pids $!"
}
# report NAME: the report of run NAME, without CRs.
report() { tr -d '\r' < "$work/$1.out" | sed -n '/^Rescue report, drive A:/,$p'; }
# has NAME LINE...: the report of run NAME holds each LINE whole.
has() {
    local name=$1 line
    shift
    for line in "$@"; do
        report "$name" | grep -qxF -- "$line" || fail "$name: the report has no line \"$line\": $(report "$name")"
    done
}
# block NAME FILE: the lines of the report of run NAME under FILE's own line.
block() { report "$1" | F="    $2," awk 'index($0, ENVIRON["F"]) == 1 { on = 1; next } on && /^    [^ ]/ { exit } on'; }

# fat: FreeDOS reads the first FAT only; its sector 1 failing, DOS takes
# the chains as ending after the first cluster.
run fat -a "$cases" -f 0/0/2:10 'XCOPY A:\ C:\OUT\ /S' --out "$work/fat-out"

# imd: cylinder 0 copied onto 39 while it read, then recorded dead.
cp "$cases" "$work/copy39.img"
dd if="$cases" of="$work/copy39.img" bs=18432 count=1 seek=39 conv=notrunc status=none
dsktrans -itype raw -format pcw1440 -otype imd "$work/copy39.img" "$work/C39.IMD" > /dev/null 2>&1 ||
    fail "dsktrans -otype imd failed"
"$imdmark" "$work/C39.IMD" $(dead_cylinder 0 5 | tr : =) || fail "imdmark failed"
run imd -a "$work/C39.IMD" TRKSWAP 'XCOPY A:\ C:\OUT\ /S' --out "$work/imd-out"

# mapdir and mapcopy: ddrescue in its test mode reads the diskette as if
# 7 sectors were bad: 5/0/1 to 5/0/4 (MIDDLE.DAT), BIG.DAT's 10th and
# 20th, A.DAT's 3rd.
big=$(file_sector "$cases" BIG.DAT 0) a=$(file_sector "$cases" A.DAT 0)
printf '%s\n' 180 181 182 183 $((big + 10)) $((big + 20)) $((a + 3)) | sort -n | awk -v total=1474560 '
    BEGIN { print "0x0 ? 1"; pos = 0 }
    { at = $1 * 512; if (at > pos) printf "0x%X 0x%X +\n", pos, at - pos; printf "0x%X 0x200 -\n", at; pos = at + 512 }
    END { if (pos < total) printf "0x%X 0x%X +\n", pos, total - pos }' > "$work/test.map"
ddrescue -q -H "$work/test.map" "$cases" "$work/dump.img" "$work/dump.map" > /dev/null 2>&1
[ "$(ddrescuelog -b 512 --list-blocks=- "$work/dump.map" | wc -l)" = 7 ] ||
    fail "ddrescue's mapfile does not hold the 7 bad sectors: $(ddrescuelog -t "$work/dump.map")"
run mapdir -a "$work/dump.img" --ddrescue-map "$work/dump.map" 'DIR A:'
run mapcopy -a "$work/dump.img" --ddrescue-map "$work/dump.map" 'XCOPY A:\ C:\OUT\ /S' --out "$work/map-out"

# retry: the boot sector never reads, and each question is answered R
# until the run's time limit.
run retry -a "$cases" -f 0/0/1:10 --answer R --seconds 6 'DIR A:'

# partial: ddrescue stopped after 512 KB.
ddrescue -q -s 0x80000 "$cases" "$work/part.img" "$work/part.map" > /dev/null 2>&1
run partial -a "$work/part.img" --ddrescue-map "$work/part.map" 'DIR A:'

wait $pids
[ "$(cat "$work/retry.status")" = 2 ] || fail "retry: the run cut at its time limit ended with $(cat "$work/retry.status")"
tr -d '\r' < "$work/retry.out" | grep -q '^\[DOS asked [0-9]* critical-error questions; each was answered R (Retry)\]$' ||
    fail "retry: the count of DOS's questions is not a line of its own: $(tr -d '\r' < "$work/retry.out" | tail -3)"
for name in fat imd mapdir mapcopy partial; do
    [ "$(cat "$work/$name.status")" = 0 ] || fail "$name: the run ended with status $(cat "$work/$name.status"): $(cat "$work/$name.err")"
done

# fat
has fat "  Failed in the FAT: 0/0/2" \
    "    FAT 1's sector 1 (clusters 2 to 341): FAT 2 reads there and holds the chains" \
    "    BIG.DAT: 512 of 60000 bytes: short"
# the chains of B.TXT and C.TXT, past FILLER.DAT's, lie in the FAT's sector 2
report fat | grep -A1 "FAT 1's sector 1" | tr '\n' ' ' | grep -q 'of \\A.DAT \\MIDDLE.DAT \\BIG.DAT \\FILLER.DAT\.' ||
    fail "fat: the FAT sector does not name every file whose chain it holds: $(report fat)"
report fat | grep -q 'No file of the FAT on track 0 lies' && fail "fat: the report says no file is hit: $(report fat)"

# imd
has imd "  Cylinder  0: a boot sector, but it does not read (known bad before the run)" \
    "  Cylinder 39: a boot sector" "  TRKSWAP (track 39) puts cylinder 39's boot sector at track 0." \
    "    BIG.DAT: whole, byte for byte the file"
report imd | grep -q 'TRKSWAP is not needed' && fail "imd: the report says TRKSWAP is not needed: $(report imd)"
cmp -s "$work/imd-out/CAFÉ.TXT" "$work/files/CAFÉ.TXT" ||
    fail "imd: CAFÉ.TXT did not come back under its name: $(ls "$work/imd-out" | tr '\n' ' ')"
has imd "    CAFÉ.TXT: whole, byte for byte the file"

# mapdir: nothing failed, but the mapfile's sectors are known, with their files
has mapdir "  Known bad before the run: 7 sectors (the ddrescue mapfile's: 7)." "  No sector failed during the run." \
    "    \\MIDDLE.DAT, 2048 bytes" "      5/0/1 to 5/0/4, bytes 0 to 2047: known bad before the run, not read in it" \
    "    \\A.DAT, 75264 bytes" "    \\BIG.DAT, 60000 bytes"
[ "$(block mapdir '\BIG.DAT' | grep -c 'known bad before the run')" = 2 ] ||
    fail "mapdir: BIG.DAT does not list its two bad sectors: $(block mapdir '\BIG.DAT')"

# mapcopy: every one of MIDDLE.DAT's bad sectors, whichever DOS stopped at
block mapcopy '\MIDDLE.DAT' | tr '\n' ' ' | grep -q '5/0/1.*5/0/4, bytes [0-9]* to 2047' ||
    fail "mapcopy: MIDDLE.DAT does not list 5/0/1 to 5/0/4: $(block mapcopy '\MIDDLE.DAT')"
report mapcopy | grep -q '^    MIDDLE.DAT: ' || fail "mapcopy: the copy of MIDDLE.DAT is not compared: $(report mapcopy)"

# partial: rehearsed (pcsim ends with 0 only when BADSECT took every
# sector), the 1856 sectors known; FILLER.DAT runs past 512 KB
tr -d '\r' < "$work/partial.out" | grep -q 'Volume in drive A' || fail "partial: DIR A: did not run: $(cat "$work/partial.out")"
has partial "  Known bad before the run: 1856 sectors (the ddrescue mapfile's: 1856)." "    \\FILLER.DAT, 409600 bytes"

[ "$failures" -eq 0 ] && echo "pcsim --freedos reports: all checks passed"
exit "$failures"
