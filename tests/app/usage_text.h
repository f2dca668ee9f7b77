// The usage text as a Linux build writes it (LF line ends, the box line as
// U+2500 in UTF-8, where the settings file is on Linux), spelled out by hand so that the program's own table
// cannot vouch for itself.
#pragma once

inline constexpr const char kExpectedUsage[] =
    "\n"
    "──────────────[ TelProbe - DOS commandline modem communications ]──────────────\n"
    "Usage:\n"
    "    TELPROBE [Switches] [Modem Commands]\n"
    "\n"
    "Switches:\n"
    "   -P<port>, eg -P1 for COM1         -B<baudrate>, eg -B19200 for 19200 baud\n"
    "   -I<irq>,  eg -I5 for IRQ5         -A<addr>,     eg -A$3E8 for port $3E8  \n"
    "   -T<secs>, eg -T2 for RxTimeout\n"
    "   -E<File>, eg -Estdout for STDOUT, -Etelprobe.err for 'TELPROBE.ERR'\n"
    "   -C[-] Continue mode on/[off]\n"
    "   -W = Write settings to .INI\n"
    "   --wait=<secs> wait up to secs (0-3600) for a missing or busy line\n"
    "   --rtscts      RTS/CTS hardware flow control on the device\n"
    "\n"
    " TELPROBE.INI beside telprobe is read first, else the user's in ~/.config/\n"
    " telprobe/ (or /etc/telprobe/). See 'man telprobe' for full details.\n"
    "\n"
    "Modem Commands:\n"
    "  One or more commands to be sent to the modem. Each is sent on its own,\n"
    "  and a response awaited before the next sent. Unless the command is +++ \n"
    "  it will be terminated by <CR><LF> automatically. Commands which include\n"
    "  spaces must be inside quotes (\"\").\n"
    "─[v2.2]───────────────────────────────────────────[ TelProbe modem tool 2026 ]─\n";
