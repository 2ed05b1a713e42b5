# FreeDOS (kernel 2040, FreeCOM 0.82 pl 3) as the real-DOS tier's stories
# see it: what they need to know of this DOS and nothing of any other.
# Sourced by freedos-case.sh for the stories' test freedos.NAME, and by the
# real-DOS benchmark. Its twin for MS-DOS 4.00 is msdos4.sh; a story reads
# these names instead of either DOS's own words.
DOS_TITLE="FreeDOS"

# What AUTOEXEC.BAT sets before the story's batch: MEMLIST lists the
# programs in memory with their sizes (%MEMLIST% in a batch file);
# FORMATA formats A: as the user's guide tells it, a quick format that keeps
# what TRKSWAP shows on track 0 as the diskette's format; DISKCOPYAB copies
# A: to B: without asking (/X /D: no key, /M: through memory).
DOS_AUTOEXEC='SET MEMLIST=MEM /C
SET FORMATA=FORMAT A: /Q
SET DISKCOPYAB=DISKCOPY A: B: /X /D /M'

# The critical-error question, and the line before it that names a data
# error on A: (status 10h).
DOS_QUESTION='(A)bort, (I)gnore, (R)etry, (F)ail?'
DOS_DATA_ERROR='Error reading from drive A: DOS area: data error (bad CRC)'
# The first words of the line that reports a failed read of a file on A:.
DOS_READ_ERROR='Error reading from drive A'
# The driver's tries of a failing read, each failure followed by a reset,
# before DOS asks.
DOS_TRIES=5
# XCOPY's last line, for N files: "N $DOS_COPIED".
DOS_COPIED='file(s) copied'
# FORMATA's line when it is done, and whether it formats every track.
DOS_FORMAT_DONE='Safe QuickFormat complete.'
# It reads 2.88M diskettes (empty: it does not).
# It gives a parent every register back from an exec but AX and the
# flags (empty: none else changed).
DOS_EXEC_CHANGES=""
DOS_READS_2880K=1
DOS_FORMAT_FULL=
# DISKCOPYAB's line for a read that failed.
DOS_DISKCOPY_FAILED='^Media error reading from sector'
# What DIR says when it lists nothing.
DOS_NOT_FOUND='File not found.'
# The system area's question offers Ignore; after an I, DOS keeps what it
# read. DIR A: of a diskette it does not know begins with the boot sector.
DOS_SYSTEM_AREA_IGNORE=1
DOS_FIRST_READ=0/0/1
# The sectors (numbers from 0) that DIR A: of a diskette whose cylinder 0
# does not read has tried when it gives up.
DOS_SYSTEM_READS=0
# FreeCOM takes a batch file's line whole and hands a program at most 126
# characters of it.
DOS_LINE_CUT=

# XCOPY of a file whose read fails (copy-answers): it reads in parts of
# DOS_XCOPY_PART bytes; answered F, its last line is DOS_XCOPY_F_SAYS and
# it keeps the parts before the failed one. COPY answered F says
# DOS_COPY_F_SAYS (a printf format: %s the file) and leaves no copy.
DOS_XCOPY_PART=16384
DOS_XCOPY_F_SAYS='1 file(s) copied'
DOS_COPY_F_SAYS="Unable to read from file '%s'"

# Where its tools are on its boot diskette ($DOS_DISKETTE, as mtools names
# a folder): make-disk.sh puts them in C:\BIN.
DOS_DISKETTE=${FREEDOS_IMG:-}
DOS_TOOLS_ON_DISKETTE=::FREEDOS/BIN

# mem_free: from the output of %MEMLIST% on stdin, the free conventional
# memory in bytes.
mem_free() {
    tr -d '\r,' | awk '$1 == "Free" { print $2 }'
}

# mem_of NAME: from the output of %MEMLIST% on stdin, the bytes that the
# program NAME holds (its blocks added up), empty when it holds none.
mem_of() {
    tr -d '\r,' | awk -v name="$1" '$1 == name { print $2 }'
}
