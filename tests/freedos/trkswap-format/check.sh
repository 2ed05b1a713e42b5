# A diskette rescued before (cylinder 0 dead, its system area kept on
# cylinder 39) made usable again, as the user's guide tells it: TRKSWAP,
# the DOS's FORMAT of A: (%FORMATA%), then COPY onto it. After a restart,
# TRKSWAP and XCOPY bring the files back, and on the host the new boot
# sector, FAT and root lie on cylinder 39.
# - FreeDOS: a quick format (FORMAT A: /Q), which finds the old format on
#   cylinder 39 and rewrites only the system area; no request reaches
#   cylinder 0. Its quick format of a diskette with no format on track 0
#   turns into a full format ("Cannot find existing format"), which fails
#   under QEMU at "Preparing FAT area" even without TRKSWAP: the story
#   starts from a diskette that has one.
# - MS-DOS 4.00 formats in full: the format of each track goes to that
#   track (TRKSWAP leaves formats alone), so track 0's to the dead
#   cylinder 0 (QEMU's drive takes it; a dead track may not), and the
#   verify of track 39 meets the dead cylinder 0 through TRKSWAP: its 36
#   sectors (18,432 bytes) are marked bad, and nothing is written to
#   cylinder 0 but its format.
NEEDS="TRKSWAP.EXE"
cylinder_bytes=$((FLOPPY_HEADS * FLOPPY_SECTORS * 512))

setup() {
    printf 'Letters from the old diskette.\r\n' > "$work/LETTERS.TXT"
    new_floppy "$work/a.img" RESCUE "$work/LETTERS.TXT"
    swap_cylinders "$work/a.img" 0 39
    dead_cylinder 0 10 > "$work/F.MAP"
    dd if="$work/a.img" of="$work/cyl0.before" bs=$cylinder_bytes count=1 status=none
}

story() {
    boot RUN
    boot READ
}

# the DOS path of each file copied onto A:, and where it came from on C:
copied="COMMAND.COM=COMMAND.COM DATA/MEM.EXE=BIN/MEM.EXE DATA/ANS.TXT=ANS.TXT"

check() {
    console RUN | grep -q 'Cannot find existing format' &&
        fail "FORMAT /Q found no format on track 0 through TRKSWAP and formatted in full"
    # (MS-DOS's FORMAT ends its line of progress with it, after a CR)
    console RUN | grep -q "$DOS_FORMAT_DONE *\$" || fail "FORMAT did not say \"$DOS_FORMAT_DONE\""
    console RUN | grep -q '^ Volume in drive A is REUSED *$' || fail "DIR A: does not show the label REUSED"
    expect_copied READ 3
    local pair got src
    for pair in $copied; do
        got=${pair%%=*} src=${pair#*=}
        cfile RUN "$src" > "$work/src" && [ -s "$work/src" ] || fail "no C:\\$src to compare with"
        cfile READ "BACK/$got" > "$work/got" || fail "XCOPY left no C:\\BACK\\${got//\//\\} after the restart"
        same_bytes "A:\\${got//\//\\} read back" "$work/got" "$work/src"
    done
    # on the host: with cylinders 0 and 39 exchanged back, the diskette is
    # the new one (label, the files, the old one gone), so its boot sector,
    # FAT and root lie on cylinder 39
    cp "$work/a.img" "$work/view.img"
    swap_cylinders "$work/view.img" 0 39
    mdir -i "$work/view.img" :: | grep -q 'Volume in drive : is REUSED' ||
        fail "cylinder 39 holds no boot sector labelled REUSED: $(mdir -i "$work/view.img" :: 2>&1 | head -3)"
    mdir -i "$work/view.img" ::LETTERS.TXT >/dev/null 2>&1 && fail "the old root is still on cylinder 39"
    for pair in $copied; do
        got=${pair%%=*} src=${pair#*=}
        cfile RUN "$src" > "$work/src"
        mcopy -n -i "$work/view.img" "::$got" "$work/host" 2>/dev/null || fail "no $got on the host's view"
        same_bytes "$got on the host" "$work/host" "$work/src"
    done
    # what reached the dead cylinder 0: nothing after a quick format; after
    # a full one, its format and the verify of track 39, which failed; the
    # bad sectors the format found are track 39's, where DOS sees it
    local boot bad_bytes
    bad_bytes=$(console RUN | sed -n 's/^ *\([0-9]*\) bytes in bad sectors$/\1/p' | tail -1)
    requests RUN FMT.LOG | grep -q '^0[23] [0-9]* 0/' && fail "RUN: a read or write reached cylinder 0"
    if [ -n "$DOS_FORMAT_FULL" ]; then
        [ "$bad_bytes" = $cylinder_bytes ] ||
            fail "the full format found ${bad_bytes:-no} bytes in bad sectors, wanted track 39's $cylinder_bytes"
        # FORMAT begins with track 0, and TRKSWAP leaves formats where they
        # are: the first one reaches the drive at cylinder 0
        [ "$(requests RUN FMT.LOG | grep -m1 '^05 ' | cut -d' ' -f3 | cut -d/ -f1)" = 0 ] ||
            fail "RUN: the full format's first track reached cylinder $(requests RUN FMT.LOG | grep -m1 '^05 ' | cut -d' ' -f3)"
        [ "$(bad_clusters "$work/view.img" | wc -w)" = $((cylinder_bytes / 512)) ] ||
            fail "the FAT marks $(bad_clusters "$work/view.img" | wc -w) clusters bad, not track 39's"
    else
        [ -z "$bad_bytes" ] || [ "$bad_bytes" = 0 ] || fail "the quick format found $bad_bytes bytes in bad sectors"
        requests RUN FMT.LOG | grep -q '^0[2-5] [0-9]* 0/' && fail "RUN: a request reached cylinder 0"
        [ "$(field "$(counts RUN Q.TXT A)" FAIL)" = 0 ] ||
            fail "RUN: a read of A: failed: $(counts RUN Q.TXT A)"
    fi
    requests RUN FMT.LOG | grep -q '^03 [0-9]* 39/0/1$' || fail "RUN: no write reached cylinder 39's boot sector"
    # after the restart nothing reads the dead cylinder
    log_complete RUN FMT.LOG Q.TXT
    log_complete READ READ.LOG Q.TXT
    requests READ READ.LOG | grep -q '^0[2-5] [0-9]* 0/' && fail "READ: a request reached cylinder 0"
    [ "$(field "$(counts READ Q.TXT A)" FAIL)" = 0 ] || fail "READ: a read of A: failed: $(counts READ Q.TXT A)"
    # the dead cylinder 0 was never written but by a format: its bytes are
    # as before unless the format went there
    dd if="$work/a.img" of="$work/cyl0.after" bs=$cylinder_bytes count=1 status=none
    [ -n "$DOS_FORMAT_FULL" ] || same_bytes "cylinder 0" "$work/cyl0.after" "$work/cyl0.before"
    echo "FORMAT: ${bad_bytes:-no} bytes in bad sectors; $(counts RUN Q.TXT A)"
}
