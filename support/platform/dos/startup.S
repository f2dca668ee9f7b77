# Entry of the DOS image (a COM-style tiny-model program at 100h): makes
# CS = DS = ES = SS, gives the compiler a 32-bit ESP with a zero high half,
# checks that the memory block holds storage and stack, clears .bss,
# initialises the FPU and the platform, runs the constructors and hands over
# to the program, which never returns.
        .code16
        .section .startup, "ax"
        .globl  _start
_start:
        cld
        movw    %cs, %ax
        movw    %ax, %ds
        movw    %ax, %es
        # DOS puts SP at FFFEh whatever the size of the block: the stack
        # starts below the block's end, which PSP:0002 gives as a segment.
        movw    %sp, %bx
        movw    0x0002, %dx
        subw    %ax, %dx            # paragraphs from the PSP to the end
        cmpw    $0x1000, %dx
        jae     1f                  # 64 KiB or more: SP is inside
        shlw    $4, %dx
        cmpw    %dx, %bx
        jbe     1f
        movw    %dx, %bx
1:      andw    $0xFFFC, %bx
        movw    %ax, %ss            # no interrupt between these two moves
        movzwl  %bx, %esp
        movw    %ax, irq_data_segment

        # Before storage is touched: ends the program when it would pass
        # the block's end.
        pushl   %esp
        calll   DosCheckMemory
        addl    $4, %esp

        movw    $__bss_start, %di
        movw    $__bss_end, %cx
        subw    %di, %cx
        xorb    %al, %al
        rep stosb

        fninit
        pushl   %esp                # the stack top, as the first argument
        calll   DosStartUp
        addl    $4, %esp

        movl    $__init_array_start, %esi
1:      cmpl    $__init_array_end, %esi
        jae     2f
        calll   *(%esi)
        addl    $4, %esi
        jmp     1b
2:
        calll   _Z11ProgramMainv
        # ProgramMain never returns; should it, end with code 255.
        movw    $0x4CFF, %ax
        int     $0x21

        .section .note.GNU-stack, "", @progbits
