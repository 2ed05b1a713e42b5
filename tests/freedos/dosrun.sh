# Booting FreeDOS under QEMU for one scenario and reading what it left:
# sourced by freedos-case.sh, the real-DOS benchmark and the demo. The
# caller sets work (a scratch directory), disk_dir (where C.IMG is),
# dos_dir, fixture_dir, dosboot, runs (where transcripts and logs are kept)
# and NEEDS (the programs to put on C:).
here_dosrun=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
. "$here_dosrun/floppy.sh"
partition=$((63 * 512))                 # C:'s partition, as make-disk.sh made it
story_dir=${story_dir:-.}               # where NAME.BAT of a boot is found

# boot NAME [ANSWER] [FLOPPY]: one boot that runs NAME.BAT from story_dir;
# ANSWER (F unless given) answers every critical-error question.
# Leaves the transcript in $work/NAME.txt (and RUNS_DIR) and C: in
# $work/NAME.img.
boot() {
    local name=$1 answer=${2:-F} floppy=${3:-$work/a.img} disk=$work/$1.img prog
    cp "$disk_dir/C.IMG" "$disk"
    for prog in $NEEDS BADSECT.COM ENDRUN.COM; do
        if [ -f "$dos_dir/$prog" ]; then
            mcopy -o -i "$disk@@$partition" "$dos_dir/$prog" ::
        elif [ -f "$fixture_dir/$prog" ]; then
            mcopy -o -i "$disk@@$partition" "$fixture_dir/$prog" ::
        else
            echo "FAIL: $prog is in neither $dos_dir nor $fixture_dir"
            exit 1
        fi
    done
    [ -f "$work/F.MAP" ] || : > "$work/F.MAP"
    printf '%s\r\n' 'CTTY AUX' 'PATH C:\BIN;C:\' 'BADSECT C:\F.MAP' "CALL C:\\$name.BAT" \
        'ENDRUN' > "$work/AUTOEXEC.BAT"
    sed 's/\r$//; s/$/\r/' "$story_dir/$name.BAT" > "$work/$name.BAT"
    mcopy -o -i "$disk@@$partition" "$work/AUTOEXEC.BAT" "$work/$name.BAT" "$work/F.MAP" ::
    local status log try
    # the transcript is written where it is kept, so that the message of a
    # boot cut by its time limit names a file that is still there
    for try in 1 2; do
        "$dosboot" --transcript "$runs/$name.txt" --answer "$answer" \
            --floppy "$floppy" --disk "$disk" --boot c
        status=$?
        # Seldom, under load, QEMU ends at once with status 0 before the
        # guest wrote anything: no run took place, so the boot is made again
        # (a run that wrote to its console is never made again).
        [ $status -eq 101 ] && [ ! -s "$runs/$name.txt" ] && [ $try = 1 ] || break
        echo "QEMU ended before DOS wrote anything; booting $name again"
    done
    cp "$runs/$name.txt" "$work/"
    cp "$work/F.MAP" "$runs/"
    # BADSECT's request logs (*.LOG on C:) for the real-DOS benchmark
    mkdir -p "$work/logs.$name"
    mcopy -n -i "$disk@@$partition" '::*.LOG' "$work/logs.$name/" 2>/dev/null
    for log in "$work/logs.$name"/*; do
        [ -f "$log" ] && cp "$log" "$runs/$name.$(basename "$log")"
    done
    if [ $status -ne 0 ]; then
        echo "FAIL: the boot that runs $name.BAT ended with status $status; its transcript:"
        sed 's/^/    /' "$work/$name.txt" | tail -40
        exit 1
    fi
}

# cfile BOOT NAME: prints file NAME (a DOS path, "\" or "/") of C: after BOOT.
cfile() {
    mcopy -n -i "$work/$1.img@@$partition" "::${2//\\//}" - 2>/dev/null
}

# console BOOT: the console transcript of BOOT without CRs.
console() {
    tr -d '\r' < "$work/$1.txt"
}

# counts BOOT FILE DRIVE: the drive's line ("A: REQ=n RESET=n ...") of the
# output of BADSECT /Q that the batch of BOOT left in FILE on C:.
counts() {
    cfile "$1" "$2" | tr -d '\r' | grep "^$3: "
}

# requests BOOT FILE: the log that BADSECT /W wrote to FILE on C:, one
# request a line: "AH AL C/H/S" (AH in hex, the rest in decimal), as
# requestlog (built beside build/fixtures) reads it.
requests() {
    cfile "$1" "$2" > "$work/requests.bin" && "$fixture_dir/../requestlog" "$work/requests.bin"
}

# field LINE NAME: the number after NAME= in LINE.
field() {
    local v=${1#* $2=}
    echo "${v%% *}"
}

