# A run that resumes the machine saved after the DOS's boot sees what a run
# that boots sees: the same story, booted and resumed, on the damaged
# diskette of the rescue story (cylinder 0 dead, kept on 39) with one more
# bad sector in the big file, every question answered F: the first DIR A:
# fails, then TRKSWAP, DIR, XCOPY, the DOS's list of memory, SKIPBAD COPY. Everything DOS wrote from the story's batch on, the
# requests that reached drive A: and what the run left on C: are the same.
NEEDS="TRKSWAP.EXE SKIPBAD.COM"

setup() {
    damaged_rescue_floppy "$work/a.img" "$work/F.MAP" 100
    cp "$work/a.img" "$work/booted.fd"
    cp "$work/a.img" "$work/resumed.fd"
}

story() {
    [ -f "$disk_dir/resume/STATE" ] || { fail "no machine saved in $disk_dir/resume"; return; }
    boot BOOTED F "$work/booted.fd" boot
    boot RESUMED F "$work/resumed.fd"
}

# after_call RUN: what DOS wrote from the run's batch on
after_call() {
    console "$1" | sed -n '/^C:.>CALL C:.[A-Z]*\.BAT$/,$p' | sed 1d
}

check() {
    local f
    grep -q 'Machine saved here' "$work/RESUMED.txt" && fail "the resumed run booted: its console shows the save"
    after_call BOOTED > "$work/booted.con"
    after_call RESUMED > "$work/resumed.con"
    [ -s "$work/booted.con" ] || fail "the booted run wrote nothing after its batch began"
    grep -q 'LETTERS' "$work/booted.con" || fail "the booted run's DIR A: after TRKSWAP listed nothing"
    same_bytes "the console, resumed" "$work/resumed.con" "$work/booted.con"
    # the requests of A:, but MS-DOS's rereads of the system area (single
    # sectors of cylinder 0, or of 39 once TRKSWAP is in), which come when
    # its media check cannot tell and differ from one booted run to the next
    requests BOOTED RUN.LOG | grep -Ev '^02 1 (0|39)/' > "$work/booted.log"
    requests RESUMED RUN.LOG | grep -Ev '^02 1 (0|39)/' > "$work/resumed.log"
    [ -s "$work/booted.log" ] || fail "the booted run logged no request"
    same_bytes "the requests of A:, resumed" "$work/resumed.log" "$work/booted.log"
    local b r
    b=$(counts BOOTED Q.TXT A) r=$(counts RESUMED Q.TXT A)
    [ "$(field "$r" FAIL) $(field "$r" RESET)" = "$(field "$b" FAIL) $(field "$b" RESET)" ] ||
        fail "BADSECT's counts of A:, resumed: $r, booted: $b"
    # the files the run left (XCOPY answered F: MS-DOS's leaves none in
    # OUT; COPY answered F leaves none)
    for f in OUT/LETTERS.TXT OUT/DATA/BIG.TXT SKIP.TXT; do
        if cfile BOOTED "$f" > "$work/booted.f"; then
            cfile RESUMED "$f" > "$work/resumed.f" || fail "the resumed run left no C:\\$f"
            same_bytes "C:\\$f, resumed" "$work/resumed.f" "$work/booted.f"
        else
            cfile RESUMED "$f" > /dev/null && fail "the resumed run left a C:\\$f, the booted one none"
        fi
    done
    # DOS's clock is the host's in both: a file DOS wrote is dated today,
    # not the day the machine was saved
    local today
    today=$(date +%Y-%m-%d)
    mdir -i "$work/RESUMED.img@@$DOSRUN_PARTITION" ::Q.TXT | grep -q " $today " ||
        fail "the resumed run's DOS dated C:\\Q.TXT $(mdir -i "$work/RESUMED.img@@$DOSRUN_PARTITION" ::Q.TXT | grep '^Q ')"
    same_bytes "the diskette, resumed" "$work/resumed.fd" "$work/booted.fd"
    echo "booted and resumed: the same $(wc -l < "$work/booted.con") lines, $(wc -l < "$work/booted.log") requests off the system area"
}
