# A parent gets every register back from the exec of SKIPBAD however
# SKIPBAD's process ends: by its own end after the command, by the command
# ending SKIPBAD's process under itself (TERMGUARD), and by that end when a
# program hooked in front of SKIPBAD's filter keeps SKIPBAD resident
# (TERMGUARD, then a second end of SKIPBAD's process, which DOS returns
# from through the registers it kept on the parent's stack at the exec).
NEEDS="SKIPBAD.COM EXECREGS.COM EXITWITH.COM ENDGRAND.COM CMD.COM"

kept() {
    [ "$(line_of "$1" "$2")" = "REGISTERS KEPT" ] ||
        fail "$1: the parent's registers did not come back: $(line_of "$1" $(($2 - 1)))"
}

check() {
    kept PLAIN.TXT 2
    kept RUN.TXT 4
    kept ENDED.TXT 4
    kept STAYED.TXT 4
    expect_text ST.TXT '254\r\n'
}
