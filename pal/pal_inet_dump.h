/* The receive loop of the default-gateway route dump, apart from its socket,
 * so that tests and the fuzz target can play the kernel's answers. C++ only:
 * nothing here is part of the library's C interface. */
#ifndef KORVI_PAL_INET_DUMP_H
#define KORVI_PAL_INET_DUMP_H

#ifdef __cplusplus

#include <sys/types.h>

#include <cstdint>
#include <vector>

struct pal_default_gateway;

namespace pal_inet_internal {

// One receive: one whole datagram into buf, its length, or -1 with errno.
using DumpRecv = ssize_t (*)(void *ctx, std::vector<uint8_t> &buf);

// Reads answers until the dump ends; the result and outputs of
// pal_default_gateway_list_get.
int gateway_dump(int family, DumpRecv recv_fn, void *ctx, struct pal_default_gateway **array,
                 int *count);

}  // namespace pal_inet_internal

#endif

#endif
