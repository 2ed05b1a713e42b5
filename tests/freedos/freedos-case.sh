#!/bin/bash
# Runs one story of the real-DOS tier on one DOS: the DOS booted from its
# hard disk C: under QEMU, a diskette in A:, DOS's console on COM1, and
# checks the transcript, BADSECT's counts and the files left on C:.
#
#   freedos-case.sh CASE_DIR DOS DISK_DIR DOS_DIR FIXTURE_DIR DOSBOOT RUNS_DIR
#
# DOS is freedos or msdos4: what the story needs to know of that DOS (its
# words, its tools, AUTOEXEC.BAT's lines for it) is in the file DOS.sh
# beside this one, sourced before check.sh. DISK_DIR holds that DOS's C:.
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
dos=$2
disk_dir=$3
dos_dir=$4
fixture_dir=$5
dosboot=$6
case_name=$(basename "$case_dir")
runs=$7/$case_name
here=$(cd "$(dirname "$0")" && pwd)

WORK_NAME=$dos-$case_name
. "$here/../support/checks.sh"
rm -rf "$runs"
mkdir -p "$runs"

. "$here/dosrun.sh"
. "$here/$dos.sh"

# What check.sh calls. boot NAME [ANSWER] [FLOPPY] [boot]: one run of the
# case's NAME.BAT, ANSWER (F unless given) answering every critical-error
# question, FLOPPY ($work/a.img unless given) in A:, BADSECT reading the
# fault map $work/F.MAP (FLOPPY "A.IMG,B.IMG": B.IMG in B: too); the
# transcript is then $work/NAME.txt and C: $work/NAME.img. The machine saved
# after the DOS's boot (DISK_DIR/resume) is resumed where there is one and
# the run keeps to its drives (no B:, no CONFIG.SYS of its own); with
# "boot" the DOS boots in any case. A run that fails ends the case.
boot() {
    local resume=$disk_dir/resume
    [ -f "$resume/STATE" ] && [ "${4:-}" != boot ] || resume=
    dos_boot "$dosboot" "$disk_dir/C.IMG" "$resume" "$DOS_AUTOEXEC" "$case_dir/$1.BAT" "${2:-F}" \
        "${3:-$work/a.img}" "$work/F.MAP" "$work" "$runs" "$NEEDS" "$dos_dir" "$fixture_dir" || exit 1
}

# cfile BOOT NAME: prints file NAME (a DOS path, "\" or "/") of C: after BOOT.
cfile() {
    c_file "$work/$1.img" "$2"
}

# console BOOT: the console transcript of BOOT without CRs.
console() {
    console_of "$work/$1.txt"
}

# counts BOOT FILE DRIVE: the drive's line ("A: REQ=n RESET=n ...") of the
# output of BADSECT /Q that the batch of BOOT left in FILE on C:.
counts() {
    cfile "$1" "$2" | badsect_counts "$3"
}

# requests BOOT FILE: the log that BADSECT /W wrote to FILE on C:, one
# request a line: "AH AL C/H/S" (AH in hex, the rest in decimal).
requests() {
    cfile "$1" "$2" | badsect_requests "$fixture_dir/../requestlog"
}

# expect_console BOOT TEXT: the transcript of BOOT holds the line TEXT.
expect_console() {
    console "$1" | grep -qxF -- "$2" || fail "$1: the console has no line \"$2\""
}

# expect_copied BOOT N: the transcript of BOOT holds XCOPY's (or COPY's)
# last line for N files, in the DOS's words.
expect_copied() {
    console "$1" | grep -qx " *$2 $DOS_COPIED" || fail "$1: the console has no line \"$2 $DOS_COPIED\""
}

# wrong_sectors GOT WANT: the 512-byte sectors (from 0) in which file GOT
# differs from WANT, blank-separated; "short" when GOT is shorter.
wrong_sectors() {
    cmp -l "$1" "$2" 2>&1 | awk '/EOF/ { printf "short "; next }
        { s = int(($1 - 1) / 512); if (!(s in seen)) { seen[s] = 1; printf "%d ", s } }'
}

# log_complete BOOT LOG QFILE: BADSECT's log LOG (on C:) holds as many
# requests as the A: line of QFILE counted since the same point, so that
# the benchmark replays all of them.
log_complete() {
    local logged counted
    logged=$(requests "$1" "$2" | wc -l)
    counted=$(field "$(counts "$1" "$3" A)" REQ)
    [ "$logged" = "$counted" ] || fail "$1: $2 holds $logged requests, BADSECT counted $counted"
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
    echo "$case_name on $DOS_TITLE: $failures check(s) failed; transcripts in $runs"
    exit 1
fi
echo "$case_name on $DOS_TITLE: passed"
