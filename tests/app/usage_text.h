// The usage text as a Linux build writes it (LF line ends, the box line as
// U+2500 in UTF-8), spelled out by hand so that the program's own table
// cannot vouch for itself.
#pragma once

// The tests compare this byte for byte: with handle 2 after a refused switch or -?, and with
// handle 1 after --help. A changed blank or line end in the program's text therefore has to be
// repeated here. The adjacent literals join into one string, which starts with an empty line and
// ends with a line end. Each box character takes three bytes, so this source must stay UTF-8 and
// byte counts exceed the columns seen. The version in the last line also appears in the expected
// output of --version in settings_test.cpp, so both change together.
inline constexpr const char kExpectedUsage[] =
    "\n"
    "─────────────[ TelProbe - Linux commandline modem communications ]─────────────\n"
    "Usage:\n"
    "    telprobe [switches] [modem commands]\n"
    "\n"
    "Switches:\n"
    "   -P<port>, eg -P1 for COM1         -B<baudrate>, eg -B19200 for 19200 baud\n"
    "   -I<irq>,  eg -I5 for IRQ5         -A<addr>,     eg '-A$3E8' for port $3E8\n"
    "   -T<secs>, eg -T2 for RxTimeout\n"
    "   -E<file>, eg -Estdout for standard output, -Etelprobe.err for telprobe.err\n"
    "   -C[-] Continue mode on/[off]: after a time-out go on with the next command\n"
    "   -D[-] Debug mode on/[off]: trace the files, the device and the line's bytes\n"
    "   -R[-] Result mode on/[off]: ERROR, BUSY, ... end the run with codes 50 to 57\n"
    "   -W = Write settings to TELPROBE.INI\n"
    "   --wait=<secs> wait up to secs (0-3600) for a missing or busy line\n"
    "   --rtscts      RTS/CTS hardware flow control on the device\n"
    "   --json        one JSON object per command on standard output\n"
    "   --help, '-?'  this text                   --version  the program's version\n"
    "\n"
    " The ports COM1 to COM4 are /dev/ttyS0 to /dev/ttyS3, or the devices,\n"
    " tcp:HOST:PORT or rfc2217:HOST:PORT lines that TELPROBE_COM1 to _COM4 name.\n"
    " See 'man telprobe' for switches, ports and where TELPROBE.INI is looked for.\n"
    "\n"
    "Modem Commands:\n"
    "  One or more commands to be sent to the modem. Each is sent on its own,\n"
    "  and a response awaited before the next sent. Unless the command is +++\n"
    "  or ends in ^Z, Ctrl-Z or Esc, it will be terminated by <CR><LF>. Each\n"
    "  argument is one command, blanks and quotes included: quote it for the\n"
    "  shell ('ATDT 555 1234', 'Hello^Z' to end an SMS text).\n"
    "─[v2.2]───────────────────────────────────────────[ TelProbe modem tool 2026 ]─\n";
