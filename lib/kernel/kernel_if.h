/* The interface side of the kernel layer: flags, MTU, hardware address,
 * index, duplex and speed of an interface through ioctls, its addresses
 * through the address programming of kernel_route.h, IPv4 and IPv6
 * forwarding through /proc, and the VLAN offload switches through the
 * ethtool program.
 *
 * Operations on an interface run inside the namespace of the fib of the
 * interface's VRF and are back in fib 0 when they return, failures
 * included; when that fib cannot be entered nothing is done and the
 * operation fails. Only names the kernel would give a device reach an
 * ioctl, a /proc path or a program's arguments. */
#ifndef KORVI_LIB_KERNEL_KERNEL_IF_H
#define KORVI_LIB_KERNEL_KERNEL_IF_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* 1 when the name could be a kernel device's: 1 to 15 characters, not "."
 * or "..", without '/', ':' or blanks; else 0. */
int kernel_ifname_valid(const char *name);

#ifdef __cplusplus
}
#endif

#endif
