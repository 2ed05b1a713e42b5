#!/bin/sh
# A FREEDOS_IMG (or MSDOS4_IMG) that is not that DOS's boot diskette, or
# that is not there: configuring says so in one line naming the file and
# what it lacks, boots nothing, and leaves that DOS's stories one skipped
# test beside all the others. And a boot that makes C: and
# is cut (stood in for by a dosboot that stops as at its time limit) leaves
# its transcript where its message says.
#   wrong_diskette_test.sh SOURCE_DIR
set -u
top=$1
WORK_NAME=freedos-wrong-diskette
. "$top/tests/support/checks.sh"

printf 'not a diskette\r\n' > "$work/junk.img"
head -c $((2880 * 512)) /dev/zero > "$work/blank.img"
mformat -i "$work/blank.img" -f 1440 -v BLANK ::

# wrong_image DOS NAME LINE: configures a build with the DOS's diskette
# (FREEDOS_IMG for freedos, MSDOS4_IMG for msdos4) at $work/NAME.img and
# checks that the DOS's stories are skipped with one line, LINE, that
# names the file and what is wrong with it.
wrong_image() {
    local dos=$1 img=$work/$2.img build=$work/build.$1.$2 lines variable title
    variable=$(echo "${dos}_IMG" | tr a-z A-Z)
    title=FreeDOS
    [ "$dos" = msdos4 ] && title="MS-DOS 4.00"
    env "$variable=$img" cmake -S "$top" -B "$build" >"$work/$dos.$2.out" 2>&1 ||
        { fail "$dos $2: configuring failed: $(tail -5 "$work/$dos.$2.out")"; return; }
    lines=$(grep -c "$title tier skipped: " "$work/$dos.$2.out")
    [ "$lines" = 1 ] || fail "$dos $2: $lines lines say the tier is skipped, wanted 1"
    grep -qF "$title tier skipped: $3" "$work/$dos.$2.out" ||
        fail "$dos $2: no line \"$3\": $(grep skipped "$work/$dos.$2.out")"
    (cd "$build" && ctest -N) >"$work/$dos.$2.tests"
    grep -q " $dos\\.skipped\$" "$work/$dos.$2.tests" || fail "$dos $2: no test $dos.skipped"
    grep " $dos\\." "$work/$dos.$2.tests" | grep -v -e "$dos\\.skipped\$" -e 'freedos\.wrong-diskette$' |
        grep -q . && fail "$dos $2: stories of the tier are still there: $(grep " $dos\\." "$work/$dos.$2.tests")"
    grep -q ' pcsim\.cli$' "$work/$dos.$2.tests" || fail "$dos $2: the other tests are gone too"
    [ -e "$build/$dos" ] && fail "$dos $2: the build makes a hard disk from it"
}
wrong_image freedos junk "$work/junk.img is not a FreeDOS boot diskette: it lacks a boot sector"
wrong_image freedos blank "$work/blank.img is not a FreeDOS boot diskette: it lacks KERNEL.SYS COMMAND.COM FREEDOS/BIN/FDISK.EXE"
wrong_image msdos4 blank "$work/blank.img is not an MS-DOS 4.00 boot diskette: it lacks IO.SYS MSDOS.SYS COMMAND.COM"
wrong_image msdos4 none "the MS-DOS 4.00 boot diskette $work/none.img is missing: put none.img there or point MSDOS4_IMG at it"

# make-disk.sh with a dosboot that is cut at its time limit: the message
# names the transcript, and the transcript is there after make-disk ends
mkdir -p "$work/bin"
cat >"$work/bin/dosboot" <<'STANDIN'
#!/bin/sh
while [ $# -gt 0 ]; do [ "$1" = --transcript ] && t=$2; shift; done
echo "Starting FreeDOS..." > "$t"
echo "dosboot: the run did not end within 60 s; transcript in $t" >&2
exit 100
STANDIN
chmod +x "$work/bin/dosboot"
: > "$work/ENDRUN.COM"
sh "$top/tools/freedos/make-disk.sh" "$work/blank.img" "$work/disk" "$work/bin/dosboot" \
    "$work/ENDRUN.COM" >"$work/make-disk.out" 2>&1 && fail "make-disk.sh passed a cut boot"
kept=$(sed -n 's/.*transcript in //p' "$work/make-disk.out")
[ -n "$kept" ] || fail "make-disk.sh's message names no transcript: $(cat "$work/make-disk.out")"
[ -n "$kept" ] && ! grep -q 'Starting FreeDOS' "$kept" 2>/dev/null &&
    fail "the transcript $kept that the message names is gone"
[ -e "$work/disk/C.IMG" ] && fail "make-disk.sh left a C.IMG after a cut boot"

[ "$failures" -eq 0 ] && echo "a wrong FREEDOS_IMG or MSDOS4_IMG skips that tier in one line; a cut boot keeps its transcript"
exit "$failures"
