# The DOS's DISKCOPY A: B: (%DISKCOPYAB%, its keys from a file) of the
# rescue tools' diskette plain and under SKIPBAD, each onto a fresh
# diskette in B:. Under SKIPBAD no sector of the copy may be wrong that the
# plain run got right.
. "$(dirname "${BASH_SOURCE[0]}")/../rescue-tools.sh"

story() {
    cp "$work/a.img" "$work/plain.fd"
    cp "$work/a.img" "$work/skip.fd"
    new_floppy "$work/plain.b" TARGET
    new_floppy "$work/skip.b" TARGET
    boot PLAIN I "$work/plain.fd,$work/plain.b"
    boot SKIP I "$work/skip.fd,$work/skip.b"
}

check() {
    local run wrong_plain wrong_skip
    for run in PLAIN SKIP; do
        console $run | grep -q "$DOS_DISKCOPY_FAILED" || fail "$run: DISKCOPY reported no failed read"
    done
    # the boot sector's serial number is new on every copy
    wrong_plain=$(wrong_sectors "$work/plain.b" "$work/a.img" | sed 's/^0 //')
    wrong_skip=$(wrong_sectors "$work/skip.b" "$work/a.img" | sed 's/^0 //')
    [ -n "$wrong_plain" ] || fail "the plain copy holds every sector, bad ones included"
    no_worse "the copy" "$wrong_plain" "$wrong_skip"
    logs_complete
    echo "wrong sectors of the copy plain: $wrong_plain; SKIPBAD: $wrong_skip; $(drive_counts)"
}
