# SKIPBAD without a command and with "/?": the sign-on, then the usage text
# (CR LF line ends), statuses 1 and 0. With a command: the sign-on comes
# before the command's output; the command gets its arguments joined with
# single blanks (quote marks gone, "/?" passed on as a later argument) and
# runs with INT 13h pointing away from the handler in force before; after
# SKIPBAD ends INT 13h is that handler again.
NEEDS="SKIPBAD.COM SHOWARGS.COM PROBE.COM"

check() {
    local usage="\r\nUsage: \r\n    SKIPBAD command prameter ...\r\n    SKIPBAD /Rn command ...\r\n        n (0-9): a failed read's next n repeats still reach the drive\r\nexamples: \r\n    SKIPBAD NDD\r\n    SKIPBAD NDD A: \r\n    SKIPBAD DISKFIX\r\n    SKIPBAD /R2 NDD A:\r\n    ... ...\r\n"
    expect_after_signon NOARG.TXT "$usage"
    expect_after_signon HELP.TXT "$usage"
    expect_file ST.TXT

    local before inside after
    before=$(line_of V0.TXT 1) after=$(line_of V1.TXT 1)
    inside=$(line_of RUN.TXT 4)
    expect_after_signon RUN.TXT 'TAIL=[ one x y /?]\r\n%s\r\n' "$inside"
    expect_vector_under_skipbad "$before" "$inside" "$after"
}
