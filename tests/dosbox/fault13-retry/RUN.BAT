@ECHO OFF
REM A retrying disk tool on sectors that FAULT13 fails, without and with
REM SKIPBAD; FAULT13 /Q tells how many requests reached it each time.
FAULT13 5 0 1 04 0 0 2 10
PROBE /R 5 0 1 > R1.TXT
FAULT13 /Q > Q1.TXT
SKIPBAD PROBE /R 5 0 1 > R2.TXT
FAULT13 /Q > Q2.TXT
SKIPBAD PROBE /R 0 0 2 > R3.TXT
FAULT13 /Q > Q3.TXT
SKIPBAD PROBE 5 > R4.TXT
FAULT13 /Q > Q4.TXT
ECHO done>END.TXT
