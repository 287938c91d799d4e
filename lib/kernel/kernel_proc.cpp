/*
 * Reads and writes integer kernel parameters held in /proc files. The neighbour-parameter setters
 * all go through nbr_set: it builds each path with neigh_path, either per interface or the
 * "default" directory, and writes "%d\n" inside a FibScope, bracketed by pal_proc_vr_set(fib) and
 * pal_proc_vr_set(0). The IPv6 interface setters and getters build "<base><ifname>/<param>" with
 * if_path and skip the fib scope. Single-file values go straight to proc_get_file_value, which
 * parses decimal text with strtoll, or to proc_set_file_value, which writes the unsigned decimal
 * without a newline.
 */
#include "lib/kernel/kernel_proc.h"

#include <sys/socket.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>

#include "lib/fmt/zprintf.h"
#include "lib/kernel/kernel_if.h"
#include "lib/kernel/kernel_scope.h"

namespace {

using kernel_scope::FibScope;
using kernel_scope::Write;
using kernel_scope::write_file;

// Longer than any path built here: a base, a device name of at most 15
// characters and a parameter.
constexpr size_t kPathSize = 128;
constexpr size_t kReadSize = 1024;
// "%d\n" of any int.
constexpr size_t kIntText = 16;

// 0 only when write_file reports Write::Done, else -1. For example, -5 becomes "-5\n" with n = 3.
// kIntText fits the longest case, "-2147483648\n" (12 characters).
int write_int(const char *path, int value) {
    char text[kIntText];
    int n = zsnprintf(text, sizeof text, "%d\n", value);
    return write_file(path, std::string_view(text, static_cast<size_t>(n))) == Write::Done ? 0 : -1;
}

// The file of a neighbour parameter: per interface, or the default one
// without a name.
bool neigh_path(char *path, const char *base, const char *ifname, const char *param) {
    // A null name selects the shared file, for example "<base>/default/retrans_time".
    if (ifname == nullptr) {
        zsnprintf(path, kPathSize, "%s/default/%s", base, param);
        return true;
    }
    // A name that fails kernel_ifname_valid yields false and leaves path unwritten.
    if (kernel_ifname_valid(ifname) == 0) {
        return false;
    }
    zsnprintf(path, kPathSize, "%s/%s/%s", base, ifname, param);
    return true;
}

// Every neighbour-parameter setter: one family's file, or both (IPv4
// first, IPv6 only after IPv4 took the value), inside the fib.
int nbr_set(bool per_if, const char *ifname, int family, int fib, const char *param, int value) {
    // The per-interface setters need a valid name; this and the null param are rejected before the
    // fib is entered.
    if (per_if && (ifname == nullptr || kernel_ifname_valid(ifname) == 0)) {
        return -1;
    }
    if (param == nullptr) {
        return -1;
    }
    // The scope is held until the function returns; nothing is written if it could not be entered.
    FibScope scope(fib);
    if (!scope.ok()) {
        return -1;
    }
    const char *name = per_if ? ifname : nullptr;
    const char *bases[2] = {PAL_PROC_IPV4_NEIGH, PAL_PROC_IPV6_NEIGH};
    // IPV6 gives i = 1 only, IPV4 gives i = 0 only, and any other family value gives 0 then 1.
    // Because the loop requires rc == 0, IPv6 is tried only after IPv4 succeeded.
    int first = family == PAL_PROC_FAMILY_IPV6 ? 1 : 0;
    int last = family == PAL_PROC_FAMILY_IPV4 ? 0 : 1;
    int rc = 0;
    pal_proc_vr_set(fib);
    for (int i = first; i <= last && rc == 0; i++) {
        char path[kPathSize];
        if (!neigh_path(path, bases[i], name, param)) {
            rc = -1;
            break;
        }
        rc = write_int(path, value);
    }
    // Reached after the loop ends or breaks, so every path that called pal_proc_vr_set(fib) also
    // calls it with 0.
    pal_proc_vr_set(0);
    return rc;
}

// A file under "/proc/sys/net/ipv6/conf/" or ".../neigh/" of an interface.
bool if_path(char *path, const char *base, const char *ifname, const char *param) {
    // Unlike neigh_path, a name is required. base must end in '/' because no separator is added
    // between base and name.
    if (kernel_ifname_valid(ifname) == 0) {
        return false;
    }
    zsnprintf(path, kPathSize, "%s%s/%s", base, ifname, param);
    return true;
}

int if_write_int(const char *base, const char *ifname, const char *param, int value) {
    char path[kPathSize];
    return if_path(path, base, ifname, param) ? write_int(path, value) : -1;
}

int if_get(const char *base, const char *ifname, const char *param, int64_t *value) {
    char path[kPathSize];
    if (!if_path(path, base, ifname, param)) {
        return PAL_PROC_FAIL;
    }
    return proc_get_file_value(path, value);
}

// The value is cut to its low 32 bits and then read as int, so 4294967295 gives -1. *value is left
// untouched on failure.
int if_get32(const char *base, const char *ifname, const char *param, int *value) {
    int64_t v = 0;
    if (value == nullptr) {
        return PAL_PROC_FAIL;
    }
    int rc = if_get(base, ifname, param, &v);
    if (rc == 0) {
        *value = static_cast<int>(static_cast<uint32_t>(v));
    }
    return rc;
}

// Trailing slashes for if_path, which joins base and name directly.
constexpr const char *kIpv4NeighDir = PAL_PROC_IPV4_NEIGH "/";
constexpr const char *kIpv6NeighDir = PAL_PROC_IPV6_NEIGH "/";

}  // namespace

extern "C" {

// A read of zero bytes or an error fails. Text without leading digits still succeeds, with *value
// set to 0.
int proc_get_file_value(const char *path, int64_t *value) {
    if (path == nullptr || value == nullptr) {
        return PAL_PROC_FAIL;
    }
    char buf[kReadSize + 1];
    ssize_t n = kernel_scope::read_file(path, buf, sizeof buf);
    if (n <= 0) {
        return PAL_PROC_FAIL;
    }
    *value = std::strtoll(buf, nullptr, 10);
    return 0;
}

int proc_set_file_value(const char *path, uint64_t value) {
    if (path == nullptr) {
        return PAL_PROC_FAIL;
    }
    // The library's formatter converts 32-bit integers only.
    char text[24];
    // 24 bytes hold the 20 digits of the largest uint64_t, so to_chars cannot run out of room
    // here.
    auto res = std::to_chars(text, text + sizeof text, value);
    std::string_view s(text, static_cast<size_t>(res.ptr - text));
    return write_file(path, s) == Write::Done ? 0 : PAL_PROC_FAIL;
}

int pal_proc_value_set(const char *path, int value) {
    // The int is widened through uint32_t, so -1 is written as "4294967295".
    return proc_set_file_value(path, static_cast<uint32_t>(value));
}

int pal_nbr_solicit_set(const char *ifname, int family, int fib, int kind, int value) {
    // An unknown kind leaves param null, and nbr_set returns -1 before entering the fib.
    const char *param = kind == PAL_NBR_SOLICIT_UCAST   ? "ucast_solicit"
                        : kind == PAL_NBR_SOLICIT_MCAST ? "mcast_solicit"
                                                        : nullptr;
    return nbr_set(true, ifname, family, fib, param, value);
}

int pal_nbr_delay_first_probe_set(const char *ifname, int family, int fib, int value) {
    return nbr_set(true, ifname, family, fib, "delay_first_probe_time", value);
}

int pal_nbr_reachable_time_set(const char *ifname, int family, int fib, int value) {
    return nbr_set(true, ifname, family, fib, "base_reachable_time", value);
}

int pal_nbr_reachable_time_ms_set(const char *ifname, int family, int fib, int value) {
    return nbr_set(true, ifname, family, fib, "base_reachable_time_ms", value);
}

int pal_nbr_retrans_time_set(const char *ifname, int family, int fib, int value) {
    return nbr_set(true, ifname, family, fib, "retrans_time", value);
}

int pal_nbr_retrans_time_ms_set(const char *ifname, int family, int fib, int value) {
    return nbr_set(true, ifname, family, fib, "retrans_time_ms", value);
}

int pal_nbr_gc_stale_time_set(const char *ifname, int family, int fib, int value) {
    return nbr_set(true, ifname, family, fib, "gc_stale_time", value);
}

int pal_nbr_default_reachable_time_set(int family, int fib, int value) {
    return nbr_set(false, nullptr, family, fib, "base_reachable_time", value);
}

int pal_nbr_default_reachable_time_ms_set(int family, int fib, int value) {
    return nbr_set(false, nullptr, family, fib, "base_reachable_time_ms", value);
}

int pal_nbr_default_retrans_time_ms_set(int family, int fib, int value) {
    return nbr_set(false, nullptr, family, fib, "retrans_time_ms", value);
}

// Same behaviour as pal_nbr_default_retrans_time_ms_set.
int pal_nbr_default_retrans_time_ms_set2(int family, int fib, int value) {
    return pal_nbr_default_retrans_time_ms_set(family, fib, value);
}

int pal_nbr_default_gc_stale_time_set(int family, int fib, int value) {
    return nbr_set(false, nullptr, family, fib, "gc_stale_time", value);
}

// The fib argument is unused and no fib scope is entered. Both paths are checked before anything
// is written. For example, 2500 writes 2 to the seconds file, then 2500 to the milliseconds file.
int pal_ipv6_nbr_reachable_time_set(const char *ifname, int, int msec) {
    char secs[kPathSize];
    char ms[kPathSize];
    if (!if_path(secs, kIpv6NeighDir, ifname, "base_reachable_time") ||
        !if_path(ms, kIpv6NeighDir, ifname, "base_reachable_time_ms")) {
        return -1;
    }
    // Both files are views of one value: the seconds first, so that the
    // milliseconds written last are what the kernel keeps.
    if (write_int(secs, msec / 1000) < 0) {
        return -1;
    }
    return write_int(ms, msec);
}

int pal_ipv6_if_hop_limit_set(const char *ifname, int, int hop_limit) {
    // Only the low byte is written, so 300 becomes 44.
    return if_write_int(PAL_PROC_IPV6_CONF, ifname, "hop_limit", hop_limit & 0xff);
}

int pal_ipv6_if_mtu_set(const char *ifname, int mtu) {
    return if_write_int(PAL_PROC_IPV6_CONF, ifname, "mtu", mtu);
}

int pal_ipv4_default_ttl_set(uint64_t value) {
    return proc_set_file_value(PAL_PROC_IPV4_DEFAULT_TTL, value);
}

int pal_ipv4_default_ttl_get(int64_t *value) {
    return proc_get_file_value(PAL_PROC_IPV4_DEFAULT_TTL, value);
}

int pal_ipv4_frag_time_get(int64_t *value) {
    return proc_get_file_value(PAL_PROC_IPV4_FRAG_TIME, value);
}

int pal_ipv6_default_hop_limit_set(uint64_t value) {
    return proc_set_file_value(PAL_PROC_IPV6_DEFAULT_HOP_LIMIT, value);
}

int pal_ipv6_default_hop_limit_get(int64_t *value) {
    return proc_get_file_value(PAL_PROC_IPV6_DEFAULT_HOP_LIMIT, value);
}

int pal_ipv4_nbr_gc_thresh3_get(int64_t *value) {
    return proc_get_file_value(PAL_PROC_IPV4_GC_THRESH3, value);
}

// The file's number is multiplied by 1000, so 100 is returned as 100000. *value is untouched on
// failure.
int pal_ipv4_nbr_retrans_time_get(const char *ifname, int64_t *value) {
    if (value == nullptr) {
        return PAL_PROC_FAIL;
    }
    int64_t v = 0;
    int rc = if_get(kIpv4NeighDir, ifname, "retrans_time", &v);
    if (rc == 0) {
        *value = v * 1000;
    }
    return rc;
}

int pal_ipv6_nbr_retrans_time_get(const char *ifname, int *value) {
    return if_get32(kIpv6NeighDir, ifname, "retrans_time", value);
}

int pal_ipv6_nbr_reachable_time_get(const char *ifname, int *value) {
    return if_get32(kIpv6NeighDir, ifname, "base_reachable_time", value);
}

// The argument is ignored. An IPv4 datagram socket is opened, or an IPv6 one if that fails, and is
// closed at once. If neither opens, perror prints, and the result is 0 in every case.
int pal_proc_vr_set(int) {
    int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0) {
        s = socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    }
    if (s < 0) {
        std::perror("Open socket failed");
        return 0;
    }
    close(s);
    return 0;
}

}  // extern "C"
