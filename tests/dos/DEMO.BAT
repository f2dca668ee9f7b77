@echo off
rem TELPROBE.EXE against DOSBox's emulated modem on COM1.
TELPROBE ATZ ATI3 > DEMO.TXT
IF ERRORLEVEL 1 echo TELPROBE failed >> DEMO.TXT
IF NOT ERRORLEVEL 1 echo TELPROBE ended with exit code 0 >> DEMO.TXT
exit
