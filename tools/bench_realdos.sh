#!/bin/sh
# The real-DOS block of `make bench`: boots each DOS whose tier is built
# (FreeDOS, MS-DOS 4.00) under QEMU for the stories of the real-DOS tier
# that run a tool plain and under SKIPBAD (COPY, XCOPY, CHKDSK, DISKCOPY),
# all at once, and replays BADSECT's logs of the requests that reached
# drive A: on the emulated drive's timing model, one table a DOS; then the
# host time of pcsim's real-DOS runs and of make demo (bench_freedos_run.sh).
#   bench_realdos.sh BUILD_DIR
set -u
build=$1
here=$(cd "$(dirname "$0")/.." && pwd)
stories="$here/tests/freedos"
if [ ! -f "$build/freedos/C.IMG" ] || [ ! -x "$build/dosboot" ]; then
    echo "Real-DOS block skipped: no FreeDOS hard disk in $build/freedos (the FreeDOS diskette goes to ../shared/freedos/FREEDOS.IMG, or set FREEDOS_IMG)"
    exit 0
fi

# stories_of DOS: the stories whose counts the DOS's table shows (those
# that need a tool the other DOS lacks first).
stories_of() {
    case $1 in
    freedos) echo "skipbad-copy chkdsk-r chkdsk diskcopy-r diskcopy-ab" ;;
    msdos4) echo "skipbad-copy chkdsk diskcopy-ab" ;;
    esac
}

doses="freedos"
[ -f "$build/msdos4/C.IMG" ] && doses="freedos msdos4"
pids=""
for dos in $doses; do
    for story in $(stories_of $dos); do
        bash "$stories/freedos-case.sh" "$stories/$story" $dos "$build/$dos" "$build/dos" \
            "$build/fixtures" "$build/dosboot" "$build/$dos/bench-runs" \
            > "$build/$dos/bench-$story.out" 2>&1 &
        pids="$pids $!"
    done
done
failed=0
for pid in $pids; do wait "$pid" || failed=1; done
if [ $failed -ne 0 ]; then
    echo "Real-DOS block: a boot failed; see $build/*/bench-*.out"
    exit 1
fi

# rows DOS: realdos_bench's arguments for the DOS's stories: a title, the
# fault map, the plain run's log and the run under SKIPBAD's
rows() {
    local runs="$build/$1/bench-runs" story
    for story in $(stories_of $1); do
        case $story in
        skipbad-copy)
            printf '%s\n' 'COPY A:\ONEBAD.DAT C:\' "$runs/$story/F.MAP" \
                "$runs/$story/RUN.PLAIN.LOG" "$runs/$story/RUN.SKIP.LOG" \
                'XCOPY A:\ONEBAD.DAT C:\X\' "$runs/$story/F.MAP" \
                "$runs/$story/RUN.XPLAIN.LOG" "$runs/$story/RUN.XSKIP.LOG" ;;
        chkdsk-r) printf '%s\n' 'CHKDSK A: /R' ;;
        chkdsk) printf '%s\n' 'CHKDSK A: (a directory bad)' ;;
        diskcopy-r) printf '%s\n' 'DISKCOPY A: C:\DISK.IMG /R' ;;
        diskcopy-ab) printf '%s\n' 'DISKCOPY A: B:' ;;
        esac
        case $story in
        skipbad-copy) ;;
        *) printf '%s\n' "$runs/$story/F.MAP" "$runs/$story/PLAIN.RUN.LOG" "$runs/$story/SKIP.RUN.LOG" ;;
        esac
    done
}
for dos in $doses; do
    title=FreeDOS
    [ $dos = msdos4 ] && title="MS-DOS 4.00"
    rows $dos | tr '\n' '\0' | xargs -0 "$build/bench/realdos_bench" "$title" || exit 1
done
[ "$doses" = freedos ] && echo "MS-DOS 4.00 rows skipped: no MS-DOS hard disk in $build/msdos4 (the MS-DOS 4.00 diskette goes to ../shared/msdos4/MSDOS4.IMG, or set MSDOS4_IMG)"
sh "$(dirname "$0")/bench_freedos_run.sh" "$build"
