# BADSECT fails cylinder 5 head 0 sector 4 (status 10h) and cylinder 5
# head 1 sector 3 (status 04h). A request fails when any of its sectors is
# bad: carry set, AH the status, AL the sectors before the bad one (those
# are read by the BIOS below); a request that ends before the bad sector
# passes. Counts and the log take in every request of drive A:. Cylinder 5
# head 1 sector 5 fails its first two reads (":2"), as a marginal sector
# that a retry gets, and reads from then on. Cylinder 7 head 0 sectors 3 to
# 9 are one run of the map ("3-9"): a read that begins before it stops at
# its first sector, one that begins inside it fails at once, one past it
# reads. A run that goes down the track is refused.
NEEDS="BADSECT.COM REQ13.COM"

setup() {
    make_floppy "$work/a.img"
    IMGMOUNT="0 $work/a.img -t floppy -fs none"
    printf '# three bad sectors and a run of seven\r\n5/0/4:10\r\n\r\n5/1/3:04\r\n5/1/5:10:2\r\n7/0/3-9:10\r\n' > "$drive/F.MAP"
    printf '7/0/9-3:10\r\n' > "$drive/DOWN.MAP"
}

check() {
    expect_text I0.TXT 'BADSECT: the file cannot be read, or a line is not C/H/S[-L]:ST[:N]\r\n'
    expect_text I.TXT 'BADSECT installed: 10 bad sectors\r\n'
    expect_text R.TXT '%s\r\n' \
        'AX=1003 CX=0501 DX=0000 CF=1' \
        'AX=1001 CX=0503 DX=0000 CF=1' \
        'AX=0003 CX=0501 DX=0000 CF=0' \
        'AX=0401 CX=0502 DX=0100 CF=1' \
        "$(sed -n 5p "$drive/R.TXT" | tr -d '\r')" \
        'AX=1000 CX=0504 DX=0000 CF=1' \
        'AX=0012 CX=0601 DX=0000 CF=0'
    case "$(line_of R.TXT 5)" in
    *CF=0) ;;
    *) fail "the reset did not pass to the BIOS: $(line_of R.TXT 5)" ;;
    esac
    expect_text Q.TXT '%s\r\n' 'A: REQ=7 RESET=1 READ=6 FAIL=4' 'C: REQ=0 RESET=0 READ=0 FAIL=0' \
        'B: REQ=0 RESET=0 READ=0 FAIL=0' 'D: REQ=0 RESET=0 READ=0 FAIL=0' 'LOG=7 LOST=0'
    # the log: each request as the requester gave it, "AH AL C/H/S"
    [ "$("$fixture_dir/../requestlog" "$drive/L.BIN" | tr '\n' '|')" = \
      "02 6 5/0/1|02 2 5/0/3|02 3 5/0/1|04 4 5/1/2|00 1 0/0/0|02 1 5/0/4|02 18 6/0/1|" ] ||
        fail "the log holds $("$fixture_dir/../requestlog" "$drive/L.BIN" | tr '\n' '|')"
    expect_text Q2.TXT '%s\r\n' 'A: REQ=0 RESET=0 READ=0 FAIL=0' 'C: REQ=0 RESET=0 READ=0 FAIL=0' \
        'B: REQ=0 RESET=0 READ=0 FAIL=0' 'D: REQ=0 RESET=0 READ=0 FAIL=0' 'LOG=0 LOST=0'
    # the marginal sector: a read of 5/1/4-5 stops at it, the next one
    # fails at once, the third and fourth read
    expect_text R2.TXT '%s\r\n' \
        'AX=1001 CX=0504 DX=0100 CF=1' \
        'AX=1000 CX=0505 DX=0100 CF=1' \
        'AX=0001 CX=0505 DX=0100 CF=0' \
        'AX=0001 CX=0505 DX=0100 CF=0' \
        'AX=1002 CX=0701 DX=0000 CF=1' \
        'AX=1000 CX=0705 DX=0000 CF=1' \
        'AX=0002 CX=070A DX=0000 CF=0'
    expect_text I2.TXT 'BADSECT already installed\r\n'
    expect_text I3.TXT 'BADSECT already installed\r\n'
}
