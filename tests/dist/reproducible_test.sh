#!/bin/sh
# make_dist.sh writes the same bytes twice from one commit: two runs, two
# seconds apart (DOS times count in steps of two), in two time zones, from
# program files with other modification times, give byte-identical
# RESCUE.IMG and RESCUE.ZIP; each file in both is dated with the commit.
#   reproducible_test.sh SOURCE_DIR DOS_DIR
set -u
top=$1
dos=$2
WORK_NAME=dist-twice
. "$top/tests/support/checks.sh"

mkdir -p "$work/build/dos"
cp "$dos/TRKSWAP.EXE" "$dos/SKIPBAD.COM" "$work/build/dos/"
touch -d '2001-02-03 04:05:06' "$work/build/dos/TRKSWAP.EXE"
TZ=UTC sh "$top/tools/make_dist.sh" "$work/build" "$work/one" >/dev/null || fail "the first run failed"
sleep 2
touch "$work/build/dos/TRKSWAP.EXE" "$work/build/dos/SKIPBAD.COM"
TZ=America/New_York sh "$top/tools/make_dist.sh" "$work/build" "$work/two" >/dev/null ||
    fail "the second run failed"
for f in RESCUE.IMG RESCUE.ZIP; do
    cmp -s "$work/one/$f" "$work/two/$f" || fail "$f differs between two runs: $(cmp "$work/one/$f" "$work/two/$f")"
done

# The commit's time as DOS keeps it: local time (UTC here), in steps of 2 s.
epoch=$(git -C "$top" log -1 --format=%ct)
near_commit() {
    t=$(TZ=UTC date -d "$1" +%s) || return 1
    [ "$t" -ge $((epoch - 1)) ] && [ "$t" -le $((epoch + 1)) ]
}
for n in TRKSWAP.EXE SKIPBAD.COM README.TXT CHANGES.TXT; do
    got=$(unzip -Z -T "$work/one/RESCUE.ZIP" "$n" | awk '{ print $(NF-1) }' |
        sed 's/^\(....\)\(..\)\(..\)\.\(..\)\(..\)\(..\)$/\1-\2-\3 \4:\5:\6/')
    near_commit "$got" || fail "$n in RESCUE.ZIP is dated $got, not at the commit's $(TZ=UTC date -d "@$epoch")"
done
for n in TRKSWAP.EXE SKIPBAD.COM README.TXT CHANGES.TXT; do
    # mdir shows minutes only: the commit's minute, or the next when its
    # seconds were rounded up past it.
    got=$(mdir -i "$work/one/RESCUE.IMG" "::$n" | awk -v n="${n%.*}" '$1 == n { print $4, $5 }')
    [ "$got" = "$(TZ=UTC date -d "@$epoch" '+%Y-%m-%d %-H:%M')" ] ||
        [ "$got" = "$(TZ=UTC date -d "@$((epoch + 1))" '+%Y-%m-%d %-H:%M')" ] || fail "$n on RESCUE.IMG is dated $got, not at the commit's $(TZ=UTC date -d "@$epoch")"
done

[ "$failures" -eq 0 ] && echo "make_dist: the same bytes twice, dated with the commit"
exit "$failures"
