# The damaged diskette of the rescue story without TRKSWAP: DIR A: begins by
# reading the system area on cylinder 0, which no longer reads (FreeDOS the
# boot sector, MS-DOS the FAT's first sector, for its media byte). The
# driver tries each read five times, with a reset after each failure, and
# then reports a data error and asks; after each answer (Ignore where it is
# offered, else Fail) DOS goes on and meets the dead cylinder again, until
# DIR ends with nothing of the diskette listed. Every failed read reaches
# the drive in rounds of five tries, each followed by a reset.
NEEDS=""

setup() {
    printf 'Letters from the old diskette.\r\n' > "$work/LETTERS.TXT"
    new_floppy "$work/a.img" RESCUE "$work/LETTERS.TXT"
    swap_cylinders "$work/a.img" 0 39
    dead_cylinder 0 10 > "$work/F.MAP"
}

story() { boot RUN I; }

check() {
    console RUN | grep -q 'LETTERS' && fail "DIR A: listed LETTERS.TXT from a diskette whose track 0 is dead"
    local asked first q
    console RUN | grep -qF "$DOS_DATA_ERROR" ||
        fail "DOS reported no data error for A:"
    asked=$(console RUN | grep -cF "$DOS_QUESTION")
    [ "$asked" -gt 0 ] || fail "DOS asked nothing after DIR A:"
    first=$(requests RUN LOG.BIN | head -10 | cut -c1-2 | tr '\n' ' ')
    [ "$first" = "02 00 02 00 02 00 02 00 02 00 " ] ||
        fail "DOS did not try the read five times with a reset after each: $first"
    [ "$(requests RUN LOG.BIN | head -1)" = "02 1 $DOS_FIRST_READ" ] ||
        fail "DIR A: did not begin with sector $DOS_FIRST_READ: $(requests RUN LOG.BIN | head -1)"
    q=$(counts RUN Q.TXT A)
    local failed
    failed=$(field "$q" FAIL)
    [ "$failed" = "$(field "$q" RESET)" ] && [ $((failed % 5)) = 0 ] && [ "$failed" -ge $((5 * asked)) ] ||
        fail "the failed reads are not rounds of five with a reset each, five for each of the $asked questions: $q"
    echo "$asked questions; $q"
}
