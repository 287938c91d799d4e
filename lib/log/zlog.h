/* The logging library: one handle per module, the eight syslog priorities,
 * and the road of a record to the local outputs and to the collector. The
 * handle record and the numbers are in zlog_types.h, the priority names and
 * the timestamp precision with the outputs that write them (pal_log.h). */
#ifndef KORVI_LIB_LOG_ZLOG_H
#define KORVI_LIB_LOG_ZLOG_H

#include <stdarg.h>
#include <stdint.h>

#include "lib/core/memory_types.h"
#include "lib/log/pal_log.h"
#include "lib/log/zlog_types.h"

#ifdef __cplusplus
extern "C" {
#endif

struct lib_globals;

typedef int (*zlog_out_fn)(void *arg, const char *format, ...);

struct zlog_handle *openzlog(struct lib_globals *lg, uint32_t instance, uint32_t module,
                             uint32_t open_flags);
void closezlog(struct lib_globals *lg, struct zlog_handle *zl);
struct zlog_handle *zlog_new(void);
void zlog_free(struct zlog_handle **zl);

void zlog(struct lib_globals *lg, struct zlog_handle *zl, int priority, const char *format, ...);
void zlog_err(struct lib_globals *lg, const char *format, ...);
void zlog_warn(struct lib_globals *lg, const char *format, ...);
void zlog_info(struct lib_globals *lg, const char *format, ...);
void zlog_debug(struct lib_globals *lg, const char *format, ...);
void zlog_err_to(struct lib_globals *lg, struct zlog_handle *zl, const char *format, ...);
void zlog_info_to(struct lib_globals *lg, struct zlog_handle *zl, const char *format, ...);
void zlog_output(struct lib_globals *lg, struct zlog_handle *zl, int priority, const char *format,
                 va_list args);

void zlog_syslog_enable(struct lib_globals *lg);
void zlog_syslog_disable(struct lib_globals *lg);
int zlog_rotate(struct lib_globals *lg, struct zlog_handle *zl);
int zlog_show_info(struct lib_globals *lg, zlog_out_fn out, void *arg, const char *what);

#ifdef __cplusplus
}

#include "lib/fmt/zprintf.h"

/* C++ callers get their literal formats checked while compiling, as with
 * zsnprintf; (zlog_err)(...) skips the check. An output function of type
 * zlog_out_fn is called through zprintf_out. */
namespace zlog_detail {

template <typename... A>
inline void checked_zlog(struct lib_globals *lg, struct zlog_handle *zl, int priority,
                         zprintf_detail::checked_format<A...> format, A... args) {
    (::zlog)(lg, zl, priority, format.str, args...);
}

template <typename... A>
inline void checked_zlog_err(struct lib_globals *lg, zprintf_detail::checked_format<A...> format,
                             A... args) {
    (::zlog_err)(lg, format.str, args...);
}

template <typename... A>
inline void checked_zlog_warn(struct lib_globals *lg, zprintf_detail::checked_format<A...> format,
                              A... args) {
    (::zlog_warn)(lg, format.str, args...);
}

template <typename... A>
inline void checked_zlog_info(struct lib_globals *lg, zprintf_detail::checked_format<A...> format,
                              A... args) {
    (::zlog_info)(lg, format.str, args...);
}

template <typename... A>
inline void checked_zlog_debug(struct lib_globals *lg, zprintf_detail::checked_format<A...> format,
                               A... args) {
    (::zlog_debug)(lg, format.str, args...);
}

template <typename... A>
inline void checked_zlog_err_to(struct lib_globals *lg, struct zlog_handle *zl,
                                zprintf_detail::checked_format<A...> format, A... args) {
    (::zlog_err_to)(lg, zl, format.str, args...);
}

template <typename... A>
inline void checked_zlog_info_to(struct lib_globals *lg, struct zlog_handle *zl,
                                 zprintf_detail::checked_format<A...> format, A... args) {
    (::zlog_info_to)(lg, zl, format.str, args...);
}

}  // namespace zlog_detail

#define zlog(lg, zl, priority, ...) zlog_detail::checked_zlog(lg, zl, priority, __VA_ARGS__)
#define zlog_err(lg, ...) zlog_detail::checked_zlog_err(lg, __VA_ARGS__)
#define zlog_warn(lg, ...) zlog_detail::checked_zlog_warn(lg, __VA_ARGS__)
#define zlog_info(lg, ...) zlog_detail::checked_zlog_info(lg, __VA_ARGS__)
#define zlog_debug(lg, ...) zlog_detail::checked_zlog_debug(lg, __VA_ARGS__)
#define zlog_err_to(lg, zl, ...) zlog_detail::checked_zlog_err_to(lg, zl, __VA_ARGS__)
#define zlog_info_to(lg, zl, ...) zlog_detail::checked_zlog_info_to(lg, zl, __VA_ARGS__)

#endif /* __cplusplus */

#endif
