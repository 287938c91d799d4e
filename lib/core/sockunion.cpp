/*
 * Converts between address text and the sockunion record, compares and orders addresses, and wraps
 * the stream-socket system calls so callers can pass the union as it is. Text goes through
 * pal_inet_pton and pal_inet_ntop, and heap records are paired as sockunion_dup or
 * sockunion_from_str with sockunion_free. Addresses that the kernel reports as IPv4-mapped IPv6
 * are rewritten to plain AF_INET, so comparison and text see one form per IPv4 host. Failures of
 * socket, bind, connect and the name lookups are logged through the lib_globals context and
 * reported as -1 or nullptr.
 */
#include "lib/core/sockunion.h"

#include <arpa/inet.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "lib/core/core_log.h"
#include "lib/core/memory.h"
#include "lib/fmt/zprintf.h"
#include "pal/pal_inet.h"
#include "pal/pal_socket.h"

namespace {

// True for an AF_INET6 record holding a ::ffff:a.b.c.d address; for any other family the && stops
// before sin6 is read.
bool is_v4mapped(const union sockunion *su) {
    return su->sa.sa_family == AF_INET6 && IN6_IS_ADDR_V4MAPPED(&su->sin6.sin6_addr);
}

// An IPv4-mapped IPv6 address as the IPv4 address it stands for.
void unmap_v4(union sockunion *su, in_port_t port) {
    // The IPv4 address is the last four bytes of the mapped form, and it is saved before the
    // memset because sin and sin6 overlap, so clearing the record would erase it.
    struct in_addr v4;
    std::memcpy(&v4, &su->sin6.sin6_addr.s6_addr[12], sizeof v4);
    std::memset(su, 0, sizeof *su);
    su->sin.sin_family = AF_INET;
    su->sin.sin_port = port;
    su->sin.sin_addr = v4;
}

// Matches fe80::/10: first byte 0xfe and the top two bits of the second byte equal to 10, so fe80
// through febf all qualify.
bool is_link_local(const struct in6_addr *a) {
    return a->s6_addr[0] == 0xfe && (a->s6_addr[1] & 0xc0) == 0x80;
}

// Shared body of sockunion_getsockname and sockunion_getpeername: get is the system call and
// failure the log format with one %s for strerror. Returns a heap copy to release with
// sockunion_free, or nullptr when the call fails (logged) or the family is neither IPv4 nor IPv6
// (not logged).
union sockunion *address_of(struct lib_globals *lg, int fd,
                            int (*get)(int, struct sockaddr *, socklen_t *),
                            zprintf_detail::checked_format<const char *> failure) {
    union sockunion su {};
    // len starts at the full union size so either family fits; afterwards only sa_family decides
    // how the record is read.
    socklen_t len = sizeof su;
    if (get(fd, &su.sa, &len) < 0) {
        core_log(lg, CORE_LOG_WARN, failure.str, std::strerror(errno));
        return nullptr;
    }
    if (su.sa.sa_family != AF_INET && su.sa.sa_family != AF_INET6) {
        return nullptr;
    }
    if (is_v4mapped(&su)) {
        unmap_v4(&su, su.sin6.sin6_port);
    }
    return sockunion_dup(&su);
}

}  // namespace

// buf must hold SU_ADDRSTRLEN6 bytes for IPv6 or SU_ADDRSTRLEN for IPv4. Any other family leaves
// buf untouched and still returns it, so a buffer filled beforehand keeps its contents, as
// sockunion_to_strdup relies on.
char *sockunion_to_str(const union sockunion *su, char *buf) {
    if (su->sa.sa_family == AF_INET) {
        pal_inet_ntop(AF_INET, &su->sin.sin_addr, buf, SU_ADDRSTRLEN);
    } else if (su->sa.sa_family == AF_INET6) {
        pal_inet_ntop(AF_INET6, &su->sin6.sin6_addr, buf, SU_ADDRSTRLEN6);
    }
    return buf;
}

int sockunion_parse(const char *str, union sockunion *su) {
    std::memset(su, 0, sizeof *su);
    if (pal_inet_pton(AF_INET, str, &su->sin.sin_addr) == 1) {
        su->sin.sin_family = AF_INET;
        return 0;
    }
    if (pal_inet_pton(AF_INET6, str, &su->sin6.sin6_addr) == 1) {
        su->sin6.sin6_family = AF_INET6;
        return 0;
    }
    std::memset(su, 0, sizeof *su);
    return -1;
}

// Same as sockunion_to_str but with the caller's buffer size; returns pal_inet_ntop's result for
// IPv4 or IPv6 and nullptr for any other family.
char *sockunion_to_str_buf(const union sockunion *su, char *buf, size_t size) {
    if (su->sa.sa_family == AF_INET) {
        return const_cast<char *>(pal_inet_ntop(AF_INET, &su->sin.sin_addr, buf, size));
    }
    if (su->sa.sa_family == AF_INET6) {
        return const_cast<char *>(pal_inet_ntop(AF_INET6, &su->sin6.sin6_addr, buf, size));
    }
    return nullptr;
}

// Heap record built from text and released with sockunion_free; nullptr when the text parses as
// neither family.
union sockunion *sockunion_from_str(const char *str) {
    auto *su = static_cast<union sockunion *>(mfh_calloc(MTYPE_SOCKUNION, sizeof(union sockunion)));
    if (sockunion_parse(str, su) < 0) {
        sockunion_free(su);
        return nullptr;
    }
    return su;
}

char *sockunion_to_strdup(const union sockunion *su) {
    // Starts empty so an unknown family gives an empty heap string; the result is
    // MTYPE_SOCKUNION_STR memory.
    char text[SU_ADDRSTRLEN6] = "";
    sockunion_to_str(su, text);
    return mfh_strdup(MTYPE_SOCKUNION_STR, text);
}

// Writes the address text, or "af_unknown N " with the numeric family; always returns 0.
int sockunion_log(const union sockunion *su, char *buf, size_t size) {
    if (su->sa.sa_family == AF_INET || su->sa.sa_family == AF_INET6) {
        // Sized for IPv6 because sockunion_to_str may write that much whatever the family.
        char text[SU_ADDRSTRLEN6];
        zsnprintf(buf, size, "%s", sockunion_to_str(su, text));
    } else {
        zsnprintf(buf, size, "af_unknown %d ", su->sa.sa_family);
    }
    return 0;
}

// The address length to pass alongside the record to socket calls; 0 for any other family.
int sockunion_sizeof(const union sockunion *su) {
    switch (su->sa.sa_family) {
        case AF_INET:
            return sizeof(struct sockaddr_in);
        case AF_INET6:
            return sizeof(struct sockaddr_in6);
        default:
            return 0;
    }
}

// Equality of family and address only; ports and scope ids are ignored, and two records of the
// same unknown family count as equal.
int sockunion_same(const union sockunion *a, const union sockunion *b) {
    if (a->sa.sa_family != b->sa.sa_family) {
        return 0;
    }
    if (a->sa.sa_family == AF_INET) {
        return std::memcmp(&a->sin.sin_addr, &b->sin.sin_addr, sizeof(struct in_addr)) == 0;
    }
    if (a->sa.sa_family == AF_INET6) {
        return std::memcmp(&a->sin6.sin6_addr, &b->sin6.sin6_addr, sizeof(struct in6_addr)) == 0;
    }
    return 1;
}

// Byte-wise order, which for network-order addresses is numeric order; the memcmp result is
// clamped to -1, 0 or 1.
int in6addr_cmp(const struct in6_addr *a, const struct in6_addr *b) {
    int c = std::memcmp(a->s6_addr, b->s6_addr, sizeof a->s6_addr);
    return c > 0 ? 1 : (c < 0 ? -1 : 0);
}

int sockunion_cmp(const union sockunion *a, const union sockunion *b) {
    if (a == nullptr || b == nullptr) {
        return 0;
    }
    if (a->sa.sa_family != b->sa.sa_family) {
        return a->sa.sa_family > b->sa.sa_family ? 1 : -1;
    }
    if (a->sa.sa_family == AF_INET) {
        // ntohl makes the comparison numeric; the raw s_addr would order by the last octet first
        // on little-endian hosts.
        uint32_t x = ntohl(a->sin.sin_addr.s_addr);
        uint32_t y = ntohl(b->sin.sin_addr.s_addr);
        return x > y ? 1 : (x < y ? -1 : 0);
    }
    if (a->sa.sa_family == AF_INET6) {
        return in6addr_cmp(&a->sin6.sin6_addr, &b->sin6.sin6_addr);
    }
    return 0;
}

// Byte copy of the whole union in MTYPE_SOCKUNION memory; release with sockunion_free.
union sockunion *sockunion_dup(const union sockunion *su) {
    auto *dup = static_cast<union sockunion *>(mfh_malloc(MTYPE_SOCKUNION, sizeof *su));
    std::memcpy(dup, su, sizeof *su);
    return dup;
}

void sockunion_free(union sockunion *su) {
    pal_mem_free(MTYPE_SOCKUNION, su);
}

// Uses su's family as given, with none of the defaulting done by sockunion_stream_socket.
int sockunion_socket(struct lib_globals *lg, const union sockunion *su) {
    int fd = socket(su->sa.sa_family, SOCK_STREAM, 0);
    if (fd < 0) {
        core_log(lg, CORE_LOG_WARN, "Can't make socket : %s", std::strerror(errno));
        return -1;
    }
    return fd;
}

// A zero family is written back as AF_INET6 so later bind and connect calls use the family the
// socket was created with. Failure is logged without errno and the negative descriptor is
// returned.
int sockunion_stream_socket(struct lib_globals *lg, union sockunion *su) {
    if (su->sa.sa_family == 0) {
        su->sa.sa_family = AF_INET6;
    }
    int fd = socket(su->sa.sa_family, SOCK_STREAM, 0);
    if (fd < 0) {
        core_log(lg, CORE_LOG_WARN, "can't make socket sockunion_stream_socket");
    }
    return fd;
}

int sockunion_bind(struct lib_globals *lg, int sock, union sockunion *su, unsigned short port,
                   const union sockunion *su_addr) {
    // sin_port and sin6_port share their place in the record.
    su->sin.sin_port = htons(port);
    // The bind record is built fresh, so only family and port come from su, and su_addr supplies
    // just the address, read in su's family.
    union sockunion local {};
    socklen_t len = 0;
    local.sa.sa_family = su->sa.sa_family;
    if (su->sa.sa_family == AF_INET) {
        len = sizeof(struct sockaddr_in);
        local.sin.sin_port = su->sin.sin_port;
        local.sin.sin_addr.s_addr = su_addr != nullptr ? su_addr->sin.sin_addr.s_addr : INADDR_ANY;
    } else if (su->sa.sa_family == AF_INET6) {
        len = sizeof(struct sockaddr_in6);
        local.sin6.sin6_port = su->sin6.sin6_port;
        local.sin6.sin6_addr = su_addr != nullptr ? su_addr->sin6.sin6_addr : in6addr_any;
    }
    int rc = bind(sock, &local.sa, len);
    if (rc < 0) {
        core_log(lg, CORE_LOG_WARN, "can't bind socket : %s", std::strerror(errno));
    }
    return rc;
}

// peer is left unchanged; the copy receives port as given (network order) and, for an fe80::/10
// peer with a non-zero ifindex, that index as scope id.
int sockunion_connect(struct lib_globals *lg, int fd, const union sockunion *peer,
                      unsigned short port, unsigned int ifindex) {
    union sockunion su = *peer;
    su.sin.sin_port = port;
    if (su.sa.sa_family == AF_INET6 && is_link_local(&su.sin6.sin6_addr) && ifindex != 0) {
        su.sin6.sin6_scope_id = ifindex;
    }
    // The descriptor is non-blocking for the call so connect returns at once with EINPROGRESS
    // instead of waiting; the earlier mode is restored when the connect succeeds or is in
    // progress.
    int was_nonblocking = 0;
    pal_sock_get_nonblocking(fd, &was_nonblocking);
    pal_sock_set_nonblocking(fd, 1);

    int rc = connect(fd, &su.sa, static_cast<socklen_t>(sockunion_sizeof(&su)));
    // errno is only read when rc is non-zero, because || stops at a successful call.
    if (rc == 0 || errno == EINPROGRESS) {
        pal_sock_set_nonblocking(fd, was_nonblocking);
        return rc == 0 ? 0 : 1;
    }
    // errno is saved before sockunion_log and core_log, which may change it.
    int err = errno;
    char text[SU_ADDRSTRLEN6 + 16];
    sockunion_log(&su, text, sizeof text);
    core_log(lg, CORE_LOG_INFO, "can't connect to %s fd %d : %s", text, fd, std::strerror(err));
    return -1;
}

// len allows a full sockaddr_in6, which the union holds; a mapped IPv4 peer is rewritten with port
// 0, so the peer port is not kept in that case.
int sockunion_accept(struct lib_globals *, int sock, union sockunion *su) {
    socklen_t len = sizeof(struct sockaddr_in6);
    int fd = accept(sock, &su->sa, &len);
    if (fd >= 0 && is_v4mapped(su)) {
        unmap_v4(su, 0);
    }
    return fd;
}

union sockunion *sockunion_getsockname(struct lib_globals *lg, int fd) {
    return address_of(lg, fd, getsockname,
                      "Can't get local address and port by pal_sock_getname: %s");
}

union sockunion *sockunion_getpeername(struct lib_globals *lg, int fd) {
    return address_of(lg, fd, getpeername, "Can't get remote address and port: %s");
}
