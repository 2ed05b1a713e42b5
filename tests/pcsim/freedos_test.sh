#!/bin/bash
# pcsim's real-DOS runs (--dos DOS) on images a user brings. An ImageDisk image of a diskette
# whose cylinder 0 no longer reads (every sector recorded with a data
# error), its boot sector, FAT and root kept on cylinder 39, and one sector
# of a file that fails twice and then reads, as a marginal sector does:
# TRKSWAP, then XCOPY /S to C:\OUT, brings every file back byte for byte to
# the --out folder, and the report names the file on that sector. A raw
# image with a fault map: DIR A: before TRKSWAP fails and is answered as
# --answer says, COPY writes onto A: through TRKSWAP, --save holds what DOS
# wrote, --ddrescue-out the sector that failed; the user's files stay as
# they were. Answered I instead, DOS goes on with what did not read. And
# pcsim's C: is kept while nothing on it changes, and made again when a
# program does (tried on FreeDOS: the same code keeps either DOS's C:).
# And TRKSWAP's rescue on the other diskette formats that QEMU and the DOS
# take: 160K (one head, 39 its last cylinder), 2.88M (not MS-DOS 4.00),
# and DMF with the system area on 79 and files on sectors 19 to 21, which
# QEMU's 1.44M drive would not read.
# What the checks need to know of the DOS is in tests/freedos/DOS.sh.
#   freedos_test.sh PCSIM IMDMARK DOS
set -u
pcsim=$1
imdmark=$2
dos=$3
here=$(cd "$(dirname "$0")" && pwd)
WORK_NAME=pcsim-$dos
. "$here/../support/checks.sh"
. "$here/../freedos/floppy.sh"
. "$here/../freedos/$dos.sh"

# pcsim's C: is kept while nothing it holds changes, and made again when a
# program on it does: a copy of pcsim with a folder of its own, whose
# TRKSWAP.EXE is then replaced by SHOWARGS. Runs beside the rest.
kept_c() {
    # a folder whose name holds a quote, which the resume's shell command
    # must take as part of the path
    local b="$work/b'q"
    mkdir -p "$b/dos" "$b/fixtures" "$b/freedos"
    cp "$pcsim" "$(dirname "$pcsim")/dosboot" "$b/"
    cp "$(dirname "$pcsim")/dos/TRKSWAP.EXE" "$(dirname "$pcsim")/dos/SKIPBAD.COM" "$b/dos/"
    cp "$(dirname "$pcsim")/fixtures/"*.COM "$b/fixtures/"
    cp "$(dirname "$pcsim")/freedos/C.IMG" "$(dirname "$pcsim")/freedos/C.SHA" "$b/freedos/"
    head -c 1474560 /dev/zero > "$b/blank.img"
    "$b/pcsim" --freedos -a "$b/blank.img" TRKSWAP > "$b/1.out" 2>&1
    stat -c %Y.%s "$b/freedos/pcsim/C.IMG" > "$b/1.stamp"
    sleep 1
    "$b/pcsim" --freedos -a "$b/blank.img" TRKSWAP > "$b/2.out" 2>&1
    stat -c %Y.%s "$b/freedos/pcsim/C.IMG" > "$b/2.stamp"
    cp "$b/fixtures/SHOWARGS.COM" "$b/dos/TRKSWAP.EXE"
    "$b/pcsim" --freedos -a "$b/blank.img" "TRKSWAP X" > "$b/3.out" 2>&1
}
kept_pid=
if [ "$dos" = freedos ]; then
    kept_c &
    kept_pid=$!
fi

# other_format NAME MFORMAT_ARGS CYLINDERS HEADS SECTORS TRACK: a diskette
# of that format with LETTERS.TXT, NUMBERS.TXT and 30 files of one sector,
# its cylinders 0 and TRACK exchanged and the one now at 0 dead: TRKSWAP
# and XCOPY to --out, in $work/NAME.
other_format() {
    local d=$work/$1 cyls=$3 heads=$4 spt=$5 track=$6 h s i
    local bytes=$((heads * spt * 512)) tmp
    mkdir -p "$d/files"
    printf 'Letters from the old diskette.\r\n' > "$d/files/LETTERS.TXT"
    seq 1 3000 | sed 's/$/\r/' > "$d/files/NUMBERS.TXT"
    for i in $(seq 1 30); do printf 'file %02d\r\n' "$i" > "$d/files/F$i.TXT"; done
    head -c $((cyls * bytes)) /dev/zero > "$d/a.img"
    mformat -i "$d/a.img" $2 -v RESCUE ::
    mcopy -i "$d/a.img" "$d/files/"* ::
    tmp=$d/cylinder
    dd if="$d/a.img" of="$tmp" bs=$bytes count=1 status=none
    dd if="$d/a.img" of="$d/a.img" bs=$bytes skip="$track" count=1 conv=notrunc status=none
    dd if="$tmp" of="$d/a.img" bs=$bytes seek="$track" count=1 conv=notrunc status=none
    for h in $(seq 0 $((heads - 1))); do
        for s in $(seq 1 "$spt"); do echo "0/$h/$s:10"; done
    done > "$d/dead.flt"
    local command=TRKSWAP
    [ "$track" = 39 ] || command="TRKSWAP $track"
    "$pcsim" --dos "$dos" -a "$d/a.img" -F "$d/dead.flt" "$command" 'XCOPY A:\ C:\OUT\ /S' --out "$d/out" \
        > "$d/run.out" 2> "$d/run.err"
    echo $? > "$d/status"
}
other_format 160K "-f 160" 40 1 8 39 &
other_formats="$! "
format_rows="160K:160K, 40 cylinders, 1 head, 8 sectors:39"
if [ -n "$DOS_READS_2880K" ]; then
    other_format 2880K "-f 2880" 80 2 36 39 &
    other_formats="$other_formats$! "
    format_rows="$format_rows|2880K:2.88M, 80 cylinders, 2 heads, 36 sectors:39"
fi
other_format DMF "-t 80 -h 2 -s 21" 80 2 21 79 &
other_formats="$other_formats$!"
format_rows="$format_rows|DMF:1.68M DMF, 80 cylinders, 2 heads, 21 sectors:79"

# A tree with a subdirectory and a file of over 64 KB.
mkdir -p "$work/tree/DATA/SUB"
printf 'Letters from the old diskette.\r\n' > "$work/tree/LETTERS.TXT"
seq -w 1 16667 | sed 's/$/\r/' > "$work/tree/DATA/BIG.TXT"   # 116,669 bytes
printf 'A note one level further down.\r\n' > "$work/tree/DATA/SUB/NOTE.TXT"
new_floppy "$work/sound.img" RESCUE "$work/tree/LETTERS.TXT" "$work/tree/DATA"
marginal=$(chs_of "$(file_sector "$work/sound.img" DATA/BIG.TXT 100)")
cp "$work/sound.img" "$work/swapped.img"
swap_cylinders "$work/swapped.img" 0 39
dsktrans -itype raw -format pcw1440 -otype imd "$work/swapped.img" "$work/X.IMD" >/dev/null 2>&1 || fail "dsktrans -otype imd failed"
"$imdmark" "$work/X.IMD" $(dead_cylinder 0 5 | tr : =) || fail "imdmark failed"
cp "$work/X.IMD" "$work/before.imd"

(cd "$work" && "$pcsim" --dos $dos -a X.IMD -f "$marginal:10:2" "TRKSWAP" 'XCOPY A:\ C:\OUT\ /S' \
    --out "$work/out") > "$work/rescue.out" 2> "$work/rescue.err"
status=$?
[ $status -eq 0 ] || fail "the rescue run ended with status $status: $(cat "$work/rescue.err")"
[ -s "$work/rescue.err" ] && fail "the rescue run wrote to stderr: $(cat "$work/rescue.err")"
out=$(tr -d '\r' < "$work/rescue.out")
for line in 'C:\>TRKSWAP' 'Installed successfully.' 'C:\>XCOPY A:\ C:\OUT\ /S'; do
    printf '%s\n' "$out" | grep -qxF -- "$line" || fail "the console has no line \"$line\""
done
printf '%s\n' "$out" | grep -qx " *3 $DOS_COPIED" || fail "the console has no line \"3 $DOS_COPIED\""
for f in LETTERS.TXT DATA/BIG.TXT DATA/SUB/NOTE.TXT; do
    if [ ! -f "$work/out/$f" ]; then
        fail "--out holds no $f: $(cd "$work" && find out | tr '\n' ' ')"
    else
        cmp -s "$work/out/$f" "$work/tree/$f" || fail "$f came back changed: $(cmp "$work/out/$f" "$work/tree/$f")"
    fi
done
report=$(printf '%s\n' "$out" | sed -n '/^Rescue report, drive A: (1.44M, 80 cylinders, 2 heads, 18 sectors)$/,$p')
# The sector that failed twice read at the third try: BIG.TXT is whole,
# and so is each copy.
for line in "  Known bad before the run: 37 sectors (recorded in the image: 36, faults given:" \
    "  No sector failed during the run." "  1 sector failed, then read at another try: $marginal" \
    "  Cylinder  0: sector 1 does not read (known bad before the run)" "  Cylinder 39: a boot sector" \
    "  TRKSWAP (track 39) puts cylinder 39's boot sector at track 0." \
    "    \\DATA\\BIG.TXT, 116669 bytes: whole, every sector of it that failed read at" \
    "      $marginal, bytes 51200 to 51711: failed, then read at another try: its data" \
    "    DATA/BIG.TXT: whole, byte for byte the file" "    LETTERS.TXT: whole, byte for byte the file" \
    "    DATA/SUB/NOTE.TXT: whole, byte for byte the file"; do
    printf '%s\n' "$report" | grep -qxF -- "$line" || fail "the report has no line \"$line\": $report"
done
printf '%s\n' "$report" | sed -n '/^  Files of the FAT/,/^  The copies/p' | grep -q 'LETTERS\|NOTE' &&
    fail "the report names a file on no failed sector: $report"
cmp -s "$work/X.IMD" "$work/before.imd" || fail "the run wrote the user's image"

# A raw image and a fault map: the first DIR A: meets the dead boot sector.
# Answered F, DOS reads A: afresh once TRKSWAP is in, and COPY writes onto
# it; answered I, DOS goes on with what it read and asks again and again.
printf '%s\n' "$(dead_cylinder 0 10)" > "$work/dead.flt"
cp "$work/swapped.img" "$work/Y.IMG"
(cd "$work" && "$pcsim" --dos $dos -a Y.IMG -F dead.flt --answer f --save saved.img \
    --ddrescue-out run.map "DIR A:" "TRKSWAP" 'COPY C:\BIN\MEM.EXE A:\') > "$work/write.out" 2> "$work/write.err" &
writer=$!
(cd "$work" && "$pcsim" --dos $dos -a Y.IMG -F dead.flt --answer i "DIR A:") > "$work/ignore.out" 2>&1 &
ignorer=$!
wait $writer
status=$?
[ $status -eq 0 ] || fail "the run that writes ended with status $status: $(cat "$work/write.err")"
out=$(tr -d '\r' < "$work/write.out")
printf '%s\n' "$out" | grep -qF "$DOS_QUESTION" || fail "DIR A: before TRKSWAP asked nothing"
printf '%s\n' "$out" | grep -qx '\[DOS asked [0-9]* critical-error questions*; each was answered F (Fail)\]' ||
    fail "the answer given is not told: $(printf '%s\n' "$out" | grep '^\[DOS')"
printf '%s\n' "$out" | sed -n '/^C:.>COPY/,$p' | grep -qx " *1 $DOS_COPIED" ||
    printf '%s\n' "$out" | grep -qxF 'C:\BIN\MEM.EXE => A:\MEM.EXE' || fail "COPY onto A: copied nothing: $out"
cmp -s "$work/Y.IMG" "$work/swapped.img" || fail "the run wrote the user's raw image"
cp "$work/saved.img" "$work/view.img"
swap_cylinders "$work/view.img" 0 39
mcopy -n -i "$DOS_DISKETTE" "$DOS_TOOLS_ON_DISKETTE/MEM.EXE" "$work/MEM.want" 2>/dev/null
mcopy -n -i "$work/view.img" ::MEM.EXE "$work/MEM.got" 2>/dev/null || fail "--save holds no MEM.EXE"
cmp -s "$work/MEM.got" "$work/MEM.want" || fail "MEM.EXE on the saved diskette differs from $DOS_TITLE's"
[ "$(ddrescuelog -b 512 --list-blocks=- "$work/run.map" | tr '\n' ' ')" = "$DOS_SYSTEM_READS " ] ||
    fail "--ddrescue-out lists $(ddrescuelog -b 512 --list-blocks=- "$work/run.map" | tr '\n' ' ') bad, wanted $DOS_SYSTEM_READS"
wait $ignorer
asked=$(tr -d '\r' < "$work/ignore.out" | sed -n 's/^\[DOS asked \([0-9]*\) critical-error questions; each was answered I (Ignore).*\]$/\1/p')
[ -n "$asked" ] && [ "$asked" -gt 1 ] || fail "answered I, DIR A: did not go on asking: $(grep '^\[DOS' "$work/ignore.out")"
# where the system area's question offers no Ignore, every one of them
# was answered F, and the line says so
if [ -z "$DOS_SYSTEM_AREA_IGNORE" ]; then
    grep -qF "but $asked that offered no Ignore were answered F (Fail)]" "$work/ignore.out" ||
        fail "answered I: the line does not tell the answers F given instead: $(grep '^\[DOS' "$work/ignore.out")"
fi

wait $other_formats
IFS='|' read -r -a rows <<< "$format_rows"
for row in "${rows[@]}"; do
    name=${row%%:*} shape=${row#*:} track=${row##*:}
    shape=${shape%:*}
    d=$work/$name
    [ "$(cat "$d/status")" = 0 ] || fail "$name: the rescue ended with status $(cat "$d/status"): $(cat "$d/run.err")"
    out=$(tr -d '\r' < "$d/run.out")
    printf '%s\n' "$out" | grep -qx " *32 $DOS_COPIED" || fail "$name: XCOPY did not copy the 32 files: $out"
    for f in "$d/files/"*; do
        cmp -s "$f" "$d/out/$(basename "$f")" || fail "$name: $(basename "$f") did not come back as it was"
    done
    command=TRKSWAP
    [ "$track" = 39 ] || command="TRKSWAP $track"
    for line in "Rescue report, drive A: ($shape)" "  Cylinder $track: a boot sector" \
        "  $command (track $track) puts cylinder $track's boot sector at track 0."; do
        printf '%s\n' "$out" | grep -qxF -- "$line" || fail "$name: the report has no line \"$line\": $out"
    done
done

[ -z "$kept_pid" ] && { [ "$failures" -eq 0 ] && echo "pcsim --dos $dos: all checks passed"; exit "$failures"; }
wait $kept_pid
grep -q 'Installed successfully' "$work/b'q/1.out" || fail "the copy of pcsim did not run TRKSWAP: $(cat "$work/b'q/1.out")"
grep -q 'Already installed\|Installed successfully' "$work/b'q/2.out" || fail "the second run did not run TRKSWAP: $(cat "$work/b'q/2.out")"
cmp -s "$work/b'q/1.stamp" "$work/b'q/2.stamp" || fail "pcsim made its C: again though nothing it holds changed"
grep -q '^TAIL=\[ X\]' "$work/b'q/3.out" || fail "C: still holds the old TRKSWAP.EXE after it changed: $(cat "$work/b'q/3.out")"

[ "$failures" -eq 0 ] && echo "pcsim --dos $dos: all checks passed"
exit "$failures"
