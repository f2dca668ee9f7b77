# The eight hardware interrupt stubs. Each saves the interrupted state,
# loads our segment from the word kept in the code segment (the interrupt
# may come while DOS or the BIOS runs on its own segments and stack),
# switches to a private stack, calls RunIrqStub(k) and returns. The stub
# sends no end-of-interrupt: that is the handler's duty.
# The segment word has a section of its own: the start-up code fills it,
# and the stubs need not come along into a program that uses none.
        .code16
        .section .text.irq_data, "ax"
        .globl  irq_data_segment
        .balign 2
irq_data_segment:
        .word   0                   # our segment, set by the start-up code

        # Stubs running: >0 means on the private stack, and inside a handler,
        # where EnableInterrupts leaves the flag clear until the iret.
        .section .data.irq_depth, "aw"
        .globl  IrqDepth
IrqDepth:
        .byte   0

        .section .text.irq_stubs, "ax"
        .globl  IrqStubTable

        .balign 4
IrqStubTable:
        .long   irq_stub_0, irq_stub_1, irq_stub_2, irq_stub_3
        .long   irq_stub_4, irq_stub_5, irq_stub_6, irq_stub_7

        .irp    k, 0, 1, 2, 3, 4, 5, 6, 7
irq_stub_\k:
        pushw   $\k
        jmp     irq_common
        .endr

irq_common:
        pushal
        pushw   %ds
        pushw   %es
        pushw   %fs
        pushw   %gs
        movw    %sp, %bp
        movzbl  40(%bp), %eax       # the index pushed by the stub
        movw    %cs:irq_data_segment, %dx
        movw    %dx, %ds
        movw    %dx, %es
        movw    %ss, %bx
        movl    %esp, %ecx
        incb    %cs:IrqDepth
        cmpb    $1, %cs:IrqDepth
        jne     1f                  # nested: stay on the private stack
        movw    %dx, %ss
        movl    $irq_stack_top, %esp
1:      pushl   %ecx
        pushw   %bx
        cld
        pushl   %eax
        calll   _Z10RunIrqStubh
        addl    $4, %esp
        cli                         # the handler may have enabled interrupts
        popw    %bx
        popl    %ecx
        decb    %cs:IrqDepth
        movw    %bx, %ss
        movl    %ecx, %esp
        popw    %gs
        popw    %fs
        popw    %es
        popw    %ds
        popal
        addw    $2, %sp
        iret

        .section .bss.irq_stack, "aw", @nobits
        .balign 4
irq_stack:
        .space  2048
irq_stack_top:

        .section .note.GNU-stack, "", @progbits
