/* The library's formatter, used for all text the library builds.
 *
 * Conversions: d i u o x X c s p f, and for addresses r (4 address bytes),
 * R (16 address bytes), P (IPv4 prefix), Q (IPv6 prefix), O (either prefix,
 * by family), each taking a pointer. Flags "-0+ #", a width (or "*"), a
 * precision of digits, and the length letters h l L, which change nothing:
 * every integer is 32-bit ("l" takes a long and keeps its low 32 bits).
 *
 * Anything else is copied to the output as typed and consumes no argument,
 * so a directive of another dialect (%zu, %lld, %.*s, %e) shifts every later
 * argument: zprintf_format_check() tells such formats apart. */
#ifndef KORVI_LIB_CORE_ZPRINTF_H
#define KORVI_LIB_CORE_ZPRINTF_H

#include <stdarg.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Formats into buf of size bytes; stores at most size - 1 characters and
 * always a terminator (nothing when size is 0). Returns the length the whole
 * output would have had. */
int zvsnprintf(char *buf, size_t size, const char *format, va_list args);
int zsnprintf(char *buf, size_t size, const char *format, ...);

/* 0 when every directive of the format is one the formatter converts (or
 * "%%"); otherwise the offset + 1 of the first directive it would copy
 * literally or drop. */
int zprintf_format_check(const char *format);

#ifdef __cplusplus
}
#endif

#endif
