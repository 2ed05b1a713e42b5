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
    [ "$(console RUN | grep -cx 'REGISTERS KEPT')" = 4 ] ||
        fail "a parent's registers did not come back from an exec:
$(console RUN | grep -x 'BACK .*\|REGISTERS .*')"
}
