# FAULT13 fails physical cylinder 39 head 0 sector 2 (status 10h) and
# cylinder 5 head 0 sector 1 (status 04h) and counts what reaches it; it was
# installed before TRKSWAP, so the chain under SKIPBAD is SKIPBAD's filter,
# TRKSWAP's, FAULT13, the BIOS.
# - A plain read through the road gets cylinder 39's data for cylinder 0.
# - A retrying tool on cylinder 0 sector 2: TRKSWAP sends it to cylinder 39,
#   where it fails. Without SKIPBAD five reads and four resets reach FAULT13;
#   under SKIPBAD the resets are answered above it, but cylinder 0 is never
#   answered from memory, so all five reads still reach it.
# - On cylinder 5 (passed through TRKSWAP unchanged) only the first read
#   reaches FAULT13; the tool still sees status 04h.
# - While SKIPBAD's command runs INT 13h is SKIPBAD's; after SKIPBAD ends it
#   is TRKSWAP's again, so TRKSWAP /U can take itself out and leave FAULT13
#   in force, and cylinder 0 sector 2 reads plain again.
NEEDS="TRKSWAP.EXE SKIPBAD.COM FAULT13.COM PROBE.COM"

setup() {
    make_floppy "$work/a.img"
    IMGMOUNT="0 $work/a.img -t floppy -fs none"
}

check() {
    expect_text F.TXT 'FAULT13 installed\r\n'
    expect_after_signon R0.TXT 'SCROLL=1 C00=CYL39.../00 C39=CYL00.../00\r\n'
    expect_text Q0.TXT 'TOTAL=2 RESET=0 READ=2 FAIL=0\r\n'
    expect_text P1.TXT 'ERROR 10\r\n'
    expect_text QP1.TXT 'TOTAL=9 RESET=4 READ=5 FAIL=5\r\n'
    expect_after_signon R1.TXT 'ERROR 10\r\n'
    expect_text Q1.TXT 'TOTAL=5 RESET=0 READ=5 FAIL=5\r\n'
    expect_after_signon R2.TXT 'ERROR 04\r\n'
    expect_text Q2.TXT 'TOTAL=1 RESET=0 READ=1 FAIL=1\r\n'
    expect_text P2.TXT 'OK\r\n'
    expect_text QP2.TXT 'TOTAL=1 RESET=0 READ=1 FAIL=0\r\n'

    # offset of a label in a program's symbol map, as PROBE prints it
    map_offset() {
        printf '%04X' "0x$(awk -v name="$2" '$NF == name { print $(NF-1) }' \
            "$dos_dir/$1.map")"
    }
    local bios fault trk during after removed
    bios=$(line_of V0.TXT 1) fault=$(line_of V1.TXT 1) trk=$(line_of V2.TXT 1)
    during=$(line_of RV.TXT 3) after=$(line_of V3.TXT 1) removed=$(line_of V4.TXT 1)
    [ "$fault" != "$bios" ] || fail "INT 13h still $bios after FAULT13"
    [ "$trk" != "$fault" ] || fail "INT 13h still $fault after TRKSWAP"
    case "$trk" in
    *:$(map_offset TRKSWAP SWAPINT13)) ;;
    *) fail "INT 13h is $trk after TRKSWAP, not at SWAPINT13" ;;
    esac
    case "$during" in
    *:$(map_offset SKIPBAD NEWINT13)) ;;
    *) fail "INT 13h is $during while SKIPBAD's command runs, not at NEWINT13" ;;
    esac
    expect_vector_under_skipbad "$trk" "$during" "$after"
    [ "$removed" = "$fault" ] ||
        fail "INT 13h is $removed after TRKSWAP /U, FAULT13's was $fault"
    case "$(tr -d '\r\n' < "$drive/U.TXT")" in
    *"Removed successfully.") ;;
    *) fail "TRKSWAP /U did not remove the copy:"; show "$drive/U.TXT" ;;
    esac
}
