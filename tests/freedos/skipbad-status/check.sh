# SKIPBAD's exit statuses as FreeCOM's IF ERRORLEVEL sees them. After a run
# SKIPBAD ends with the interpreter's status; FreeCOM's COMMAND /C ends
# with 0 whatever its command ended with (EXITWITH 7 run directly gives 7),
# so SKIPBAD EXITWITH 7 gives 0, as COMMAND /C EXITWITH 7 does. Its own
# statuses: 251 and "SKIPBAD: command too long" on stderr for a command
# text too long for the interpreter's tail, 250 and "SKIPBAD: no COMSPEC"
# after SET COMSPEC=, 1 without a command, 0 after /?. MS-DOS's COMMAND.COM
# ends with 0 after /C as FreeCOM does, but cuts the long line of the batch
# file at 127 characters, which leaves SKIPBAD a command short enough to
# run: there it runs, and ends with 0.
NEEDS="SKIPBAD.COM EXITWITH.COM"

setup() { new_floppy "$work/a.img" EMPTY; }

check() {
    local line too_long="status 251|SKIPBAD: command too long"
    if [ -n "$DOS_LINE_CUT" ]; then
        too_long="status 0 after a line cut at $DOS_LINE_CUT"
        console RUN | grep -q "SKIPBAD: command too long" &&
            fail "SKIPBAD found a command too long in a line cut at $DOS_LINE_CUT characters"
        # the echo: "C:\>" and the line as COMMAND.COM kept it
        [ "$(console RUN | grep '^C:\\>SKIPBAD EXITWITH 123456789' | wc -L)" = $((4 + DOS_LINE_CUT)) ] ||
            fail "the long line was not cut at $DOS_LINE_CUT characters"
    fi
    local IFS='|'
    for line in "status 7 after EXITWITH 7" "status 0 after COMMAND /C EXITWITH 7" \
                "status 0 after SKIPBAD EXITWITH 7" $too_long \
                "status 250" "SKIPBAD: no COMSPEC" "status 1" "status 0 after SKIPBAD /?"; do
        expect_console RUN "$line"
    done
}
