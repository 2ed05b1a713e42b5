# MS-DOS 4.00 (built from the source Microsoft released, ../shared/msdos4)
# as the real-DOS tier's stories see it: the twin of freedos.sh, which
# tells what each name means. Sourced by freedos-case.sh for the stories'
# test msdos4.NAME.
DOS_TITLE="MS-DOS 4.00"

# PROMPT: the echo of each command is "C:\>COMMAND", as FreeDOS's default
# prompt gives it. MEM /PROGRAM lists the programs in memory (MS-DOS 4.00
# has no MEM /C). FORMAT A: formats in full: MS-DOS 4.00 has no quick
# format. DISKCOPY asks for keys, which the story gives it from a file:
# any key to start, N to "Copy another diskette".
DOS_AUTOEXEC='PROMPT $P$G
SET MEMLIST=MEM /PROGRAM
SET FORMATA=FORMAT A:
SET DISKCOPYAB=DISKCOPY A: B:'

# No Ignore where the error cannot be ignored (the boot sector, the FAT,
# a directory): there an I asks the same question again.
DOS_QUESTION='Abort, Retry, Fail?'
DOS_DATA_ERROR='Data error reading drive A'
DOS_READ_ERROR='Data error reading drive A'
DOS_TRIES=5
DOS_COPIED='File(s) copied'
DOS_FORMAT_DONE='Format complete'
# It reads no 2.88M diskette (empty): their FAT is "bad" to it; MS-DOS
# reads them from version 5 on.
# The registers it gives a parent back changed from every exec, besides AX
# and the flags (seen: BX a count that follows where the parent was
# loaded, DX 0).
DOS_EXEC_CHANGES="BX DX"
DOS_READS_2880K=
DOS_FORMAT_FULL=1
DOS_DISKCOPY_FAILED='^Unrecoverable read error on drive A:'
DOS_NOT_FOUND='File not found'
# The system area's question offers Ignore (empty: it does not), and the
# first sector that DIR A: reads of a diskette it does not know: MS-DOS
# reads the FAT's first sector, for its media byte.
DOS_SYSTEM_AREA_IGNORE=
DOS_FIRST_READ=0/0/2
# It tries the FAT's first sector, where a 360K diskette's second FAT
# begins, and the boot sector.
DOS_SYSTEM_READS="0 1 3"
# COMMAND.COM cuts a batch file's line at 127 characters, so no command
# given there is too long for SKIPBAD (empty: the line is taken whole).
DOS_LINE_CUT=127

# XCOPY reads the whole file at once (up to 64 KB); answered F, it stops
# without a word and leaves no file.
DOS_XCOPY_PART=65536
DOS_XCOPY_F_SAYS=''
DOS_COPY_F_SAYS='Fail on INT 24 - %s'

DOS_DISKETTE=${MSDOS4_IMG:-}
DOS_TOOLS_ON_DISKETTE=::

# mem_free: the largest free block, in bytes ("largest executable program
# size"), which is where a program is loaded.
mem_free() {
    tr -d '\r' | awk '/largest executable program size/ { print $1 }'
}

# mem_of NAME: the bytes of NAME's blocks (program, environment, data),
# which MEM /PROGRAM gives in hex without their 16-byte headers, added up
# with them; empty when it holds none.
mem_of() {
    tr -d '\r' | awk -v name="$1" '
        function hex(s,   v, i) { for (i = 1; i <= length(s); i++) v = v * 16 + index("0123456789ABCDEF", substr(s, i, 1)) - 1; return v }
        $2 == name { n += hex(toupper($3)) + 16; seen = 1 }
        END { if (seen) print n }'
}
