#!/bin/sh
# tools/bench_readme.sh on a copy of docs/bench.md, with what make bench
# printed given as a file: without the FreeDOS tier the page's real-DOS
# block stays byte for byte and the script says so in one line; with it,
# the new block takes the old one's place; a page that has no block yet
# gets the line that says the block was skipped. Outside the bench markers
# nothing changes.
#   bench_readme_test.sh SOURCE_DIR
set -u
top=$1
WORK_NAME=bench-readme
. "$top/tests/support/checks.sh"

begin='<!-- bench:begin'
end='<!-- bench:end -->'
# realdos FILE: the real-DOS block of FILE's bench section, up to the end
# of its code block.
realdos() {
    sed -n "/^$begin/,/^$end/p" "$1" | sed -n '/^FreeDOS under QEMU:/,/^```$/p' | sed '$d'
}
# outside FILE: FILE without its bench section.
outside() {
    sed "/^$begin/,/^$end/d" "$1"
}
filter_table='| benchmark (emulated PC, virtual time) | figure |
| another drive (to the far jump, included) | 2 instr |'
skipped_line='Real-DOS block skipped: no FreeDOS hard disk in build/freedos'

cp "$top/docs/bench.md" "$work/bench.md"
realdos "$work/bench.md" > "$work/old-block"
[ -s "$work/old-block" ] || fail "docs/bench.md has no real-DOS block to keep"

# run_script TABLE_TEXT: bench_readme.sh on $work/bench.md; its output in
# $work/out.
run_script() {
    printf '%s\n' "$1" > "$work/table"
    BENCH_PAGE=$work/bench.md BENCH_TABLE=$work/table sh "$top/tools/bench_readme.sh" \
        > "$work/out" 2>&1 || fail "bench_readme.sh failed: $(cat "$work/out")"
}

# no tier: the block is kept and said so, the new filter table is in
run_script "$filter_table
$skipped_line"
realdos "$work/bench.md" | cmp -s - "$work/old-block" ||
    fail "no tier: the real-DOS block changed: $(realdos "$work/bench.md" | diff "$work/old-block" - | head -5)"
grep -qF "$skipped_line" "$work/bench.md" && fail "no tier: the skipped line went into the page"
grep -qF '| another drive (to the far jump, included) | 2 instr |' "$work/bench.md" ||
    fail "no tier: the new filter table is not in the page"
[ "$(grep -c 'keeps its real-DOS block' "$work/out")" = 1 ] ||
    fail "no tier: no one line says the block is kept: $(cat "$work/out")"
outside "$top/docs/bench.md" > "$work/outside"
outside "$work/bench.md" | cmp -s - "$work/outside" || fail "no tier: the page changed outside the bench section"

# no tier a second time: still the same block
run_script "$filter_table
$skipped_line"
realdos "$work/bench.md" | cmp -s - "$work/old-block" || fail "no tier, twice: the real-DOS block changed"

# the tier there: its new block stands in the old one's place
run_script "$filter_table

FreeDOS under QEMU: a new measurement
| COPY | 3 |"
[ "$(realdos "$work/bench.md")" = "FreeDOS under QEMU: a new measurement
| COPY | 3 |" ] || fail "with the tier: the real-DOS block is not the new one: $(realdos "$work/bench.md")"
grep -q 'keeps its real-DOS block' "$work/out" && fail "with the tier: says a block is kept"
grep -q 'kept from the last run' "$work/bench.md" && fail "with the tier: the stamp says a block is kept"

# a page with no block yet: the skipped line is all there is to write
sed "/^$begin/,/^$end/{/^$begin/!{/^$end/!d}}" "$top/docs/bench.md" > "$work/bench.md"
run_script "$filter_table
$skipped_line"
grep -qxF "$skipped_line" "$work/bench.md" || fail "no block yet: the page does not say the block was skipped"
grep -q 'keeps its real-DOS block' "$work/out" && fail "no block yet: says a block is kept"

[ "$failures" -eq 0 ] && echo "bench_readme.sh keeps the last real-DOS block without the tier and says so"
exit "$failures"
