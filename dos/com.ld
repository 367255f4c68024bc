/* SNDSHOW.COM: one 64 KiB real-mode segment. DOS puts the program segment prefix at 0 to FFh
   and the file's bytes from 100h; BSS follows the file's image, and the stack grows down from
   the top of the segment. */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(_start)

/* The bytes of the command tail in the program segment prefix: its length, then the text. */
psp_command_tail = 0x80;

/* Kept free between the end of BSS and the top of the stack. */
stack_reserve = 4096;
__stack_top = 0xFFFC;

SECTIONS
{
    . = 0x100;
    .text : {
        KEEP(*(.text.start))
        *(.text .text.*)
    }
    .rodata : {
        *(.rodata .rodata.*)
    }
    .init_array : {
        __init_array_start = .;
        KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.*)))
        KEEP(*(.init_array))
        __init_array_end = .;
    }
    .data : {
        *(.data .data.*)
    }
    .bss (NOLOAD) : {
        __bss_start = .;
        *(.bss .bss.*)
        *(COMMON)
        __bss_end = .;
    }
    /DISCARD/ : {
        *(.comment) *(.note .note.*) *(.eh_frame .eh_frame_hdr) *(.ctors .dtors .fini_array)
    }
}

ASSERT(__bss_end + stack_reserve <= __stack_top,
       "SNDSHOW.COM does not fit one 64 KiB segment: code, data, BSS and a 4 KiB stack must end below FFFCh")
