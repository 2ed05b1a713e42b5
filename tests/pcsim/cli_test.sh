#!/bin/sh
# The pcsim front end: its help, its one-line errors with a non-zero status,
# and a run of two commands in one machine with the drive log and the time.
#   cli_test.sh PCSIM
set -u
pcsim=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fails=0
fail() { echo "FAIL: $*"; fails=$((fails + 1)); }

# One bad invocation: status 1 and exactly one line on stderr naming the problem.
bad() {
    expect=$1
    shift
    "$pcsim" "$@" >"$work/out" 2>"$work/err"
    status=$?
    [ "$status" -eq 1 ] || fail "pcsim $*: status $status, wanted 1"
    [ "$(wc -l <"$work/err")" -eq 1 ] || fail "pcsim $*: stderr is not one line: $(cat "$work/err")"
    grep -q -- "$expect" "$work/err" || fail "pcsim $*: stderr lacks '$expect': $(cat "$work/err")"
    [ ! -s "$work/out" ] || fail "pcsim $*: wrote to stdout"
}

"$pcsim" --help >"$work/help" || fail "--help failed"
for opt in --floppy --fault --faults --path --scroll-lock --env --speed --log --time --quiet --help "exit status"; do
    grep -q -- "$opt" "$work/help" || fail "--help does not mention $opt"
done

head -c 1474560 /dev/zero >"$work/a.img"
bad "no command" 
bad "unknown option --frobnicate" --frobnicate TRKSWAP
bad "no floppy image $work/none.img" -a "$work/none.img" TRKSWAP
bad "needs a value" --floppy
bad "bad fault" -a "$work/a.img" -f 1/2 TRKSWAP
bad "outside the mounted floppy" -a "$work/a.img" -f 80/0/1:10 TRKSWAP
bad "no floppy image" -f 1/0/1:10 TRKSWAP
bad "no program NOSUCH" NOSUCH
bad "cannot read fault map" -a "$work/a.img" -F "$work/missing.flt" TRKSWAP
head -c 1000 /dev/zero >"$work/odd.img"
bad "none of 360K" -a "$work/odd.img" TRKSWAP

printf '# one bad sector\n5/0/1:10\n' >"$work/f.flt"
"$pcsim" -a "$work/a.img" -F "$work/f.flt" -l -t "DOSREAD 5 0 1" "TRKSWAP" >"$work/run" 2>&1 || fail "a good run failed: $(cat "$work/run")"
grep -q '^A>DOSREAD 5 0 1' "$work/run" || fail "the command line is not echoed"
grep -q '^ERROR 10' "$work/run" || fail "the bad sector did not fail"
[ "$(grep -c 'drive: read' "$work/run")" -eq 5 ] || fail "the log does not show 5 reads"
grep -q 'Installed successfully' "$work/run" || fail "the second command did not run"
grep -q '9 drive requests' "$work/run" || fail "the time line does not count 9 requests"

[ "$fails" -eq 0 ] && echo "pcsim front end: all checks passed"
exit "$fails"
