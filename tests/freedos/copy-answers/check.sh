# What XCOPY and COPY leave of a file with a bad sector, answered F (Fail)
# and answered I (Ignore), as the user's guide tells it: a file of 58,893
# bytes whose 41st sector (index 40) no longer reads. XCOPY reads the file
# in parts of 16 KB: answered F, it says "1 file(s) copied" and leaves only
# the part before the failed one; answered I, the copy has the full size,
# wrong from the bad sector to the end of that part. COPY answered F leaves
# no copy; answered I, the full size, wrong from the bad sector on.
NEEDS=""
BAD_INDEX=40            # the file's sector that no longer reads (from 0)
SIZE=58893
PART=16384              # XCOPY's read

setup() {
    seq -w 1 20000 | sed 's/^/copy /; s/$/\r/' | head -c $SIZE > "$work/BIG.DAT"
    new_floppy "$work/a.img" COPIES "$work/BIG.DAT"
    echo "$(chs_of "$(file_sector "$work/a.img" BIG.DAT $BAD_INDEX)"):10" > "$work/F.MAP"
    cp "$work/a.img" "$work/fail.fd"
    cp "$work/a.img" "$work/ignore.fd"
}

story() {
    boot FAIL F "$work/fail.fd"
    boot IGNORE I "$work/ignore.fd"
}

# copied BOOT FILE: FILE of C: after BOOT in $work/BOOT.FILE; its size.
copied() {
    cfile "$1" "$2" > "$work/$1.got" || { echo none; return; }
    stat -c %s "$work/$1.got"
}

check() {
    local size wrong
    expect_console FAIL "1 file(s) copied"
    size=$(copied FAIL X/BIG.DAT)
    [ "$size" = $PART ] || fail "XCOPY answered F: a copy of $size bytes, wanted $PART"
    cmp -s -n $PART "$work/FAIL.got" "$work/BIG.DAT" || fail "XCOPY answered F: the part it kept is wrong"
    expect_console FAIL "Unable to read from file 'A:\\BIG.DAT'"
    size=$(copied FAIL C.DAT)
    [ "$size" = none ] || fail "COPY answered F: a copy of $size bytes is left"

    size=$(copied IGNORE X/BIG.DAT)
    wrong=$(wrong_sectors "$work/IGNORE.got" "$work/BIG.DAT")
    [ "$size" = $SIZE ] || fail "XCOPY answered I: a copy of $size bytes, wanted $SIZE"
    [ "$wrong" = "$(seq -s ' ' $BAD_INDEX $((2 * PART / 512 - 1))) " ] ||
        fail "XCOPY answered I: wrong sectors $wrong, wanted $BAD_INDEX to the end of its part"
    size=$(copied IGNORE C.DAT)
    wrong=$(wrong_sectors "$work/IGNORE.got" "$work/BIG.DAT")
    [ "$size" = $SIZE ] || fail "COPY answered I: a copy of $size bytes, wanted $SIZE"
    [ "${wrong%% *}" = $BAD_INDEX ] && [ "$(echo $wrong | wc -w)" -gt $((PART / 512)) ] ||
        fail "COPY answered I: wrong sectors $wrong, wanted from $BAD_INDEX on, beyond a part of XCOPY's"
    echo "XCOPY F: $PART of $SIZE bytes; COPY I: sectors $BAD_INDEX to $(echo $wrong | awk '{ print $NF }') wrong"
}
