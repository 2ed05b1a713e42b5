@ECHO OFF
REM The programs run from the distribution diskette (A:) and from the build
REM (C:), and README.TXT and CHANGES.TXT as DOS reads them from the diskette.
A:\TRKSWAP /? > TA.TXT
CALL ST.BAT trkswap-a
TRKSWAP /? > TC.TXT
A:\SKIPBAD /? > SA.TXT
CALL ST.BAT skipbad-a
SKIPBAD /? > SC.TXT
TYPE A:\README.TXT > R.TXT
TYPE A:\CHANGES.TXT > C.TXT
ECHO done>END.TXT
