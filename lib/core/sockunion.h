/* Socket addresses: one record holding an IPv4 or IPv6 socket address that
 * goes to the socket calls as it is, its text forms and comparison, and the
 * stream-socket operations built on it. */
#ifndef KORVI_LIB_CORE_SOCKUNION_H
#define KORVI_LIB_CORE_SOCKUNION_H

#include <netinet/in.h>
#include <stddef.h>
#include <sys/socket.h>

#include "lib/core/memory_types.h"

#ifdef __cplusplus
extern "C" {
#endif

struct lib_globals;

/* Text buffers: IPv4 and IPv6 address text with the terminator. */
#define SU_ADDRSTRLEN 16
#define SU_ADDRSTRLEN6 46

union sockunion {
    struct sockaddr sa;
    struct sockaddr_in sin;
    struct sockaddr_in6 sin6;
};

/* Text and value operations. */
char *sockunion_to_str(const union sockunion *su, char *buf);
int sockunion_parse(const char *str, union sockunion *su);
char *sockunion_to_str_buf(const union sockunion *su, char *buf, size_t size);
union sockunion *sockunion_from_str(const char *str);
char *sockunion_to_strdup(const union sockunion *su);
int sockunion_log(const union sockunion *su, char *buf, size_t size);
int sockunion_sizeof(const union sockunion *su);
int sockunion_same(const union sockunion *a, const union sockunion *b);
int in6addr_cmp(const struct in6_addr *a, const struct in6_addr *b);
int sockunion_cmp(const union sockunion *a, const union sockunion *b);
union sockunion *sockunion_dup(const union sockunion *su);
void sockunion_free(union sockunion *su);

/* Stream sockets; the context is used for log messages only. */
int sockunion_socket(struct lib_globals *lg, const union sockunion *su);
/* An unspecified family (0) becomes AF_INET6 in the caller's record. */
int sockunion_stream_socket(struct lib_globals *lg, union sockunion *su);
/* port in host order, also stored (in network order) in su; su_addr NULL
 * binds to the wildcard address. */
int sockunion_bind(struct lib_globals *lg, int sock, union sockunion *su, unsigned short port,
                   const union sockunion *su_addr);
/* port in network order; ifindex scopes a link-local IPv6 peer. 0 connected,
 * 1 in progress, -1 failed. */
int sockunion_connect(struct lib_globals *lg, int fd, const union sockunion *peer,
                      unsigned short port, unsigned int ifindex);
int sockunion_accept(struct lib_globals *lg, int sock, union sockunion *su);
union sockunion *sockunion_getsockname(struct lib_globals *lg, int fd);
union sockunion *sockunion_getpeername(struct lib_globals *lg, int fd);

#ifdef __cplusplus
}
#endif

#endif
