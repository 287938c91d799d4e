/* The library's formatter. */
#ifndef KORVI_LIB_CORE_ZPRINTF_H
#define KORVI_LIB_CORE_ZPRINTF_H

#include <stdarg.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

int zvsnprintf(char *buf, size_t size, const char *format, va_list args);
int zsnprintf(char *buf, size_t size, const char *format, ...);

#ifdef __cplusplus
}
#endif

#endif
