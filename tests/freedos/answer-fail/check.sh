# What to answer when DIR A: fails on a diskette whose track 0 is dead (its
# contents on cylinder 39) before TRKSWAP is in: answered F (Fail), DOS
# reads A: afresh once TRKSWAP is installed, and the second DIR A: lists
# the files. Answered I (Ignore), FreeDOS keeps what it read, and the
# second DIR A: lists nothing of the diskette, TRKSWAP or not, until a
# restart; MS-DOS offers no Ignore for the system area ("Abort, Retry,
# Fail?", an I asks again), so the answer there is F and the files are
# listed. The user's guide tells the user to answer F, and, in FreeDOS, to
# restart after an I.
NEEDS="TRKSWAP.EXE"

setup() {
    printf 'Letters from the old diskette.\r\n' > "$work/LETTERS.TXT"
    new_floppy "$work/a.img" RESCUE "$work/LETTERS.TXT"
    swap_cylinders "$work/a.img" 0 39
    dead_cylinder 0 10 > "$work/F.MAP"
    cp "$work/a.img" "$work/fail.fd"
    cp "$work/a.img" "$work/ignore.fd"
}

story() {
    boot FAIL F "$work/fail.fd"
    boot IGNORE I "$work/ignore.fd"
}

# after_trkswap BOOT: what DOS wrote after TRKSWAP was installed.
after_trkswap() {
    console "$1" | sed -n '/^Installed successfully\./,$p'
}

check() {
    local b
    for b in FAIL IGNORE; do
        expect_console $b "Installed successfully."
        console $b | sed -n '/^Installed successfully\./q; p' | grep -q 'LETTERS' &&
            fail "$b: the first DIR A: listed LETTERS.TXT from a dead track 0"
    done
    after_trkswap FAIL | grep -q '^LETTERS  TXT  *32 ' ||
        fail "answered F: DIR A: after TRKSWAP does not list LETTERS.TXT"
    if [ -n "$DOS_SYSTEM_AREA_IGNORE" ]; then
        after_trkswap IGNORE | grep -q 'LETTERS' &&
            fail "answered I: DIR A: after TRKSWAP lists LETTERS.TXT; the guide's restart is not needed"
        after_trkswap IGNORE | grep -qxF "$DOS_NOT_FOUND" ||
            fail "answered I: DIR A: after TRKSWAP does not say \"$DOS_NOT_FOUND\""
    else
        console IGNORE | grep -q "^$DOS_QUESTION"'I' &&
            fail "answered I: $DOS_TITLE took an I where its question offers none"
        console IGNORE | grep -qxF "${DOS_QUESTION}F" || fail "answered I: the question was not answered F"
        after_trkswap IGNORE | grep -q '^LETTERS  TXT  *32 ' ||
            fail "answered I (given F): DIR A: after TRKSWAP does not list LETTERS.TXT"
    fi
}
