# INT 1Bh (the BIOS's Ctrl-Break), INT 23h (DOS's Ctrl-Break / Ctrl-C) and
# INT 24h (critical error) entries. The BIOS raises INT 1Bh at once, inside
# the keyboard interrupt, but DOS acts on a break only at its next call, and
# a wait makes none: the entry only records the break, and the waits end the
# program when they next give the processor back (dos::ActOnBreak).
# Ctrl-Break ends the program through Terminate(255), so the exit
# procedures put the UART and the vectors back; a second one while that is
# under way is ignored. A critical error is answered "fail", so the DOS
# call returns an error instead of prompting in the middle of a batch file.
        .code16
        .text
        .globl  Int23Entry
        .globl  Int24Entry
        .globl  Int1BEntry
        .globl  BreakRequested

        .section .data.break_requested, "aw"
BreakRequested:
        .byte   0

        .text
Int1BEntry:
        movb    $1, %cs:BreakRequested
        iret

break_seen:
        .byte   0

Int23Entry:
        cmpb    $0, %cs:break_seen
        jne     1f
        movb    $1, %cs:break_seen
        pushw   %cs
        popw    %ax
        movw    %ax, %ds
        movw    %ax, %es
        movw    %ax, %ss            # DOS calls us on our stack; be sure
        movzwl  %sp, %esp
        cld
        pushl   $255
        calll   _ZN8platform9TerminateEh
1:      iret

Int24Entry:
        movb    $3, %al             # fail the call (DOS 3.0 or later)
        iret

        .section .note.GNU-stack, "", @progbits
