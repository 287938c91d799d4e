// Stand-in for the address text helpers until their unit lands: only the two
// conversions the prefix module needs.
#include <arpa/inet.h>

#include "pal/pal_inet.h"

extern "C" const char *pal_inet_ntop(int family, const void *src, char *dst, size_t size) {
    return inet_ntop(family, src, dst, static_cast<socklen_t>(size));
}

extern "C" int pal_inet_pton(int family, const char *src, void *dst) {
    return inet_pton(family, src, dst);
}
