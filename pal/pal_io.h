/* Exact-length reads and writes on stream sockets, blocking or not. */
#ifndef KORVI_PAL_IO_H
#define KORVI_PAL_IO_H

#ifdef __cplusplus
extern "C" {
#endif

/* Reads exactly n bytes: n, the count read when the peer closes first, or -1
 * on an error (errno set). Interrupted and would-block reads are retried
 * after a microsecond's pause, without limit. */
int readn(int fd, void *buf, int n);

/* Writes exactly n bytes: n, or the failing write's result (0 or -1) on an
 * error other than the retried ones. n of 0 or less writes nothing. */
int writen(int fd, const void *buf, int n);

#ifdef __cplusplus
}
#endif

#endif
