/* The logging library: one handle per module, the eight syslog priorities,
 * and the road of a record to the local outputs and to the collector. */
#ifndef KORVI_LIB_LOG_ZLOG_H
#define KORVI_LIB_LOG_ZLOG_H

#include <stdarg.h>
#include <stdint.h>

#include "lib/core/memory_types.h"

#ifdef __cplusplus
extern "C" {
#endif

struct lib_globals;
struct pal_log_files;

/* A record with its name prefix and terminator takes at most this. */
#define ZLOG_BUF_SIZE 1024

#define ZLOG_EMERG 0
#define ZLOG_ALERT 1
#define ZLOG_CRIT 2
#define ZLOG_ERR 3
#define ZLOG_WARN 4
#define ZLOG_NOTICE 5
#define ZLOG_INFO 6
#define ZLOG_DEBUG 7

/* zlog_handle.flags: the local outputs. */
#define ZLOG_FLAG_CONSOLE 0x01
#define ZLOG_FLAG_STDERR 0x02
#define ZLOG_FLAG_SYSLOG 0x04
#define ZLOG_FLAG_DEBUG_FILE 0x08

/* time_set: timestamp precision of file and console lines. */
#define ZLOG_TIME_USEC 1
#define ZLOG_TIME_MSEC 2
#define ZLOG_TIME_SEC 3

struct zlog_handle {
    uint32_t open_flags;
    uint32_t instance;
    uint32_t module;
    int32_t max_priority;
    uint32_t record_priority;
    uint8_t flags;
    char *logfile_path;
    uint32_t logfile_on;
    char *debug_path;
    int32_t debug_size;
    int32_t logfile_size;
    struct pal_log_files *files;
    uint32_t console_level;
    uint32_t monitor_level;
    uint32_t monitor_on;
    uint32_t logfile_level;
    char *facility;
};

typedef int (*zlog_out_fn)(void *arg, const char *format, ...);

extern const char *zlog_priority[];
extern int32_t time_set;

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

const char *zlog_get_priority_str(int priority);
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
