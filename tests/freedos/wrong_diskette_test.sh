#!/bin/sh
# A FREEDOS_IMG that is not a FreeDOS boot diskette: configuring says so in
# one line naming the file and what it lacks, boots nothing, and leaves the
# tier one skipped test beside all the others. And a boot that makes C: and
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

# wrong_image NAME WHAT: configures a build with FREEDOS_IMG=NAME.img and
# checks that the tier is skipped with one line that names the file and
# WHAT it lacks.
wrong_image() {
    local img=$work/$1.img build=$work/build.$1 lines
    FREEDOS_IMG=$img cmake -S "$top" -B "$build" >"$work/$1.out" 2>&1 ||
        { fail "$1: configuring failed: $(tail -5 "$work/$1.out")"; return; }
    lines=$(grep -c 'FreeDOS tier skipped: ' "$work/$1.out")
    [ "$lines" = 1 ] || fail "$1: $lines lines say the tier is skipped, wanted 1"
    grep -qF "FreeDOS tier skipped: $img is not a FreeDOS boot diskette: it lacks $2" "$work/$1.out" ||
        fail "$1: no line names $img and its lack of $2: $(grep skipped "$work/$1.out")"
    (cd "$build" && ctest -N) >"$work/$1.tests"
    grep -q ' freedos\.skipped$' "$work/$1.tests" || fail "$1: no test freedos.skipped"
    grep ' freedos\.' "$work/$1.tests" | grep -v -e 'freedos\.skipped$' -e 'freedos\.wrong-diskette$' |
        grep -q . && fail "$1: stories of the tier are still there: $(grep ' freedos\.' "$work/$1.tests")"
    grep -q ' pcsim\.cli$' "$work/$1.tests" || fail "$1: the other tests are gone too"
    [ -e "$build/freedos" ] && fail "$1: the build makes a FreeDOS hard disk from it"
}
wrong_image junk "a boot sector"
wrong_image blank "KERNEL.SYS COMMAND.COM FREEDOS/BIN/FDISK.EXE"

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

[ "$failures" -eq 0 ] && echo "a wrong FREEDOS_IMG skips the tier in one line; a cut boot keeps its transcript"
exit "$failures"
