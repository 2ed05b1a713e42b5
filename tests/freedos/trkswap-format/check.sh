# A diskette rescued before (cylinder 0 dead, its system area kept on
# cylinder 39) made usable again: TRKSWAP, a quick format, which finds the
# old format on cylinder 39 and writes a new boot sector, FAT and root
# there, then COPY onto it. After a restart, TRKSWAP and XCOPY bring the
# files back. FreeDOS's quick format of a diskette with no format on track
# 0 turns into a full format ("Cannot find existing format"), which fails
# under QEMU at "Preparing FAT area" even without TRKSWAP: the story starts
# from a diskette that has one.
DOSES="freedos"            # FORMAT /Q: FreeDOS only (MS-DOS 4.00 has none)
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
copied="FORMAT.EXE=BIN/FORMAT.EXE DATA/CHOICE.EXE=BIN/CHOICE.EXE DATA/ANS.TXT=ANS.TXT"

check() {
    console RUN | grep -q 'Cannot find existing format' &&
        fail "FORMAT /Q found no format on track 0 through TRKSWAP and formatted in full"
    expect_console RUN "Safe QuickFormat complete."
    expect_console RUN " Volume in drive A is REUSED"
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
    # the dead cylinder 0 was never written: its bytes are as before, and
    # no request of either boot reached it
    dd if="$work/a.img" of="$work/cyl0.after" bs=$cylinder_bytes count=1 status=none
    same_bytes "cylinder 0" "$work/cyl0.after" "$work/cyl0.before"
    local boot
    for boot in RUN:FMT.LOG READ:READ.LOG; do
        log_complete "${boot%%:*}" "${boot#*:}" Q.TXT
        requests "${boot%%:*}" "${boot#*:}" | grep -q '^0[2-5] [0-9]* 0/' &&
            fail "${boot%%:*}: a request reached cylinder 0"
        [ "$(field "$(counts "${boot%%:*}" Q.TXT A)" FAIL)" = 0 ] ||
            fail "${boot%%:*}: a read of A: failed: $(counts "${boot%%:*}" Q.TXT A)"
    done
    requests RUN FMT.LOG | grep -q '^03 [0-9]* 39/0/1$' || fail "RUN: no write reached cylinder 39's boot sector"
}
