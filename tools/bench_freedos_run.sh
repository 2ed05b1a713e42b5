#!/bin/sh
# The pcsim --freedos rows of the real-DOS block of `make bench`: the
# demo's rescue of the sample ImageDisk image (DIR A:, TRKSWAP, DIR A:,
# XCOPY /S, --out) run twice, first with pcsim's C: made anew, then with it
# kept, each with pcsim's own figures (--summary): the time under QEMU and
# the time around it (making C:, writing the image and the run's files,
# copying back, the report). Then a whole `make demo` with everything
# built. Host wall time, printed, never checked.
#   bench_freedos_run.sh BUILD_DIR
set -u
build=$1
top=$(cd "$(dirname "$0")/.." && pwd)
pcsim=$build/pcsim
kept=$build/freedos/pcsim/C.IMG
work=$(mktemp -d "${TMPDIR:-/tmp}/bench-freedos.XXXXXX")
trap 'rm -rf "$work"' EXIT

# run NAME: one rescue run; its summary line in $work/NAME.sum
run() {
    "$pcsim" --freedos -a "$build/sample/DAMAGED.IMD" --summary "DIR A:" "TRKSWAP" "DIR A:" \
        'XCOPY A:\ C:\OUT\ /S' --out "$work/$1.out" > "$work/$1.txt" 2>&1 ||
        { echo "pcsim --freedos failed:"; cat "$work/$1.txt"; exit 1; }
    grep '^answers=' "$work/$1.txt" | tail -1 > "$work/$1.sum"
}
# row TITLE NAME: the figures of run NAME
row() {
    awk -v title="$1" '{ for (i = 1; i <= NF; i++) { split($i, kv, "="); f[kv[1]] = kv[2] }
        printf "| %-34s | %8.2f | %9.2f | %6.2f | %6.2f | %6.2f | %6.2f |\n", title, f["qemu_s"],
            f["around_s"], f["disk_s"], f["image_s"], f["back_s"], f["report_s"] }' "$work/$2.sum"
}

rm -rf "$build/freedos/pcsim"
run cold
before=$(stat -c %Y.%s "$kept")
sleep 1
run warm
after=$(stat -c %Y.%s "$kept")
start=$(date +%s%N)
make -C "$top" -s --no-print-directory demo BUILD="$build" > "$work/demo.txt" 2>&1 ||
    { echo "make demo failed:"; tail -20 "$work/demo.txt"; exit 1; }
demo_ms=$((($(date +%s%N) - start) / 1000000))

cat <<TEXT

pcsim --freedos: host time of a run, seconds: the demo's rescue of the sample
ImageDisk image (DIR A:, TRKSWAP, DIR A:, XCOPY /S, --out), as pcsim --summary
gives it. Around it = making C:, writing the image and the run's files, copying
back, the report (goal: under 2 s).

| run                                | QEMU s   | around s  | C: s   | image  | back   | report |
|------------------------------------|----------|-----------|--------|--------|--------|--------|
TEXT
row "first, C: for pcsim made anew" cold
row "later, C: kept" warm
if [ "$before" = "$after" ]; then
    echo "C: for pcsim kept between the two runs (nothing it holds changed): $kept"
else
    echo "C: for pcsim was made again by the later run: $kept"
fi
printf 'make demo, everything built: %d.%d s (goal: within 10 s; its real-DOS part boots twice at once)\n' \
    $((demo_ms / 1000)) $((demo_ms % 1000 / 100))
