# ENDGRAND 13 hooks INT 13h in front of SKIPBAD's filter and then ends
# SKIPBAD's process under itself. SKIPBAD stays resident (status 254) with
# its filter passing every request on, so the chain from ENDGRAND's hook
# through SKIPBAD's filter to FAULT13 stays whole: a retrying tool's five
# reads and four resets of the failing sector all reach FAULT13, none is
# answered from memory. DOSBox's shell, SKIPBAD's parent, goes on with the
# stack that DOS kept in its PSP: had SKIPBAD's line left SKIPBAD's stack
# there, the shell's next exec would write past SKIPBAD's block over the
# memory control block behind it, so the chain must be whole after the run
# as it was before (and the programs after it find room past ENDGRAND,
# which gives back what it does not use).
NEEDS="SKIPBAD.COM ENDGRAND.COM CMD.COM FAULT13.COM PROBE.COM MCBCHAIN.COM"

setup() {
    make_floppy "$work/a.img"
    IMGMOUNT="0 $work/a.img -t floppy -fs none"
}

check() {
    expect_text F.TXT 'FAULT13 installed\r\n'
    expect_after_signon RUN.TXT ''
    expect_text ST.TXT '254\r\n'
    expect_text C0.TXT 'CHAIN WHOLE\r\n'
    expect_text C1.TXT 'CHAIN WHOLE\r\n'
    local before after
    before=$(line_of V0.TXT 1) after=$(line_of V1.TXT 1)
    case "$after" in
    INT13=*) [ "$after" != "$before" ] ||
        fail "INT 13h is $before again: ENDGRAND's hook is gone" ;;
    *) fail "no INT 13h vector after the run: $after" ;;
    esac
    expect_text R1.TXT 'ERROR 04\r\n'
    expect_text Q1.TXT 'TOTAL=9 RESET=4 READ=5 FAIL=5\r\n'
}
