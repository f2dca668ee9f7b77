/* The tiny-model image: one segment, loaded by DOS at offset 100h after
   the program segment prefix. Start-up code first, .bss last. */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(_start)

SECTIONS
{
  . = 0x100;
  .text : {
    KEEP(*(.startup))
    *(.text .text.*)
  }
  .rodata : { *(.rodata .rodata.*) }
  .init_array : {
    __init_array_start = .;
    KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.*)))
    KEEP(*(.init_array))
    __init_array_end = .;
  }
  .data : { *(.data .data.*) }
  __image_end = .;
  .bss (NOLOAD) : ALIGN(4) {
    __bss_start = .;
    *(.bss .bss.*)
    *(COMMON)
    . = ALIGN(4);
    __bss_end = .;
  }
  /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) *(.fini_array*) *(.ctors) *(.dtors) }
}

/* DOSBox lets an offset past FFFFh run on into the next segment; a real
   386 faults. Keep the heap some room below the stack as well. */
ASSERT(__bss_end < 0xFFF0, "the program does not fit into one 64 KiB segment")
