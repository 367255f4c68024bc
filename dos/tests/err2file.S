# ERR2FILE FILE PROGRAM [ARGUMENTS]: runs PROGRAM (a full name such as SNDSHOW.COM) with its
# standard error, handle 2, written to FILE, and ends with the program's exit status. DOS's
# command interpreter can redirect only standard output; this gives the tests the other stream.

    .code16
    .section .text.start, "ax"
    .globl _start
_start:
    cld
    # A .COM owns all free memory; keep 64 KiB so that the program can be loaded.
    movb $0x4A, %ah
    movw $0x1000, %bx
    int $0x21
    jc fail

    # The command tail: its length at 80h, its text from 81h.
    movzbw 0x80, %cx
    movw $0x81, %si
    movw %si, %bx
    addw %cx, %bx
    movb $0, (%bx)              # the tail now ends with a zero

    call skip_blanks
    movw %si, file_name
    call skip_word
    cmpb $0, (%si)
    je usage
    movb $0, (%si)
    incw %si
    call skip_blanks
    cmpb $0, (%si)
    je usage
    movw %si, program_name
    call skip_word

    # The program's own tail: what follows its name, separator included, then a CR.
    movw $child_tail + 1, %di
    xorw %cx, %cx
1:  lodsb
    testb %al, %al
    jz 2f
    stosb
    incw %cx
    jmp 1b
2:  movb $0x0D, (%di)
    movb %cl, child_tail
    movw program_name, %bx      # end the program's name where its tail began
    movw %bx, %si
    call skip_word
    movb $0, (%si)

    # Create FILE and make handle 2 refer to it.
    movb $0x3C, %ah
    xorw %cx, %cx
    movw file_name, %dx
    int $0x21
    jc fail
    movw %ax, %bx
    movb $0x46, %ah
    movw $2, %cx
    int $0x21
    jc fail
    movb $0x3E, %ah             # the duplicate is enough
    int $0x21

    # Run the program. DOS 2 loses SS:SP across EXEC; restore them from here.
    movw %cs, parameter_block + 4
    movw %cs, parameter_block + 8
    movw %cs, parameter_block + 12
    movw %sp, saved_sp
    movw $0x4B00, %ax
    movw program_name, %dx
    movw $parameter_block, %bx
    int $0x21
    movw %cs, %bx
    movw %bx, %ds
    movw %bx, %es
    cli
    movw %bx, %ss
    movw saved_sp, %sp
    sti
    cld
    jc fail

    movb $0x4D, %ah             # the program's exit status in AL
    int $0x21
    movb $0x4C, %ah
    int $0x21

usage:
    movw $usage_message, %dx
    movb $0x09, %ah
    int $0x21
fail:
    movw $0x4CFF, %ax
    int $0x21

skip_blanks:
    cmpb $' ', (%si)
    je 1f
    cmpb $'\t', (%si)
    je 1f
    cmpb $0x0D, (%si)
    je 1f
    ret
1:  incw %si
    jmp skip_blanks

skip_word:
    cmpb $0, (%si)
    je 1f
    cmpb $' ', (%si)
    je 1f
    cmpb $'\t', (%si)
    je 1f
    cmpb $0x0D, (%si)
    je 1f
    incw %si
    jmp skip_word
1:  ret

usage_message:
    .ascii "Usage: ERR2FILE FILE PROGRAM [ARGUMENTS]\r\n$"

    .data
# EXEC's parameter block: the parent's environment, then far pointers to the command tail and
# to two file control blocks (blank ones will do).
parameter_block:
    .word 0
    .word child_tail, 0
    .word blank_fcb, 0
    .word blank_fcb, 0
blank_fcb:
    .byte 0
    .ascii "           "
    .fill 24, 1, 0
file_name:
    .word 0
program_name:
    .word 0
saved_sp:
    .word 0
child_tail:
    .fill 129, 1, 0

    .section .note.GNU-stack, "", @progbits
