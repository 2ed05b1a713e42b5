# SKIPBAD's exit statuses as FreeCOM's IF ERRORLEVEL sees them. After a run
# SKIPBAD ends with the interpreter's status; FreeCOM's COMMAND /C ends
# with 0 whatever its command ended with (EXITWITH 7 run directly gives 7),
# so SKIPBAD EXITWITH 7 gives 0, as COMMAND /C EXITWITH 7 does. Its own
# statuses: 251 and "SKIPBAD: command too long" on stderr for a command
# text too long for the interpreter's tail, 250 and "SKIPBAD: no COMSPEC"
# after SET COMSPEC=, 1 without a command, 0 after /?.
NEEDS="SKIPBAD.COM EXITWITH.COM"

setup() { new_floppy "$work/a.img" EMPTY; }

check() {
    local line
    for line in "status 7 after EXITWITH 7" "status 0 after COMMAND /C EXITWITH 7" \
                "status 0 after SKIPBAD EXITWITH 7" \
                "status 251" "SKIPBAD: command too long" "status 250" "SKIPBAD: no COMSPEC" \
                "status 1" "status 0 after SKIPBAD /?"; do
        expect_console RUN "$line"
    done
}
