/* Lines about the daemon itself, for whoever runs it: a path it cannot use
 * and why, or that it has nowhere to write records yet. Each goes once to
 * standard error and through the daemon's log handle to syslog. */
#ifndef KORVI_TESKD_TESK_NOTICE_H
#define KORVI_TESKD_TESK_NOTICE_H

#ifdef __cplusplus
extern "C" {
#endif

struct lib_globals;

/* Room for one line, the path and the error text included. */
#define TESK_NOTICE_SIZE 512

/* Writes text as one line: "<program>: <text>\n" on standard error, and
 * the text at priority (ZLOG_ERR ... ZLOG_DEBUG) through lg's log handle
 * when there is one. errno is left as it was. */
void tesk_notice(struct lib_globals *lg, int priority, const char *text);
/* "cannot <what> <path>: <strerror(err)>" as an error, followed by
 * "; <then>" when then is not NULL. */
void tesk_notice_failure(struct lib_globals *lg, const char *what, const char *path, int err,
                         const char *then);

#ifdef __cplusplus
}
#endif

#endif
