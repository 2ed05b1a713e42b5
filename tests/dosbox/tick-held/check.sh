# FAULT13 fails cylinder 5 head 0 sectors 1 (04h) and 2 (10h). Under SKIPBAD
# the first of them is read with the timer tick held back (IRQ 0 masked, or
# in service inside INT 1Ch), so the first beep cannot time its delay loop
# against the tick; the run must still go on to the second read and end.
# Both reads of each run reach FAULT13 and fail.
NEEDS="SKIPBAD.COM FAULT13.COM HELDREAD.COM"

setup() {
    make_floppy "$work/a.img"
    IMGMOUNT="0 $work/a.img -t floppy -fs none"
}

check() {
    expect_after_signon M.TXT 'ERROR 04\r\nERROR 10\r\n'
    expect_after_signon T.TXT 'ERROR 04\r\nERROR 10\r\n'
    expect_text Q.TXT 'TOTAL=4 RESET=0 READ=4 FAIL=4\r\n'
}
