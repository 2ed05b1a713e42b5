# Cylinder 0 and the swap track of drive A: change places for reads that go
# through DOSBox's own BIOS while TRKSWAP is resident and Scroll Lock is on:
# the install switches Scroll Lock on, clearing the bit stops the swap at the
# next request and setting it starts it again, a changed track is used at
# once, and after the removal (Scroll Lock off) reads are plain again. A tool
# run by SKIPBAD goes through SKIPBAD's filter to TRKSWAP's and gets the
# swap too.
NEEDS="TRKSWAP.EXE SKIPBAD.COM PROBE.COM"

setup() {
    make_floppy "$work/a.img"
    IMGMOUNT="0 $work/a.img -t floppy -fs none"
}

check() {
    local name
    for name in P0 P1 P2 P3 P4 P5 P6; do
        expect_file $name.TXT
    done
    expect_after_signon RUN.TXT 'SCROLL=1 C00=CYL39.../00 C39=CYL00.../00\r\n'
}
