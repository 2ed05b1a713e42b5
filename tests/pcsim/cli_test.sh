#!/bin/sh
# The pcsim front end: its help, its one-line refusals of bad input with
# status 1 (in the emulated PC and with --freedos), what it keeps of a crashed command, the environment it sets up,
# a run of two commands in one machine with the drive log and the time, and
# the surface map.
#   cli_test.sh PCSIM
set -u
pcsim=$1
here=$(cd "$(dirname "$0")" && pwd)
WORK_NAME=pcsim-cli
. "$here/../support/checks.sh"

# dead_cylinder_lines C: fault map lines for every sector of cylinder C of a 1.44M diskette.
dead_cylinder_lines() {
    for h in 0 1; do
        for s in $(seq 1 18); do echo "$1/$h/$s:10"; done
    done
}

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
for opt in --floppy --fault --faults --ddrescue-map --ddrescue-out --save --path --scroll-lock --env --speed --log --time --summary --map --trace --quiet --help --freedos --dos msdos4 --answer --out --seconds --salvage --picture FREEDOS_IMG MSDOS4_IMG "exit status"; do
    grep -q -- "$opt" "$work/help" || fail "--help does not mention $opt"
done

awk 'length > 80 { exit 1 }' "$work/help" || fail "a line of --help is wider than 80 columns"

head -c 1474560 /dev/zero >"$work/a.img"
head -c 1000 /dev/zero >"$work/odd.img"
mkdir "$work/dir.img"
printf 'MZ\020\000\001\000' >"$work/TINY.EXE"
long=$(head -c 127 /dev/zero | tr '\0' x)
max=$(head -c 125 /dev/zero | tr '\0' x)

printf '# two faults\n5/0/1:10\n5/0/2:04\n' >"$work/ok.flt"
printf '5/0/1:10\n\n5/0/2:1G\n' >"$work/badline.flt"
printf '5/0/1:10\n# again\n5/0/1:04\n' >"$work/twice.flt"
printf '5/0/1:10\n80/0/1:10\n' >"$work/outside.flt"

# The refusals, one a line: what stderr must say, then the arguments.
bad "no command" 
# "(pcsim --help lists the options)" ends a line about the options only
bad "unknown option --frobnicate (pcsim --help lists the options)" --frobnicate TRKSWAP
bad "no floppy image $work/none.img" -a "$work/none.img" TRKSWAP
grep -q 'help' "$work/err" && fail "a missing image points at --help: $(cat "$work/err")"
bad "$work/dir.img is a directory" -a "$work/dir.img" TRKSWAP
bad "needs a value" --floppy
bad "bad fault" -a "$work/a.img" -f 1/2 TRKSWAP
bad "bad fault" -a "$work/a.img" -f 0/0/1:10x TRKSWAP
bad "bad fault" -a "$work/a.img" -f 0/0/1:10: TRKSWAP
bad "bad fault" -a "$work/a.img" -f 0/0/1:10:: TRKSWAP
bad "bad fault" -a "$work/a.img" -f 0/0/1:10:2x TRKSWAP
bad "bad fault" -a "$work/a.img" -f -1/0/1:10 TRKSWAP
bad "out of range" -a "$work/a.img" -f 0/0/1:10:4294967297 TRKSWAP
bad "out of range" -a "$work/a.img" -f 0/0/1:10:0 TRKSWAP
bad "out of range" -a "$work/a.img" -f 0/0/0:10 TRKSWAP
bad "out of range" -a "$work/a.img" -f 0/0/1:100 TRKSWAP
bad "out of range" -a "$work/a.img" -f 0/0/1:00 TRKSWAP
bad "outside the mounted floppy" -a "$work/a.img" -f 80/0/1:10 TRKSWAP
bad "no floppy image" -f 1/0/1:10 TRKSWAP
bad "no program NOSUCH in the search path (DOS's own tools, such as XCOPY, are there with --dos freedos or --dos msdos4)" NOSUCH
bad "DIR is a command of DOS's own command interpreter, which the emulated PC has not: run it in a real DOS, with --dos freedos or --dos msdos4" "DIR A:"
bad "bad fault \"1/1/1:zz\": \"zz\" is not a status in hex (01 to FF)" -a "$work/a.img" -f 1/1/1:zz TRKSWAP
bad "cannot read fault map" -a "$work/a.img" -F "$work/missing.flt" TRKSWAP
bad "fault map $work/dir.img is a directory" -a "$work/a.img" -F "$work/dir.img" TRKSWAP
bad "ddrescue mapfile $work/dir.img is a directory" -a "$work/a.img" --ddrescue-map "$work/dir.img" TRKSWAP
bad "$work/badline.flt:3: bad fault \"5/0/2:1G\"" -a "$work/a.img" -F "$work/badline.flt" TRKSWAP
bad "$work/twice.flt:3: sector 5/0/1 is given twice, first at $work/twice.flt:1" -a "$work/a.img" -F "$work/twice.flt" TRKSWAP
bad "$work/ok.flt:2: sector 5/0/1 is given twice, first at -f 5/0/1:02" -a "$work/a.img" -f 5/0/1:02 -F "$work/ok.flt" TRKSWAP
bad "$work/outside.flt:2: fault 80/0/1 lies outside the mounted floppy" -a "$work/a.img" -F "$work/outside.flt" TRKSWAP
bad "--save needs a floppy image" --save "$work/s.img" TRKSWAP
bad "--ddrescue-map needs a floppy image" --ddrescue-map "$work/ok.flt" TRKSWAP
bad "--ddrescue-out needs a floppy image" --ddrescue-out "$work/o.map" TRKSWAP
bad "none of 160K, 180K, 320K, 360K, 720K, 1.2M, 1.44M, 1.68M DMF, 1.72M or 2.88M" -a "$work/odd.img" TRKSWAP
# A ddrescue mapfile belongs to its dump: one that covers another
# diskette's size, or no diskette's, is refused with both sizes.
printf '0x0 + 1\n0x0 0xB4000 +\n' >"$work/720k.map"
printf '0x0 + 1\n0x0 0x100000 +\n' >"$work/1mb.map"
bad "$work/a.img is 1474560 bytes (1.44M), but its mapfile $work/720k.map covers 737280 bytes (720K): a mapfile of another diskette" \
    -a "$work/a.img" --ddrescue-map "$work/720k.map" TRKSWAP
bad "$work/1mb.map covers 1048576 bytes, which is no diskette's size (160K, 180K" -a "$work/a.img" --ddrescue-map "$work/1mb.map" TRKSWAP
bad "$work/ok.flt:2: not a ddrescue status line" -a "$work/a.img" --ddrescue-map "$work/ok.flt" TRKSWAP
printf 'hello\n' >"$work/text.img"
: >"$work/empty.img"
bad "$work/text.img (6 bytes) is not a floppy image: neither a raw one" -a "$work/text.img" TRKSWAP
bad "$work/empty.img is empty, not a floppy image" -a "$work/empty.img" TRKSWAP
bad "--save $work/dir.img is a folder, not a file" -a "$work/a.img" --save "$work/dir.img" TRKSWAP
bad "--save $work/a.img/s.img: there is no folder $work/a.img" -a "$work/a.img" --save "$work/a.img/s.img" TRKSWAP
bad "--ddrescue-out $work/none/o.map: there is no folder $work/none" -a "$work/a.img" --ddrescue-out "$work/none/o.map" TRKSWAP
bad "--speed takes" --speed -5 TRKSWAP
bad "--speed takes" --speed 0 TRKSWAP
bad "--speed takes" --speed 99999999999999999999 TRKSWAP
bad "--speed takes" --speed 2000000000 TRKSWAP
bad "--speed takes" --speed 12k TRKSWAP
bad "not a program" -p "$work" TINY
bad "has 128 characters; DOS takes at most 126" "SHOWARGS $long"
bad "an empty command" TRKSWAP ""
bad "an empty command" "   "
bad "--env takes" -e =x TRKSWAP
bad "--map needs a floppy image" --map TRKSWAP

# --freedos (and --dos) refuses the same bad input before anything boots,
# so these rows need neither QEMU nor a DOS diskette.
# every other sector of a 2.88M diskette: 2880 runs of one sector
head -c 2949120 /dev/zero >"$work/2880.img"
seq 0 79 | while read -r c; do for h in 0 1; do seq 1 2 35 | sed "s|^|$c/$h/|; s|\$|:10|"; done; done >"$work/many.flt"
bad "--dos needs a floppy image" --freedos DIR
bad "no floppy image $work/none.img" --freedos -a "$work/none.img" DIR
bad "$work/dir.img is a directory" --freedos -a "$work/dir.img" DIR
bad "none of 160K" --freedos -a "$work/odd.img" DIR
head -c 1763328 /dev/zero >"$work/1720.img"
bad "--dos freedos cannot take $work/1720.img, a 1.72M diskette: QEMU's BIOS refuses every request for cylinders 80 and 81 (status 01h), whatever the drive" --freedos -a "$work/1720.img" DIR
bad "--dos msdos4 cannot take $work/1720.img, a 1.72M diskette: QEMU's BIOS" --dos msdos4 -a "$work/1720.img" DIR
bad "--dos msdos4 cannot take $work/2880.img, a 2.88M diskette: MS-DOS 4.00 takes its FAT for bad" --dos msdos4 -a "$work/2880.img" DIR
bad "but its mapfile $work/720k.map covers 737280 bytes (720K)" --freedos -a "$work/a.img" --ddrescue-map "$work/720k.map" DIR
bad "an empty command" --freedos -a "$work/a.img" "DIR A:" ""
bad "an empty command" --freedos -a "$work/a.img" "   "
bad "no command" --freedos -a "$work/a.img"
bad "has 128 characters; DOS takes at most 126" --freedos -a "$work/a.img" "DIR $long"
bad "holds a line break" --freedos -a "$work/a.img" "$(printf 'DIR A:\nDEL A:*.*')"
bad "bad fault" --freedos -a "$work/a.img" -f 0/0/1:10x DIR
bad "outside the mounted floppy" --freedos -a "$work/a.img" -f 80/0/1:10 DIR
bad "$work/badline.flt:3: bad fault" --freedos -a "$work/a.img" -F "$work/badline.flt" DIR
bad "2880 bad sectors in 2880 runs on their tracks; BADSECT, which fails them in the real DOS, holds at most 1440 runs: rehearse on part of the diskette, or in the emulated PC (no --dos), which takes any number" --freedos -a "$work/2880.img" -F "$work/many.flt" DIR
bad "is the image itself" --freedos -a "$work/a.img" --save "$work/a.img" DIR
bad "$work/text.img (6 bytes) is not a floppy image" --freedos -a "$work/text.img" DIR
bad "--save $work/a.img/s.img: there is no folder" --freedos -a "$work/a.img" --save "$work/a.img/s.img" DIR
bad "--ddrescue-out $work/dir.img is a folder, not a file" --freedos -a "$work/a.img" --ddrescue-out "$work/dir.img" DIR
bad "--out $work/a.img is a file, not a folder" --freedos -a "$work/a.img" --out "$work/a.img" DIR
bad "--out $work/none/deep: there is no folder $work/none to make it in" --freedos -a "$work/a.img" --out "$work/none/deep" DIR
[ ! -e "$work/none" ] || fail "a refused --out made folders"
mkdir "$work/full"
: >"$work/full/KEEP.TXT"
bad "--out $work/full holds files already: name a new or an empty folder" --freedos -a "$work/a.img" --out "$work/full" DIR
bad "--answer takes A, R, I or F, not \"Y\"" --freedos -a "$work/a.img" --answer Y DIR
bad "--answer takes A, R, I or F" --freedos -a "$work/a.img" --answer FF DIR
bad "--seconds takes" --freedos -a "$work/a.img" --seconds 0 DIR
bad "--seconds takes" --freedos -a "$work/a.img" --seconds 5s DIR
bad "-m is for the emulated PC, not for a real DOS (--dos)" --freedos -a "$work/a.img" -m DIR
bad "-p is for the emulated PC" --freedos -a "$work/a.img" -p "$work" DIR
bad "--speed is for the emulated PC" --freedos -a "$work/a.img" --speed 5000 DIR
bad "--trace is for the emulated PC" --freedos -a "$work/a.img" --trace DIR
bad "--answer goes with --dos or --freedos" -a "$work/a.img" --answer F DOSREAD
bad "--out goes with --dos or --freedos" --out "$work/o" TRKSWAP
bad "--seconds goes with --dos or --freedos" --seconds 10 TRKSWAP
bad "--dos takes freedos or msdos4, not \"msdos6\"" --dos msdos6 -a "$work/a.img" DIR
bad "--dos needs a value" --dos
bad "--dos needs a floppy image" --dos msdos4 DIR
bad "-l is for the emulated PC, not for a real DOS" --dos msdos4 -a "$work/a.img" -l DIR
export FREEDOS_IMG="$work/nofreedos.img" MSDOS4_IMG="$work/nomsdos4.img"
bad "no FreeDOS boot diskette at $work/nofreedos.img: put FREEDOS.IMG there, or point FREEDOS_IMG at it" --freedos -a "$work/a.img" DIR
bad "no MS-DOS 4.00 boot diskette at $work/nomsdos4.img: put MSDOS4.IMG there, or point MSDOS4_IMG at it" --dos msdos4 -a "$work/a.img" DIR
unset FREEDOS_IMG MSDOS4_IMG

# The longest tail DOS takes reaches the program whole.
"$pcsim" -q "SHOWARGS $max" >"$work/out" 2>&1 || fail "a tail of 126 characters was refused"
grep -q "TAIL=\[ $max\]" "$work/out" || fail "a tail of 126 characters did not arrive whole"

# A fault map with a UTF-8 byte-order mark and CR LF line ends is read.
printf '\357\273\2775/0/1:10\r\n# a comment\r\n' >"$work/bom.flt"
"$pcsim" -q -a "$work/a.img" -F "$work/bom.flt" "DOSREAD 5 0 1" >"$work/out" 2>&1
grep -q '^ERROR 10' "$work/out" || fail "the fault map with a byte-order mark was not read: $(cat "$work/out")"

# -e NAME without "=" removes NAME: without COMSPEC, SKIPBAD runs nothing.
"$pcsim" -q "SKIPBAD SHOWARGS" >"$work/with" 2>&1
grep -q '^TAIL=' "$work/with" || fail "SKIPBAD SHOWARGS did not run SHOWARGS: $(cat "$work/with")"
"$pcsim" -q -e COMSPEC "SKIPBAD SHOWARGS" >"$work/without" 2>&1
grep -q '^TAIL=' "$work/without" && fail "-e COMSPEC did not remove COMSPEC"

# A command that crashes: what it wrote before stays, the error is one line
# on stderr, status 2. mov ah,9 ; mov dx,10Bh ; int 21h ; xor ax,ax ; div al
printf '\264\011\272\013\001\315\041\061\300\366\360before the division\r\n$' >"$work/DIVIDE.COM"
"$pcsim" -q -p "$work" DIVIDE >"$work/out" 2>"$work/err"
status=$?
[ "$status" -eq 2 ] || fail "a divide overflow: status $status, wanted 2"
grep -q '^before the division' "$work/out" || fail "what DIVIDE wrote before it crashed is lost"
grep -q 'divide overflow' "$work/err" || fail "the crash is not named: $(cat "$work/err")"

# An INT 21h function that the emulated DOS lacks: AH and the caller's CS:IP
# on stderr, status 2. nop ; mov ah,4Eh ; int 21h ; mov ax,4C00h ; int 21h
printf '\220\264\116\315\041\270\000\114\315\041' >"$work/FIND.COM"
"$pcsim" -q -p "$work" FIND >"$work/out" 2>"$work/err"
status=$?
[ "$status" -eq 2 ] || fail "an unprovided INT 21h function: status $status, wanted 2"
grep -q 'AH=4Eh.*called from [0-9A-F]\{4\}:0103' "$work/err" ||
    fail "the unprovided function is not reported with AH and CS:IP: $(cat "$work/err")"

# The surface map of a 360K diskette: a good sector, a track read whose
# second sector fails and whose repeats SKIPBAD answers, and the legend.
head -c 368640 /dev/zero >"$work/b.img"
"$pcsim" -q -m -a "$work/b.img" -f 2/1/4:10 "DOSREAD 0 0 1" "SKIPBAD DOSREAD 2 1 3 2" >"$work/out" 2>&1 ||
    fail "the map run failed: $(cat "$work/out")"
sed -n '/^Drive A:, head 0/,/^  Each sector shows/p' "$work/out" >"$work/map"
cmp -s "$work/map" "$here/map_skipbad_360k.txt" ||
    fail "the map differs from map_skipbad_360k.txt: $(diff "$here/map_skipbad_360k.txt" "$work/map")"
"$pcsim" -q -m -a "$work/b.img" -f 2/1/4:10 "DOSREAD 2 1 3 2" >"$work/out" 2>&1
[ "$(sed -n '/^Drive A:, head 1/,/^ 4 /p' "$work/out" | tail -2)" = "$(printf ' 3 ??.?????????????????????????????????????\n 4 ??X?????????????????????????????????????')" ] ||
    fail "without SKIPBAD the failed sector is not X at the drive: $(cat "$work/out")"
awk 'length > 80 { exit 1 }' "$work/out" || fail "a map line is wider than 80 columns"
"$pcsim" -q -m -a "$work/a.img" SCAN >"$work/out" 2>&1
awk 'length > 80 { exit 1 }' "$work/out" || fail "a 1.44M map line is wider than 80 columns"
[ "$(grep -c '^\.\{80\}$' "$work/out")" -eq 36 ] || fail "the 1.44M map of a clean scan is not 2 x 18 rows of 80 fine sectors"

# The rescue report after the run: the sample's boot sector on cylinder 39
# and TRKSWAP's track, and the file on the sector that failed at the drive:
# LETTERS.TXT's one cluster, the first data sector (33, 0/1/16 to DOS), lies
# on 39/1/16 with cylinders 0 and 39 exchanged.
sample=$(dirname "$pcsim")/sample/DAMAGED.IMG
"$pcsim" -q -a "$sample" -f 39/1/16:10 "TRKSWAP" "DOSREAD 0 1 16" >"$work/out" 2>&1 ||
    fail "the report run failed: $(cat "$work/out")"
sed -n '/^Rescue report, drive A: (1.44M, 80 cylinders, 2 heads, 18 sectors)$/,$p' "$work/out" >"$work/report"
for line in "  Known bad before the run: 1 sector (faults given: 1)." "  1 sector failed during the run, known bad before it." \
    "  Cylinder  0: no boot sector" "  Cylinder 39: a boot sector" \
    "  TRKSWAP (track 39) puts cylinder 39's boot sector at track 0." "    \\LETTERS.TXT, 32 bytes" \
    "      39/1/16 (DOS: 0/1/16), bytes 0 to 31: failed during the run"; do
    grep -qxF -- "$line" "$work/report" || fail "the report lacks \"$line\": $(cat "$work/out")"
done
"$pcsim" -q -a "$work/a.img" "DOSREAD 1 0 1" >"$work/out" 2>&1
grep -qxF "  Cylinder  0: no boot sector" "$work/out" && grep -q "TRKSWAP has no track" "$work/out" ||
    fail "the report of a blank diskette does not say that no cylinder holds a boot sector: $(cat "$work/out")"

# --trace: one request's road. Through TRKSWAP the program's read of 0/0/1
# reaches the BIOS as 39/0/1; under SKIPBAD the repeat of a failed read
# comes back with no request at the BIOS between. With -m as well, both
# watch INT 13h: the map still marks the repeat answered from memory.
"$pcsim" -q --trace -m -a "$sample" -f 5/0/1:10 TRKSWAP "DOSREAD 0 0 1" "SKIPBAD DOSREAD 5 0 1" >"$work/out" 2>&1 ||
    fail "the traced run failed: $(cat "$work/out")"
grep -A2 'INT 13h read 0/0/1 x1 drive 00h' "$work/out" | sed -n 2p | grep -q '^\[trace\]  *BIOS INT 13h read 39/0/1 x1 drive 00h .* -> AH=00h AL=01 ok$' ||
    fail "the trace does not show 0/0/1 reaching the BIOS as 39/0/1: $(grep 'trace' "$work/out" | head -20)"
grep -q '^\[trace\] [0-9A-F:]* DOS INT 21h AH=31h' "$work/out" || fail "the trace does not show TRKSWAP's keep resident call"
awk '/INT 13h read 5\/0\/1/ { n++ } n == 2 { getline; print; exit }' "$work/out" | grep -q 'INT 13h -> AH=10h AL=00 failed$' ||
    fail "the repeat under SKIPBAD is not answered without the BIOS: $(grep 'trace' "$work/out" | grep -A3 '5/0/1' | head -12)"
tr -d '\r' <"$work/out" | grep -qx 'OK' && grep -q 'Installed successfully' "$work/out" || fail "the console is missing among the trace: $(cat "$work/out")"
[ "$(sed -n '/^Drive A:, head 0/{n;n;n;p;q}' "$work/out" | cut -c6)" = "M" ] ||
    fail "with --trace the map lost the answer from memory at 5/0/1"

# --picture: a PNG, or an SVG by its name, said where after the report; a
# name of another kind is refused before the run.
bad "--picture $work/p.txt: name a .png or an .svg file" -a "$work/a.img" --picture "$work/p.txt" TRKSWAP
bad "--picture $work/none/p.png: there is no folder $work/none" -a "$work/a.img" --picture "$work/none/p.png" TRKSWAP
"$pcsim" -q -a "$sample" --picture "$work/p.png" TRKSWAP >"$work/out" 2>&1 || fail "the picture run failed: $(cat "$work/out")"
[ "$(head -c 8 "$work/p.png" | od -An -tx1 | tr -d ' ')" = 89504e470d0a1a0a ] || fail "--picture wrote no PNG"
tail -1 "$work/out" | grep -qxF "The picture of the diskette: $work/p.png" || fail "the run does not say where the picture is: $(tail -1 "$work/out")"
"$pcsim" -q -a "$sample" --picture "$work/p.svg" TRKSWAP >"$work/out" 2>&1
grep -q '<svg' "$work/p.svg" || fail "--picture p.svg wrote no SVG"

printf '# one bad sector\n5/0/1:10\n' >"$work/f.flt"
"$pcsim" -a "$work/a.img" -F "$work/f.flt" -l -t "DOSREAD 5 0 1" "TRKSWAP" >"$work/run" 2>&1 || fail "a good run failed: $(cat "$work/run")"
grep -q '^A>DOSREAD 5 0 1' "$work/run" || fail "the command line is not echoed"
grep -q '^ERROR 10' "$work/run" || fail "the bad sector did not fail"
[ "$(grep -c 'drive: read' "$work/run")" -eq 5 ] || fail "the log does not show 5 reads"
grep -q 'Installed successfully' "$work/run" || fail "the second command did not run"
grep -q '9 drive requests' "$work/run" || fail "the time line does not count 9 requests"
"$pcsim" -q -t -a "$work/a.img" "DOSREAD 1 0 1" >"$work/run" 2>&1
grep -q ', 1 drive request, 0 beeps\]' "$work/run" || fail "one request is not \"1 drive request\": $(cat "$work/run")"
"$pcsim" -q -t -a "$work/a.img" -f 1/0/1:10 "SKIPBAD DOSREAD 1 0 1" >"$work/run" 2>&1
grep -q ', 1 beep\]' "$work/run" || fail "SKIPBAD's one beep is not counted: $(cat "$work/run")"

# --summary: one key=value line after each command, the same figures as -t's
# (read without CRs: TRKSWAP's last line ends LF CR).
"$pcsim" -q --summary -a "$work/a.img" -F "$work/f.flt" "DOSREAD 5 0 1" "TRKSWAP" 2>&1 | tr -d '\r' >"$work/run"
grep -q '^exit=1 resident=0 virtual_s=[0-9.]* drive_busy_s=[1-9][0-9.]* drive_requests=9 beeps=0$' "$work/run" ||
    fail "the summary of the failed read (status 1, 9 requests) is wrong: $(cat "$work/run")"
grep -q '^exit=0 resident=1 .* drive_requests=0 beeps=0$' "$work/run" ||
    fail "the summary of TRKSWAP's install (resident, no request) is wrong: $(cat "$work/run")"
[ "$(grep -c '^exit=' "$work/run")" -eq 2 ] || fail "not one summary line a command: $(cat "$work/run")"
"$pcsim" -q --summary -a "$work/a.img" -f 1/0/1:10 "SKIPBAD DOSREAD 1 0 1" >"$work/run" 2>&1
grep -q ' drive_requests=1 beeps=1$' "$work/run" || fail "the summary misses SKIPBAD's one beep: $(cat "$work/run")"

[ "$failures" -eq 0 ] && echo "pcsim front end: all checks passed"
exit "$failures"
