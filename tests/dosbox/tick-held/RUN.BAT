@ECHO OFF
REM The first failure of a SKIPBAD run is a read made while the timer tick
REM cannot arrive: HELDREAD masks IRQ 0 around it (M) or makes it from
REM INT 1Ch (T). The second failure is read the ordinary way.
FAULT13 5 0 1 04 5 0 2 10
SKIPBAD HELDREAD M 5 0 1 5 0 2 > M.TXT
SKIPBAD HELDREAD T 5 0 1 5 0 2 > T.TXT
FAULT13 /Q > Q.TXT
ECHO done>END.TXT
