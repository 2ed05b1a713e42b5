#!/bin/sh
# Runs CTest in BUILD_DIR and prints one short line per test: its place,
# its result and time, and its name, within 100 columns (CTest pads every
# name to the longest one). Whatever else CTest prints (the output of a
# failed test, the summary) comes as it is. Ends with CTest's status.
#   run_tests.sh BUILD_DIR JOBS [CTEST_ARGS...]
set -u
build=${1:?usage: run_tests.sh BUILD_DIR JOBS [CTEST_ARGS...]}
jobs=${2:-2}
shift 2
status=$(mktemp)
trap 'rm -f "$status"' EXIT
{
    (cd "$build" && ctest --output-on-failure -j "$jobs" "$@")
    echo $? >"$status"
} | awk -v width=100 '
    /^ *Start +[0-9]+: / { next }
    match($0, /^ *[0-9]+\/[0-9]+ +Test +#[0-9]+: /) {
        split(substr($0, 1, RLENGTH), head, " ")
        rest = substr($0, RLENGTH + 1)
        cut = index(rest, " ...")
        name = substr(rest, 1, cut - 1)
        sub(/  +# GetParam\(\).*/, "", name)
        result = substr(rest, cut)
        sub(/^ \.+ */, "", result)
        gsub(/  +/, " ", result)
        sub(/ sec$/, " s", result)
        line = sprintf("%8s  %-18s %s", head[1], result, name)
        if (length(line) > width) line = substr(line, 1, width - 3) "..."
        print line
        fflush()
        next
    }
    { print; fflush() }'
exit "$(cat "$status")"
