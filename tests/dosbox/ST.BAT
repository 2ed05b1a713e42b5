@ECHO OFF
REM Appends "NAME n" to ST.TXT, n the exit status of the program that ran
REM last (2 stands for 2 or more).
IF ERRORLEVEL 2 GOTO more
IF ERRORLEVEL 1 GOTO one
ECHO %1 0>>ST.TXT
GOTO end
:one
ECHO %1 1>>ST.TXT
GOTO end
:more
ECHO %1 2>>ST.TXT
:end
