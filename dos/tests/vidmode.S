# VIDMODE: prints the current video mode as two hexadecimal digits and a line break (03 for
# colour text, 13 for 320 x 200 x 256).

    .code16
    .section .text.start, "ax"
    .globl _start
_start:
    movb $0x0F, %ah             # get the video mode: AL
    int $0x10
    movb %al, %ah
    shrb $4, %al
    call digit
    movb %al, text
    movb %ah, %al
    andb $0x0F, %al
    call digit
    movb %al, text + 1
    movb $0x40, %ah             # write to standard output
    movw $1, %bx
    movw $4, %cx
    movw $text, %dx
    int $0x21
    movw $0x4C00, %ax
    int $0x21

digit:
    addb $'0', %al
    cmpb $'9', %al
    jbe 1f
    addb $'A' - '9' - 1, %al
1:  ret

text:
    .ascii "00\r\n"

    .section .note.GNU-stack, "", @progbits
