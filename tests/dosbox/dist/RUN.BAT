@ECHO OFF
REM The programs run from the distribution diskette (A:) and from the build
REM (C:), and README.TXT as DOS reads it from the diskette.
A:\TRKSWAP /? > TA.TXT
CALL ST.BAT trkswap-a
TRKSWAP /? > TC.TXT
A:\SKIPBAD /? > SA.TXT
CALL ST.BAT skipbad-a
SKIPBAD /? > SC.TXT
TYPE A:\README.TXT > R.TXT
ECHO done>END.TXT
