/* Stand-in for the logging library until it lands: only the calls made so
 * far. The real header replaces this one. */
#ifndef KORVI_LIB_LOG_ZLOG_H
#define KORVI_LIB_LOG_ZLOG_H

#ifdef __cplusplus
extern "C" {
#endif

struct lib_globals;

void zlog_err(struct lib_globals *lg, const char *format, ...);
void zlog_warn(struct lib_globals *lg, const char *format, ...);
void zlog_info(struct lib_globals *lg, const char *format, ...);

#ifdef __cplusplus
}
#endif

#endif
