# The distribution made by tools/make_dist.sh: RESCUE.IMG is a 1.44 MB FAT12
# diskette and RESCUE.ZIP an archive, each holding exactly TRKSWAP.EXE,
# SKIPBAD.COM, README.TXT and CHANGES.TXT, the programs identical to the
# build's, README.TXT to the source and CHANGES.TXT to CHANGES.md with CR LF
# line ends (both at most 78 columns of printable ASCII). In DOSBox the
# diskette is mounted as A:; the programs started from it answer "/?" byte
# for byte as the build's do, with status 0, and DOS reads both texts from
# it unchanged.
NEEDS="TRKSWAP.EXE SKIPBAD.COM"

setup() {
    local top=$here/../..
    dist=$work/dist
    readme=$top/dist/README.TXT
    changes=$work/CHANGES.TXT
    sed 's/$/\r/' "$top/CHANGES.md" > "$changes"
    sh "$top/tools/make_dist.sh" "$(dirname "$dos_dir")" "$dist" > /dev/null ||
        fail "make_dist.sh failed"
    # The host-side checks of the image and the archive come first: DOSBox
    # may write to the image it mounts.
    check_image
    check_zip
    check_dos_text "$readme"
    check_dos_text "$changes"
    IMGMOUNT="a $dist/RESCUE.IMG -t floppy"
}

# expect_same GOT WANT WHAT: two host files equal byte for byte.
expect_same() {
    cmp -s "$1" "$2" || fail "$3 differs from $(basename "$2")"
}

# expect_holds FILE PLACE NAMES EXTRACT: the image or archive FILE holds
# exactly CHANGES.TXT, README.TXT, SKIPBAD.COM and TRKSWAP.EXE (NAMES, its
# listing sorted, a blank after each), the programs as the build made them
# and the texts as the source has them; EXTRACT NAME writes one of them to
# standard output; PLACE is "on" or "in" for the messages.
expect_holds() {
    local file=$1 place=$2 names=$3 extract=$4 name want
    [ "$names" = "CHANGES.TXT README.TXT SKIPBAD.COM TRKSWAP.EXE " ] || fail "$file holds: $names"
    for name in TRKSWAP.EXE SKIPBAD.COM README.TXT CHANGES.TXT; do
        want=$dos_dir/$name
        [ "$name" = README.TXT ] && want=$readme
        [ "$name" = CHANGES.TXT ] && want=$changes
        "$extract" "$name" > "$work/$file.$name"
        expect_same "$work/$file.$name" "$want" "$name $place $file"
    done
}
image_file() { mtype -i "$dist/RESCUE.IMG" "::$1"; }
archive_file() { unzip -p "$dist/RESCUE.ZIP" "$1"; }

check_image() {
    local img=$dist/RESCUE.IMG line
    [ -f "$img" ] || { fail "no RESCUE.IMG"; return; }
    [ "$(stat -c %s "$img")" = 1474560 ] || fail "RESCUE.IMG is not 1474560 bytes"
    minfo -i "$img" :: > "$work/minfo.txt" 2>&1 || fail "minfo cannot read RESCUE.IMG"
    for line in 'sectors per track: 18' 'heads: 2' 'cylinders: 80' 'small size: 2880 sectors' \
                'media descriptor byte: 0xf0'; do
        grep -q -x "$line" "$work/minfo.txt" ||
            fail "RESCUE.IMG is not formatted as a 1.44 MB diskette (no \"$line\")"
    done
    [ "$(dd if="$img" bs=1 skip=54 count=8 2>/dev/null)" = "FAT12   " ] ||
        fail "RESCUE.IMG's boot sector names no FAT12 file system"
    expect_holds RESCUE.IMG on "$(mdir -b -i "$img" :: | sed 's|^::/||' | sort | tr '\n' ' ')" \
        image_file
}

check_zip() {
    local zip=$dist/RESCUE.ZIP
    [ -f "$zip" ] || { fail "no RESCUE.ZIP"; return; }
    unzip -tq "$zip" > /dev/null || fail "RESCUE.ZIP does not test sound"
    expect_holds RESCUE.ZIP in "$(unzip -Z1 "$zip" | sort | tr '\n' ' ')" archive_file
}

# check_dos_text FILE: a text for DOS: every line ends in CR LF, no line is
# wider than 78 columns, only printable ASCII.
check_dos_text() {
    local text=$1 name lines crlf
    name=$(basename "$text")
    lines=$(tr -cd '\n' < "$text" | wc -c)
    crlf=$(grep -c $'\r$' "$text")
    [ "$lines" -gt 0 ] && [ "$lines" = "$crlf" ] ||
        fail "$name: $crlf of $lines lines end in CR LF"
    [ "$(tail -c 2 "$text" | od -An -tx1 | tr -d ' ')" = 0d0a ] ||
        fail "$name does not end with CR LF"
    local wide odd
    wide=$(tr -d '\r' < "$text" | awk 'length > 78 { printf " %d", NR }')
    [ -z "$wide" ] || fail "$name: lines over 78 columns:$wide"
    odd=$(tr -d '\r' < "$text" | LC_ALL=C grep -n '[^ -~]' | cut -d: -f1 | tr '\n' ' ')
    [ -z "$odd" ] || fail "$name: characters outside printable ASCII in lines $odd"
}

check() {
    [ -s "$drive/TC.TXT" ] || fail "TRKSWAP /? printed nothing"
    grep -q 'Usage:  TRKSWAP' "$drive/TC.TXT" || fail "TRKSWAP /? shows no usage text"
    expect_bytes TA.TXT "$drive/TC.TXT"
    grep -q 'SKIPBAD command prameter' "$drive/SC.TXT" || fail "SKIPBAD /? shows no usage text"
    expect_bytes SA.TXT "$drive/SC.TXT"
    expect_text ST.TXT 'trkswap-a 0\r\nskipbad-a 0\r\n'
    expect_bytes R.TXT "$readme"
    expect_bytes C.TXT "$changes"
}
