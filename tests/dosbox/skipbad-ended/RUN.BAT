@ECHO OFF
REM A command that hooks INT 13h in front of SKIPBAD's filter and then ends
REM SKIPBAD's process under itself; FAULT13 below counts what reaches it.
REM The fixture interpreter runs the command: ending its grandparent from
REM under DOSBox's own shell hangs DOSBox.
FAULT13 5 0 1 04 > F.TXT
PROBE /V > V0.TXT
MCBCHAIN > C0.TXT
SET COMSPEC=C:\CMD.COM
SKIPBAD ENDGRAND 13 > RUN.TXT
IF ERRORLEVEL 255 GOTO other
IF ERRORLEVEL 254 ECHO 254>ST.TXT
:other
SET COMSPEC=Z:\COMMAND.COM
MCBCHAIN > C1.TXT
PROBE /V > V1.TXT
FAULT13 /Q > Q0.TXT
PROBE /R 5 0 1 > R1.TXT
FAULT13 /Q > Q1.TXT
ECHO done>END.TXT
