# CHKDSK A: (no /R: it reads the FAT and the directories, not the files)
# plain and under SKIPBAD, on a diskette with a directory of 40 files whose
# second cluster no longer reads. CHKDSK reads with DOS's absolute disk
# read, which hands a failure to the program without asking: FreeDOS's
# CHKDSK says "Error accessing the volume" and stops, MS-DOS's counts the
# clusters of the files it can no longer see as lost (and is answered N to
# "Convert lost chains to files"). Under SKIPBAD it must come out no worse:
# the same report, and no sector of the diskette changed that the plain
# run left as it was.
. "$(dirname "${BASH_SOURCE[0]}")/../rescue-tools.sh"

setup() {
    local i
    mkdir -p "$work/tree/LETTERS"
    for i in $(seq 1 40); do printf 'Letter %d.\r\n' $i > "$work/tree/LETTERS/L$i.TXT"; done
    new_floppy "$work/a.img" CHECK "$work/tree/LETTERS"
    echo "$(chs_of "$(file_sector "$work/a.img" LETTERS 1)"):10" > "$work/F.MAP"
}

check() {
    [ "$(field "$(counts PLAIN Q.TXT A)" FAIL)" -gt 0 ] ||
        fail "the plain CHKDSK met no failed read: $(counts PLAIN Q.TXT A)"
    # CHKDSK's report: the same plain and under SKIPBAD (SKIPBAD's sign-on,
    # the empty lines and the free memory, which SKIPBAD and its
    # interpreter take some of, apart)
    console PLAIN | sed -n '/^C:.>CHKDSK/,/^C:.>BADSECT/p' | sed '1d; $d' |
        grep -v -e '^$' -e ' bytes free$' > "$work/plain.rep"
    console SKIP | sed -n '/^C:.>SKIPBAD/,/^C:.>BADSECT/p' | sed '1d; $d' |
        grep -v -e '^SKIPBAD 1\.10' -e '^$' -e ' bytes free$' > "$work/skip.rep"
    [ -s "$work/plain.rep" ] || fail "CHKDSK reported nothing"
    same_bytes "CHKDSK's report under SKIPBAD" "$work/skip.rep" "$work/plain.rep"
    no_worse "the diskette afterwards" "$(wrong_sectors "$work/plain.fd" "$work/a.img")" \
        "$(wrong_sectors "$work/skip.fd" "$work/a.img")"
    logs_complete
    echo "$(drive_counts)"
}
