# A diskette whose cylinder 0 no longer reads, its contents kept on cylinder
# 39 (the two exchanged), a few bad sectors away from the files. TRKSWAP is
# installed before A: is first touched; DOS then lists, types and copies the
# whole tree, a subdirectory and a file over 64 KB included.
NEEDS="TRKSWAP.EXE"

setup() {
    rescue_tree "$work/tree" NOTE
    new_floppy "$work/a.img" RESCUE "$work/tree/LETTERS.TXT" "$work/tree/DATA"
    swap_cylinders "$work/a.img" 0 39
    { dead_cylinder 0 10; echo 52/1/3:10; echo 66/0/11:04; } > "$work/F.MAP"
}

check() {
    expect_console RUN "Installed successfully."
    console RUN | grep -q '^LETTERS  TXT  *32 ' || fail "DIR A: does not list LETTERS.TXT"
    console RUN | grep -q '^DATA  *<DIR>' || fail "DIR A: does not list DATA"
    expect_console RUN "Letters from the old diskette."
    local f
    for f in LETTERS.TXT DATA/BIG.TXT DATA/SUB/NOTE.TXT; do
        cfile RUN "OUT/$f" > "$work/got" || fail "XCOPY left no C:\\OUT\\$f"
        same_bytes "C:\\OUT\\$f" "$work/got" "$work/tree/$f"
    done
    expect_console RUN "Already installed : Track#39"
    expect_console RUN "       Change to -> Track#79"
    expect_console RUN "Already installed : Track#79"
    expect_console RUN "       Change to -> Track#39"
    expect_console RUN "Removed successfully."
    # the DOS's list of programs in memory: TRKSWAP's blocks while it is
    # resident, none after TRKSWAP /U, and the free memory of before the
    # install back again
    local free0 free1 free2 trk
    free0=$(cfile RUN MEM0.TXT | mem_free) free1=$(cfile RUN MEM1.TXT | mem_free)
    free2=$(cfile RUN MEM2.TXT | mem_free)
    trk=$(cfile RUN MEM1.TXT | mem_of TRKSWAP)
    [ -n "$trk" ] && [ "$trk" -gt 0 ] || fail "$DOS_TITLE's MEM shows no TRKSWAP while it is resident"
    [ $((free0 - free1)) = "$trk" ] ||
        fail "free memory went from $free0 to $free1 with TRKSWAP's $trk bytes resident"
    [ -n "$(cfile RUN MEM2.TXT | mem_of TRKSWAP)" ] && fail "MEM still shows TRKSWAP after TRKSWAP /U"
    [ "$free2" = "$free0" ] || fail "free memory $free2 after TRKSWAP /U, $free0 before the install"
    local q
    q=$(counts RUN Q.TXT A)
    [ "$(field "$q" FAIL)" = 0 ] || fail "a read failed on A: through TRKSWAP: $q"
    [ "$(field "$q" READ)" -gt 0 ] || fail "no read of A: reached BADSECT: $q"
}
