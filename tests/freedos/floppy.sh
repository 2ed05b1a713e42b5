# Diskettes for the FreeDOS tier, made with mtools: sourced by the tier's
# scripts, the real-DOS benchmark and the demo.
#   1.44 MB: 80 cylinders, 2 heads, 18 sectors; one sector a cluster, the
#   data area from sector 33 on (cluster 2).
FLOPPY_HEADS=2
FLOPPY_SECTORS=18
FLOPPY_FIRST_DATA=33

# new_floppy IMG LABEL FILE...: a formatted 1.44 MB diskette with FILEs
# (host paths; a directory is copied with all below it) in its root.
new_floppy() {
    local img=$1 label=$2
    shift 2
    head -c $((2880 * 512)) /dev/zero > "$img"
    mformat -i "$img" -f 1440 -v "$label" ::
    [ $# -eq 0 ] || mcopy -s -i "$img" "$@" ::
}

# swap_cylinders IMG A B: cylinders A and B of IMG change places, as on a
# diskette whose track 0 was kept on another track.
swap_cylinders() {
    local img=$1 bytes=$((FLOPPY_HEADS * FLOPPY_SECTORS * 512)) tmp
    tmp=$(mktemp)
    dd if="$img" of="$tmp" bs=$bytes skip="$2" count=1 status=none
    dd if="$img" of="$img" bs=$bytes skip="$3" seek="$2" count=1 conv=notrunc status=none
    dd if="$tmp" of="$img" bs=$bytes seek="$3" count=1 conv=notrunc status=none
    rm -f "$tmp"
}

# chs_of LBA: "C/H/S" of a sector number.
chs_of() {
    echo "$(($1 / (FLOPPY_HEADS * FLOPPY_SECTORS)))/$((($1 / FLOPPY_SECTORS) % FLOPPY_HEADS))/$(($1 % FLOPPY_SECTORS + 1))"
}

# file_sector IMG PATH N: the sector number of the N-th sector (from 0) of
# file PATH (DOS path with "/") on IMG.
file_sector() {
    local cluster
    # mshowfat lists the runs of clusters as <A-B>, a run of one as <A>
    cluster=$(mshowfat -i "$1" "::$2" | sed 's/<\([0-9]*\)>/<\1-\1>/g; s/^[^<]*//' | tr -c '0-9\n' ' ' |
        awk -v n="$3" '{ for (i = 1; i <= NF; i += 2) { len = $(i + 1) - $i + 1
            if (n < len) { print $i + n; exit } n -= len } }')
    echo $((FLOPPY_FIRST_DATA + cluster - 2))
}

# rescue_tree DIR [NOTE]: the rescue stories' files in DIR: LETTERS.TXT and
# DATA/BIG.TXT (16,667 numbered lines, 116,669 bytes); with NOTE also
# DATA/SUB/NOTE.TXT, one level further down.
rescue_tree() {
    mkdir -p "$1/DATA"
    printf 'Letters from the old diskette.\r\n' > "$1/LETTERS.TXT"
    seq -w 1 16667 | sed 's/$/\r/' > "$1/DATA/BIG.TXT"
    if [ -n "${2:-}" ]; then
        mkdir -p "$1/DATA/SUB"
        printf 'A note one level further down.\r\n' > "$1/DATA/SUB/NOTE.TXT"
    fi
}

# damaged_rescue_floppy IMG MAP BAD [NOTE]: the rescue stories' diskette in
# IMG, the files of rescue_tree (made in IMG's folder, tree/) whose
# cylinder 0 died after the system area was kept on 39: cylinders 0 and 39
# exchanged, the fault map MAP failing every sector of cylinder 0 and
# BIG.TXT's sector BAD (from 0) with status 10h.
damaged_rescue_floppy() {
    local tree bad
    tree=$(dirname "$1")/tree
    rescue_tree "$tree" "${4:-}"
    new_floppy "$1" RESCUE "$tree/LETTERS.TXT" "$tree/DATA"
    bad=$(chs_of "$(file_sector "$1" DATA/BIG.TXT "$3")")
    swap_cylinders "$1" 0 39
    { dead_cylinder 0 10; echo "$bad:10"; } > "$2"
}

# dead_cylinder C STATUS: fault map lines for every sector of cylinder C.
dead_cylinder() {
    local h s
    for h in $(seq 0 $((FLOPPY_HEADS - 1))); do
        for s in $(seq 1 $FLOPPY_SECTORS); do echo "$1/$h/$s:$2"; done
    done
}

# bad_clusters IMG: the clusters that the first FAT (FAT12, sectors 1-9)
# of IMG marks bad (FF7h), blank-separated.
bad_clusters() {
    dd if="$1" bs=512 skip=1 count=9 status=none | od -An -v -tu1 | tr -s ' ' '\n' | grep . |
        awk '{ b[n++] = $1 } END {
            for (c = 2; c < 2849; c++) {
                o = int(c * 3 / 2); v = b[o] + 256 * b[o + 1]
                v = c % 2 ? int(v / 16) : v % 4096
                if (v == 4087) printf "%d ", c
            } }'
}
