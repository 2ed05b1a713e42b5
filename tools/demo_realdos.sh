#!/bin/bash
# The real-DOS part of the demo: pcsim --freedos, the way a user rescues a
# diskette image of their own, in FreeDOS under QEMU. First the sample as an
# ImageDisk image that records its damage (build/sample/DAMAGED.IMD): DIR
# A: fails, TRKSWAP, DIR A: lists, XCOPY to the host, the rescue report.
# Then a diskette with one bad sector in a file, copied plain and under
# SKIPBAD, with what each copy holds. The two runs boot at the same time;
# then each step is told in one line and shown as it stood on DOS's screen.
#   demo_realdos.sh BUILD_DIR
set -u
build=${1:-build}
root=$(cd "$(dirname "$0")/.." && pwd)
pcsim=$build/pcsim
imd=$build/sample/DAMAGED.IMD
. "$root/tests/freedos/floppy.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/demo-realdos.XXXXXX")
trap '[ "${KEEP_WORK:-0}" = 1 ] || rm -rf "$work"' EXIT

# step TEXT: what the next step shows, before it is shown, wrapped to 78
# columns under its number.
steps=0
step() {
    steps=$((steps + 1))
    printf '\n%d. %s\n' "$steps" "$1" | fold -s -w 78 | sed 's/ *$//; 3,$s/^/   /'
}

# screen RUN COMMAND [N]: the N-th line "C:\>COMMAND" (the first unless
# told) of pcsim's output RUN and what DOS wrote after it, up to the next
# prompt, indented, without the empty lines at its end.
screen() {
    tr -d '\r' < "$work/$1.txt" | CMD="C:\\>$2" N="${3:-1}" awk '
        $0 == ENVIRON["CMD"] && ++seen == ENVIRON["N"] { on = 1; print "    " $0; next }
        on && (/^C:\\>/ || /^\[DOS asked/ || /^Rescue report/) { exit }
        on && /^[[:space:]]*$/ { blank++; next }
        on { for (; blank > 0; blank--) print ""; print "    " $0 }'
}

# asked RUN COMMAND [N]: how many of DOS's questions the command's screen holds.
asked() {
    screen "$@" | grep -c '(A)bort'
}

# figure RUN KEY: a figure of the key=value line that pcsim --summary ends
# a --freedos run with.
figure() {
    sed -n "s/.*\\b$2=\\([^ ]*\\).*/\\1/p" "$work/$1.txt" | tail -1
}

# drive_line RUN N: the A: line of the N-th BADSECT /Q's screen.
drive_line() {
    screen "$1" "BADSECT /Q" "$2" | grep '^    A: '
}

# outcome HOST_FILE WANT: a copy's size against the original's, and the
# sectors (512 bytes, from 0) in which it holds other data.
outcome() {
    local size want wrong
    if [ ! -f "$1" ]; then
        echo "no copy"
        return
    fi
    size=$(stat -c %s "$1") want=$(stat -c %s "$2")
    wrong=$(cmp -l "$1" "$2" 2>/dev/null | awk '{ s = int(($1 - 1) / 512); if (n == 0) first = s; last = s; n++ }
        END { if (n == 0) print ""; else if (first == last) print "sector " first; else print "sectors " first " to " last }')
    if [ "$size" -lt "$want" ]; then
        echo "$size of $want bytes: short, it stops where the read failed"
    elif [ -z "$wrong" ]; then
        echo "$size of $want bytes, byte for byte the original"
    else
        echo "$size of $want bytes; $wrong: not the file's data"
    fi
}

# The second diskette: a file of 24 KB whose 26th sector no longer reads.
seq -w 1 5000 | sed 's/^/onebad /; s/$/\r/' | head -c 24576 > "$work/ONEBAD.DAT"
new_floppy "$work/copy.img" COPIES "$work/ONEBAD.DAT"
bad=$(chs_of "$(file_sector "$work/copy.img" ONEBAD.DAT 25)")

# Both runs at once: each is a boot of its own.
# the picture of the rescued diskette stays in the build folder
mkdir -p "$build/demo"
picture=$build/demo/rescue.png
"$pcsim" --freedos -a "$imd" --summary "DIR A:" "TRKSWAP" "DIR A:" 'XCOPY A:\ C:\OUT\ /S' \
    --out "$work/rescued" --picture "$picture" > "$work/rescue.txt" 2> "$work/rescue.err" &
rescue=$!
"$pcsim" --freedos -a "$work/copy.img" -f "$bad:10" --answer I --summary \
    'COPY A:\ONEBAD.DAT C:\OUT\PLAIN.DAT' 'BADSECT /Q' 'SKIPBAD COPY A:\ONEBAD.DAT C:\OUT\SKIP.DAT' \
    'BADSECT /Q' --out "$work/copies" > "$work/copy.txt" 2> "$work/copy.err" &
copy=$!
wait $rescue
rescue_status=$?
wait $copy
copy_status=$?

echo "== Rescue your own diskette image, in a real DOS: pcsim --freedos =="
if [ $rescue_status -eq 1 ] && grep -q 'FreeDOS boot diskette\|qemu-system-i386' "$work/rescue.err"; then
    echo "Skipped: $(sed 's/^pcsim: //; s/ (pcsim --help.*//' "$work/rescue.err")"
    exit 0
fi
for run in rescue copy; do
    status=${run}_status
    if [ "${!status}" -ne 0 ]; then
        echo "The $run run failed (status ${!status}):"
        cat "$work/$run.err" "$work/$run.txt"
        exit 1
    fi
done

cat <<TEXT

The sample diskette of the emulated-PC part below, as an archivist brings
one: an ImageDisk image that records its own damage,
$imd. Every sector of cylinder 0 is recorded
with a data error, and four sectors elsewhere, one of them in ACCOUNTS.TXT.
The boot sector, FAT and root directory were kept on cylinder 39. The
user's command:

  build/pcsim --freedos -a DAMAGED.IMD "DIR A:" "TRKSWAP" "DIR A:" \\
      "XCOPY A:\\ C:\\OUT\\ /S" --out rescued

pcsim boots FreeDOS under QEMU with the image in A: and fails what it
records below everything else. FreeDOS's disk driver calls INT 13h, so DIR
and XCOPY read the diskette through TRKSWAP.
TEXT
step "Without TRKSWAP the boot sector on cylinder 0 does not read: DOS tries five times, then asks; pcsim answers F (Fail), its default (--answer), and FreeCOM gives the DIR up (its words for it: \"Out of memory error.\"):"
screen rescue "DIR A:"
step "TRKSWAP stays resident: DOS's requests for cylinder 0 go to cylinder 39."
screen rescue TRKSWAP
step "DIR A: again: after an F, DOS kept nothing of A:, so it reads it afresh, through TRKSWAP, and lists the files:"
screen rescue "DIR A:" 2
step "XCOPY copies the diskette to C:\\OUT. ACCOUNTS.TXT lies on a sector that no longer reads: DOS asks, and is answered F again:"
screen rescue 'XCOPY A:\ C:\OUT\ /S'
step "On the host, --out brought C:\\OUT back (compared with the diskette before the damage):"
cp "$build/sample/DAMAGED.IMG" "$work/before.img"
swap_cylinders "$work/before.img" 0 39
for f in LETTERS.TXT ACCOUNTS.TXT; do
    mtype -i "$work/before.img" "::$f" > "$work/$f.want"
    printf '    rescued/%-13s %s\n' "$f" "$(outcome "$work/rescued/$f" "$work/$f.want")"
done
step "pcsim's report after the run: what is known of the sectors, the files on bad ones, where the boot sectors are, and each copy against its file:"
sed -n '/^Rescue report/,/^answers=/p' "$work/rescue.txt" | tr -d '\r' | grep -v '^The picture' | sed '$d; s/^/    /'
step "pcsim drew the diskette too (--picture): $picture, a grid of every sector by cylinder, head and sector, coloured by what is known of it, with TRKSWAP's two cylinders, the system area and ACCOUNTS.TXT marked."

cat <<TEXT

Another diskette: a file of 24 KB, ONEBAD.DAT, whose sector $bad no longer
reads. COPY takes it to C:\\OUT, plain and then under SKIPBAD, with DOS's
questions answered I (Ignore):

  build/pcsim --freedos -a COPY.IMG -f $bad:10 --answer I \\
      "COPY A:\\ONEBAD.DAT C:\\OUT\\PLAIN.DAT" "BADSECT /Q" \\
      "SKIPBAD COPY A:\\ONEBAD.DAT C:\\OUT\\SKIP.DAT" "BADSECT /Q" --out copies

BADSECT, the test bench's fault handler below everything, counts what
reached the drive (BADSECT /Q, the A: line: requests, resets, reads, failed
reads).
TEXT
step "Plain COPY: DOS's driver tries the read five times, with a reset after each failure, then asks:"
screen copy 'COPY A:\ONEBAD.DAT C:\OUT\PLAIN.DAT'
drive_line copy 1
step "The same COPY under SKIPBAD: the first failure goes to the drive; DOS's retries and resets are answered at once:"
screen copy 'SKIPBAD COPY A:\ONEBAD.DAT C:\OUT\SKIP.DAT'
drive_line copy 2
step "What came of it: the questions DOS asked, the answer given, and what each copy holds:"
for f in PLAIN SKIP; do
    [ $f = PLAIN ] && cmd='COPY A:\ONEBAD.DAT C:\OUT\PLAIN.DAT' || cmd='SKIPBAD COPY A:\ONEBAD.DAT C:\OUT\SKIP.DAT'
    printf '    %-10s DOS asked %d time(s), answered I (Ignore):\n    %-10s %s\n' "$f.DAT" \
        "$(asked copy "$cmd")" "" "$(outcome "$work/copies/$f.DAT" "$work/ONEBAD.DAT")"
done
# the same diskette salvaged on the host, no DOS booted: every sector that
# reads, the one that does not marked
"$pcsim" --salvage "$work/salvaged" -a "$work/copy.img" -f "$bad:10" > "$work/salvage.txt" 2>&1
printf '    %-10s pcsim --salvage salvaged -a COPY.IMG -f %s:10 (no DOS):\n    %-10s %s\n    %-10s %s\n' \
    ONEBAD.DAT "$bad" "" "$(outcome "$work/salvaged/ONEBAD.DAT" "$work/ONEBAD.DAT")" "" \
    "(there \"BAD!\" over and over; unreadable.txt: $(grep -v '^#' "$work/salvaged/unreadable.txt" | sed 's/^[^:]*: //'))"
cat <<TEXT
    (sectors are counted from 0 in the file; from the one that failed to the
    end of what DOS read at once, the copy holds what DOS's buffer held.
    SKIPBAD changed how often the drive was asked, not what the copy holds.
    In all $(figure copy answers) question(s), each answered $(figure copy answer).)
TEXT
