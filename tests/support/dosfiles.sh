# Putting host files on a DOS drive, shared by the DOSBox and FreeDOS
# tiers' runners and the real-DOS benchmark. Sourced; nothing
# here reads a variable its caller set.

# find_program NAME DIR...: prints the path of NAME in the first DIR that
# holds it; when none does, prints a FAIL line naming the DIRs and returns 1.
find_program() {
    local name=$1 dir
    shift
    for dir in "$@"; do
        [ -f "$dir/$name" ] && { echo "$dir/$name"; return 0; }
    done
    echo "FAIL: $name is in none of: $*"
    return 1
}

# put_programs PUT "NAMES" DIR...: for each of the blank-separated NAMES,
# runs PUT (a command or function) with the path of NAME in the first DIR
# that holds it. Returns 1 at the first NAME found in none of them.
put_programs() {
    local put=$1 names=$2 name path
    shift 2
    for name in $names; do
        path=$(find_program "$name" "$@") || { echo "$path"; return 1; }
        "$put" "$path" || return 1
    done
}

# dos_text SOURCE DEST: SOURCE written to DEST with DOS's line ends (CR LF),
# whether SOURCE's lines end in LF or already in CR LF.
dos_text() {
    sed 's/\r$//; s/$/\r/' "$1" > "$2"
}
