/* Small process helpers: error output to standard error and to the system
 * console, and the standard-library service hooks. */
#ifndef KORVI_PAL_STDLIB_H
#define KORVI_PAL_STDLIB_H

#include <stdint.h>
#include <sys/socket.h>

#ifdef __cplusplus
extern "C" {
#endif

struct lib_globals;

/* Formats with the library's formatter into 1024 bytes and writes the text
 * and a newline to standard error. */
void pal_system_err(const char *format, ...);

/* Writes the text (system formatting, 1024 bytes) and a newline to
 * "/dev/console"; 0, also when there is no console to write to. */
int pal_console_err(const char *format, ...);

int pal_stdlib_start(struct lib_globals *lg);
int pal_stdlib_stop(void);

/* The port of an IPv4 or IPv6 socket address in host order; 0 otherwise. */
uint16_t pal_sockaddr_port(const struct sockaddr *sa);

/* Runs the shell command "reboot". */
int pal_reboot(void);

/* The domain name of the system (a static record, refreshed per call). */
const char *pal_uname(void);

#ifdef __cplusplus
}

#include "lib/fmt/zprintf.h"

/* C++ callers get their literal formats checked while compiling, as with
 * zsnprintf; (pal_system_err)(...) skips the check. */
namespace pal_stdlib_detail {

template <typename... A>
inline void checked_pal_system_err(zprintf_detail::checked_format<A...> format, A... args) {
    (::pal_system_err)(format.str, args...);
}

}  // namespace pal_stdlib_detail

#define pal_system_err(...) pal_stdlib_detail::checked_pal_system_err(__VA_ARGS__)

#endif /* __cplusplus */

#endif
