@ECHO OFF
REM BADSECT, the fault handler of the FreeDOS tier, under DOSBox's BIOS:
REM multi-sector reads and verifies that take in a bad sector, the counts
REM per drive and the log of drive A:'s requests; a sector that fails
REM twice and then reads; a run of bad sectors, and one that goes down
REM the track, refused.
BADSECT C:\DOWN.MAP > I0.TXT
BADSECT C:\F.MAP > I.TXT
REQ13 2/5/0/1/6 2/5/0/3/2 2/5/0/1/3 4/5/1/2/4 0/0/0/0 2/5/0/4 2/6/0/1/18 > R.TXT
BADSECT /Q > Q.TXT
BADSECT /W C:\L.BIN
BADSECT /Q > Q2.TXT
REQ13 2/5/1/4/2 2/5/1/5 2/5/1/5 2/5/1/5 2/7/0/1/9 2/7/0/5/3 2/7/0/10/2 > R2.TXT
BADSECT C:\F.MAP > I2.TXT
BADSECT C:\NONE.MAP > I3.TXT
ECHO done>END.TXT
