@ECHO OFF
REM EXECREGS runs a program with known registers and shows what came back
REM from its exec: a plain command, SKIPBAD after a plain run, SKIPBAD whose
REM process its command ends, and the same with a hook left in front of
REM SKIPBAD's filter, so that SKIPBAD stays resident. The fixture interpreter
REM runs SKIPBAD's command.
SET COMSPEC=C:\CMD.COM
EXECREGS EXITWITH.COM 3 > PLAIN.TXT
EXECREGS SKIPBAD.COM EXITWITH 3 > RUN.TXT
EXECREGS SKIPBAD.COM ENDGRAND > ENDED.TXT
EXECREGS SKIPBAD.COM ENDGRAND 13 > STAYED.TXT
IF ERRORLEVEL 255 GOTO other
IF ERRORLEVEL 254 ECHO 254>ST.TXT
:other
SET COMSPEC=Z:\COMMAND.COM
ECHO done>END.TXT
