// A command context's output function for tests: appends every formatted
// piece, whole, to the std::string its argument points to.
#ifndef KORVI_TESTS_SUPPORT_CAPTURE_H
#define KORVI_TESTS_SUPPORT_CAPTURE_H

#include <cstdarg>
#include <string>

#include "lib/fmt/zprintf.h"

inline int capture(void *arg, const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    va_list again;
    va_copy(again, ap);
    int n = zvsnprintf(nullptr, 0, format, ap);
    va_end(ap);
    std::string text(static_cast<size_t>(n) + 1, '\0');
    zvsnprintf(text.data(), text.size(), format, again);
    va_end(again);
    text.resize(static_cast<size_t>(n));
    static_cast<std::string *>(arg)->append(text);
    return n;
}

#endif
