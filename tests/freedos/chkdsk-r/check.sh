# FreeDOS's CHKDSK A: /R (scans the data area and rewrites what it can read
# of a run that fails) plain and under SKIPBAD. Under SKIPBAD it must come
# out no worse: no sector reported bad that the plain run did not report,
# and no sector of the diskette wrong afterwards that the plain run left
# right, and no cluster marked bad in the FAT that the plain run left good.
DOSES="freedos"            # CHKDSK /R: FreeDOS only (MS-DOS 4.00 has none)
. "$(dirname "${BASH_SOURCE[0]}")/../rescue-tools.sh"

check() {
    local plain skip
    plain=$(console PLAIN | sed -n 's/^Media error at sector \([0-9]*\).*/\1/p' | tr '\n' ' ')
    skip=$(console SKIP | sed -n 's/^Media error at sector \([0-9]*\).*/\1/p' | tr '\n' ' ')
    [ -n "$plain" ] || fail "plain CHKDSK /R reported no media error"
    no_worse "reported media errors" "$plain" "$skip"
    expect_console SKIP "      1.457.664 bytes total drive size"
    local bad_plain bad_skip
    bad_plain=$(bad_clusters "$work/plain.fd") bad_skip=$(bad_clusters "$work/skip.fd")
    [ -n "$bad_plain" ] || fail "plain CHKDSK /R marked no cluster bad"
    no_worse "clusters marked bad" "$bad_plain" "$bad_skip"
    no_worse "the diskette afterwards" "$(wrong_sectors "$work/plain.fd" "$work/a.img")" \
        "$(wrong_sectors "$work/skip.fd" "$work/a.img")"
    logs_complete
    echo "media errors plain: $plain; SKIPBAD: $skip; bad clusters plain: $bad_plain; SKIPBAD: $bad_skip; $(drive_counts)"
}
