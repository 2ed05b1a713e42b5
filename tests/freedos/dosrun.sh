# Booting a DOS (FreeDOS or MS-DOS) under QEMU for one scenario and reading
# what it left: sourced by freedos-case.sh and the real-DOS benchmark. Every
# function takes what it works on as arguments; nothing here reads a
# variable its caller set.
here_dosrun=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
. "$here_dosrun/floppy.sh"
. "$here_dosrun/../support/dosfiles.sh"
DOSRUN_PARTITION=$((63 * 512))          # C:'s partition, as make-disk.sh made it

# empty_d IMG: the second hard disk D: of every run, formatted and empty
# (tools/freedos/empty-disk.sh).
empty_d() {
    bash "$here_dosrun/../../tools/freedos/empty-disk.sh" "$1"
}

# dos_save DOSBOOT C_IMG "SETUP" OUT DIR...: boots a copy of C_IMG once,
# with an empty diskette in A: and an empty D:, to the fixture RESUMED
# (from the first DIR that holds it), and saves the machine there:
# OUT/STATE, with OUT/C.IMG and OUT/D.IMG the disks as they were then. Its
# AUTOEXEC.BAT puts the console on COM1, sets the PATH, runs the DOS's
# SETUP lines and waits in RESUMED; once resumed, it copies what the run
# brought on D: to C:\ and goes on as a booted run's does: BADSECT with
# C:\F.MAP, the run's batch as C:\RUN.BAT, ENDRUN. So the batch runs one
# batch deep in the same AUTOEXEC.BAT, and DOS keeps the same memory as in
# a booted run. Nothing before RESUMED reads A: or D:. Returns
# 1 (and prints why) when the save failed.
dos_save() {
    local dosboot=$1 c_img=$2 setup=$3 out=$4
    shift 4
    local tmp=$out.tmp
    rm -rf "$tmp"
    mkdir -p "$tmp"
    cp "$c_img" "$tmp/C.IMG"
    empty_d "$tmp/D.IMG"
    new_floppy "$tmp/A.IMG" EMPTY
    put_on_saved() {
        mcopy -o -i "$tmp/C.IMG@@$DOSRUN_PARTITION" "$1" ::
    }
    put_programs put_on_saved "BADSECT.COM ENDRUN.COM RESUMED.COM" "$@" || return 1
    { printf '%s\r\n' 'CTTY AUX' 'PATH C:\BIN;C:\'
      printf '%s\n' "$setup" | sed 's/$/\r/'
      printf '%s\r\n' 'RESUMED' 'COPY D:\*.* C:\ > NUL' 'BADSECT C:\F.MAP' 'CALL C:\RUN.BAT' \
          'ENDRUN'; } > "$tmp/AUTOEXEC.BAT"
    put_on_saved "$tmp/AUTOEXEC.BAT"
    "$dosboot" --transcript "$tmp/save.txt" --floppy "$tmp/A.IMG" --disk "$tmp/C.IMG" \
        --disk-d "$tmp/D.IMG" --boot c --save "$tmp/STATE" --seconds 60 ||
        { echo "FAIL: the boot that saves the machine failed:"; cat "$tmp/save.txt"; return 1; }
    rm -f "$tmp/A.IMG"
    rm -rf "$out"
    mv "$tmp" "$out"
}

# dos_boot DOSBOOT C_IMG RESUME "SETUP" BATCH ANSWER FLOPPY FAULT_MAP WORK RUNS "PROGRAMS" DIR...
# One run of the host batch file BATCH (NAME.BAT) with FLOPPY in A: (with
# "A.IMG,B.IMG", B.IMG in B: as well). With RESUME a folder dos_save made,
# the machine saved there is resumed; otherwise a fresh copy of C_IMG (the
# hard disk a DOS's make-disk.sh made) boots. A CONFIG.SYS beside BATCH
# replaces C:'s (a story that loads a driver: it boots). C: gets PROGRAMS,
# BADSECT.COM and ENDRUN.COM (each from the first DIR that holds it),
# FAULT_MAP as F.MAP (an empty one is written there when it is missing)
# and NAME.BAT; a booted run's AUTOEXEC.BAT puts the console on COM1, sets
# the PATH, runs the DOS's SETUP lines (one command a line), installs
# BADSECT with F.MAP, calls NAME.BAT and ends the run with ENDRUN. A resumed
# run brings the same on D:, NAME.BAT as RUN.BAT, which the saved
# AUTOEXEC.BAT copies to C:\ and runs in the same way. ANSWER answers every
# critical-error question that offers it. Leaves the transcript in
# WORK/NAME.txt and C: in WORK/NAME.img; copies the transcript, the fault
# map and BADSECT's request logs (as NAME.FILE for FILE.LOG) into RUNS.
# Returns 1 (and prints why) when a program is missing or the run failed.
dos_boot() {
    local dosboot=$1 c_img=$2 resume=$3 setup=$4 batch=$5 answer=$6 floppy=$7 map=$8 work=$9
    local runs=${10} programs=${11}
    shift 11
    local name status log try
    name=$(basename "$batch" .BAT)
    local disk=$work/$name.img drive_d=$work/$name.d target=c
    # put_on FILE [NAME]: FILE copied into the root of C: (of D:, resumed),
    # as NAME when given.
    put_on() {
        if [ $target = d ]; then
            mcopy -o -i "$drive_d@@$DOSRUN_PARTITION" "$1" "::${2:-}"
        else
            mcopy -o -i "$disk@@$DOSRUN_PARTITION" "$1" "::${2:-}"
        fi
    }
    [ -f "$(dirname "$batch")/CONFIG.SYS" ] && resume=
    case $floppy in *,*) resume= ;; esac
    if [ -n "$resume" ]; then
        cp "$resume/C.IMG" "$disk"
        cp "$resume/D.IMG" "$drive_d"
        target=d
    else
        cp "$c_img" "$disk"
        empty_d "$drive_d"
    fi
    put_programs put_on "$programs BADSECT.COM ENDRUN.COM" "$@" || return 1
    [ -f "$map" ] || : > "$map"
    { printf '%s\r\n' 'CTTY AUX' 'PATH C:\BIN;C:\'
      printf '%s\n' "$setup" | sed 's/$/\r/'
      printf '%s\r\n' 'BADSECT C:\F.MAP' "CALL C:\\$name.BAT" 'ENDRUN'; } > "$work/AUTOEXEC.BAT"
    # the transcript is written where it is kept, so that the message of a
    # boot cut by its time limit names a file that is still there
    dos_text "$batch" "$work/$name.BAT"
    put_on "$map" F.MAP
    if [ $target = d ]; then
        put_on "$work/$name.BAT" RUN.BAT
    else
        put_on "$work/$name.BAT"
        put_on "$work/AUTOEXEC.BAT"
    fi
    if [ -f "$(dirname "$batch")/CONFIG.SYS" ]; then
        dos_text "$(dirname "$batch")/CONFIG.SYS" "$work/CONFIG.SYS"
        put_on "$work/CONFIG.SYS"
    fi
    local drive_b=
    case $floppy in *,*) drive_b=${floppy#*,} floppy=${floppy%%,*} ;; esac
    for try in 1 2; do
        "$dosboot" --transcript "$runs/$name.txt" --answer "$answer" \
            --floppy "$floppy" ${drive_b:+--floppy-b "$drive_b"} --disk "$disk" --disk-d "$drive_d" \
            ${resume:+--resume "$resume/STATE"} --boot c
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
