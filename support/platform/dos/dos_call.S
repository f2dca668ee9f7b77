# DosCall(regs): INT 21h with the registers of a dos::Registers block (in
# EAX, regparm); the results and the flags go back into the block. DS, ES,
# EBX, ESI, EDI, EBP and the stack are as they were.
# Block layout (words): ax bx cx dx si di ds es flags.
        .code16
        .text
        .globl  DosCall
DosCall:
        pushl   %ebp
        pushl   %ebx
        pushl   %esi
        pushl   %edi
        pushw   %ds
        pushw   %es
        pushl   %eax                # the block, found again after the call
        movl    %eax, %ebp          # EBP addresses through SS, our segment
        movw    2(%ebp), %bx
        movw    4(%ebp), %cx
        movw    6(%ebp), %dx
        movw    8(%ebp), %si
        movw    10(%ebp), %di
        movw    14(%ebp), %es
        movw    0(%ebp), %ax
        movw    12(%ebp), %ds
        int     $0x21
        movzwl  %sp, %esp           # DOS keeps SS:SP, not the high half
        pushfw
        pushw   %ds
        pushw   %ss
        popw    %ds
        movl    4(%esp), %ebp       # above the flags and DS just pushed
        movw    %ax, 0(%ebp)
        movw    %bx, 2(%ebp)
        movw    %cx, 4(%ebp)
        movw    %dx, 6(%ebp)
        movw    %si, 8(%ebp)
        movw    %di, 10(%ebp)
        movw    %es, 14(%ebp)
        popw    12(%ebp)
        popw    16(%ebp)
        addl    $4, %esp
        popw    %es
        popw    %ds
        popl    %edi
        popl    %esi
        popl    %ebx
        popl    %ebp
        retl

        .section .note.GNU-stack, "", @progbits
