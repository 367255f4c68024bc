// The C library subset the show uses on DOS (pc/clib.h), and the two memory routines gcc may
// emit calls to on its own. There is no C library in a freestanding .COM.
#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

#include "pc/clib.h"

extern "C" {

size_t strlen(const char* text)
{
    size_t length = 0;
    while (text[length])
        ++length;
    return length;
}

// ES = DS in a .COM, so the string instructions reach the same memory as ordinary pointers.
void* memset(void* destination, int value, size_t count)
{
    void* d = destination;
    asm volatile("rep stosb" : "+D"(d), "+c"(count) : "a"(value) : "memory");
    return destination;
}

void* memcpy(void* destination, const void* source, size_t count)
{
    void* d = destination;
    asm volatile("rep movsb" : "+D"(d), "+S"(source), "+c"(count) : : "memory");
    return destination;
}

}  // extern "C"

namespace {

// Output that keeps counting past the end of the buffer, as snprintf reports the full length.
struct Output {
    char* buffer;
    size_t size;
    size_t length;
};

void put(Output& out, char c)
{
    if (out.length + 1 < out.size)
        out.buffer[out.length] = c;
    ++out.length;
}

void put_unsigned(Output& out, uint32_t value, uint32_t radix, const char* digits)
{
    char reversed[10];
    int count = 0;
    do {
        reversed[count++] = digits[value % radix];
        value /= radix;
    } while (value != 0);
    while (count > 0)
        put(out, reversed[--count]);
}

}  // namespace

// Conversions: %s %c %d %i %u %x %X %%. No flags, widths or length modifiers: the show asks
// for none. int is 32 bits wide in gcc's 16-bit code, as in its 32-bit code.
extern "C" int snprintf(char* buffer, size_t size, const char* format, ...)
{
    static const char lower_digits[] = "0123456789abcdef";
    static const char upper_digits[] = "0123456789ABCDEF";
    Output out{buffer, size, 0};
    va_list arguments;
    va_start(arguments, format);
    for (const char* f = format; *f; ++f) {
        if (*f != '%') {
            put(out, *f);
            continue;
        }
        ++f;
        switch (*f) {
        case 's':
            for (const char* s = va_arg(arguments, const char*); *s; ++s)
                put(out, *s);
            break;
        case 'c':
            put(out, (char)va_arg(arguments, int));
            break;
        case 'd':
        case 'i': {
            int32_t value = va_arg(arguments, int32_t);
            uint32_t magnitude = (uint32_t)value;
            if (value < 0) {
                put(out, '-');
                magnitude = 0u - magnitude;
            }
            put_unsigned(out, magnitude, 10, lower_digits);
            break;
        }
        case 'u':
            put_unsigned(out, va_arg(arguments, uint32_t), 10, lower_digits);
            break;
        case 'x':
            put_unsigned(out, va_arg(arguments, uint32_t), 16, lower_digits);
            break;
        case 'X':
            put_unsigned(out, va_arg(arguments, uint32_t), 16, upper_digits);
            break;
        case '%':
            put(out, '%');
            break;
        case 0:
            --f;  // a lone % at the end
            break;
        default:
            put(out, '%');
            put(out, *f);
            break;
        }
    }
    va_end(arguments);
    if (size > 0)
        buffer[out.length < size ? out.length : size - 1] = 0;
    return (int)out.length;
}
