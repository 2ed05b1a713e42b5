#!/bin/sh
# The demo: the two programs at work on the sample damaged floppy, told
# step by step for a DOS user: first in a real DOS, as a user rescues an
# image of their own (tools/demo_realdos.sh, pcsim --freedos), then in the
# emulated PC (build/pcsim).
#   demo.sh BUILD_DIR
set -eu
build=${1:-build}
bash "$(dirname "$0")/demo_realdos.sh" "$build" || echo "(the real-DOS part of the demo failed)"
echo
pcsim="$build/pcsim"
image="$build/sample/DAMAGED.IMG"
faults="$build/sample/DAMAGED.FLT"
# The programs end their lines with CR LF (TRKSWAP with LF CR): the demo
# reads them as lines of text. pcsim's rescue report after each run is left
# out: the steps show the commands' own output.
run() { "$pcsim" -a "$image" -F "$faults" "$@" | tr -d '\r' | sed '/^Rescue report, drive A:/,$d'; }

# step TEXT: what the next step shows, in one line, before it is shown.
steps=0
step() {
    steps=$((steps + 1))
    printf '\n%d. %s\n' "$steps" "$1"
}

# command N OUTPUT: the N-th command of a pcsim run (its "A>" line) and what
# it printed, up to the next command.
command() {
    printf '%s\n' "$2" | awk -v n="$1" '/^A>/ { k++ } k == n'
}

# Puts words to what the test tools print: a BIOS status (hex) with its
# meaning, and PROBE's one-line record of two reads.
explain() {
    awk '
    function meaning(st) {
        if (st == "00") return "read fine"
        if (st == "02") return "address mark not found"
        if (st == "04") return "sector not found"
        if (st == "10") return "CRC error: the data does not check"
        if (st == "80") return "timeout: the drive did not answer"
        return "BIOS status " st "h"
    }
    function read(name, v,    bytes, st) {
        bytes = substr(v, 1, 8)
        st = substr(v, 10, 2)
        if (v ~ /!$/) return name ": fails, status " st "h (" meaning(st) ")"
        return name ": reads; it begins " bytes (bytes ~ /MTOO/ ? ", a boot sector" : "")
    }
    /^SCROLL=[01] C00=/ {
        split($0, f, " ")
        print "   (PROBE: Scroll Lock " (substr(f[1], 8) == "1" ? "on" : "off") ")"
        print "   sector 1 of cylinder 0  " read("", substr(f[2], 5))
        print "   sector 1 of cylinder " substr(f[3], 2, 2) " " read("", substr(f[3], 5))
        next
    }
    /^ERROR [0-9A-F][0-9A-F]$/ { print $0 "   (status " $2 "h: " meaning($2) ")"; next }
    { print }'
}

# scan_output OUTPUT: the scan's own lines, its BAD lines five to a row.
scan_output() {
    printf '%s\n' "$1" | sed -n '/^A>/,/^exit=/p' | grep -v '^exit=' |
        awk '/^BAD [0-9]+ [0-9]+ [0-9]+$/ { row = row sprintf("%-13s", $0); if (++n % 5 == 0) { print "  " row; row = "" } next }
             { if (row != "") { print "  " row; row = "" } print }
             END { if (row != "") print "  " row }'
}

# figure OUTPUT KEY: a figure from the line that pcsim --summary prints
# after the command ("exit=N ... drive_requests=N beeps=N").
figure() {
    printf '%s\n' "$1" | awk -v key="$2" '/^exit=/ {
        for (i = 1; i <= NF; i++) { split($i, kv, "="); if (kv[1] == key) print kv[2] } }'
}

cat <<TEXT
== TRKSWAP and SKIPBAD on a damaged diskette, in an emulated PC ==

The diskette in drive A: ($image) is a 1.44 MB diskette
whose cylinder 0 no longer reads: every sector of it gives a CRC error. Its
boot sector, FAT and root directory were kept on cylinder 39. A dozen other
sectors are bad too (the list: $faults).
Lines after "A>" are what a DOS user types; DOSREAD, PROBE and SCAN are small
disk tools of the test bench, written as real DOS programs.
TEXT

story=$(run "DOSREAD 0 0 1" "PROBE" "TRKSWAP" "DOSREAD 0 0 1" "PROBE" "TRKSWAP 79" "TRKSWAP 39" \
    "TRKSWAP /U" "PROBE")

step "Without help the boot sector (cylinder 0, head 0, sector 1) cannot be read."
command 1 "$story" | explain
step "PROBE reads sector 1 of cylinder 0 and of cylinder 39: the boot sector is on 39."
command 2 "$story" | explain
step "TRKSWAP stays resident and makes cylinders 0 and 39 change places."
command 3 "$story"
step "Now DOS reads the boot sector, and PROBE sees the two cylinders exchanged."
command 4 "$story" | explain
command 5 "$story" | explain
step "Run again, TRKSWAP reports its track and changes it; TRKSWAP /U removes it."
command 6 "$story"
command 7 "$story"
command 8 "$story"
command 9 "$story" | explain

plain=$(run --summary -m "SCAN")
skip=$(run --summary -m "SKIPBAD SCAN")
legend() { printf '%s\n' "$1" | sed -n '/^  \. read/,/^  Each sector shows/p'; }
map() { printf '%s\n' "$1" | sed -n '/^Drive A:, head 0/,/^  \. read/p' | sed '$d'; }

cat <<TEXT

Now a disk tool scans the whole diskette, as NDD or DISKFIX would: SCAN
reads each track whole, up to 3 tries with a disk reset between; when a
track fails, it reads each of its sectors alone, 3 tries each, and lists the
sectors it could not read. TRKSWAP is not resident here, so cylinder 0 fails.
TEXT
step "SCAN by itself: every failed read is tried again at the drive."
scan_output "$plain"
step "The map of that scan: what happened to each sector."
map "$plain"
legend "$plain"
step "SKIPBAD SCAN: a repeat of a failed read is answered at once, with a beep."
scan_output "$skip"
echo "  (SKIPBAD beeped $(figure "$skip" beeps) times: once for each new failure it remembered)"
step "The map under SKIPBAD: M marks the answers SKIPBAD gave from memory."
map "$skip"
echo "  Cylinder 0 stays X: SKIPBAD never answers a read of cylinder 0 from memory."

bad_plain=$(printf '%s\n' "$plain" | sed -n 's/^BAD SECTORS //p')
bad_skip=$(printf '%s\n' "$skip" | sed -n 's/^BAD SECTORS //p')
step "The two scans side by side."
printf '   %-34s %10s %14s\n' "" "SCAN" "SKIPBAD SCAN"
printf '   %-34s %10s %14s\n' "requests that reached the drive" "$(figure "$plain" drive_requests)" "$(figure "$skip" drive_requests)"
printf '   %-34s %10s %14s\n' "drive time, seconds" "$(figure "$plain" drive_busy_s)" "$(figure "$skip" drive_busy_s)"
printf '   %-34s %10s %14s\n' "sectors reported bad" "$bad_plain" "$bad_skip"
printf '   %-34s %10s %14s\n' "beeps" "$(figure "$plain" beeps)" "$(figure "$skip" beeps)"

cat <<TEXT

Under SKIPBAD each bad sector off cylinder 0 reached the drive once for the
failed track read and once when read alone; the tool's other tries, and the
resets between them, were answered at once without the drive.

What to try next:
  make dosbox            both programs in DOSBox, with this diskette as A:
  build/pcsim --help     run your own command lines in the emulated PC
                         (-m draws the map, -t times the drive, -l lists
                         every request that reached it)
  build/pcsim --freedos -a IMAGE "TRKSWAP" "XCOPY A:\\ C:\\OUT\\ /S" --out DIR
                         rescue your own diskette image (raw, ImageDisk,
                         TeleDisk ...) in FreeDOS: docs/freedos-run.md
                         (--picture FILE.png draws it, as $build/demo/rescue.png)
  build/pcsim --salvage DIR -a IMAGE
                         every file of the image, each sector that reads,
                         each that does not marked and listed
  dist/README.TXT        the guide for DOS users (CHANGES.md: what each
                         release changed); the programs are
                         $build/dos/TRKSWAP.EXE and $build/dos/SKIPBAD.COM, on a
                         diskette image in $build/dist/RESCUE.IMG and in
                         $build/dist/RESCUE.ZIP, with both texts
TEXT
