# Booting a DOS (FreeDOS or MS-DOS) under QEMU for one scenario and reading
# what it left: sourced by freedos-case.sh and the real-DOS benchmark. Every
# function takes what it works on as arguments; nothing here reads a
# variable its caller set.
here_dosrun=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
. "$here_dosrun/floppy.sh"
. "$here_dosrun/../support/dosfiles.sh"
DOSRUN_PARTITION=$((63 * 512))          # C:'s partition, as make-disk.sh made it

# dos_boot DOSBOOT C_IMG "SETUP" BATCH ANSWER FLOPPY FAULT_MAP WORK RUNS "PROGRAMS" DIR...
# One boot of a fresh copy of C_IMG (the hard disk a DOS's make-disk.sh
# made) with FLOPPY in A: (with "A.IMG,B.IMG", B.IMG in B: as well), that
# runs the host batch file BATCH (NAME.BAT) on C:. A CONFIG.SYS beside
# BATCH replaces C:'s (a story that loads a driver). C: gets PROGRAMS, BADSECT.COM and ENDRUN.COM (each from the first
# DIR that holds it), FAULT_MAP as F.MAP (an empty one is written there when
# it is missing) and an AUTOEXEC.BAT that puts the console on COM1, sets the
# PATH, runs the DOS's SETUP lines (one command a line), installs BADSECT
# with F.MAP, calls NAME.BAT and ends the run with ENDRUN. ANSWER answers
# every critical-error question that offers it. Leaves the transcript in
# WORK/NAME.txt and C: in WORK/NAME.img; copies the transcript, the fault
# map and BADSECT's request logs (as NAME.FILE for FILE.LOG) into RUNS.
# Returns 1 (and prints why) when a program is missing or the boot failed.
dos_boot() {
    local dosboot=$1 c_img=$2 setup=$3 batch=$4 answer=$5 floppy=$6 map=$7 work=$8 runs=$9 programs=${10}
    shift 10
    local name status log try
    name=$(basename "$batch" .BAT)
    local disk=$work/$name.img
    # put_on_c FILE: FILE copied into C:'s root.
    put_on_c() {
        mcopy -o -i "$disk@@$DOSRUN_PARTITION" "$1" ::
    }
    cp "$c_img" "$disk"
    put_programs put_on_c "$programs BADSECT.COM ENDRUN.COM" "$@" || return 1
    [ -f "$map" ] || : > "$map"
    { printf '%s\r\n' 'CTTY AUX' 'PATH C:\BIN;C:\'
      printf '%s\n' "$setup" | sed 's/$/\r/'
      printf '%s\r\n' 'BADSECT C:\F.MAP' "CALL C:\\$name.BAT" 'ENDRUN'; } > "$work/AUTOEXEC.BAT"
    # the transcript is written where it is kept, so that the message of a
    # boot cut by its time limit names a file that is still there
    dos_text "$batch" "$work/$name.BAT"
    put_on_c "$work/AUTOEXEC.BAT"
    put_on_c "$work/$name.BAT"
    if [ -f "$(dirname "$batch")/CONFIG.SYS" ]; then
        dos_text "$(dirname "$batch")/CONFIG.SYS" "$work/CONFIG.SYS"
        put_on_c "$work/CONFIG.SYS"
    fi
    local drive_b=
    case $floppy in *,*) drive_b=${floppy#*,} floppy=${floppy%%,*} ;; esac
    mcopy -o -i "$disk@@$DOSRUN_PARTITION" "$map" ::F.MAP
    for try in 1 2; do
        "$dosboot" --transcript "$runs/$name.txt" --answer "$answer" \
            --floppy "$floppy" ${drive_b:+--floppy-b "$drive_b"} --disk "$disk" --boot c
        status=$?
        # Seldom, under load, QEMU ends at once with status 0 before the
        # guest wrote anything: no run took place, so the boot is made again
        # (a run that wrote to its console is never made again).
        [ $status -eq 101 ] && [ ! -s "$runs/$name.txt" ] && [ $try = 1 ] || break
        echo "QEMU ended before DOS wrote anything; booting $name again"
    done
    cp "$runs/$name.txt" "$work/"
    cp "$map" "$runs/F.MAP"
    # BADSECT's request logs (*.LOG on C:) for the real-DOS benchmark
    mkdir -p "$work/logs.$name"
    mcopy -n -i "$disk@@$DOSRUN_PARTITION" '::*.LOG' "$work/logs.$name/" 2>/dev/null
    for log in "$work/logs.$name"/*; do
        [ -f "$log" ] && cp "$log" "$runs/$name.$(basename "$log")"
    done
    if [ $status -ne 0 ]; then
        echo "FAIL: the boot that runs $name.BAT ended with status $status; its transcript:"
        sed 's/^/    /' "$work/$name.txt" | tail -40
        return 1
    fi
}

# c_file IMG NAME: prints file NAME (a DOS path, "\" or "/") of the C: drive
# in IMG (a hard disk dos_boot left).
c_file() {
    mcopy -n -i "$1@@$DOSRUN_PARTITION" "::${2//\\//}" - 2>/dev/null
}

# console_of TRANSCRIPT: a console transcript without CRs.
console_of() {
    tr -d '\r' < "$1"
}

# badsect_counts DRIVE: from the output of BADSECT /Q on stdin, the drive's
# line ("A: REQ=n RESET=n ...").
badsect_counts() {
    tr -d '\r' | grep "^$1: "
}

# badsect_requests REQUESTLOG: the log that BADSECT /W wrote, on stdin, one
# request a line: "AH AL C/H/S" (AH in hex, the rest in decimal), as the
# bench's reader REQUESTLOG (build/requestlog) reads it.
badsect_requests() {
    "$1" /dev/stdin
}

# field LINE NAME: the number after NAME= in LINE.
field() {
    local v=${1#* $2=}
    echo "${v%% *}"
}
