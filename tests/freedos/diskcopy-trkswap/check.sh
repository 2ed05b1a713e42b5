# DISKCOPY of the damaged diskette of the rescue story (cylinder 0 dead,
# its contents kept on cylinder 39) through TRKSWAP, to a sound diskette in
# B: (%DISKCOPYAB%, the DOS's DISKCOPY A: B:, its keys from a file). TRKSWAP
# exchanges the tracks of A: only, so the copy is a plain diskette: its
# boot sector, FAT and root on track 0, where every DOS finds them, the
# files byte for byte. What it lacks is what DOS read of the dead cylinder
# 0 as track 39: DISKCOPY reports the failed reads and goes on, leaving the
# copy's track 39 (sectors 1404 to 1439) as the target's format left it,
# on both DOSes. Nothing is asked: a failed read is the tool's to report,
# not DOS's question.
NEEDS="TRKSWAP.EXE"

setup() {
    rescue_tree "$work/tree"
    new_floppy "$work/sound.img" RESCUE "$work/tree/LETTERS.TXT" "$work/tree/DATA"
    # free space, but not empty: cylinders 38 and 39 hold bytes of their
    # own, so that what the copy lacks shows
    seq -w 1 10000 | head -c $((2 * FLOPPY_HEADS * FLOPPY_SECTORS * 512)) |
        dd of="$work/sound.img" bs=512 seek=$((38 * FLOPPY_HEADS * FLOPPY_SECTORS)) conv=notrunc status=none
    cp "$work/sound.img" "$work/a.img"
    swap_cylinders "$work/a.img" 0 39
    dead_cylinder 0 10 > "$work/F.MAP"
    new_floppy "$work/b.img" TARGET
}

story() { boot RUN F "$work/a.img,$work/b.img"; }

check() {
    local f wrong want
    for f in LETTERS.TXT DATA/BIG.TXT; do
        mcopy -n -i "$work/b.img" "::$f" "$work/got" 2>/dev/null || fail "the copy in B: holds no $f"
        same_bytes "$f on the copy" "$work/got" "$work/tree/$f"
    done
    mdir -i "$work/b.img" :: | grep -q 'Volume in drive : is RESCUE' ||
        fail "the copy's track 0 holds no boot sector labelled RESCUE"
    # the copy differs from the diskette before the damage only where the
    # dead cylinder 0 was read as track 39; its boot sector's serial number
    # is new
    wrong=$(wrong_sectors "$work/b.img" "$work/sound.img")
    local cyl=$((FLOPPY_HEADS * FLOPPY_SECTORS))
    want="0 $(seq -s " " $((39 * cyl)) $((40 * cyl - 1))) "
    [ "$wrong" = "$want" ] || fail "the copy's wrong sectors are $wrong, wanted $want"
    [ "$(console RUN | grep -c "$DOS_DISKCOPY_FAILED")" -gt 0 ] || fail "DISKCOPY reported no failed read"
    console RUN | grep -qF "$DOS_QUESTION" && fail "DOS asked a question during DISKCOPY"
    local q
    q=$(counts RUN Q.TXT A)
    log_complete RUN COPY.LOG Q.TXT
    # every failed read was of track 39, that is the dead cylinder 0
    requests RUN COPY.LOG | grep '^02 [0-9]* 0/' | grep -q . || fail "no read reached the dead cylinder 0"
    echo "the copy lacks track 39; $q"
}
