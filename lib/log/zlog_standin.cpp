// Stand-in for the logging library: writes the record to standard error.
// The logging library replaces it.
#include <stdarg.h>
#include <stdio.h>

#include "lib/core/zprintf.h"
#include "lib/log/zlog.h"

namespace {

void standin_log(const char *level, const char *format, va_list ap) {
    char text[1024];
    zvsnprintf(text, sizeof text, format, ap);
    fprintf(stderr, "%s: %s\n", level, text);
}

}  // namespace

void zlog_err(struct lib_globals *, const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    standin_log("err", format, ap);
    va_end(ap);
}

void zlog_warn(struct lib_globals *, const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    standin_log("warn", format, ap);
    va_end(ap);
}

void zlog_info(struct lib_globals *, const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    standin_log("info", format, ap);
    va_end(ap);
}
