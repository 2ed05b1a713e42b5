#!/bin/sh
# The pcsim rows of the real-DOS block of `make bench`, for each DOS whose
# hard disk is built (FreeDOS, MS-DOS 4.00): the demo's rescue of the sample
# ImageDisk image (DIR A:, TRKSWAP, DIR A:, XCOPY /S, --out) run twice,
# first with pcsim's C: made anew (and the machine saved after its boot),
# then with it kept, and runs of one REM (no work of DOS's; the median of
# three): one that resumes the saved machine, and one that boots, on a 720K
# diskette, which a run of the saved 1.44M machine cannot take. Each with
# pcsim's own figures
# (--summary): the time under QEMU and the time around it (making C:,
# writing the image and the run's files, copying back, the report). The
# rescue's commands cost its time under QEMU less the resumed REM run's; the
# boot costs the booted REM run's less the resumed one's. Then the
# wall time of a whole `pcsim --dos msdos4` rescue (TRKSWAP, XCOPY /S,
# --out) and of a whole `make demo` with everything built. Host wall time,
# printed, never checked.
#   bench_freedos_run.sh BUILD_DIR
set -u
build=$1
top=$(cd "$(dirname "$0")/.." && pwd)
pcsim=$build/pcsim
work=$(mktemp -d "${TMPDIR:-/tmp}/bench-realdos-run.XXXXXX")
trap 'rm -rf "$work"' EXIT

# run DOS NAME COMMAND...: one run of pcsim --dos DOS on the sample image
# (on $IMAGE when set); its summary line in $work/NAME.sum
run() {
    local dos=$1 name=$2
    shift 2
    "$pcsim" --dos "$dos" -a "${IMAGE:-$build/sample/DAMAGED.IMD}" --summary "$@" --out "$work/$name.out" \
        > "$work/$name.txt" 2>&1 || { echo "pcsim --dos $dos failed:"; cat "$work/$name.txt"; exit 1; }
    grep '^answers=' "$work/$name.txt" | tail -1 > "$work/$name.sum"
}
# rescue DOS NAME: the demo's rescue
rescue() {
    run "$1" "$2" "DIR A:" "TRKSWAP" "DIR A:" 'XCOPY A:\ C:\OUT\ /S'
}
# figure NAME KEY: a figure of run NAME's summary
figure() {
    sed -n "s/.*\\b$2=\\([^ ]*\\).*/\\1/p" "$work/$1.sum"
}
# row TITLE NAME: the figures of run NAME
row() {
    awk -v title="$1" '{ for (i = 1; i <= NF; i++) { split($i, kv, "="); f[kv[1]] = kv[2] }
        printf "| %-34s | %8.2f | %9.2f | %6.2f | %6.2f | %6.2f | %6.2f |\n", title, f["qemu_s"],
            f["around_s"], f["disk_s"], f["image_s"], f["back_s"], f["report_s"] }' "$work/$2.sum"
}

head -c $((1440 * 512)) /dev/zero > "$work/720k.img"
mformat -i "$work/720k.img" -f 720 ::
doses=""
for dos in freedos msdos4; do
    [ -f "$build/$dos/C.IMG" ] && doses="$doses $dos"
done
for dos in $doses; do
    rm -rf "$build/$dos/pcsim"
    rescue $dos $dos.cold
    stat -c %Y.%s "$build/$dos/pcsim/C.IMG" > "$work/$dos.before"
    sleep 1
    rescue $dos $dos.warm
    stat -c %Y.%s "$build/$dos/pcsim/C.IMG" > "$work/$dos.after"
    # the boot's time varies with the machine's load more than the rest:
    # the run of the three whose time under QEMU is the median
    for kind in rem boot; do
        for i in 1 2 3; do
            if [ $kind = boot ]; then IMAGE=$work/720k.img run $dos $dos.$kind$i "REM"
            else run $dos $dos.$kind$i "REM"; fi
        done
        for i in 1 2 3; do echo "$(figure $dos.$kind$i qemu_s) $i"; done | sort -n | sed -n 2p |
            { read -r _ i; cp "$work/$dos.$kind$i.sum" "$work/$dos.$kind.sum"; }
    done
done
if [ -f "$build/msdos4/C.IMG" ]; then
    start=$(date +%s%N)
    "$pcsim" --dos msdos4 -a "$build/sample/DAMAGED.IMD" "TRKSWAP" 'XCOPY A:\ C:\OUT\ /S' \
        --out "$work/msdos4.whole" > "$work/msdos4.whole.txt" 2>&1 ||
        { echo "pcsim --dos msdos4 failed:"; cat "$work/msdos4.whole.txt"; exit 1; }
    whole_ms=$((($(date +%s%N) - start) / 1000000))
fi
start=$(date +%s%N)
make -C "$top" -s --no-print-directory demo BUILD="$build" > "$work/demo.txt" 2>&1 ||
    { echo "make demo failed:"; tail -20 "$work/demo.txt"; exit 1; }
demo_ms=$((($(date +%s%N) - start) / 1000000))

cat <<TEXT

pcsim --dos: host time of a run, seconds: the demo's rescue of the sample
ImageDisk image (DIR A:, TRKSWAP, DIR A:, XCOPY /S, --out), as pcsim --summary
gives it, and runs of one REM (median of 3): resumed, and booted (on a 720K
diskette). Around it = making C: (and saving the machine after its boot, the
first time), writing the image and the run's files, copying back, the report.

| run                                | QEMU s   | around s  | C: s   | image  | back   | report |
|------------------------------------|----------|-----------|--------|--------|--------|--------|
TEXT
for dos in $doses; do
    title=FreeDOS
    [ $dos = msdos4 ] && title="MS-DOS 4.00"
    row "$title, first, C: made anew" $dos.cold
    row "$title, later, C: kept" $dos.warm
    row "$title, one REM, resumed" $dos.rem
    row "$title, one REM, booted" $dos.boot
done
for dos in $doses; do
    title=FreeDOS
    [ $dos = msdos4 ] && title="MS-DOS 4.00"
    awk -v title="$title" -v rem="$(figure $dos.rem qemu_s)" -v boot="$(figure $dos.boot qemu_s)" \
        -v around="$(figure $dos.warm around_s)" -v all="$(figure $dos.warm qemu_s)" 'BEGIN {
        printf "%s: a boot %.2f s (resumed instead: %.2f s), the rescue'"'"'s commands %.2f s;\n", title, boot, rem, all - rem
        printf "  a run around DOS'"'"'s work (resume, C:, copying back, the report) %.2f s (goal: 0.5 s or less)\n", rem + around }'
    if [ "$(cat "$work/$dos.before")" = "$(cat "$work/$dos.after")" ]; then
        echo "  C: for pcsim kept between the two runs (nothing it holds changed): $build/$dos/pcsim/C.IMG"
    else
        echo "  C: for pcsim was made again by the later run: $build/$dos/pcsim/C.IMG"
    fi
done
[ -n "${whole_ms:-}" ] && printf 'pcsim --dos msdos4 TRKSWAP, XCOPY A:\\ C:\\OUT\\ /S, --out: %d.%02d s, all included (goal: 1.5 s or less)\n' \
    $((whole_ms / 1000)) $((whole_ms % 1000 / 10))
printf 'make demo, everything built: %d.%d s (goal: within 10 s; its real-DOS part boots twice at once)\n' \
    $((demo_ms / 1000)) $((demo_ms % 1000 / 100))
