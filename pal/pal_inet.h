/* Platform address conversions between text and network-order addresses. */
#ifndef KORVI_PAL_INET_H
#define KORVI_PAL_INET_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The system's inet_ntop and inet_pton. */
const char *pal_inet_ntop(int family, const void *src, char *dst, size_t size);
int pal_inet_pton(int family, const char *src, void *dst);

#ifdef __cplusplus
}
#endif

#endif
