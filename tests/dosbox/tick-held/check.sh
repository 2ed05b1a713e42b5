# FAULT13 fails cylinder 5 head 0 sectors 1 (04h) and 2 (10h). Under SKIPBAD
# the first of them is read while the BIOS tick count stands still (IRQ 0
# masked, in service inside INT 1Ch, an INT 08h that does not chain, timer
# channel 0 stopped), so the first beep cannot time its delay loop against
# the tick; the run must still go on to the second read and end. Both reads
# of each run reach FAULT13 and fail.
NEEDS="SKIPBAD.COM FAULT13.COM HELDREAD.COM"

setup() {
    make_floppy "$work/a.img"
    IMGMOUNT="0 $work/a.img -t floppy -fs none"
}

check() {
    expect_after_signon M.TXT 'ERROR 04\r\nERROR 10\r\n'
    expect_after_signon T.TXT 'ERROR 04\r\nERROR 10\r\n'
    expect_after_signon E.TXT 'ERROR 04\r\nERROR 10\r\n'
    expect_after_signon S.TXT 'ERROR 04\r\nERROR 10\r\n'
    expect_text Q.TXT 'TOTAL=8 RESET=0 READ=8 FAIL=8\r\n'
}
