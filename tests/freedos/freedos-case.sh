#!/bin/bash
# Runs one story of the FreeDOS tier: FreeDOS booted from the hard disk C:
# under QEMU, a diskette in A:, DOS's console on COM1, and checks the
# transcript, BADSECT's counts and the files left on C:.
#
#   freedos-case.sh CASE_DIR DISK_DIR DOS_DIR FIXTURE_DIR DOSBOOT RUNS_DIR
#
# CASE_DIR holds check.sh and the story's batch files. check.sh sets NEEDS
# (programs copied to C:\ from DOS_DIR or FIXTURE_DIR) and defines setup()
# (writes the diskette $work/a.img and the fault map $work/F.MAP), story()
# (one or more boots, by default "boot RUN") and check(). Every boot starts
# from a fresh copy of DISK_DIR/C.IMG: AUTOEXEC.BAT puts the console on
# COM1, installs BADSECT with F.MAP below everything else, calls the batch
# and ends the run with ENDRUN. Transcripts, the fault map and BADSECT's
# request logs (NAME.FILE for FILE.LOG of boot NAME) stay in RUNS_DIR/<case>/.
# KEEP_WORK=1 keeps the temporary directory (the disk images) as well.
set -u

case_dir=$(cd "$1" && pwd) || exit 2
disk_dir=$2
dos_dir=$3
fixture_dir=$4
dosboot=$5
case_name=$(basename "$case_dir")
runs=$6/$case_name
here=$(cd "$(dirname "$0")" && pwd)
partition=$((63 * 512))                 # C:'s partition, as make-disk.sh made it

work=$(mktemp -d "${TMPDIR:-/tmp}/freedos-$case_name.XXXXXX") || exit 2
if [ "${KEEP_WORK:-0}" = 1 ]; then
    echo "work directory: $work"
else
    trap 'rm -rf "$work"' EXIT
fi
rm -rf "$runs"
mkdir -p "$runs"

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

. "$here/floppy.sh"

# boot NAME [ANSWER] [FLOPPY]: one boot that runs NAME.BAT from the case
# directory; ANSWER (F unless given) answers every critical-error question.
# Leaves the transcript in $work/NAME.txt (and RUNS_DIR) and C: in
# $work/NAME.img.
boot() {
    local name=$1 answer=${2:-F} floppy=${3:-$work/a.img} disk=$work/$1.img prog
    cp "$disk_dir/C.IMG" "$disk"
    for prog in $NEEDS BADSECT.COM ENDRUN.COM; do
        if [ -f "$dos_dir/$prog" ]; then
            mcopy -o -i "$disk@@$partition" "$dos_dir/$prog" ::
        elif [ -f "$fixture_dir/$prog" ]; then
            mcopy -o -i "$disk@@$partition" "$fixture_dir/$prog" ::
        else
            echo "FAIL: $prog is in neither $dos_dir nor $fixture_dir"
            exit 1
        fi
    done
    [ -f "$work/F.MAP" ] || : > "$work/F.MAP"
    printf '%s\r\n' 'CTTY AUX' 'PATH C:\BIN;C:\' 'BADSECT C:\F.MAP' "CALL C:\\$name.BAT" \
        'ENDRUN' > "$work/AUTOEXEC.BAT"
    sed 's/\r$//; s/$/\r/' "$case_dir/$name.BAT" > "$work/$name.BAT"
    mcopy -o -i "$disk@@$partition" "$work/AUTOEXEC.BAT" "$work/$name.BAT" "$work/F.MAP" ::
    "$dosboot" --transcript "$work/$name.txt" --answer "$answer" \
        --floppy "$floppy" --disk "$disk" --boot c
    local status=$? log
    cp "$work/$name.txt" "$work/F.MAP" "$runs/"
    # BADSECT's request logs (*.LOG on C:) for the real-DOS benchmark
    mkdir -p "$work/logs.$name"
    mcopy -n -i "$disk@@$partition" '::*.LOG' "$work/logs.$name/" 2>/dev/null
    for log in "$work/logs.$name"/*; do
        [ -f "$log" ] && cp "$log" "$runs/$name.$(basename "$log")"
    done
    if [ $status -ne 0 ]; then
        echo "FAIL: the boot that runs $name.BAT ended with status $status; its transcript:"
        sed 's/^/    /' "$work/$name.txt" | tail -40
        exit 1
    fi
}

# cfile BOOT NAME: prints file NAME (a DOS path, "\" or "/") of C: after BOOT.
cfile() {
    mcopy -n -i "$work/$1.img@@$partition" "::${2//\\//}" - 2>/dev/null
}

# console BOOT: the console transcript of BOOT without CRs.
console() {
    tr -d '\r' < "$work/$1.txt"
}

# counts BOOT FILE DRIVE: the drive's line ("A: REQ=n RESET=n ...") of the
# output of BADSECT /Q that the batch of BOOT left in FILE on C:.
counts() {
    cfile "$1" "$2" | tr -d '\r' | grep "^$3: "
}

# requests BOOT FILE: the log that BADSECT /W wrote to FILE on C:, one
# request a line: "AH AL C/H/S" (AH in hex, the rest in decimal).
requests() {
    cfile "$1" "$2" | od -An -v -tu1 -w6 | awk '{ printf "%02X %d %d/%d/%d\n", $2, $1, $4, $6, $3 % 64 }'
}

# field LINE NAME: the number after NAME= in LINE.
field() {
    local v=${1#* $2=}
    echo "${v%% *}"
}

# expect_console BOOT TEXT: the transcript of BOOT holds the line TEXT.
expect_console() {
    console "$1" | grep -qxF -- "$2" || fail "$1: the console has no line \"$2\""
}

# wrong_sectors GOT WANT: the 512-byte sectors (from 0) in which file GOT
# differs from WANT, blank-separated; "short" when GOT is shorter.
wrong_sectors() {
    cmp -l "$1" "$2" 2>&1 | awk '/EOF/ { printf "short "; next }
        { s = int(($1 - 1) / 512); if (!(s in seen)) { seen[s] = 1; printf "%d ", s } }'
}

# same_bytes WHAT GOT_FILE WANT_FILE
same_bytes() {
    cmp -s "$2" "$3" || fail "$1: $(cmp "$2" "$3" 2>&1 | head -1)"
}

NEEDS=""
setup() { :; }
story() { boot RUN; }
. "$case_dir/check.sh"

setup
story
check
if [ "$failures" -ne 0 ]; then
    echo "$case_name: $failures check(s) failed; transcripts in $runs"
    exit 1
fi
echo "$case_name: passed"
