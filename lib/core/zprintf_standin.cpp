// Stand-in until the formatter lands: the C library's for the plain
// conversions the callers here use.
#include <cstdio>

#include "lib/core/zprintf.h"

int zvsnprintf(char *buf, size_t size, const char *format, va_list args) {
    return std::vsnprintf(buf, size, format, args);
}

int zsnprintf(char *buf, size_t size, const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    int n = std::vsnprintf(buf, size, format, ap);
    va_end(ap);
    return n;
}
