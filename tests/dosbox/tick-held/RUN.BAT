@ECHO OFF
REM The first failure of a SKIPBAD run is a read made while the BIOS tick
REM count cannot move: HELDREAD masks IRQ 0 around it (M), makes it from
REM INT 1Ch (T), under an INT 08h of its own that does not chain (E), or
REM with timer channel 0 stopped (S). The second failure is read the
REM ordinary way.
FAULT13 5 0 1 04 5 0 2 10
SKIPBAD HELDREAD M 5 0 1 5 0 2 > M.TXT
SKIPBAD HELDREAD T 5 0 1 5 0 2 > T.TXT
SKIPBAD HELDREAD E 5 0 1 5 0 2 > E.TXT
SKIPBAD HELDREAD S 5 0 1 5 0 2 > S.TXT
FAULT13 /Q > Q.TXT
ECHO done>END.TXT
