#include "lib/core/core_log.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>

#include "lib/fmt/zprintf.h"

namespace {

core_log_fn log_hook = nullptr;

}  // namespace

extern "C" {

void core_log_hook_set(core_log_fn fn) {
    log_hook = fn;
}

core_log_fn core_log_hook_get(void) {
    return log_hook;
}

// Logging leaves errno as it found it: a caller that logs a failure can
// still report that failure's errno to its own caller.
void(core_log)(struct lib_globals *lg, int priority, const char *format, ...) {
    int saved = errno;
    char text[CORE_LOG_TEXT_SIZE];
    va_list args;
    va_start(args, format);
    zvsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (log_hook != nullptr) {
        log_hook(lg, priority, text);
    } else {
        std::fprintf(stderr, "%s\n", text);
    }
    errno = saved;
}

}  // extern "C"
