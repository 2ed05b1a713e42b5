#!/bin/sh
# pcsim on every PC diskette format, a row each: a DOS diskette made by
# mformat with a file on it, raw and as an ImageDisk image that dsktrans
# made (the formats libdsk has no name for from tools/libdskrc), with a
# sector of the file failing from -f, -F, the image's own record and a
# ddrescue mapfile. Each run reads, fails, writes and saves: the sectors
# read or fail as given, the last sector of the diskette reads, SCAN finds
# exactly the bad sectors on the diskette's own geometry, the rescue report
# names the format and the file, the surface map shows each head and the
# failed sector, --ddrescue-out holds the bad sector, and --save holds the
# sector written (the image's recorded error kept).
#   formats_test.sh PCSIM IMDMARK LIBDSKRC
set -u
pcsim=$1
imdmark=$2
libdskrc=$3
here=$(cd "$(dirname "$0")" && pwd)
WORK_NAME=pcsim-formats
. "$here/../support/checks.sh"

mkdir -p "$work/home"
cp "$libdskrc" "$work/home/.libdskrc"
seq 1 3000 >"$work/NUMBERS.TXT"   # 13,893 bytes: 28 sectors
numbers_bytes=$(wc -c <"$work/NUMBERS.TXT")

# run NAME ARGS...: pcsim -q ARGS with stdout and stderr in $dir/NAME.
run() {
    out=$dir/$1
    shift
    "$pcsim" -q "$@" >"$out" 2>&1
}
# lines NAME FROM TO: lines FROM to TO of $dir/NAME, "|" after each, no CRs.
lines() {
    tr -d '\r' <"$dir/$1" | sed -n "$2,$3p" | tr '\n' '|'
}
# sector IMG N: sector N (from 0) of IMG.
sector() {
    dd if="$1" bs=512 skip="$2" count=1 status=none
}

# one_format NAME KB CYLINDERS HEADS SECTORS DSKTRANS_FORMAT MFORMAT_ARGS
# checks one format in $work/NAME, failures counted in $work/NAME/failures.
one_format() {
    name=$(echo "$1" | tr _ ' ') kb=$2 cyls=$3 heads=$4 spt=$5 dformat=$6
    shift 6
    dir=$work/$kb
    mkdir -p "$dir"
    failures=0
    sound=$dir/sound.img
    head -c $((kb * 1024)) /dev/zero >"$sound"
    mformat -i "$sound" "$@" -v FORMATS :: || fail "$name: mformat $* failed"
    mcopy -i "$sound" "$work/NUMBERS.TXT" :: || fail "$name: mcopy failed"
    # where NUMBERS.TXT's 5th and 7th sectors lie, from the boot sector
    info=$(minfo -i "$sound" :: | tr -d '\r')
    field() { printf '%s\n' "$info" | sed -n "s/^$1: //p"; }
    data=$(($(field 'reserved (boot) sectors') + $(field fats) * $(field 'sectors per fat') +
        ($(field 'max available root directory slots') * 32 + 511) / 512))
    cluster=$(mshowfat -i "$sound" ::NUMBERS.TXT | sed 's/.*<\([0-9]*\).*/\1/')
    first=$((data + (cluster - 2) * $(field 'cluster size' | cut -d' ' -f1)))
    lba=$((first + 4)) lba2=$((first + 6)) last=$((cyls * heads * spt - 1))
    chs() { echo "$(($1 / (heads * spt)))/$((($1 / spt) % heads))/$(($1 % spt + 1))"; }
    bad=$(chs $lba) bad2=$(chs $lba2) end=$(chs $last)
    words() { echo "$1" | tr / ' '; }
    heads_word=heads
    [ "$heads" = 1 ] && heads_word=head
    heading="Rescue report, drive A: ($name, $cyls cylinders, $heads $heads_word, $spt sectors)"

    # raw: -f, a scan, a write and --save, the map and --ddrescue-out
    run raw -a "$sound" -f "$bad:10" -m --save "$dir/saved.img" --ddrescue-out "$dir/run.map" \
        "DOSREAD $(words "$bad")" "DOSREAD $(words "$end")" "SCAN $cyls $heads $spt" "REQ13 2/0/0/1 3/$end"
    [ "$(lines raw 1 4)" = "ERROR 10|OK|BAD $(words "$bad")|BAD SECTORS 1|" ] ||
        fail "$name raw: read, last sector and scan: $(lines raw 1 5)"
    grep -qxF "$heading" "$dir/raw" || fail "$name raw: no report heading \"$heading\": $(grep Rescue "$dir/raw")"
    grep -qxF "    \\NUMBERS.TXT, $numbers_bytes bytes" "$dir/raw" && grep -qxF "      $bad, bytes 2048 to 2559: failed during the run" "$dir/raw" ||
        fail "$name raw: the report does not name NUMBERS.TXT on $bad: $(sed -n '/^Rescue/,$p' "$dir/raw")"
    [ "$(grep -c '^Drive A:, head' "$dir/raw")" -eq $((heads * ((cyls + 79) / 80))) ] ||
        fail "$name raw: the map does not show each head: $(grep '^Drive A:' "$dir/raw")"
    [ "$(sed -n '/^Drive A:, head/,/^  \./p' "$dir/raw" | grep -v '^  ' | grep -o X | wc -l)" -eq 1 ] ||
        fail "$name raw: the map does not show one failed sector"
    awk 'length > 80 { exit 1 }' "$dir/raw" || fail "$name raw: a line is wider than 80 columns"
    [ "$(ddrescuelog -b 512 --list-blocks=- "$dir/run.map" | tr '\n' ' ')" = "$lba " ] ||
        fail "$name raw: --ddrescue-out lists $(ddrescuelog -b 512 --list-blocks=- "$dir/run.map" | tr '\n' ' '), wanted $lba"
    { head -c $((last * 512)) "$sound"; sector "$sound" 0; } >"$dir/want.img"
    cmp -s "$dir/saved.img" "$dir/want.img" || fail "$name raw: --save does not hold the boot sector written to $end"

    # ImageDisk: the image's own data error and -F, written and saved
    HOME=$work/home dsktrans -itype raw -format "$dformat" -otype imd "$sound" "$dir/X.IMD" >/dev/null 2>&1 ||
        fail "$name: dsktrans -format $dformat -otype imd failed"
    "$imdmark" "$dir/X.IMD" "$bad=5" || fail "$name: imdmark failed"
    echo "$bad2:04" >"$dir/f.flt"
    run imd -a "$dir/X.IMD" -F "$dir/f.flt" --save "$dir/SAVED.IMD" \
        "DOSREAD $(words "$bad")" "DOSREAD $(words "$bad2")" "DOSREAD $(words "$end")" "REQ13 2/0/0/1 3/$end"
    [ "$(lines imd 1 3)" = "ERROR 10|ERROR 04|OK|" ] || fail "$name imd: $(lines imd 1 4)"
    grep -qxF "$heading" "$dir/imd" && grep -qxF "      $bad, bytes 2048 to 2559: failed during the run" "$dir/imd" &&
        grep -qxF "      $bad2, bytes 3072 to 3583: failed during the run" "$dir/imd" ||
        fail "$name imd: the report: $(sed -n '/^Rescue/,$p' "$dir/imd")"
    [ "$(head -c 4 "$dir/SAVED.IMD")" = "IMD " ] || fail "$name imd: --save wrote no ImageDisk image"
    run resaved -a "$dir/SAVED.IMD" --save "$dir/again.img" "DOSREAD $(words "$bad")" "DOSREAD $(words "$end")"
    [ "$(lines resaved 1 2)" = "ERROR 10|OK|" ] || fail "$name imd: the saved image: $(lines resaved 1 3)"
    HOME=$work/home dsktrans -stubborn -itype imd -format "$dformat" -otype raw "$dir/SAVED.IMD" "$dir/back.img" \
        >/dev/null 2>&1
    sector "$sound" 0 >"$dir/boot"
    sector "$dir/back.img" "$last" | cmp -s - "$dir/boot" ||
        fail "$name imd: the saved image does not hold the boot sector written to $end"

    # a raw dump and ddrescue's mapfile of it, the file's sector bad
    printf '0x0 ? 1\n0x0 0x%X +\n0x%X 0x200 -\n0x%X 0x%X +\n' $((lba * 512)) $((lba * 512)) \
        $(((lba + 1) * 512)) $(((last - lba) * 512)) >"$dir/blocks.map"
    ddrescue -q -H "$dir/blocks.map" "$sound" "$dir/dump.img" "$dir/dump.map" >/dev/null 2>&1
    run mapped -a "$dir/dump.img" --ddrescue-map "$dir/dump.map" "DOSREAD $(words "$bad")" "DOSREAD $(words "$bad2")"
    [ "$(lines mapped 1 2)" = "ERROR 10|OK|" ] || fail "$name ddrescue: $(lines mapped 1 3)"
    echo "$failures" >"$dir/failures"
}

while read -r name kb cyls heads spt dformat margs; do
    (one_format "$name" "$kb" "$cyls" "$heads" "$spt" "$dformat" $margs) &
done <<EOF
160K 160 40 1 8 ibm160 -f 160
180K 180 40 1 9 pcw180 -f 180
320K 320 40 2 8 ibm320 -f 320
360K 360 40 2 9 ibm360 -f 360
720K 720 80 2 9 pcw720 -f 720
1.2M 1200 80 2 15 ibm1200 -f 1200
1.44M 1440 80 2 18 pcw1440 -f 1440
1.68M_DMF 1680 80 2 21 pcdmf -t 80 -h 2 -s 21
1.72M 1722 82 2 21 pc1720 -t 82 -h 2 -s 21
2.88M 2880 80 2 36 pc2880 -f 2880
EOF
wait
total=0
for f in "$work"/*/failures; do
    [ -f "$f" ] && total=$((total + $(cat "$f")))
done
[ "$(ls "$work"/*/failures 2>/dev/null | wc -l)" -eq 10 ] || { echo "FAIL: not every format's row ran to its end"; total=$((total + 1)); }
[ "$total" -eq 0 ] && echo "pcsim formats: all checks passed"
exit "$total"
