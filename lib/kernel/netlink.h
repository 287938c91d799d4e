/* The rtnetlink transport of the kernel interface: one command and one
 * listen socket per fib (the listen socket lives inside the fib's namespace
 * and carries the kernel's events to the read task), the poll socket of the
 * interface and address dumps, the dump request, the receive-and-dispatch
 * loop, the request answered by an acknowledgement, and the attribute
 * helpers.
 *
 * A receive loop that waits for an answer takes only the messages of that
 * request (its sequence number, our port id): an acknowledgement or dump end
 * of another request is dropped, and the events that arrive meanwhile on a
 * listen socket are kept and dispatched afterwards, in order. The kernel
 * answers a request before its send returns, so a wait ends as soon as the
 * socket has nothing more to read; it never blocks. */
#ifndef KORVI_LIB_KERNEL_NETLINK_H
#define KORVI_LIB_KERNEL_NETLINK_H

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <stdint.h>
#include <sys/socket.h>
#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

struct thread;
struct netlink_kept;

/* Fibs 0 to 251 have sockets; the poll socket answers as fib 254. */
#define NETLINK_FIB_MAX 252
#define NETLINK_POLL_FIB 254

/* Groups of a listen socket: links, IPv4 addresses and routes, and with
 * kern_cap_ipv6 the IPv6 addresses and routes too. */
#define NETLINK_LISTEN_GROUPS 0x51
#define NETLINK_LISTEN_GROUPS_IPV6 0x551
/* Receive buffer forced on a listen socket. */
#define NETLINK_LISTEN_RCVBUF 20971520
/* One receive: larger than any datagram the kernel builds for a dump. */
#define NETLINK_RECV_SIZE 65536

/* The 20-byte dump request: NLM_F_REQUEST, NLM_F_ROOT and NLM_F_MATCH. */
#define NETLINK_DUMP_FLAGS 0x301

struct netlink_sock {
    int sock; /* -1 when closed */
    uint32_t seq;
    struct sockaddr_nl snl; /* as the kernel reported it */
    char *name;             /* "netlink-cmd-<fib>", "netlink-listen-<fib>" ... */
    struct thread *t_read;  /* read task of a listen socket */
    uint32_t fib;           /* handed to the event dispatcher */
    /* The answer a receive loop waits for: set when the request goes out,
     * cleared when its end (acknowledgement, refusal, dump end) arrives. */
    uint8_t waiting;
    uint32_t wait_seq;
    int32_t busy; /* receive loops running on this socket */
    uint8_t dead; /* the descriptor failed for good */
    struct netlink_kept *kept;
    struct thread *t_kept;
};

extern struct netlink_sock *netlink_cmd[NETLINK_FIB_MAX];
extern struct netlink_sock *netlink_listen[NETLINK_FIB_MAX];
extern struct netlink_sock netlink_poll;
/* Parse callbacks running at this moment. */
extern int netlink_parse_info_filter_ref_cnt;
/* Non-zero: listen sockets join the IPv6 groups and the parsers take IPv6. */
extern int kern_cap_ipv6;

/* A filter of the receive loop; a negative result becomes the loop's. */
typedef int (*netlink_filter_fn)(struct sockaddr_nl *snl, struct nlmsghdr *h, void *arg);

/* Opens a NETLINK_ROUTE socket (close-on-exec), non-blocking when asked,
 * bound with port id 0 and the groups; 0, or -1 with the socket closed. */
int netlink_socket(struct netlink_sock *nl, unsigned long groups, uint8_t non_block);
/* Sends the 20-byte dump request; 0, or -1. */
int netlink_request(int family, int type, struct netlink_sock *nl);
/* Receives and dispatches: the answer of the request sent last on the
 * socket (to its end), or, with none outstanding, whatever has arrived.
 * 0, the last negative filter result, the kernel's negative errno for a
 * refusal, or -1 for a transport failure (end of file, a foreign address,
 * a malformed datagram, a descriptor that failed for good, an answer that
 * never came). */
int netlink_parse_info(netlink_filter_fn filter, struct netlink_sock *nl, void *arg);
/* Sends one request with NLM_F_ACK and waits for its answer: 0, the
 * kernel's negative errno, or -1. From inside a filter of a loop that
 * reads this same socket it does not wait and gives the bytes sent. */
int netlink_talk(struct nlmsghdr *n, struct netlink_sock *nl);
/* Sends a ready request as it is and waits for its answer like talk. */
int netlink_send_and_wait(void *buf, struct netlink_sock *nl, int len);
int netlink_talk_filter(struct sockaddr_nl *snl, struct nlmsghdr *h, void *arg);
/* Sends a ready message as it is and waits for nothing; the bytes sent, or
 * -1. */
ssize_t netlink_send(struct netlink_sock *nl, const void *buf, size_t len);
/* Sends a request (a get or a dump of its own shape) with a new sequence
 * number and makes its answer the one the next netlink_parse_info waits
 * for, whose filter then sees the answer's messages; 0, or -1. */
int netlink_request_msg(struct nlmsghdr *n, struct netlink_sock *nl);

/* Attribute helpers. The caller clears tb (max + 1 entries). */
int netlink_parse_rtattr(struct rtattr **tb, int max, struct rtattr *rta, int len);
int addattr_l(struct nlmsghdr *n, int maxlen, int type, const void *data, int alen);
int addattr(struct nlmsghdr *n, int maxlen, int type, const void *data, int alen);
int addattr32(struct nlmsghdr *n, int maxlen, int type, uint32_t data);
int rta_addattr_l(struct rtattr *rta, int maxlen, int type, const void *data, int alen);

/* The fib of a route's table: 0 to 253 as they are, main and local are 0. */
int netlink_rtmsg_fib_get(struct rtmsg *rtm);
int netlink_rtmsg_fib_set(struct rtmsg *rtm, uint8_t fib);

/* Per-fib sockets. A fib other than 0 is entered to make them; when it
 * cannot be entered nothing is made (-1). */
int netlink_cmd_sock_init(uint32_t fib);
int netlink_cmd_sock_uninit(uint32_t fib);
int netlink_listen_sock_init(uint32_t fib);
/* Closes the listen socket; in the network-services module it also
 * unmounts and removes the fib's namespace handle (-1 when the handle
 * stays mounted). */
int netlink_listen_sock_uninit(uint32_t fib);
/* Closes a socket of its own (not one of the tables): its descriptor, its
 * tasks and what it kept; the record stays. */
void netlink_sock_close(struct netlink_sock *nl);
/* Closes every command, listen and poll socket with their tasks; the
 * namespaces and their handles stay. */
void netlink_close_all(void);

/* The read task of a listen socket. */
int kernel_read(struct thread *t);
/* Dispatches the events a wait kept on this socket; 0 or the last
 * negative result of the dispatcher. */
int netlink_kept_dispatch(struct netlink_sock *nl);
/* 1 while a rescan (after the kernel dropped events) waits to run. */
int netlink_rescan_pending(void);

/* The next route-message sequence number: 1, 2, 3 ... */
int pal_get_seq_num(void);
int netlink_poll_bind_fib(int fib);
void netlink_nop(void);

/* Enters fib N's network namespace; pal_set_ns(0) returns to fib 0 from
 * wherever the process was taken. 0, or -1 (logged) when the fib cannot be
 * entered; the process then has not moved. */
int pal_set_ns(int fib);
/* 1 when the path can be opened for reading, else 0. */
int pal_file_exists(const char *path);

/* The socket calls of the transport. Tests replace them to play the kernel
 * where it cannot be made to misbehave (truncated or foreign datagrams,
 * receive errors); NULL restores the system's. */
struct netlink_io {
    ssize_t (*recvmsg)(int fd, struct msghdr *msg, int flags);
    ssize_t (*sendmsg)(int fd, const struct msghdr *msg, int flags);
};
void netlink_io_set(const struct netlink_io *io);

#ifdef __cplusplus
}
#endif

#endif
