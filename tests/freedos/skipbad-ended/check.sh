# SKIPBAD's process ended under its command in a real DOS. The test
# interpreter CMD runs SKIPBAD, which runs ENDGRAND 13 through CMD as
# COMSPEC: ENDGRAND hooks INT 13h in front of SKIPBAD's filter and ends
# SKIPBAD's process, so SKIPBAD stays resident (254) with its line on
# stderr, written as its parent, before it ends resident. FreeDOS keeps the
# caller's stack in the current PSP at each call and returns to the parent
# on the stack kept in the parent's PSP: the outer CMD must come back from
# its exec on its own stack (it says so when not), and the memory chain is
# whole before and after the run. EXECREGS then runs a plain command and
# SKIPBAD three times with known registers (a plain run, its process ended
# under its command, and that end with a hook in front so that it stays
# resident): the parent gets every register back from each exec.
NEEDS="SKIPBAD.COM ENDGRAND.COM CMD.COM MCBCHAIN.COM EXECREGS.COM EXITWITH.COM"

setup() { new_floppy "$work/a.img" EMPTY; }

check() {
    expect_console RUN "SKIPBAD: INT 13h taken over, staying resident"
    expect_console RUN "status 254"
    console RUN | grep -qF "CMD: back from the exec on another stack" &&
        fail "SKIPBAD's parent came back from its exec on another stack"
    [ "$(console RUN | grep -cx 'CHAIN WHOLE')" = 2 ] ||
        fail "the memory chain was not whole before and after the run"
    if [ -z "$DOS_EXEC_CHANGES" ]; then
        [ "$(console RUN | grep -cx 'REGISTERS KEPT')" = 4 ] ||
            fail "a parent's registers did not come back from an exec:
$(console RUN | grep -x 'BACK .*\|REGISTERS .*')"
    else
        # The DOS gives these back changed from every exec, a plain one
        # too: each of SKIPBAD's ends must give the parent the same as the
        # plain exec, and the others as they were given.
        local plain line reg
        plain=$(console RUN | grep -m1 '^BACK ')
        [ "$(console RUN | grep -c '^BACK ')" = 4 ] || fail "EXECREGS did not come back 4 times"
        console RUN | grep '^BACK ' | while read -r line; do
            for reg in CX=4444 SI=1111 DI=2222 BP=3333; do
                case " $line " in *" $reg "*) ;; *) echo "$line";; esac
            done
            [ "$(reg_of "$line" DS)" = "$(reg_of "$line" ES)" ] || echo "$line"
            for reg in $DOS_EXEC_CHANGES; do
                [ "$reg" = BX ] && continue  # follows where EXECREGS was loaded
                [ "$(reg_of "$line" "$reg")" = "$(reg_of "$plain" "$reg")" ] || echo "$line"
            done
        done > "$work/changed"
        [ -s "$work/changed" ] && fail "a parent's registers did not come back from an exec as from a plain one:
$(sort -u "$work/changed")"
    fi
}

# reg_of LINE NAME: NAME's value on EXECREGS's BACK line.
reg_of() { printf '%s\n' "$1" | tr ' ' '\n' | sed -n "s/^$2=//p"; }
