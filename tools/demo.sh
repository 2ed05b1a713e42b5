#!/bin/sh
# The demo: the two programs at work on the sample damaged floppy, in the
# emulated PC (build/pcsim).
#   demo.sh BUILD_DIR
set -eu
build=${1:-build}
pcsim="$build/pcsim"
image="$build/sample/DAMAGED.IMG"
faults="$build/sample/DAMAGED.FLT"
run() { "$pcsim" -a "$image" -F "$faults" "$@"; }

cat <<TEXT
== The sample diskette ==
$image: a 1.44 MB diskette whose cylinder 0 no longer reads (every
sector gives a CRC error); its boot sector, FAT and root directory were kept
on cylinder 39. A dozen other sectors are bad too ($faults).

== 1. Without TRKSWAP the boot sector cannot be read; with it, it can ==
TEXT
run "DOSREAD 0 0 1" "PROBE" "TRKSWAP" "DOSREAD 0 0 1" "PROBE" "TRKSWAP 79" "TRKSWAP 39" "TRKSWAP /U" "PROBE"

cat <<TEXT

== 2. A surface scan by a retrying disk tool, plain and under SKIPBAD ==
TRKSWAP is resident for both scans, so cylinder 0 reads from cylinder 39
(and cylinder 39 from the unreadable cylinder 0).
TEXT
plain=$(run -t "TRKSWAP" "SCAN" "TRKSWAP /U")
skip=$(run -t "TRKSWAP" "SKIPBAD SCAN" "TRKSWAP /U")
echo "$skip" | sed -n '/^A>SKIPBAD SCAN/,/^A>TRKSWAP \/U/p' | grep -v -e '^A>TRKSWAP' -e '^ *\[' -e '^BAD [0-9]'
figures() { echo "$1" | grep -A100000 "^A>$2" | grep -m1 'virtual, drive busy'; }
p=$(figures "$plain" "SCAN")
s=$(figures "$skip" "SKIPBAD SCAN")
field() { echo "$1" | sed -n "s/.*; \([0-9.]*\) s virtual, drive busy \([0-9.]*\) s, \([0-9]*\) drive requests.*/$2/p"; }
bad_plain=$(echo "$plain" | sed -n 's/^BAD SECTORS //p')
bad_skip=$(echo "$skip" | sed -n 's/^BAD SECTORS //p')
printf '\n%-34s %12s %14s\n' "" "plain" "under SKIPBAD"
printf '%-34s %12s %14s\n' "requests that reached the drive" "$(field "$p" '\3')" "$(field "$s" '\3')"
printf '%-34s %12s %14s\n' "virtual drive time (s)" "$(field "$p" '\2')" "$(field "$s" '\2')"
printf '%-34s %12s %14s\n' "sectors reported bad" "$bad_plain" "$bad_skip"
cat <<TEXT

Under SKIPBAD a sector that fails is heard once (a short beep) and its
repeats and the resets between them are answered at once, without the drive.
A good first sector of a track whose whole-track read failed is reported bad
too: the filter remembers the failed request by its cylinder, head, sector
and drive alone, so the single-sector read that starts where the failed
track read started gets the remembered failure.

The programs: $build/dos/TRKSWAP.EXE and $build/dos/SKIPBAD.COM
The distribution: $build/dist/RESCUE.IMG (a 1.44 MB diskette) and
$build/dist/RESCUE.ZIP, each with both programs and README.TXT.
TEXT
