# The damaged diskette of the rescue story without TRKSWAP: DIR A: begins by
# reading the boot sector on cylinder 0, which no longer reads. FreeDOS's
# driver tries it again after one reset, fails each time, and then does not
# report the failure: it builds drive A:'s parameters from whatever its
# buffer held, so DIR prints a directory header and lists no file of the
# diskette. The reads that follow go to sectors of that made-up geometry;
# they fail, and DOS asks ("DOS area"); the answer is Ignore, which lets
# DIR end after a few dozen questions (Abort and Fail keep it asking some
# thousands of times: DIR is part of the shell, which cannot be aborted).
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
    # the requests of drive A: up to the first that is not for the boot sector
    local log tries
    log=$(requests RUN LOG.BIN | awk '$1 != "00" && $3 != "0/0/1" { exit } { print $1 " " $3 }')
    tries=$(echo "$log" | grep -c '^02 0/0/1$')
    [ "$(echo "$log" | sed -n 1p)" = "02 0/0/1" ] || fail "DIR A: did not begin with the boot sector: $log"
    [ "$(echo "$log" | sed -n 2p | cut -c1-2)" = "00" ] || fail "no reset after the first failure: $log"
    [ "$tries" -ge 3 ] || fail "the boot sector was read only $tries times before DOS gave up"
    local q
    q=$(counts RUN Q.TXT A)
    [ "$(field "$q" FAIL)" -ge "$tries" ] || fail "fewer failed reads than tries of the boot sector: $q"
    echo "boot sector: $tries reads, $(echo "$log" | grep -c '^00') reset(s); then $q"
}
