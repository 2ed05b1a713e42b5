# Both programs together: the damaged diskette of the rescue story (cylinder
# 0 dead, its contents on cylinder 39), and one more bad sector, inside the
# big file. TRKSWAP is installed first, then SKIPBAD runs XCOPY; questions
# are answered Ignore. The road of every request: SKIPBAD's filter,
# TRKSWAP's, BADSECT, the BIOS.
NEEDS="TRKSWAP.EXE SKIPBAD.COM"
BAD_INDEX=100           # the big file's sector that no longer reads (from 0)

setup() {
    damaged_rescue_floppy "$work/a.img" "$work/F.MAP" $BAD_INDEX NOTE
}

story() { boot RUN I; }

check() {
    local f
    for f in LETTERS.TXT DATA/SUB/NOTE.TXT; do
        cfile RUN "OUT/$f" > "$work/got" || fail "XCOPY left no C:\\OUT\\$f"
        same_bytes "C:\\OUT\\$f" "$work/got" "$work/tree/$f"
    done
    # FreeDOS drops the rest of a read that failed and was ignored: the big
    # file is right up to the bad sector, wrong from there to the end of
    # XCOPY's read that met it, and right again after that
    cfile RUN OUT/DATA/BIG.TXT > "$work/big.got"
    local wrong first last n
    wrong=$(wrong_sectors "$work/big.got" "$work/tree/DATA/BIG.TXT")
    first=${wrong%% *} n=$(echo $wrong | wc -w) last=$(echo $wrong | awk '{ print $NF }')
    [ "$first" = $BAD_INDEX ] || fail "BIG.TXT: wrong sectors $wrong, the bad one is $BAD_INDEX"
    [ $((last - first + 1)) = "$n" ] && [ "$last" -lt $(($(stat -c %s "$work/tree/DATA/BIG.TXT") / 512)) ] ||
        fail "BIG.TXT: the wrong sectors $wrong are not one run inside the file"
    expect_copied RUN 3
    [ "$(console RUN | grep -c "^$DOS_READ_ERROR")" = 1 ] ||
        fail "DOS did not report the bad sector once"
    local q
    q=$(counts RUN Q.TXT A)
    [ "$(field "$q" FAIL)" = 1 ] && [ "$(field "$q" RESET)" = 0 ] ||
        fail "not one failed read and no reset at the drive: $q"
    # every read of cylinder 0 went to cylinder 39, so none met the dead track
    requests RUN LOG.BIN | grep -q '^0[24] [0-9]* 0/' && fail "a request reached the dead cylinder 0"
    echo "$q; BIG.TXT sectors $first to $last wrong"
}
