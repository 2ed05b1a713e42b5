# DOS's retry loop under SKIPBAD. A 24 KB file has one bad sector, the
# 26th, which DOS's driver meets in the middle of a read (FreeDOS's of 13
# sectors fails with 4 done, MS-DOS's of a whole track at once). COPY runs
# plain, then under SKIPBAD, and so does XCOPY; every
# question after a critical error is answered Ignore. Plain, the driver's
# five tries of the request, with a reset after each, all reach the drive;
# under SKIPBAD only the first read does, and the tries and resets after it
# are answered at once (DOS's own rereads of cylinder 0 aside). Either way
# DOS asks once and COPY ends with the same
# file: the sectors before the bad one are right, and from the bad one on
# the file holds what COPY's buffer held, since FreeDOS reads no more of a
# file after an ignored error. A good file copied under SKIPBAD is exact.
NEEDS="SKIPBAD.COM"
BAD_INDEX=25            # the file's sector that no longer reads (from 0)

setup() {
    seq -w 1 5000 | sed 's/^/onebad /; s/$/\r/' | head -c 24576 > "$work/ONEBAD.DAT"
    seq -w 1 2000 | sed 's/^/good /; s/$/\r/' > "$work/GOOD.DAT"
    new_floppy "$work/a.img" COPIES "$work/ONEBAD.DAT" "$work/GOOD.DAT"
    echo "$(chs_of "$(file_sector "$work/a.img" ONEBAD.DAT $BAD_INDEX)"):10" > "$work/F.MAP"
}

story() { boot RUN I; }

# retry_counts TOOL PLAIN SKIP: BADSECT's counts of A: in the files PLAIN
# and SKIP: the DOS's own tries, each with a reset, reach the drive plain;
# under SKIPBAD one failed read and no reset. Prints both, for the log.
retry_counts() {
    local plain skip
    plain=$(counts RUN "$2" A) skip=$(counts RUN "$3" A)
    [ "$(field "$plain" FAIL)" = $DOS_TRIES ] && [ "$(field "$plain" RESET)" = $DOS_TRIES ] ||
        fail "plain $1: not $DOS_TRIES failed reads and resets at the drive: $plain"
    [ "$(field "$skip" FAIL)" = 1 ] && [ "$(field "$skip" RESET)" = 0 ] ||
        fail "SKIPBAD $1: not one failed read and no reset at the drive: $skip"
    echo "$1 plain: $plain; SKIPBAD: $skip"
}

check() {
    retry_counts COPY QPLAIN.TXT QSKIP.TXT
    retry_counts XCOPY QXPLAIN.TXT QXSKIP.TXT
    # MS-DOS reads the boot sector, FAT and root again at times of its own
    # choosing (a media check that the drive cannot answer), so the requests
    # compared are those off cylinder 0: the file's
    local off_plain off_skip
    off_plain=$(requests RUN PLAIN.LOG | grep -vc '^.. [0-9]* 0/')
    off_skip=$(requests RUN SKIP.LOG | grep -vc '^.. [0-9]* 0/')
    [ "$off_skip" -lt "$off_plain" ] ||
        fail "SKIPBAD COPY made as many drive requests off cylinder 0 as plain COPY: $off_skip / $off_plain"
    [ "$(console RUN | grep -c "^$DOS_READ_ERROR")" = 4 ] ||
        fail "DOS did not report the bad sector once for each COPY and XCOPY"

    local f got wrong_plain wrong_skip
    for f in PLAIN SKIP GOOD; do cfile RUN $f.DAT > "$work/$f.got"; done
    wrong_plain=$(wrong_sectors "$work/PLAIN.got" "$work/ONEBAD.DAT")
    wrong_skip=$(wrong_sectors "$work/SKIP.got" "$work/ONEBAD.DAT")
    [ "${wrong_plain%% *}" = $BAD_INDEX ] || fail "plain COPY: wrong sectors $wrong_plain"
    [ "$wrong_skip" = "$wrong_plain" ] ||
        fail "SKIPBAD COPY got sectors $wrong_skip wrong, plain COPY $wrong_plain"
    same_bytes "the good file under SKIPBAD" "$work/GOOD.got" "$work/GOOD.DAT"
    log_complete RUN PLAIN.LOG QPLAIN.TXT
    log_complete RUN SKIP.LOG QSKIP.TXT
    log_complete RUN XPLAIN.LOG QXPLAIN.TXT
    log_complete RUN XSKIP.LOG QXSKIP.TXT
    echo "wrong sectors: $wrong_plain"
}
