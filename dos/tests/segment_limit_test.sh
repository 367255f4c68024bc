#!/usr/bin/env bash
# The link script refuses a program that does not leave room for its stack in the segment, and
# accepts one that does.
#   segment_limit_test.sh G++ LD LINK_SCRIPT WORK_DIR
set -euo pipefail
cxx=$1 ld=$2 script=$3 work=$4
rm -rf "$work" && mkdir -p "$work"

# link BSS_BYTES: links a start and a BSS of that size; prints ld's messages.
link() {
    printf '    .code16\n    .section .text.start, "ax"\n    .globl _start\n_start:\n    ret\n' >"$work/start.S"
    printf '    .section .bss\n    .globl big\nbig:\n    .fill %d, 1, 0\n' "$1" >"$work/bss.S"
    printf '    .section .note.GNU-stack, "", @progbits\n' >>"$work/start.S"
    printf '    .section .note.GNU-stack, "", @progbits\n' >>"$work/bss.S"
    "$cxx" -m16 -c "$work/start.S" -o "$work/start.o"
    "$cxx" -m16 -c "$work/bss.S" -o "$work/bss.o"
    "$ld" -m elf_i386 -T "$script" -nostdlib --no-warn-rwx-segments -o "$work/out.elf" "$work/start.o" "$work/bss.o" 2>&1
}

status=0
# 100h of PSP and 1 byte of code before BSS; 4 KiB of stack below FFFCh.
fits=$((0xFFFC - 4096 - 0x101 - 16))
if ! out=$(link "$fits"); then
    echo "FAIL: a BSS of $fits bytes should fit: $out" >&2
    status=1
fi
if out=$(link 61440); then
    echo "FAIL: a BSS of 60 KiB linked without complaint" >&2
    status=1
elif [[ $out != *"does not fit one 64 KiB segment"* ]]; then
    echo "FAIL: the message does not say why: $out" >&2
    status=1
fi
exit $status
