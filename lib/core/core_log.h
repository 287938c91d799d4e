/* The foundation's one way to log. The event loop, the message sockets and
 * the socket addresses sit below the logging library, so they format their
 * text here and hand it to a hook that the layer owning the logs installs
 * (the library context sends it to the daemon's log). Without a hook the
 * text goes to standard error. */
#ifndef KORVI_LIB_CORE_CORE_LOG_H
#define KORVI_LIB_CORE_CORE_LOG_H

#ifdef __cplusplus
extern "C" {
#endif

struct lib_globals;

/* Priorities, the syslog levels the logging library uses. */
#define CORE_LOG_ERR 3
#define CORE_LOG_WARN 4
#define CORE_LOG_INFO 6

/* Longest text handed to the hook, terminator included. */
#define CORE_LOG_TEXT_SIZE 1024

typedef void (*core_log_fn)(struct lib_globals *lg, int priority, const char *text);

/* Installs fn (NULL: standard error again). */
void core_log_hook_set(core_log_fn fn);
core_log_fn core_log_hook_get(void);

/* Formats with the library's formatter and hands the text to the hook. */
void core_log(struct lib_globals *lg, int priority, const char *format, ...);

#ifdef __cplusplus
}

#include "lib/fmt/zprintf.h"

/* In C++ a literal format is checked while compiling, as zsnprintf's. */
namespace core_log_detail {

template <typename... A>
inline void checked_core_log(struct lib_globals *lg, int priority,
                             zprintf_detail::checked_format<A...> format, A... args) {
    (::core_log)(lg, priority, format.str, args...);
}

}  // namespace core_log_detail

#define core_log(lg, priority, ...) core_log_detail::checked_core_log(lg, priority, __VA_ARGS__)

#endif /* __cplusplus */

#endif
