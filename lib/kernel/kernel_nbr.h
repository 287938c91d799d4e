/* Neighbours and ARP: ARP entries through the ARP ioctls and /proc/net/arp,
 * IPv6 neighbours through the device kernel's /proc/net/ipv6_neighbor,
 * neighbour states read and written over rtnetlink on private sockets, and
 * the display of one IPv6 neighbour entry. States are the IP-MIB's
 * (RFC 4293).
 *
 * The /proc text is read with field widths: a line (an entry) that does
 * not fit them is passed over. A query over rtnetlink answers for the
 * entry it names (address and interface) and asks the kernel for its
 * acknowledgement where it changes one. Everything here runs in the
 * namespace the process is in, except pal_arp_table_extra_info_set, which
 * works inside the fib it is given. */
#ifndef KORVI_LIB_KERNEL_KERNEL_NBR_H
#define KORVI_LIB_KERNEL_KERNEL_NBR_H

#include <netinet/in.h>
#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

struct interface;
struct nlmsghdr;
struct rtattr;
struct netlink_sock;

/* Results: a lookup or request that failed, a walk without a next entry. */
#define PAL_NBR_FAIL (-1931)
#define PAL_NBR_NO_NEXT (-1930)

#define PAL_PROC_NET_ARP "/proc/net/arp"
#define PAL_PROC_NET_IPV6_NEIGHBOR "/proc/net/ipv6_neighbor"

/* IP-MIB neighbour states (ipNetToPhysicalState). */
#define PAL_NBR_STATE_REACHABLE 1
#define PAL_NBR_STATE_STALE 2
#define PAL_NBR_STATE_DELAY 3
#define PAL_NBR_STATE_PROBE 4
#define PAL_NBR_STATE_INVALID 5
#define PAL_NBR_STATE_UNKNOWN 6
#define PAL_NBR_STATE_INCOMPLETE 7

/* IP-MIB neighbour types (ipNetToPhysicalType). */
#define PAL_NBR_TYPE_OTHER 1
#define PAL_NBR_TYPE_INVALID 2
#define PAL_NBR_TYPE_STATIC 4

/* Modes of the /proc searches: the first entry on the device, the first
 * entry, the entry after the address on the device, the second entry on
 * the device, the entry after the address. */
#define PAL_NBR_FIND_DEV 0
#define PAL_NBR_FIND_FIRST 1
#define PAL_NBR_FIND_NEXT_ON_DEV 2
#define PAL_NBR_FIND_SECOND_ON_DEV 3
#define PAL_NBR_FIND_NEXT 4

/* Room of a neighbour request (header, ndmsg and attributes). */
#define NBR_REQUEST_SIZE 228

/* Widths of the text fields: a hardware address of up to 19 characters, a
 * device name of up to 15, a mask of up to 15. */
#define PAL_ARP_HW_SIZE 20
#define PAL_ARP_DEV_SIZE 20
#define PAL_ARP_MASK_SIZE 16
#define PAL_NBR_DEV_SIZE 16

/* Kernel neighbour states the display tells apart. */
#define PAL_NUD_FAILED 0x20
#define PAL_NUD_PERMANENT 0x80

/* Where a display goes: a printf-like function of the library's formatter
 * (a command's output) and its argument. */
struct pal_nbr_output {
    int (*out)(void *arg, const char *format, ...);
    void *arg;
};

/* One line of the neighbour display. The MAC address is three 16-bit
 * numbers in host order: bytes 1-2, 3-4 and 5-6. */
struct pal_nbr_entry {
    struct in6_addr addr;
    uint16_t mac[3];
    struct interface *ifp;
    uint16_t state;
};

/* One line of /proc/net/arp: "%s 0x%x 0x%x %s %s %s" (address, hardware
 * type, flags, hardware address, mask, device). */
struct pal_arp_line {
    struct in_addr addr;
    uint32_t hw_type;
    uint32_t flags; /* ATF_COM 0x02, ATF_PERM 0x04 */
    char hw_addr[PAL_ARP_HW_SIZE];
    char mask[PAL_ARP_MASK_SIZE];
    char dev[PAL_NBR_DEV_SIZE];
};

/* Reads one line (without its newline; len bytes, no NUL needed): 0 when
 * it has the six fields within their widths, else -1. */
int pal_arp_line_parse(const char *line, size_t len, struct pal_arp_line *out);

/* An entry as pal_arp_table_walk hands it over. */
struct pal_arp_walk_entry {
    struct in_addr addr; /* network order */
    char hw_addr[PAL_ARP_HW_SIZE];
    char dev[PAL_ARP_DEV_SIZE];
    int state; /* 2 permanent, 1 dynamic */
};
typedef int (*pal_arp_walk_fn)(struct pal_arp_walk_entry *entry, void *arg);

/* One entry of /proc/net/ipv6_neighbor (88 bytes): the address in colon
 * form, the MAC text (17 characters, not terminated), the device, and the
 * two numbers after the address and the one after the device. */
struct pal_ipv6_nbr_entry {
    char addr[40];
    char mac[17];
    char dev[PAL_NBR_DEV_SIZE];
    uint32_t num[3];
};

/* 0 to 15 for a hexadecimal digit, else -1. */
int pal_hex_digit_value(int c);
/* Six two-digit hexadecimal bytes separated by ':' into mac; 0 or -1. */
int pal_mac_str_parse(const char *text, uint8_t *mac);

/* Attributes of a neighbour request of NBR_REQUEST_SIZE bytes: appended,
 * or -1 when it does not fit; the table (5 entries, types 0 to 4) is
 * cleared and filled. */
int nbr_addattr_l(struct nlmsghdr *n, int type, const void *data, int alen);
int nbr_parse_rtattr(struct rtattr **tb, struct rtattr *rta, int len);

/* The ARP ioctls. The MAC is three 16-bit numbers in host order (bytes 1-2,
 * 3-4 and 5-6). 0, or -1 when an argument is missing, the device is no
 * device name, or the kernel refuses. */
int pal_unset_arp(const struct in_addr *addr, void *unused);
int pal_unset_arp_dev(const struct in_addr *addr, const char *dev);
/* A permanent entry, complete, or published (proxy ARP). */
int pal_set_arp(const struct in_addr *addr, const uint16_t *mac, void *unused, int publish);
/* Removes every entry of /proc/net/arp that is not permanent, from its own
 * device; 0, or -1 when the file cannot be read or a removal fails. */
int pal_arp_flush_dynamic(void);
/* Calls fn for every complete entry; a negative result stops the walk
 * with -1. 0, or -1 when the file cannot be read. */
int pal_arp_table_walk(pal_arp_walk_fn fn, void *arg);
/* Searches /proc/net/arp by mode (PAL_NBR_FIND_*). The entry found fills
 * the address, the device (16 bytes) and the MAC (6 bytes): 0. At the end
 * PAL_NBR_NO_NEXT when modes 2 to 4 met their first entry but no next,
 * else PAL_NBR_FAIL (also for a missing argument or an unknown mode). */
int pal_arp_entry_find(struct in_addr *addr, char *dev, uint8_t *mac, int mode);

/* The whole file as a new text (MTYPE_IPV6_NBR_TEXT), its size counting
 * the terminator; 0 or PAL_NBR_FAIL. */
int pal_read_ipv6_neigh_file(const char *path, char **text, int *size);
/* The entries of the IPv6 neighbour text into a new array
 * (MTYPE_IPV6_NBR_ENTRY, also for none); 0, or PAL_NBR_FAIL (nothing
 * allocated) when an entry lacks a field. */
int pal_parse_ipv6_neighbors(const char *text, struct pal_ipv6_nbr_entry **array, int *count);
/* Searches /proc/net/ipv6_neighbor by mode (0, 1, 2 or 4, as
 * pal_arp_entry_find); 0, PAL_NBR_NO_NEXT after the last entry, or
 * PAL_NBR_FAIL. */
int pal_ipv6_nbr_entry_find(struct in6_addr *addr, char *dev, uint8_t *mac, int mode);

/* The kernel's NUD value of an IP-MIB state. */
int pal_arp_state_get(int code);
/* The IP-MIB state and type of a kernel NUD value. */
int pal_nbr_state_code(int nud);
int pal_nbr_type_code(int nud);

/* Sets the state of a neighbour entry (state 5 removes it) and waits for
 * the kernel's answer: 0, the kernel's negative errno, or PAL_NBR_FAIL
 * without an address or a socket. */
int pal_set_arp_entry_extra_info(int unused, int ifindex, const struct in_addr *addr, int code);
int pal_set_ipv6_nbr_entry_extra_info(int unused, int ifindex, const struct in6_addr *addr,
                                      int code);
/* The neighbour entry of the address on ifindex: its link-layer address
 * (when it has 6 bytes; *lllen becomes 6), state, type and the library
 * clock's time of its last update. 0, or PAL_NBR_FAIL when an argument is
 * missing, *lllen is below 6 or there is no such entry. */
int pal_arp_entry_get(int ifindex, const struct in_addr *addr, uint8_t *lladdr, int *lllen,
                      int *code, int *type, int *age);
int pal_ipv6_nbr_entry_get(int ifindex, const struct in6_addr *addr, uint8_t *lladdr, int *lllen,
                           int *code, int *type, int *age);
/* Sets the state of the entries of /proc/net/arp inside the fib: those on
 * the device (NULL: every device) and of the address (NULL: every
 * address), permanent ones passed over; ifindex -1 looks each device up in
 * the fib's VRF. 0, or the first failure of pal_set_arp_entry_extra_info;
 * -1 when the fib cannot be entered or the file read. */
int pal_arp_table_extra_info_set(int fib, const char *dev, int ifindex, const struct in_addr *addr,
                                 int code, void *unused);
/* Sends an IPv6 neighbour request (RTM_NEWNEIGH permanent with the MAC, or
 * RTM_DELNEIGH) without waiting; the bytes sent, or -1. */
ssize_t netlink_ipv6_nbr_send(struct netlink_sock *nl, int type, const struct in6_addr *addr,
                              const uint8_t *mac, int ifindex);

/* Prints "%-40R %.04hx.%.04hx.%.04hx   %-10s %-9s\n" (address, MAC,
 * interface, "static" or "dynamic"); nothing for a failed entry (0).
 * The output function's result. */
int pal_raq_nbr_entry(struct pal_nbr_entry *entry, struct pal_nbr_output *out);

#ifdef __cplusplus
}
#endif

#endif
