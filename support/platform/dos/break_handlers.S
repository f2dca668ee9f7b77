# INT 23h (Ctrl-Break / Ctrl-C) and INT 24h (critical error) entries.
# Ctrl-Break ends the program through Terminate(255), so the exit
# procedures put the UART and the vectors back; a second one while that is
# under way is ignored. A critical error is answered "fail", so the DOS
# call returns an error instead of prompting in the middle of a batch file.
        .code16
        .text
        .globl  Int23Entry
        .globl  Int24Entry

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
