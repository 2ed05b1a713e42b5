#!/bin/sh
# Writes the benchmark table into docs/bench.md: runs make bench, and puts
# what it prints, with the date, the machine and the commit it was measured
# at, between the two bench markers of docs/bench.md, so that the table
# there is always one that make bench printed. Where the FreeDOS tier is
# missing, make bench has no real-DOS block to give: the one in
# docs/bench.md, the last measured, is kept as it is, and the script says
# so in one line.
#   bench_readme.sh [BUILD_DIR]
# BENCH_PAGE (the file to write, docs/bench.md unless given) and BENCH_TABLE
# (a file with what make bench printed, instead of running it) let a test
# run the script on a copy.
set -eu
build=${1:-build}
top=$(cd "$(dirname "$0")/.." && pwd)
page=${BENCH_PAGE:-$top/docs/bench.md}
name=${page#"$top/"}  # docs/bench.md, or the copy a test gives
begin='<!-- bench:begin'
end='<!-- bench:end -->'
grep -q "^$begin" "$page" && grep -q "^$end" "$page" ||
    { echo "bench_readme: $name has no bench markers" >&2; exit 1; }

table=$(mktemp)
trap 'rm -f "$table" "$page.tmp"' EXIT
# Everything make bench prints but the build's own line: the table and the
# blocks after it, with their words.
if [ -n "${BENCH_TABLE:-}" ]; then
    grep -v '^build: ' "$BENCH_TABLE" >"$table"
else
    make -C "$top" --no-print-directory -s bench BUILD="$build" | grep -v '^build: ' >"$table"
fi
grep -q '^|' "$table" || { echo "bench_readme: make bench printed no table" >&2; exit 1; }
skipped=$(grep '^Real-DOS block skipped: ' "$table" || :)
realdos_start='FreeDOS under QEMU:'

commit=$(git -C "$top" rev-parse --short HEAD)
# the table's own page changes with every run; it does not count
git -C "$top" diff --quiet HEAD -- . ':!docs/bench.md' || commit="$commit with local changes"
cpu=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1)
os=$(. /etc/os-release && echo "$PRETTY_NAME")
machine="$(uname -m), ${cpu:-unknown CPU}, $(nproc) cores, $os"

stamp="Measured on $(date -u +%Y-%m-%d) at commit $commit on $machine"
kept=$(sed -n "/^$begin/,/^$end/p" "$page" | grep -c "^$realdos_start" || :)
if [ -n "$skipped" ] && [ "$kept" -gt 0 ]; then
    stamp="$stamp (the real-DOS block is kept from the last run that had the FreeDOS tier)"
fi
# The old real-DOS block (from its first line to the end of the code block)
# is read first, and stands in for the line that says it was skipped.
awk -v begin="$begin" -v end="$end" -v table="$table" -v stamp="$stamp:" \
    -v realdos="$realdos_start" '
    NR == FNR {
        if (index($0, begin) == 1) inside = 1
        else if ($0 == end) inside = 0
        else if (inside && index($0, realdos) == 1) old = 1
        if (old && $0 == "```") old = inside = 0
        if (old) block = block $0 "\n"
        next
    }
    index($0, begin) == 1 {
        print
        print stamp
        print ""
        print "```"
        while ((getline line < table) > 0) {
            if (block != "" && index(line, "Real-DOS block skipped: ") == 1) printf "\n%s", block
            else print line
        }
        print "```"
        skip = 1
        next
    }
    $0 == end { skip = 0 }
    !skip { print }' "$page" "$page" >"$page.tmp"
mv "$page.tmp" "$page"
if [ -n "$skipped" ] && [ "$kept" -gt 0 ]; then
    echo "bench_readme: no FreeDOS tier here, so $name keeps its real-DOS block as last measured"
fi
echo "bench_readme: $name has the table of commit $commit"
