# The resident part of BUSY: an INT 08h (timer) hook that passes each tick
# on to the previous handler first (which counts it and ends the interrupt
# at the 8259A) and then, every BusyPeriod ticks, keeps the processor busy
# with interrupts enabled until BusyTicks more ticks have passed: the
# program that was interrupted is held off, interrupts are served. Ticks
# that come during the spin only pass on. Its data lives in the code
# segment, which stays resident.
        .code16
        .text
        .globl  BusyEntry
        .globl  BusyPrevious
        .globl  BusyPeriod
        .globl  BusyTicks

        .balign 4
BusyPrevious:
        .long   0                   # far address of the previous INT 08h
BusyPeriod:
        .word   1                   # ticks from one spin's start to the next
BusyTicks:
        .word   0                   # ticks a spin lasts
busy_countdown:
        .word   1
busy_spinning:
        .byte   0

BusyEntry:
        pushf
        lcall   *%cs:BusyPrevious
        cmpb    $0, %cs:busy_spinning
        jne     9f
        decw    %cs:busy_countdown
        jne     9f
        pushw   %ax
        pushw   %bx
        pushw   %ds
        movw    %cs:BusyPeriod, %ax
        movw    %ax, %cs:busy_countdown
        movb    $1, %cs:busy_spinning
        xorw    %ax, %ax
        movw    %ax, %ds
        movw    0x46C, %bx          # the BIOS tick count's low word
        sti
1:      movw    0x46C, %ax
        subw    %bx, %ax
        cmpw    %cs:BusyTicks, %ax
        jb      1b
        cli
        movb    $0, %cs:busy_spinning
        popw    %ds
        popw    %bx
        popw    %ax
9:      iret

        .section .note.GNU-stack, "", @progbits
