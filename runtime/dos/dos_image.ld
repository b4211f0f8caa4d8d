/* The DOS program: an MZ executable whose load image is one segment of code,
   data and stack. DOS loads the image at the paragraph after the program
   segment prefix; CS points there (offset 0 is the image's first byte), and
   the start-up (dos_start.S) sets DS, ES and SS to the same segment, with the
   stack at its top. The header asks for the whole 64 KB and no more, and has
   no relocations: nothing in the image names a segment.

   ld.lld lays the header out at load address 0 and the image after it; the
   image's addresses start at 0. objcopy -O binary writes both by their load
   addresses, which gives the .EXE file. */

ENTRY(_start)

SECTIONS
{
  /* The 32-byte MZ header; its addresses are never used. */
  .header 0xF000 : AT(0)
  {
    SHORT(0x5A4D)                              /* "MZ" */
    SHORT(__file_size % 512)                   /* bytes in the last page */
    SHORT((__file_size + 511) / 512)           /* pages in the file */
    SHORT(0)                                   /* relocations */
    SHORT(2)                                   /* header paragraphs */
    SHORT(__extra_paragraphs)                  /* memory needed beyond the image */
    SHORT(__extra_paragraphs)                  /* and wanted */
    SHORT(0)                                   /* SS, relative to the image */
    SHORT(0)                                   /* SP: the segment's top */
    SHORT(0)                                   /* checksum */
    SHORT(_start)                              /* IP */
    SHORT(0)                                   /* CS, relative to the image */
    SHORT(0x1C)                                /* relocation table */
    SHORT(0)                                   /* overlay */
    LONG(0)
  }

  .text 0 : AT(0x20)
  {
    *(.text.start)
    *(.text .text.*)
  }
  .rodata : { *(.rodata .rodata.*) }
  .data :
  {
    *(.data .data.*)
    . = ALIGN(4);
    __init_array_start = .;
    KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.*)))
    KEEP(*(.init_array))
    __init_array_end = .;
  }
  __load_end = .;
  .bss (NOLOAD) :
  {
    __bss_start = .;
    *(.bss .bss.*)
    *(COMMON)
    _end = .;
  }

  __file_size = 0x20 + __load_end;
  __extra_paragraphs = 0x1000 - (__load_end + 15) / 16;

  /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) *(.fini_array*) *(.dtors*) }
}

/* The stack check allows 16 KB below the start-up's frame. */
ASSERT(_end + 16384 + 1024 <= 0x10000, "GRENLIX.EXE: code, data and a 16 KB stack do not fit in 64 KB")
ASSERT(__file_size <= 0x10000, "GRENLIX.EXE: more than 64 KB")
