# The hard disk C: of the real-DOS runs, as both DOSes' make-disk.sh lay it
# out: 32 cylinders of 16 heads and 63 sectors (15.75 MB), an MBR whose
# one partition is bootable, FAT16 under 32 MB (04h), from sector 63 to the
# end. Sourced; the boot code and the file system are each DOS's own.
HD_HEADS=16
HD_SECTORS=63
HD_CYLINDERS=32
HD_FIRST=63                                    # the partition's first sector
HD_TOTAL=$((HD_CYLINDERS * HD_HEADS * HD_SECTORS))
HD_SIZE=$((HD_TOTAL - HD_FIRST))

# le32 N: N as four bytes, low byte first, in printf's octal escapes.
le32() {
    local n=$1 i
    for i in 0 1 2 3; do printf '\\%03o' $(((n >> (8 * i)) & 255)); done
}

# chs LBA: the partition table's three bytes for sector LBA: head, then
# sector with cylinder bits 8-9, then cylinder bits 0-7.
chs() {
    local c=$(($1 / (HD_HEADS * HD_SECTORS))) h=$((($1 / HD_SECTORS) % HD_HEADS)) s=$(($1 % HD_SECTORS + 1))
    printf '\\%03o\\%03o\\%03o' "$h" $((s | ((c >> 8) << 6))) $((c & 255))
}

# partitioned_disk IMG: IMG, all zeros but the MBR's partition table and
# its 55h AAh; the MBR's boot code is left for the DOS's own tools.
partitioned_disk() {
    local bootable='\200' fat16_small='\004'
    head -c $((HD_TOTAL * 512)) /dev/zero > "$1"
    printf "$bootable$(chs $HD_FIRST)$fat16_small$(chs $((HD_TOTAL - 1)))$(le32 $HD_FIRST)$(le32 $HD_SIZE)" |
        dd of="$1" bs=1 seek=446 conv=notrunc status=none
    printf '\125\252' | dd of="$1" bs=1 seek=510 conv=notrunc status=none
}
