#!/bin/sh
# The real-DOS block of `make bench`: boots FreeDOS under QEMU for the
# stories of the FreeDOS tier that run a tool plain and under SKIPBAD (COPY,
# CHKDSK /R, DISKCOPY /R), all at once, and replays BADSECT's logs of the
# requests that reached drive A: on the emulated drive's timing model; then
# the host time of pcsim --freedos runs and of make demo
# (bench_freedos_run.sh).
#   bench_realdos.sh BUILD_DIR
set -u
build=$1
here=$(cd "$(dirname "$0")/.." && pwd)
stories="$here/tests/freedos"
if [ ! -f "$build/freedos/C.IMG" ] || [ ! -x "$build/dosboot" ]; then
    echo "Real-DOS block skipped: no FreeDOS hard disk in $build/freedos (the FreeDOS diskette goes to ../shared/freedos/FREEDOS.IMG, or set FREEDOS_IMG)"
    exit 0
fi
runs="$build/freedos/bench-runs"
pids=""
for story in skipbad-copy chkdsk-r diskcopy-r; do
    bash "$stories/freedos-case.sh" "$stories/$story" "$build/freedos" "$build/dos" \
        "$build/fixtures" "$build/dosboot" "$runs" > "$build/freedos/bench-$story.out" 2>&1 &
    pids="$pids $!"
done
failed=0
for pid in $pids; do wait "$pid" || failed=1; done
if [ $failed -ne 0 ]; then
    echo "Real-DOS block: a boot failed; see $build/freedos/bench-*.out"
    exit 1
fi
"$build/bench/realdos_bench" \
    "COPY A:\\ONEBAD.DAT C:\\" "$runs/skipbad-copy/F.MAP" \
        "$runs/skipbad-copy/RUN.PLAIN.LOG" "$runs/skipbad-copy/RUN.SKIP.LOG" \
    "CHKDSK A: /R" "$runs/chkdsk-r/F.MAP" "$runs/chkdsk-r/PLAIN.RUN.LOG" "$runs/chkdsk-r/SKIP.RUN.LOG" \
    "DISKCOPY A: C:\\DISK.IMG /R" "$runs/diskcopy-r/F.MAP" \
        "$runs/diskcopy-r/PLAIN.RUN.LOG" "$runs/diskcopy-r/SKIP.RUN.LOG"
sh "$(dirname "$0")/bench_freedos_run.sh" "$build"
