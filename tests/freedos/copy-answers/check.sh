# What XCOPY and COPY leave of a file with a bad sector, answered F (Fail)
# and answered I (Ignore), as the user's guide tells it: a file of 58,893
# bytes whose 41st sector (index 40) no longer reads. XCOPY reads a file in
# parts of $DOS_XCOPY_PART bytes (16 KB in FreeDOS, the whole file up to 64
# KB in MS-DOS): answered F, it keeps the parts before the failed one (in
# MS-DOS none: it stops without a word and leaves no file) and says what
# the DOS's file says; answered I, the copy has the full size, wrong from
# the bad sector to the end of that part. COPY reads the whole file at
# once: answered F it leaves no copy, answered I the full size, wrong from
# the bad sector to the file's last whole sector (the part of a sector at
# its end is read through DOS's buffer, apart).
NEEDS=""
BAD_INDEX=40            # the file's sector that no longer reads (from 0)
SIZE=58893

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
    local size wrong part=$DOS_XCOPY_PART last=$((SIZE / 512 - 1)) kept end
    kept=$((BAD_INDEX * 512 / part * part))
    end=$(((BAD_INDEX * 512 / part + 1) * part / 512 - 1))
    [ $end -gt $last ] && end=$last
    [ -z "$DOS_XCOPY_F_SAYS" ] || expect_console FAIL "$DOS_XCOPY_F_SAYS"
    size=$(copied FAIL X/BIG.DAT)
    [ $kept = 0 ] && kept=none
    [ "$size" = $kept ] || fail "XCOPY answered F: a copy of $size bytes, wanted $kept"
    [ $kept = none ] || cmp -s -n $kept "$work/FAIL.got" "$work/BIG.DAT" ||
        fail "XCOPY answered F: the part it kept is wrong"
    expect_console FAIL "$(printf "$DOS_COPY_F_SAYS" 'A:\BIG.DAT')"
    size=$(copied FAIL C.DAT)
    [ "$size" = none ] || fail "COPY answered F: a copy of $size bytes is left"

    size=$(copied IGNORE X/BIG.DAT)
    wrong=$(wrong_sectors "$work/IGNORE.got" "$work/BIG.DAT")
    [ "$size" = $SIZE ] || fail "XCOPY answered I: a copy of $size bytes, wanted $SIZE"
    [ "$wrong" = "$(seq -s ' ' $BAD_INDEX $end) " ] ||
        fail "XCOPY answered I: wrong sectors $wrong, wanted $BAD_INDEX to $end, the end of its part"
    size=$(copied IGNORE C.DAT)
    wrong=$(wrong_sectors "$work/IGNORE.got" "$work/BIG.DAT")
    [ "$size" = $SIZE ] || fail "COPY answered I: a copy of $size bytes, wanted $SIZE"
    [ "$wrong" = "$(seq -s ' ' $BAD_INDEX $last) " ] ||
        fail "COPY answered I: wrong sectors $wrong, wanted $BAD_INDEX to $last, the file's last whole sector"
    echo "XCOPY F: $kept of $SIZE bytes; XCOPY I: sectors $BAD_INDEX to $end wrong; COPY I: $BAD_INDEX to $last"
}
