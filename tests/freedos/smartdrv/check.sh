# MS-DOS 4.00's own disk cache, SMARTDRV.SYS, which hooks INT 13h, loaded
# from CONFIG.SYS and so below everything the story installs, and DOS's own
# INT 2Fh users beside TRKSWAP. On the damaged diskette of the rescue story
# (cylinder 0 dead, kept on 39) with one more bad sector in the big file,
# every question answered I:
# - TRKSWAP over SMARTDRV: DIR and XCOPY read the diskette, the files that
#   read come back byte for byte; SKIPBAD runs COPY over both; TRKSWAP /U
#   removes it (SMARTDRV is below, not in front).
# - APPEND (it hooks INT 2Fh) started after TRKSWAP: TRKSWAP /U is refused
#   with "Uninstall failed !", and TRKSWAP still swaps (TYPE reads A:).
# - SKIPBAD's command leaves a program hooked in front of SKIPBAD's filter
#   (ENDGRAND 13, through the test interpreter CMD): SKIPBAD stays resident,
#   its line on the screen, status 254.
# - The memory chain is whole before, in the middle and at the end.
# SMARTDRV.SYS of MS-DOS 4.00 is a device driver that only CONFIG.SYS
# loads: no command can start it, so none runs it under SKIPBAD.
DOSES="msdos4"             # SMARTDRV.SYS, APPEND: MS-DOS's own
NEEDS="TRKSWAP.EXE SKIPBAD.COM ENDGRAND.COM CMD.COM MCBCHAIN.COM"
BAD_INDEX=100           # the big file's sector that no longer reads (from 0)

setup() { damaged_rescue_floppy "$work/a.img" "$work/F.MAP" $BAD_INDEX; }

story() { boot RUN I; }

check() {
    cfile RUN MEM.TXT | grep -q 'SMARTDRV .* DEVICE=' || fail "SMARTDRV.SYS is not loaded"
    console RUN | grep -q '^LETTERS  TXT  *32 ' || fail "DIR A: over SMARTDRV does not list LETTERS.TXT"
    expect_copied RUN 2
    cfile RUN OUT/LETTERS.TXT > "$work/got" || fail "XCOPY left no C:\\OUT\\LETTERS.TXT"
    same_bytes "C:\\OUT\\LETTERS.TXT" "$work/got" "$work/tree/LETTERS.TXT"
    # BIG.TXT: right up to the bad sector, and whole in size
    cfile RUN SKIP.TXT > "$work/skip.got"
    [ "$(stat -c %s "$work/skip.got")" = "$(stat -c %s "$work/tree/DATA/BIG.TXT")" ] ||
        fail "SKIPBAD COPY over SMARTDRV: the copy is $(stat -c %s "$work/skip.got") bytes"
    [ "$(wrong_sectors "$work/skip.got" "$work/tree/DATA/BIG.TXT" | cut -d' ' -f1)" = $BAD_INDEX ] ||
        fail "SKIPBAD COPY over SMARTDRV: wrong sectors $(wrong_sectors "$work/skip.got" "$work/tree/DATA/BIG.TXT")"
    local after_append
    expect_console RUN "Removed successfully."
    after_append=$(console RUN | sed -n '/^C:.>APPEND/,$p')
    printf '%s\n' "$after_append" | grep -qx "$(printf '\a')Uninstall failed !" ||
        fail "TRKSWAP /U after APPEND was not refused"
    printf '%s\n' "$after_append" | grep -q 'Removed successfully' && fail "TRKSWAP /U removed itself from under APPEND"
    printf '%s\n' "$after_append" | grep -qx 'Letters from the old diskette.' ||
        fail "TRKSWAP refused but did not go on swapping: TYPE A:\\LETTERS.TXT"
    expect_console RUN "SKIPBAD: INT 13h taken over, staying resident"
    expect_console RUN "status 254"
    [ "$(console RUN | grep -cx 'CHAIN WHOLE')" = 3 ] || fail "the memory chain was not whole three times"
    cfile RUN MEM.TXT | mem_of APPEND | grep -q . || fail "APPEND is not resident at the end"
    local q
    q=$(counts RUN Q.TXT A)
    echo "over SMARTDRV: $q"
}
