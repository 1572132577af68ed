/* A DOS .COM: one flat image loaded at offset 100h of its segment. */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(_start)

SECTIONS
{
  . = 0x100;
  .text : { *(.start) *(.text .text.*) }
  .rodata : { *(.rodata .rodata.*) }
  .data : { *(.data .data.*) }
  .init_array : { *(.init_array .init_array.* .ctors .ctors.*) }
  __image_end = .;  /* the file's end: a program appended to it starts here */
  .bss (NOLOAD) : { __bss_start = .; *(.bss .bss.*) *(COMMON) __bss_end = .; }
  /DISCARD/ : { *(.eh_frame*) *(.comment) *(.note*) }
}

/* The start-up's memory check: SP must lie above the program's memory, the
   deepest chain of calls (__stack_depth, which stack_depth.py works out
   from g++'s call graphs) and room for the BIOS's and DOS's interrupts. */
__stack_needed = __bss_end + 512 + __stack_depth;

/* Global constructors would never run: nothing here may need one. */
ASSERT(SIZEOF(.init_array) == 0, "global constructors are not run in the .COM")
/* Leave the top of the segment to the stack. */
ASSERT(__bss_end <= 0xE000, "the program leaves too little room for its stack")
