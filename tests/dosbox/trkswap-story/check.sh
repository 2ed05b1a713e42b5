# TRKSWAP's own messages from install to removal, byte for byte with their
# LF CR line ends, behind the banner that every run prints first; exit
# statuses; the install log written through a redirection; the INT 13h
# vector hooked by the install and put back by the removal.
NEEDS="TRKSWAP.EXE PROBE.COM"

check() {
    local want=$case_dir/expected banner=$work/banner name
    # The banner's wording is the program's own: take it from the usage run
    # and expect it in front of every other output.
    prefix_before USAGE.TXT "$want/usage" > "$banner" || return
    [ -s "$banner" ] || fail "no banner in front of the usage text"
    cat "$banner" "$want/invalid" "$want/usage" > "$work/INVALID.TXT"
    expect_bytes INVALID.TXT "$work/INVALID.TXT"
    # "more" appended by ECHO >> after the copy went resident
    { cat "$banner" "$want/installed"; printf 'more\r\n'; } > "$work/LOG.TXT"
    expect_bytes LOG.TXT "$work/LOG.TXT"
    for name in STATUS1 CHANGE STATUS2 REMOVE1 REMOVE2; do
        cat "$banner" "$want/${name,,}" > "$work/$name.TXT"
        expect_bytes $name.TXT "$work/$name.TXT"
    done
    expect_file ST.TXT

    local before hooked after
    before=$(line_of V0.TXT 1) hooked=$(line_of V1.TXT 1) after=$(line_of V2.TXT 1)
    [ "$hooked" != "$before" ] ||
        fail "INT 13h still $before after the install"
    [ "$after" = "$before" ] ||
        fail "INT 13h is $after after the removal, was $before before the install"
}
