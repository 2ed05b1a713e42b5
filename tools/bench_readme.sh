#!/bin/sh
# Writes the benchmark table into README.md: runs make bench, and puts what
# it prints, with the date, the machine and the commit it was measured at,
# between the two bench markers of README.md, so that the table there is
# always one that make bench printed.
#   bench_readme.sh [BUILD_DIR]
set -eu
build=${1:-build}
top=$(cd "$(dirname "$0")/.." && pwd)
readme=$top/README.md
begin='<!-- bench:begin'
end='<!-- bench:end -->'
grep -q "^$begin" "$readme" && grep -q "^$end" "$readme" ||
    { echo "bench_readme: README.md has no bench markers" >&2; exit 1; }

table=$(mktemp)
trap 'rm -f "$table" "$readme.tmp"' EXIT
# Everything make bench prints but the build's own line: the table and the
# blocks after it, with their words.
make -C "$top" --no-print-directory -s bench BUILD="$build" | grep -v '^build: ' >"$table"
grep -q '^|' "$table" || { echo "bench_readme: make bench printed no table" >&2; exit 1; }

commit=$(git -C "$top" rev-parse --short HEAD)
git -C "$top" diff --quiet HEAD -- . ':!README.md' || commit="$commit with local changes"
cpu=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1)
os=$(. /etc/os-release && echo "$PRETTY_NAME")
machine="$(uname -m), ${cpu:-unknown CPU}, $(nproc) cores, $os"

awk -v begin="$begin" -v end="$end" -v table="$table" \
    -v stamp="Measured on $(date -u +%Y-%m-%d) at commit $commit on $machine:" '
    index($0, begin) == 1 {
        print
        print stamp
        print ""
        print "```"
        while ((getline line < table) > 0) print line
        print "```"
        skip = 1
        next
    }
    $0 == end { skip = 0 }
    !skip { print }' "$readme" >"$readme.tmp"
mv "$readme.tmp" "$readme"
echo "bench_readme: README.md has the table of commit $commit"
