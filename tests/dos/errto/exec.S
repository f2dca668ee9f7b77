# ExecProgram(name, block): INT 21h 4B00h. DOS before 3.0 keeps no register
# of the parent, not even SS:SP, so everything is kept in the code segment.
# Returns 0, or -1 when DOS could not start the program.
        .code16
        .text
        .globl  ExecProgram
saved_ss:
        .word   0
saved_esp:
        .long   0
result:
        .long   0

ExecProgram:                        # regparm(2): EAX name, EDX block
        pushal
        pushw   %ds
        pushw   %es
        pushw   %fs
        pushw   %gs
        movw    %ss, %cs:saved_ss
        movl    %esp, %cs:saved_esp
        movl    %edx, %ebx
        movl    %eax, %edx
        movw    $0x4B00, %ax
        int     $0x21
        sbbl    %eax, %eax          # -1 on carry, else 0
        cli
        movw    %cs:saved_ss, %ss
        movl    %cs:saved_esp, %esp
        sti
        movl    %eax, %cs:result
        popw    %gs
        popw    %fs
        popw    %es
        popw    %ds
        popal
        movl    %cs:result, %eax
        cld
        retl

        .section .note.GNU-stack, "", @progbits
