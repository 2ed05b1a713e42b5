# FreeDOS's DISKCOPY A: C:\DISK.IMG /R (the diskette to an image file, in
# error-recovery mode, asking nothing) plain and under SKIPBAD. Under
# SKIPBAD no sector of the image may be wrong that the plain run got right.
DOSES="freedos"            # DISKCOPY to an image file with /R: FreeDOS only (MS-DOS 4.00 has none)
. "$(dirname "${BASH_SOURCE[0]}")/../rescue-tools.sh"

check() {
    local run wrong_plain wrong_skip
    for run in PLAIN SKIP; do
        cfile $run DISK.IMG > "$work/$run.copy" || fail "$run: DISKCOPY wrote no C:\\DISK.IMG"
        [ "$(stat -c %s "$work/$run.copy")" = 1474560 ] || fail "$run: C:\\DISK.IMG is not 1.44 MB"
    done
    wrong_plain=$(wrong_sectors "$work/PLAIN.copy" "$work/a.img")
    wrong_skip=$(wrong_sectors "$work/SKIP.copy" "$work/a.img")
    no_worse "the image" "$wrong_plain" "$wrong_skip"
    logs_complete
    echo "wrong sectors of the image plain: $wrong_plain; SKIPBAD: $wrong_skip; $(drive_counts)"
}
