# The start that the test scripts share, sourced once the script has set
# WORK_NAME: $work, a fresh folder ${TMPDIR:-/tmp}/WORK_NAME.XXXXXX that is
# removed on the way out (KEEP_WORK=1 keeps it and prints its name), and
# fail, which prints "FAIL: " and its words and counts it in $failures.
work=$(mktemp -d "${TMPDIR:-/tmp}/${WORK_NAME:?}.XXXXXX") || exit 2
if [ "${KEEP_WORK:-0}" = 1 ]; then
    echo "work directory: $work"
else
    trap 'rm -rf "$work"' EXIT
fi
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}
