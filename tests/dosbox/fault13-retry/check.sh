# FAULT13 fails cylinder 5 head 0 sector 1 (status 04h) and cylinder 0 head 0
# sector 2 (status 10h) and counts the requests that reach it. Alone, the
# tool's five reads and four resets all reach it. Under SKIPBAD only the
# first read of cylinder 5 does: the tool still sees status 04h five times,
# but the repeats and the resets are answered above FAULT13. Reads of
# cylinder 0 are never answered from memory: all five reach it, the resets
# between them do not. Reads that succeed pass with their data.
NEEDS="SKIPBAD.COM FAULT13.COM PROBE.COM"

setup() {
    make_floppy "$work/a.img"
    IMGMOUNT="0 $work/a.img -t floppy -fs none"
}

check() {
    expect_text R1.TXT 'ERROR 04\r\n'
    expect_text Q1.TXT 'TOTAL=9 RESET=4 READ=5 FAIL=5\r\n'
    expect_after_signon R2.TXT 'ERROR 04\r\n'
    expect_text Q2.TXT 'TOTAL=1 RESET=0 READ=1 FAIL=1\r\n'
    expect_after_signon R3.TXT 'ERROR 10\r\n'
    expect_text Q3.TXT 'TOTAL=5 RESET=0 READ=5 FAIL=5\r\n'
    expect_after_signon R4.TXT 'SCROLL=0 C00=CYL00.../00 C05=????????/04!\r\n'
    expect_text Q4.TXT 'TOTAL=2 RESET=0 READ=2 FAIL=1\r\n'
}
