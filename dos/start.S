# Start-up code of SNDSHOW.COM. DOS loads a .COM at offset 100h of one segment and enters it
# with CS = DS = ES = SS; the program's code, data, BSS and stack all live in that segment.
# gcc's 16-bit code is 32-bit code with operand and address prefixes: it expects the high half
# of ESP clear, the direction flag clear, and calls and returns of 32 bits (calll / retl).

    .code16
    .section .text.start, "ax"
    .globl _start
_start:
    cld
    # DOS gives a .COM the largest free block; PSP word 2 is the segment just past it. The
    # stack sits at the top of the segment, so the whole 64 KiB must be ours.
    movw 2, %ax
    movw %cs, %bx
    subw %bx, %ax
    cmpw $0x1000, %ax
    jb no_memory

    movl $__stack_top, %esp

    movw $__bss_start, %di
    movw $__bss_end, %cx
    subw %di, %cx
    xorw %ax, %ax
    rep stosb

    # Static constructors; esi survives the calls (callee-saved).
    movl $__init_array_start, %esi
1:  cmpl $__init_array_end, %esi
    jae 2f
    calll *(%esi)
    addl $4, %esi
    jmp 1b
2:
    # Ends the program through pc_exit; it never returns.
    calll dos_start

no_memory:
    movw $no_memory_message, %dx
    movb $0x09, %ah
    int $0x21
    movw $0x4C01, %ax
    int $0x21

no_memory_message:
    .ascii "SNDSHOW needs 64 KiB of free memory.\r\n$"

    .section .note.GNU-stack, "", @progbits
