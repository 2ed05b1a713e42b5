#!/bin/sh
# Opens DOSBox in a window to try both programs by hand:
#   C:  a copy of the DOS programs (TRKSWAP.EXE, SKIPBAD.COM, README.TXT)
#   D:  a copy of the test tools (PROBE, DOSREAD, SCAN, FAULT13, ...)
#   A:  a copy of the sample damaged floppy, as a raw BIOS drive
# Everything lives in a temporary directory with a config of its own and is
# removed when DOSBox is closed; the build is never written to.
#   dosbox.sh BUILD_DIR
set -eu
build=${1:-build}
top=$(cd "$(dirname "$0")/.." && pwd)
sample=$build/sample/DAMAGED.IMG
for f in "$build/dos/TRKSWAP.EXE" "$build/dos/SKIPBAD.COM" "$sample"; do
    [ -f "$f" ] || { echo "dosbox.sh: $f is missing (build first)" >&2; exit 1; }
done
command -v dosbox > /dev/null || { echo "dosbox.sh: dosbox is not installed" >&2; exit 1; }
# Without a display SDL has nowhere to open the window and DOSBox would hang
# on to the terminal; the tests run DOSBox headless by themselves.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "dosbox.sh: no display (neither DISPLAY nor WAYLAND_DISPLAY is set); make dosbox opens a window" >&2
    exit 1
fi

# Every way out (DOSBox closed, EXIT typed, Ctrl-C, the terminal closed, a
# kill) ends DOSBox and removes the temporary folder.
work=$(mktemp -d "${TMPDIR:-/tmp}/rescue-dosbox.XXXXXX")
child=""
cleanup() {
    [ -n "$child" ] && kill "$child" 2> /dev/null || :
    # A signal that comes between starting DOSBox and noting its process id
    # leaves $child empty: every child of this shell is ended as well.
    pkill -P $$ 2> /dev/null || :
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 131' QUIT
trap 'exit 143' TERM

mkdir -p "$work/c" "$work/d" "$work/home"
cp "$build/dos/TRKSWAP.EXE" "$build/dos/SKIPBAD.COM" "$top/dist/README.TXT" "$work/c/"
cp "$build"/fixtures/*.COM "$work/d/"
# DOSBox writes back to a mounted image: it gets a copy.
cp "$sample" "$work/DAMAGED.IMG"

# The sample's track 0 lies on cylinder 39 and DOSBox's BIOS never fails a
# read, so the bad sectors come from FAULT13, which fails the requests that
# start at a sector it was given: sectors 1 and 2 of cylinder 0 head 0 and
# the first sectors of two more tracks, which a surface scan then finds.
cat > "$work/c/TRY.BAT" <<'BAT'
@ECHO OFF
ECHO.
ECHO   A: is the sample damaged floppy (a raw BIOS drive: programs that call
ECHO   INT 13h see it, DOS's DIR does not). Its boot sector lies on track 39.
ECHO.
ECHO   FAULT13 0 0 1 10 0 0 2 10 5 1 1 04 12 0 1 10  bad sectors (first!)
ECHO   PROBE                  cylinders 0 and 39, sector 1, as a tool sees them
ECHO   TRKSWAP                install the track swap (Scroll Lock on), PROBE again
ECHO   PROBE /S-    PROBE /S+  switch the swap off and on (or press Scroll Lock)
ECHO   DOSREAD 5 1 1          a retrying read of a bad sector, then FAULT13 /Q
ECHO   SKIPBAD DOSREAD 5 1 1  the same under SKIPBAD, then FAULT13 /Q
ECHO   SKIPBAD SCAN 80 2 18   a surface scan under SKIPBAD (one beep a sector)
ECHO   TRKSWAP /U             remove the track swap
ECHO   TYPE README.TXT        the user's guide;  TRY  shows this again
ECHO.
BAT
sed -i 's/$/\r/' "$work/c/TRY.BAT"

cat > "$work/dosbox.conf" <<CONF
[sdl]
fullscreen=false
[cpu]
cycles=fixed 3000
[speaker]
pcspeaker=true
[autoexec]
mount c "$work/c"
mount d "$work/d"
imgmount 0 "$work/DAMAGED.IMG" -t floppy -fs none
set PATH=Z:\\;C:\\;D:\\
c:
call TRY.BAT
CONF

cat <<NOTE
Opening DOSBox: C: holds TRKSWAP.EXE, SKIPBAD.COM and README.TXT, D: the
test tools, A: a copy of the sample damaged floppy (raw BIOS drive). TRY
inside DOSBox lists what to try. Nothing is kept: close DOSBox (or type
EXIT, or press Ctrl-C here) and the temporary directory $work goes.
NOTE

# HOME goes to the temporary directory (DOSBox writes ~/.dosbox on its first
# launch); the X authority file stays where it was.
XAUTHORITY=${XAUTHORITY:-${HOME:-/nonexistent}/.Xauthority}
export XAUTHORITY
HOME=$work/home dosbox -conf "$work/dosbox.conf" < /dev/null &
child=$!
wait "$child" || :
child=""
