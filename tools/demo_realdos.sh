#!/bin/bash
# The real-DOS act of the demo: FreeDOS under QEMU, booted from the tier's
# hard disk C:, with the sample damaged diskette in A:. Each step is told in
# one line and then shown as it stood on the DOS screen.
#   demo_realdos.sh BUILD_DIR
set -u
build=${1:-build}
root=$(cd "$(dirname "$0")/.." && pwd)
disk_dir=$build/freedos
dosboot=$build/dosboot
if [ ! -f "$disk_dir/C.IMG" ] || [ ! -x "$dosboot" ]; then
    echo "Real DOS part skipped: no FreeDOS hard disk in $disk_dir (the FreeDOS diskette goes to ../shared/freedos/FREEDOS.IMG, or set FREEDOS_IMG, then make)"
    exit 0
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/demo-realdos.XXXXXX")
# a boot that fails ends the script: its report is in boot.out
trap 'status=$?; [ $status -eq 0 ] || cat "$work/boot.out" 2>/dev/null; [ "${KEEP_WORK:-0}" = 1 ] || rm -rf "$work"' EXIT
runs=$build/freedos/demo-runs      # kept: a failed boot's message names its transcript there
bat=$work/bat
mkdir -p "$runs" "$bat"
. "$root/tests/freedos/dosrun.sh"

# boot NAME FLOPPY: one boot that runs $bat/NAME.BAT with FLOPPY in A: and
# BADSECT reading $work/F.MAP, every question answered I (Ignore); a boot
# that fails ends the demo.
boot() {
    freedos_boot "$dosboot" "$disk_dir/C.IMG" "$bat/$1.BAT" I "$2" "$work/F.MAP" "$work" "$runs" \
        "TRKSWAP.EXE SKIPBAD.COM" "$build/dos" "$build/fixtures" || exit 1
}

# console BOOT: the console transcript of BOOT without CRs.
console() {
    console_of "$work/$1.txt"
}

steps=0
step() {
    steps=$((steps + 1))
    printf '\n%d. %s\n' "$steps" "$1"
}

# screen BOOT COMMAND: the command's line and what DOS wrote after it, up to
# the next prompt, indented, without the empty lines at its end; after two
# of DOS's questions the rest are counted instead of shown.
screen() {
    console "$1" | CMD="C:\\>$2" awk '
        $0 == ENVIRON["CMD"] { on = 1; print "    " $0; next }
        on && /^C:\\>/ { exit }
        on && /^\(A\)bort/ { asked++; if (asked > 2) next }
        on && /^Error reading/ { if (asked >= 2) next }
        on && /^[[:space:]]*$/ { blank++; next }
        on { for (; blank > 0; blank--) print ""; print "    " $0 }
        END { if (asked > 2) printf "    ... DOS asked %d times in all; each time the answer was I (Ignore)\n", asked }'
}

cp "$build/sample/DAMAGED.IMG" "$work/a.img"
cp "$build/sample/DAMAGED.FLT" "$work/F.MAP"
cp "$work/a.img" "$work/plain.fd"
cp "$work/a.img" "$work/rescue.fd"

echo
echo "A real DOS: FreeDOS under QEMU, booted from its hard disk C:. Its disk driver calls"
echo "INT 13h, so DIR and COPY read the diskette through TRKSWAP and SKIPBAD. In A: is the"
echo "sample damaged diskette: cylinder 0 no longer reads, its contents were kept on 39."

printf '%s\r\n' 'DIR A:' > "$bat/PLAIN.BAT"
boot PLAIN "$work/plain.fd" > "$work/boot.out" 2>&1
step "Without TRKSWAP the boot sector on cylinder 0 does not read: DOS tries five times, then reports a data error and asks; DIR A: shows nothing of the diskette:"
screen PLAIN "DIR A:"

printf '%s\r\n' 'TRKSWAP' 'DIR A:' 'TYPE A:\LETTERS.TXT' 'XCOPY A:\ C:\OUT\' > "$bat/RESCUE.BAT"
boot RESCUE "$work/rescue.fd" > "$work/boot.out" 2>&1
step "After an answer I (Ignore) DOS keeps what it read of A:, so only a restart makes it read A: afresh (answered F, Fail, it reads A: again once TRKSWAP is in). After the restart, TRKSWAP goes in first: it sends DOS's requests for cylinder 0 to cylinder 39."
screen RESCUE TRKSWAP
step "Now DIR A: lists the files:"
screen RESCUE "DIR A:"
step "and they read:"
screen RESCUE 'TYPE A:\LETTERS.TXT'
step "XCOPY brings them over to the hard disk:"
screen RESCUE 'XCOPY A:\ C:\OUT\'
swap_cylinders "$work/a.img" 0 39          # the diskette as it was before the damage
same=0 differ=0
for f in LETTERS.TXT ACCOUNTS.TXT; do
    if cmp -s <(c_file "$work/RESCUE.img" "OUT/$f") <(mtype -i "$work/a.img" "::$f"); then
        same=$((same + 1))
    else
        differ=$((differ + 1))
    fi
done
echo "    (on the host: $same file(s) on C:\\OUT byte for byte as on the diskette before the damage, $differ not)"

seq -w 1 5000 | sed 's/^/onebad /; s/$/\r/' | head -c 24576 > "$work/ONEBAD.DAT"
new_floppy "$work/copy.fd" COPIES "$work/ONEBAD.DAT"
echo "$(chs_of "$(file_sector "$work/copy.fd" ONEBAD.DAT 25)"):10" > "$work/F.MAP"
printf '%s\r\n' 'COPY A:\ONEBAD.DAT C:\' 'BADSECT /Q' 'SKIPBAD COPY A:\ONEBAD.DAT C:\SKIP.DAT' \
    'BADSECT /Q' > "$bat/RETRIES.BAT"
boot RETRIES "$work/copy.fd" > "$work/boot.out" 2>&1
echo
echo "Another diskette: a file of 24 KB with one sector that no longer reads. BADSECT, the"
echo "test bench's fault handler below everything, counts what reaches the drive."
step "Plain COPY: DOS's driver tries the read five times, with a reset after each failure, then asks:"
screen RETRIES 'COPY A:\ONEBAD.DAT C:\'
step "What reached the drive (A: line: requests, resets, reads, failed reads):"
screen RETRIES "BADSECT /Q" | sed -n '1,2p'
step "The same COPY under SKIPBAD: the first failure goes to the drive, DOS's retries and resets do not:"
screen RETRIES 'SKIPBAD COPY A:\ONEBAD.DAT C:\SKIP.DAT'
step "What reached the drive this time:"
console RETRIES | awk '$0 == "C:\\>BADSECT /Q" { n++ } n == 2' | sed -n '1,2p' | sed 's/^/    /'
