# A worn diskette: three files of 24 KB, each with one marginal sector, the
# 26th, that fails twice and then reads. Plain COPY: DOS's driver tries
# again and the third try reads, so the copy is exact and nothing is
# asked (two failed reads and two resets at the drive). SKIPBAD COPY: the
# retries are answered from memory, so DOS gives up and asks (answered I)
# and the copy is wrong from that sector on; one failed read reaches the
# drive. SKIPBAD /R2 COPY: the first two repeats still reach the drive,
# the second of them reads, the copy is exact and nothing is asked; the
# resets between them are answered at once.
NEEDS="SKIPBAD.COM"
BAD_INDEX=25            # each file's marginal sector (from 0)

setup() {
    local f
    for f in M1 M2 M3; do
        seq -w 1 5000 | sed "s/^/$f /; s/\$/\\r/" | head -c 24576 > "$work/$f.DAT"
    done
    new_floppy "$work/a.img" WORN "$work/M1.DAT" "$work/M2.DAT" "$work/M3.DAT"
    for f in M1 M2 M3; do
        echo "$(chs_of "$(file_sector "$work/a.img" $f.DAT $BAD_INDEX)"):10:2"
    done > "$work/F.MAP"
}

story() { boot RUN I; }

check() {
    local q1 q2 q3
    q1=$(counts RUN Q1.TXT A) q2=$(counts RUN Q2.TXT A) q3=$(counts RUN Q3.TXT A)
    cfile RUN PLAIN.DAT > "$work/plain.got"
    same_bytes "plain COPY of a marginal sector" "$work/plain.got" "$work/M1.DAT"
    [ "$(field "$q1" FAIL)" = 2 ] && [ "$(field "$q1" RESET)" = 2 ] ||
        fail "plain COPY: not two failed reads and two resets at the drive: $q1"
    cfile RUN SKIP.DAT > "$work/skip.got"
    [ "$(wrong_sectors "$work/skip.got" "$work/M2.DAT" | cut -d' ' -f1)" = $BAD_INDEX ] ||
        fail "SKIPBAD COPY: the copy is not wrong from the marginal sector on: $(wrong_sectors "$work/skip.got" "$work/M2.DAT")"
    [ "$(field "$q2" FAIL)" = 1 ] && [ "$(field "$q2" RESET)" = 0 ] ||
        fail "SKIPBAD COPY: not one failed read and no reset at the drive: $q2"
    cfile RUN R2.DAT > "$work/r2.got"
    same_bytes "SKIPBAD /R2 COPY of a marginal sector" "$work/r2.got" "$work/M3.DAT"
    [ "$(field "$q3" FAIL)" = 2 ] && [ "$(field "$q3" RESET)" = 0 ] ||
        fail "SKIPBAD /R2 COPY: not two failed reads and no reset at the drive: $q3"
    [ "$(console RUN | grep -c "^$DOS_READ_ERROR")" = 1 ] ||
        fail "DOS did not ask once, for SKIPBAD COPY alone"
    echo "plain: $q1; SKIPBAD: $q2; SKIPBAD /R2: $q3"
}
