# The resident part of INTLATER: an INT 1Ch (timer tick) hook that counts
# ticks down and, when the count reaches 0, raises its interrupt once (the
# vector is the operand of the int instruction, set before the hook goes
# in). It always passes the tick on to the previous hook. Its data lives in
# the code segment, which stays resident.
        .code16
        .text
        .globl  TickHookEntry
        .globl  TickHookCount
        .globl  TickHookPrevious
        .globl  TickHookVector

        .balign 4
TickHookPrevious:
        .long   0                   # far address of the previous INT 1Ch
TickHookCount:
        .word   0                   # ticks left; 0: done

TickHookEntry:
        cmpw    $0, %cs:TickHookCount
        je      1f
        decw    %cs:TickHookCount
        jne     1f
        .byte   0xCD                # int imm8
TickHookVector:
        .byte   0x1B
1:      ljmp    *%cs:TickHookPrevious

        .section .note.GNU-stack, "", @progbits
