#!/bin/bash
# Runs one end-to-end case in DOSBox without a display and checks what it
# left on its C: drive.
#
#   dosbox-case.sh CASE_DIR DOS_DIR FIXTURE_DIR
#
# CASE_DIR holds RUN.BAT (one DOSBox launch runs it through "call"), check.sh
# and expected/. check.sh sets NEEDS (the programs the batch runs) and defines
# check(); it may define setup() to build disk images before the launch and
# set IMGMOUNT to the arguments of an imgmount command. The programs, the
# fixtures, RUN.BAT and ST.BAT are copied into a fresh temporary C: drive for
# every run, so nothing written by DOS survives into the next run.
# KEEP_WORK=1 keeps the temporary directory for a look afterwards.
set -u

case_dir=$(cd "$1" && pwd) || exit 2
dos_dir=$2
fixture_dir=$3
here=$(cd "$(dirname "$0")" && pwd)
case_name=$(basename "$case_dir")
run_seconds=30

WORK_NAME=dosbox-$case_name
. "$here/../support/checks.sh"
. "$here/../support/dosfiles.sh"
drive=$work/c
mkdir -p "$drive" "$work/home"

# Shows a file as characters, so that line ends and control bytes are seen.
show() {
    od -An -c "$1" | sed 's/^/    /'
}

# expect_bytes FILE EXPECTED_FILE: FILE on the C: drive must equal
# EXPECTED_FILE byte for byte.
expect_bytes() {
    local got=$drive/$1 want=$2
    if [ ! -f "$got" ]; then
        fail "$1 was not written"
    elif ! cmp -s "$got" "$want"; then
        fail "$1 differs from $(basename "$want")"
        echo "  expected:"; show "$want"
        echo "  got:"; show "$got"
    fi
}

# expect_file NAME: NAME on the C: drive equals expected/NAME.
expect_file() {
    expect_bytes "$1" "$case_dir/expected/$1"
}

# expect_text NAME FORMAT [ARGS...]: NAME equals what printf makes of FORMAT.
expect_text() {
    local name=$1
    shift
    printf "$@" > "$work/want.$name"
    expect_bytes "$name" "$work/want.$name"
}

# prefix_before FILE TAIL_FILE: prints FILE without TAIL_FILE at its end, or
# fails when FILE does not end with it.
prefix_before() {
    local got=$drive/$1 tail=$2 size tail_size
    [ -f "$got" ] || { fail "$1 was not written"; return 1; }
    size=$(stat -c %s "$got")
    tail_size=$(stat -c %s "$tail")
    if [ "$size" -lt "$tail_size" ] ||
       ! cmp -s <(tail -c "$tail_size" "$got") "$tail"; then
        fail "$1 does not end with $(basename "$tail")"
        echo "  expected at its end:"; show "$tail"
        echo "  got:"; show "$got"
        return 1
    fi
    head -c $((size - tail_size)) "$got"
}

# line_of NAME N: line N of a CR LF text file on the C: drive, without CR.
line_of() {
    sed -n "${2}p" "$drive/$1" | tr -d '\r'
}

# make_floppy FILE: a raw 1.44 MB image (80 cylinders, 2 heads, 18 sectors)
# whose head 0 sector 1 of every cylinder C begins with "CYLcc" (two digits);
# all else is zero.
make_floppy() {
    local c
    head -c $((80 * 2 * 18 * 512)) /dev/zero > "$1"
    for c in $(seq 0 79); do
        printf "CYL%02d" "$c" |
            dd of="$1" bs=512 seek=$((c * 2 * 18)) conv=notrunc status=none
    done
}

# expect_after_signon NAME FORMAT [ARGS...]: NAME begins with SKIPBAD's sign-on
# (an empty line, then one line that begins "SKIPBAD 1.10", CR LF line ends)
# and the rest equals what printf makes of FORMAT.
expect_after_signon() {
    local name=$1 got=$drive/$1 signon
    shift
    [ -f "$got" ] || { fail "$name was not written"; return; }
    signon=$(head -c 2 "$got"; head -n 2 "$got" | tail -n 1)
    case "$signon" in
    $'\r\nSKIPBAD 1.10'*$'\r') ;;
    *) fail "$name does not begin with the sign-on line"; show "$got"; return ;;
    esac
    { printf "%s\n" "$signon"; printf "$@"; } > "$work/want.$name"
    expect_bytes "$name" "$work/want.$name"
}

# expect_vector_under_skipbad BEFORE DURING AFTER: INT 13h vector lines
# ("INT13=ssss:oooo") from before SKIPBAD, from its command and from after
# it: the command ran with a vector other than BEFORE (SKIPBAD's filter),
# and AFTER is BEFORE again.
expect_vector_under_skipbad() {
    case "$2" in
    INT13=*) [ "$2" != "$1" ] || fail "SKIPBAD's command ran with INT 13h still $1" ;;
    *) fail "no INT 13h vector from the command: $2" ;;
    esac
    [ "$3" = "$1" ] || fail "INT 13h is $3 after SKIPBAD, was $1 before"
}

NEEDS=""
IMGMOUNT=""
setup() { :; }
. "$case_dir/check.sh"

# put_on_c FILE: FILE copied into the C: drive's folder.
put_on_c() {
    cp "$1" "$drive/"
}
put_programs put_on_c "$NEEDS" "$dos_dir" "$fixture_dir" || exit 1
for bat in "$case_dir/RUN.BAT" "$here/ST.BAT"; do
    dos_text "$bat" "$drive/$(basename "$bat")"
done
setup

cat > "$work/dosbox.conf" <<CONF
[sdl]
output=surface
[cpu]
cycles=fixed 20000
[mixer]
nosound=true
[speaker]
pcspeaker=false
CONF

mount_args=()
[ -n "$IMGMOUNT" ] && mount_args=(-c "imgmount $IMGMOUNT")
HOME=$work/home SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy \
    timeout -k 5 "$run_seconds" dosbox -conf "$work/dosbox.conf" \
    "${mount_args[@]}" -c "mount c $drive" -c "c:" -c "call RUN.BAT" \
    -c "exit" < /dev/null > "$work/dosbox.log" 2>&1

# The batch writes END.TXT as its last line: without it the run was cut.
if ! [ -f "$drive/END.TXT" ] || [ "$(cat "$drive/END.TXT")" != $'done\r' ]; then
    fail "the batch did not run to its end within ${run_seconds}s"
    sed 's/^/    dosbox: /' "$work/dosbox.log" | tail -20
    exit 1
fi

check
if [ "$failures" -ne 0 ]; then
    echo "$case_name: $failures check(s) failed"
    exit 1
fi
echo "$case_name: passed"
