/* Socket layer: the one place where the library touches sockets, namespaces
 * of fibs and a few file attributes. Every entry point is a thin wrapper over
 * one system call and keeps no state. */
#ifndef KORVI_PAL_SOCKET_H
#define KORVI_PAL_SOCKET_H

#include <netinet/icmp6.h>
#include <netinet/in.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct lib_globals;

/* Handle of fib N's network namespace: "/" PAL_NETNS_DIR "/korvifib<N>". */
#define PAL_NETNS_DIR "var/run/netns"
#define PAL_FIB_HANDLE_FMT "/%s/korvifib%d"
/* The handle's path of fib N (its low 8 bits) into buf. */
void pal_sock_fib_handle(char *buf, size_t size, int fib);

/* Module hooks of the socket and string services. */
int pal_sock_start(struct lib_globals *lg);
int pal_sock_stop(struct lib_globals *lg);
int pal_strstart(struct lib_globals *lg);
int pal_strstop(struct lib_globals *lg);

/* Group and mode helpers for files. */
int pal_get_gid_by_name(const char *name);
int pal_chown(const char *path, const char *group);
int pal_chmod(const char *path, int mode);

/* 0 when path is a socket owned by the effective user with owner read and
 * write permission; -1 otherwise. A cheap first look before a connect. */
int pal_sock_check(const char *path);

/* 0 when the other end of a connected socket runs as root or as our own
 * effective user; -1 for anyone else or when its user cannot be told. Paths
 * under /tmp and ports on the loopback address can be taken by any local
 * user, so both ends of a local channel check the other with this. For a
 * UNIX-domain peer its credentials tell (SO_PEERCRED); for a TCP peer on
 * this machine the owner of its socket (see pal_sock_peer_uid), where an
 * end still waiting in its listener's accept queue is the listener's: a
 * server that accepts late still passes. A TCP peer elsewhere is refused. */
int pal_sock_check_peer(int fd);

/* The user owning the other end of a TCP connection whose peer is on this
 * machine, asked of the kernel's socket diagnostics by the connection's
 * addresses and ports: 0 with *uid, or -1 when it cannot be told. errno is
 * then ESRCH when there is no owner to tell (not a TCP connection, the far
 * end gone, or no longer held open by a process: a closed or closing end
 * reports no owner), and any other value when the diagnostics could not be
 * asked at all (a sandbox may forbid them). */
int pal_sock_peer_uid(int fd, uint32_t *uid);

int pal_sock_set_nonblocking(int fd, int flag);
int pal_sock_get_nonblocking(int fd, int *flag);

/* Packet sockets. */
int pal_sock_packet_ip_create(void);
int pal_sock_packet_legacy_create(void);

/* Fibs: a socket belongs to the fib whose namespace it was created in. */
int pal_sock_set_bindtofib(int fd, int fib);
int pal_sock_set_ns(int fib);
/* The way into a fib and back, for work that must run inside fib N's
 * namespace. pal_sock_fib_enter secures the way back before it leaves (fib
 * 0's handle, or, while there is none, the namespace the caller runs in),
 * then enters fib N: the way back (a descriptor), or -1 with errno when
 * either cannot be had, the process not having moved. pal_sock_fib_return
 * goes back through it and closes it; it stops the process when it cannot,
 * since everything after would land in the wrong fib. */
int pal_sock_fib_enter(int fib);
void pal_sock_fib_return(int back);
int pal_create_sock_for_vrf(struct lib_globals *lg, int family, int type, int protocol, int fib);
int pal_sock_igmp_create_for_vrf(struct lib_globals *lg, int fib);

/* One socket option each: setters pass a 4-byte integer, getters read one. */
int pal_sock_set_ipv4_tos(int fd, int val);
int pal_sock_get_ipv4_tos(int fd, int *val);
int pal_sock_set_ipv4_ttl(int fd, int val);
int pal_sock_get_ipv4_ttl(int fd, int *val);
int pal_sock_set_ipv4_hdrincl(int fd, int val);
int pal_sock_get_ipv4_hdrincl(int fd, int *val);
int pal_sock_set_ipv4_pktinfo(int fd, int val);
int pal_sock_get_ipv4_pktinfo(int fd, int *val);
int pal_sock_set_ipv4_pktinfo2(int fd, int val);
int pal_sock_get_ipv4_pktinfo2(int fd, int *val);
int pal_sock_set_ipv4_recvttl(int fd, int val);
int pal_sock_set_ipv4_router_alert(int fd, int val);
int pal_sock_set_ipv4_multicast_ttl(int fd, int val);
int pal_sock_get_ipv4_multicast_ttl(int fd, int *val);
int pal_sock_set_ipv4_multicast_loop(int fd, int val);
int pal_sock_get_ipv4_multicast_loop(int fd, int *val);
int pal_sock_set_ipv4_multicast_if(int fd, struct in_addr ifaddr, int ifindex);
int pal_sock_set_ipv4_multicast_join(int fd, struct in_addr group, struct in_addr ifaddr,
                                     int ifindex);
int pal_sock_set_ipv4_multicast_leave(int fd, struct in_addr group, struct in_addr ifaddr,
                                      int ifindex);

/* IP-level options 200 to 208 exist only in the device's kernel. */
int pal_sock_set_ip_opt200(int fd, int val);
int pal_sock_set_ip_opt201(int fd, int val);
int pal_sock_set_ip_opt202(int fd, const void *buf, int len);
int pal_sock_set_ip_opt203(int fd, const void *buf, int len);
int pal_sock_set_ip_opt204(int fd, const void *buf, int len);
int pal_sock_set_ip_opt205(int fd, const void *buf, int len);
int pal_sock_set_ip_opt207(int fd, int val);
int pal_sock_set_ip_opt208(int fd, int val);

int pal_sock_set_tcp_nodelay(int fd, int val);
int pal_sock_get_tcp_nodelay(int fd, int *val);

/* ifname of the getter has room for 16 characters. */
int pal_sock_set_bindtodevice(int fd, const char *ifname);
int pal_sock_get_bindtodevice(int fd, char *ifname);
int pal_sock_set_broadcast(int fd, int val);
int pal_sock_get_broadcast(int fd, int *val);
int pal_sock_set_recvbuf(int fd, int val);
int pal_sock_set_recvbuf2(int fd, int val);
int pal_sock_get_recvbuf(int fd, int *val);
int pal_sock_set_sendbuf(int fd, int val);
int pal_sock_set_sendbuf2(int fd, int val);
int pal_sock_get_sendbuf(int fd, int *val);
int pal_sock_set_rcvbufforce(int fd, int val);
int pal_sock_set_reuseaddr(int fd, int val);
int pal_sock_get_reuseaddr(int fd, int *val);
/* Not available on this platform: -1 with errno EINVAL. */
int pal_sock_set_reuseport(int fd, int val);
int pal_sock_get_reuseport(int fd, int *val);
int pal_sock_get_error(int fd, int *val);
int pal_sock_set_timestamp(int fd, int val);

int pal_sock_set_ipv6_checksum(int fd, int val);
int pal_sock_get_ipv6_checksum(int fd, int *val);
int pal_sock_set_ipv6_pktinfo(int fd, int val);
int pal_sock_set_ipv6_recvpktinfo(int fd, int val);
int pal_sock_get_ipv6_recvpktinfo(int fd, int *val);
int pal_sock_set_ipv6_hopopts(int fd, int val);
int pal_sock_get_ipv6_hopopts(int fd, int *val);
int pal_sock_set_ipv6_multicast_hops(int fd, int val);
int pal_sock_get_ipv6_multicast_hops(int fd, int *val);
int pal_sock_set_ipv6_unicast_hops(int fd, int val);
int pal_sock_get_ipv6_unicast_hops(int fd, int *val);
int pal_sock_set_ipv6_recvhoplimit(int fd, int val);
int pal_sock_get_ipv6_recvhoplimit(int fd, int *val);
int pal_sock_set_ipv6_multicast_loop(int fd, int val);
int pal_sock_get_ipv6_multicast_loop(int fd, int *val);
int pal_sock_set_ipv6_multicast_if(int fd, int ifindex);
int pal_sock_set_ipv6_multicast_join(int fd, struct in6_addr group, int ifindex);
int pal_sock_set_ipv6_multicast_leave(int fd, struct in6_addr group, int ifindex);
int pal_sock_set_ipv6_router_alert(int fd, int val);
int pal_sock_set_ipv6_nexthop(int fd, const struct in6_addr *nexthop);
int pal_sock_unset_ipv6_nexthop(int fd);
int pal_sock_set_icmpv6_filter(int fd, const struct icmp6_filter *filter);

/* mac holds 6 bytes. */
int pal_sock_set_packet_multicast_join(int fd, const uint8_t *mac, int ifindex);
int pal_sock_set_packet_multicast_leave(int fd, const uint8_t *mac, int ifindex);

#ifdef __cplusplus
}
#endif

#endif
