# The diskette of the rescue tools' stories (sourced by their check.sh): a
# file of 55,000 bytes with one bad sector, and two bad sectors in the free
# space. Each story boots twice, plain and under SKIPBAD, each time with a
# fresh copy of the diskette; questions are answered Ignore.
NEEDS="SKIPBAD.COM"

setup() {
    seq -w 1 5000 | sed 's/^/data /; s/$/\r/' > "$work/DATA.TXT"
    new_floppy "$work/a.img" CHECK "$work/DATA.TXT"
    { echo "$(chs_of "$(file_sector "$work/a.img" DATA.TXT 30)"):10"
      echo 40/0/5:10
      echo 60/1/1:04; } > "$work/F.MAP"
}

story() {
    cp "$work/a.img" "$work/plain.fd"
    cp "$work/a.img" "$work/skip.fd"
    boot PLAIN I "$work/plain.fd"
    boot SKIP I "$work/skip.fd"
}

# logs_complete: each run's log of the requests holds all of them.
logs_complete() {
    log_complete PLAIN RUN.LOG Q.TXT
    log_complete SKIP RUN.LOG Q.TXT
}

# drive_counts: the drive's counts of both runs, for the log of the test.
drive_counts() {
    echo "plain: $(counts PLAIN Q.TXT A); SKIPBAD: $(counts SKIP Q.TXT A)"
}

# no_worse WHAT PLAIN_LIST SKIP_LIST: every sector (or cluster) in SKIP_LIST
# is also in PLAIN_LIST (blank-separated lists of what went wrong).
no_worse() {
    local s
    for s in $3; do
        case " $2 " in
        *" $s "*) ;;
        *) fail "$1: $s under SKIPBAD, not in the plain run" ;;
        esac
    done
}
