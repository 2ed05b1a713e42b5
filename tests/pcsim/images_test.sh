#!/bin/sh
# pcsim with the diskette images people bring: an ImageDisk image made with
# dsktrans whose sectors imdmark records as damaged (a data error, one
# unavailable, the boot sector itself, whole tracks left out; a TeleDisk
# file it refuses), the user's file never written and --save; a raw dump with the mapfile GNU ddrescue made of it in its test
# mode (-H), and the mapfile pcsim writes, read back by ddrescuelog and
# taken up by ddrescue.
#   images_test.sh PCSIM IMDMARK
set -u
pcsim=$1
imdmark=$2
here=$(cd "$(dirname "$0")" && pwd)
WORK_NAME=pcsim-images
. "$here/../support/checks.sh"

# run NAME ARGS...: pcsim -q ARGS with stdout and stderr in $work/NAME, up
# to the rescue report that ends every run with a diskette (the front end's
# own test reads the report).
run() {
    name=$1
    shift
    "$pcsim" -q "$@" 2>&1 | sed '/^Rescue report, drive A:/,$d' >"$work/$name"
}
# expect_lines NAME TEXT: the output of run NAME is TEXT (lines, "|" after each).
expect_lines() {
    [ "$(tr -d '\r' <"$work/$1" | tr '\n' '|')" = "$2" ] ||
        fail "$1: got '$(tr -d '\r' <"$work/$1" | tr '\n' '|')', wanted '$2'"
}

# A 1.44M DOS diskette with a file on it, so that its sectors differ.
head -c 1474560 /dev/zero >"$work/sound.img"
mformat -i "$work/sound.img" -f 1440 :: || fail "mformat failed"
seq 1 20000 >"$work/NUMBERS.TXT"
mcopy -i "$work/sound.img" "$work/NUMBERS.TXT" :: || fail "mcopy failed"

# ImageDisk: 5/0/3 recorded with a data error, 5/1/7 unavailable, and the
# boot sector with a data error, so that the geometry can only come from
# the track records.
dsktrans -itype raw -otype imd "$work/sound.img" "$work/X.IMD" >/dev/null 2>&1 || fail "dsktrans -otype imd failed"
"$imdmark" "$work/X.IMD" 5/0/3=5 5/1/7=0 0/0/1=5 || fail "imdmark failed"
cp "$work/X.IMD" "$work/before.imd"
run imd -a "$work/X.IMD" "DOSREAD 5 0 3" "DOSREAD 5 0 2" "DOSREAD 5 1 7" "DOSREAD 0 0 1" "DOSREAD 79 1 18"
expect_lines imd "ERROR 10|OK|ERROR 04|ERROR 10|OK|"
# ImageDisk leaves out a track on which the drive found no sector: without
# cylinder 0 and the last track the geometry is still that of a 1.44M
# diskette (SCAN takes it from INT 13h 08h), and their sectors are not found.
dsktrans -itype raw -otype imd "$work/sound.img" "$work/GONE.IMD" >/dev/null 2>&1 || fail "dsktrans -otype imd failed"
"$imdmark" "$work/GONE.IMD" 0/0=GONE 0/1=GONE 79/1=GONE || fail "imdmark GONE failed"
run gone -a "$work/GONE.IMD" "DOSREAD 0 0 1" "DOSREAD 79 0 18" "DOSREAD 79 1 18"
expect_lines gone "ERROR 04|OK|ERROR 04|"
run gonescan -a "$work/GONE.IMD" SCAN
[ "$(tr -d '\r' <"$work/gonescan" | tail -1)" = "BAD SECTORS 54" ] || fail "the scan without tracks 0/0, 0/1, 79/1: $(tail -1 "$work/gonescan")"

# An image whose tracks match no format is taken where one holds them, with
# one line on stderr that says what is odd, before the run; one that no
# format holds is refused, naming its tracks. imd_track C H SECTORS...: an
# ImageDisk track (250 kb/s) of those 512-byte sectors.
imd_track() {
    c=$1 h=$2
    shift 2
    printf "\\005\\$(printf %o "$c")\\$(printf %o "$h")\\$(printf %o $#)\\002"
    for s in "$@"; do printf "\\$(printf %o "$s")"; done
    for s in "$@"; do printf '\001'; head -c 512 /dev/zero; done
}
{ printf 'IMD 1.18: by hand\r\n\032'; imd_track 0 0 1 2; imd_track 0 1 1; } >"$work/odd.imd"
run odd -a "$work/odd.imd" "DOSREAD 0 0 2" "DOSREAD 0 1 2"
expect_lines odd "pcsim: $work/odd.imd: sectors missing among 1 to 2 on 1 track (0/1 holds 1), which fail as not found|OK|ERROR 04|"
{ printf 'IMD 1.18: by hand\r\n\032'; imd_track 0 0 1 2; imd_track 85 0 1 2; } >"$work/far.imd"
"$pcsim" -q -a "$work/far.imd" "DOSREAD 0 0 1" >"$work/out" 2>"$work/err"
[ $? -eq 1 ] && [ "$(cat "$work/err")" = "pcsim: $work/far.imd: 1 track (85/0) fits no PC diskette; the others make a 160K one (40 cylinders, 1 head, 8 sectors)" ] ||
    fail "an image with a track on cylinder 85 was not refused by name: $(cat "$work/err")"

# imdmark marks ImageDisk and Extended DSK files only: a TeleDisk one is refused by name
# and left as it was.
dsktrans -itype raw -otype tele "$work/sound.img" "$work/X.TD0" >/dev/null 2>&1 || fail "dsktrans -otype tele failed"
cp "$work/X.TD0" "$work/before.td0"
"$imdmark" "$work/X.TD0" 5/0/3=5 >"$work/out" 2>&1 && fail "imdmark marked a TeleDisk file"
grep -qF "imdmark: $work/X.TD0: not an ImageDisk or Extended DSK file" "$work/out" || fail "imdmark on a TeleDisk file: $(cat "$work/out")"
cmp -s "$work/X.TD0" "$work/before.td0" || fail "imdmark changed the TeleDisk file it refused"

# The recorded errors join -f and -F; a fault given overrides a recorded one.
printf '6/0/1:02\n' >"$work/more.flt"
run joined -a "$work/X.IMD" -f 5/0/3:80 -F "$work/more.flt" "DOSREAD 5 0 3" "DOSREAD 6 0 1" "DOSREAD 5 1 7"
expect_lines joined "ERROR 80|ERROR 02|ERROR 04|"

# A run that writes (read 20/0/1 into the buffer, write it over 1/0/1) and
# --save: the user's file stays as it was, the saved one is an ImageDisk
# image with the recorded errors kept and the written sector changed.
run saved -a "$work/X.IMD" --save "$work/SAVED.IMD" "REQ13 2/20/0/1 3/1/0/1"
cmp -s "$work/X.IMD" "$work/before.imd" || fail "the run wrote the user's image"
[ "$(head -c 4 "$work/SAVED.IMD")" = "IMD " ] || fail "--save did not write an ImageDisk image: $(cat "$work/saved")"
cmp -s "$work/SAVED.IMD" "$work/X.IMD" && fail "the saved image lacks the sector the run wrote"
run resaved -a "$work/SAVED.IMD" --save "$work/again.img" "DOSREAD 5 0 3" "DOSREAD 5 1 7"
expect_lines resaved "ERROR 10|ERROR 04|"
# A raw image is saved raw: exactly the source with 1/0/1 (sector 36, at
# 36 sectors a cylinder) = 20/0/1 (sector 720).
run rawsave -a "$work/sound.img" --save "$work/saved.img" "REQ13 2/20/0/1 3/1/0/1"
{ head -c $((36 * 512)) "$work/sound.img"; dd if="$work/sound.img" bs=512 skip=720 count=1 2>/dev/null
  tail -c +$((37 * 512 + 1)) "$work/sound.img"; } >"$work/want.img"
cmp -s "$work/saved.img" "$work/want.img" || fail "the raw image saved is not the source with 1/0/1 written"
"$pcsim" -q -a "$work/X.IMD" --save "$work/X.IMD" "DOSREAD 0 0 2" >"$work/out" 2>"$work/err"
[ $? -eq 1 ] && grep -q 'is the image itself' "$work/err" || fail "--save onto the image itself was not refused: $(cat "$work/err")"

# ddrescue in its test mode reads sound.img as if sectors 10, 11 and 2000
# were bad and writes its mapfile of the dump; pcsim fails exactly those
# sectors of the dump (0/0/11, 0/0/12, 55/1/3; 36 sectors a cylinder).
printf '%s\n' '# Mapfile' '0x00000000 ? 1' '0x00000000 0x00001400 +' '0x00001400 0x00000400 -' \
    '0x00001800 0x000F8800 +' '0x000FA000 0x00000200 -' '0x000FA200 0x0006DE00 +' >"$work/blocks.map"
ddrescue -q -H "$work/blocks.map" "$work/sound.img" "$work/dump.img" "$work/dump.map" >/dev/null 2>&1
[ -s "$work/dump.map" ] || fail "ddrescue -H wrote no mapfile"
[ "$(ddrescuelog -b 512 --list-blocks=- "$work/dump.map" | tr '\n' ' ')" = "10 11 2000 " ] ||
    fail "ddrescue's own mapfile does not hold sectors 10, 11 and 2000 bad"
run mapped -a "$work/dump.img" --ddrescue-map "$work/dump.map" SCAN
expect_lines mapped "BAD 0 0 11|BAD 0 0 12|BAD 55 1 3|BAD SECTORS 3|"
run mapimd -a "$work/X.IMD" --ddrescue-map "$work/dump.map" SCAN
grep -q 'goes with a raw image' "$work/mapimd" || fail "--ddrescue-map with an ImageDisk image was not refused: $(cat "$work/mapimd")"
printf '0x00000000 + 1\n0x00000000 0x00001400 x\n' >"$work/broken.map"
run broken -a "$work/dump.img" --ddrescue-map "$work/broken.map" SCAN
grep -q "broken.map:2: not a ddrescue block line" "$work/broken" || fail "a bad mapfile line is not named: $(cat "$work/broken")"
# A dump that ddrescue stopped early (-s) is shorter than its mapfile, which
# covers the whole diskette: it is taken at the mapfile's size, what lies
# past its end failing as not read (sector 1023, 28/0/16, reads; 1024 not).
ddrescue -q -s 0x80000 "$work/sound.img" "$work/stop.img" "$work/stop.map" >/dev/null 2>&1
[ "$(stat -c %s "$work/stop.img")" = 524288 ] || fail "ddrescue -s 0x80000 did not leave a dump of 512 KB"
run partdump -a "$work/stop.img" --ddrescue-map "$work/stop.map" "DOSREAD 28 0 16" "DOSREAD 28 0 17" "DOSREAD 79 1 18"
expect_lines partdump "OK|ERROR 10|ERROR 10|"

# A mapfile that ddrescue wrote for a 720K diskette, given with a 1.44M
# dump, is refused naming both sizes.
head -c 737280 /dev/zero >"$work/720.img"
ddrescue -q "$work/720.img" "$work/720-dump.img" "$work/720.map" >/dev/null 2>&1
run other -a "$work/sound.img" --ddrescue-map "$work/720.map" SCAN
expect_lines other "pcsim: $work/sound.img is 1474560 bytes (1.44M), but its mapfile $work/720.map covers 737280 bytes (720K): a mapfile of another diskette|"

# --ddrescue-out after a scan with three bad sectors: ddrescuelog lists
# exactly them, and nothing is left untried.
run scanned -a "$work/sound.img" -f 0/0/11:10 -f 40/1/18:04 -f 79/1/18:10 --ddrescue-out "$work/scan.map" SCAN
[ "$(ddrescuelog -b 512 --list-blocks=- "$work/scan.map" | tr '\n' ' ')" = "10 1475 2879 " ] ||
    fail "ddrescuelog lists $(ddrescuelog -b 512 --list-blocks=- "$work/scan.map" 2>&1 | tr '\n' ' ') of what --ddrescue-out wrote, wanted 10 1475 2879"
[ -z "$(ddrescuelog -b 512 --list-blocks=? "$work/scan.map")" ] || fail "a full scan left sectors untried"
# After reading one track with a bad sector in it, the rest is untried, and
# ddrescue goes on from that mapfile: it reads the untried rest and leaves
# the bad sector as it is.
run partial -a "$work/sound.img" -f 0/0/5:10 --ddrescue-out "$work/part.map" "DOSREAD 0 0 1 18"
[ "$(ddrescuelog -b 512 --list-blocks=- "$work/part.map" | tr '\n' ' ')" = "4 " ] ||
    fail "after DOSREAD 0 0 1 18 ddrescuelog lists $(ddrescuelog -b 512 --list-blocks=- "$work/part.map" | tr '\n' ' ')"
[ "$(ddrescuelog -b 512 --list-blocks=+ "$work/part.map" | tr '\n' ' ')" = "0 1 2 3 " ] ||
    fail "the sectors read before the bad one are not finished: $(ddrescuelog -b 512 --list-blocks=+ "$work/part.map" | tr '\n' ' ')"
ddrescue -q "$work/sound.img" "$work/go-on.img" "$work/part.map" >/dev/null 2>&1 || fail "ddrescue does not go on from the mapfile pcsim wrote"
[ "$(ddrescuelog -b 512 --list-blocks=-? "$work/part.map" | tr '\n' ' ')" = "4 " ] ||
    fail "after ddrescue went on, the mapfile has $(ddrescuelog -b 512 --list-blocks=-? "$work/part.map" | tr '\n' ' ') left"

# --ddrescue-out starts from the mapfile given: what ddrescue knew stays
# known (its first 512 KB read, the rest untried), and only what the run
# learnt changes: 5/0/1 (sector 180), read before, fails now. ddrescue
# going on from that mapfile reads only what is still untried.
run goon -a "$work/stop.img" --ddrescue-map "$work/stop.map" -f 5/0/1:10 --ddrescue-out "$work/goon.map" \
    "DOSREAD 5 0 1" "DOSREAD 0 0 1"
[ "$(ddrescuelog -b 512 --list-blocks=- "$work/goon.map" | tr '\n' ' ')" = "180 " ] ||
    fail "--ddrescue-out from stop.map lists $(ddrescuelog -b 512 --list-blocks=- "$work/goon.map" | tr '\n' ' ') bad, wanted 180"
[ "$(ddrescuelog -b 512 --list-blocks=? "$work/goon.map" | sed -n '1p;$p' | tr '\n' ' ')" = "1024 2879 " ] &&
    [ "$(ddrescuelog -b 512 --list-blocks=? "$work/goon.map" | wc -l)" = 1856 ] ||
    fail "--ddrescue-out from stop.map does not leave exactly 1024 to 2879 untried: $(ddrescuelog -t "$work/goon.map")"
cp "$work/stop.img" "$work/goon.img"
ddrescue -q --log-reads="$work/reads.log" "$work/sound.img" "$work/goon.img" "$work/goon.map" >/dev/null 2>&1 ||
    fail "ddrescue does not go on from the mapfile pcsim wrote from stop.map"
early=$(grep -v '^#' "$work/reads.log" | while read -r pos rest; do [ $((pos)) -ge 524288 ] || echo "$pos"; done)
[ -z "$early" ] || fail "ddrescue read again what stop.map had read, at $early"
[ "$(grep -vc '^#' "$work/reads.log")" -gt 0 ] || fail "ddrescue read nothing of what was left untried"
cmp -s "$work/goon.img" "$work/sound.img" || fail "the dump ddrescue went on with is not the diskette: $(cmp "$work/goon.img" "$work/sound.img")"

[ "$failures" -eq 0 ] && echo "pcsim images: all checks passed"
exit "$failures"
