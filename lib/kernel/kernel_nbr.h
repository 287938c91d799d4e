/* Neighbours: the display of one IPv6 neighbour entry, as the neighbour
 * dump prints it. */
#ifndef KORVI_LIB_KERNEL_KERNEL_NBR_H
#define KORVI_LIB_KERNEL_KERNEL_NBR_H

#include <netinet/in.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct interface;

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

/* Prints "%-40R %.04hx.%.04hx.%.04hx   %-10s %-9s\n" (address, MAC,
 * interface, "static" or "dynamic"); nothing for a failed entry (0).
 * The output function's result. */
int pal_raq_nbr_entry(struct pal_nbr_entry *entry, struct pal_nbr_output *out);

#ifdef __cplusplus
}
#endif

#endif
