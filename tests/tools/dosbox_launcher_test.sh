#!/bin/sh
# tools/dosbox.sh, the launcher behind make dosbox: without a display it
# says so in one line and ends with status 1, leaving nothing behind; with
# one, a signal to it (Ctrl-C, a kill, the terminal closed) ends DOSBox
# and removes its temporary folder. DOSBox is stood in for by a program
# that waits and notes its process id.
#   dosbox_launcher_test.sh SOURCE_DIR BUILD_DIR
set -u
top=$1
build=$2
WORK_NAME=dosbox-launcher
. "$top/tests/support/checks.sh"

mkdir -p "$work/bin" "$work/tmp"
cat >"$work/bin/dosbox" <<STANDIN
#!/bin/sh
echo \$\$ >"$work/dosbox.pid"
exec sleep 60
STANDIN
chmod +x "$work/bin/dosbox"
PATH=$work/bin:$PATH
export PATH

env -u DISPLAY -u WAYLAND_DISPLAY TMPDIR="$work/tmp" sh "$top/tools/dosbox.sh" "$build" \
    >"$work/out" 2>"$work/err"
status=$?
[ "$status" -eq 1 ] || fail "without a display: status $status, wanted 1"
[ "$(wc -l <"$work/err")" -eq 1 ] && grep -q "no display" "$work/err" ||
    fail "without a display: stderr is not one line naming it: $(cat "$work/err")"
[ -z "$(ls "$work/tmp")" ] || fail "without a display: left $(ls "$work/tmp") behind"
[ -e "$work/dosbox.pid" ] && fail "without a display: DOSBox was started"

for sig in INT TERM HUP; do
    rm -f "$work/dosbox.pid"
    # A job started with & ignores SIGINT unless told otherwise; a launcher
    # started from a terminal does not.
    DISPLAY=:99 TMPDIR="$work/tmp" env --default-signal=INT sh "$top/tools/dosbox.sh" "$build" \
        >"$work/out" 2>&1 &
    launcher=$!
    tries=0
    while [ ! -s "$work/dosbox.pid" ] && [ "$tries" -lt 100 ]; do sleep 0.1; tries=$((tries + 1)); done
    [ -s "$work/dosbox.pid" ] || { fail "SIG$sig: DOSBox never started: $(cat "$work/out")"; kill "$launcher"; continue; }
    kill -"$sig" "$launcher"
    tries=0
    while kill -0 "$launcher" 2>/dev/null && [ "$tries" -lt 50 ]; do sleep 0.1; tries=$((tries + 1)); done
    kill -0 "$launcher" 2>/dev/null && fail "SIG$sig: the launcher did not end"
    wait "$launcher"
    dosbox=$(cat "$work/dosbox.pid")
    sleep 0.2
    kill -0 "$dosbox" 2>/dev/null && { fail "SIG$sig: DOSBox still runs"; kill "$dosbox"; }
    [ -z "$(ls "$work/tmp")" ] || fail "SIG$sig: the temporary folder $(ls "$work/tmp") stays"
done

[ "$failures" -eq 0 ] && echo "dosbox.sh: refuses without a display, cleans up on every signal"
exit "$failures"
