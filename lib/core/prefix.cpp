/*
 * Converts between text, socket addresses and fixed-width IPv4 and IPv6 prefixes, builds and
 * measures netmasks, and tests prefixes for containment and equality. It also handles prefix_am,
 * an address that carries either a length or an explicit mask, as its flag selects. Helpers in the
 * anonymous namespace treat addresses as byte arrays in network order and do the bit comparison,
 * masking, mask building and mask measuring. The exported C functions are thin wrappers that pick
 * the byte count for each family. Text goes in through pal_inet_pton and read_length and out
 * through pal_inet_ntop and zsnprintf, and heap prefixes come from mfh_calloc and go back through
 * pal_mem_free under the matching memory type.
 */
#include "lib/core/prefix.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <cstring>

#include "lib/core/memory.h"
#include "lib/fmt/zprintf.h"
#include "pal/pal_inet.h"
#include "pal/pal_memory.h"

namespace {

// Entry n keeps the top n bits of a byte, so kMaskBytes[3] is 0xe0. The table is used both to
// build the partial byte of a mask and to compare or clear the last partial byte of an address.
constexpr uint8_t kMaskBytes[9] = {0x00, 0x80, 0xc0, 0xe0, 0xf0, 0xf8, 0xfc, 0xfe, 0xff};

// Address bytes of a family, 0 for the ones without an address.
size_t family_bytes(int family) {
    // Families other than IPv4 and IPv6 give 0. With 0, prefix_same and prefix_am_same report no
    // match, and prefix_addr_cmp compares no bytes.
    switch (family) {
        case AF_INET:
            return IPV4_MAX_BYTELEN;
        case AF_INET6:
            return IPV6_MAX_BYTELEN;
        default:
            return 0;
    }
}

// True when the first `bits` bits of a and b agree (bits capped at 128).
bool bits_equal(const uint8_t *a, const uint8_t *b, int bits) {
    if (bits > IPV6_MAX_BITLEN)
        bits = IPV6_MAX_BITLEN;
    // Example bits=12: byte 0 is compared with memcmp, then rest=4, so byte 1 is compared under
    // 0xf0 only. a[whole] is not read when rest is 0, so a full 128-bit compare stays inside 16
    // bytes.
    int whole = bits / 8;
    if (std::memcmp(a, b, whole) != 0)
        return false;
    int rest = bits % 8;
    return rest == 0 || ((a[whole] ^ b[whole]) & kMaskBytes[rest]) == 0;
}

// Keeps the first `len` bits of an address of `size` bytes, clears the rest.
void mask_bytes(uint8_t *addr, size_t size, int len) {
    if (len < 0)
        len = 0;
    // Example size 4, len 20: whole=2, byte 2 is ANDed with 0xf0 and byte 3 is zeroed. Any len of
    // size*8 or more leaves the address whole, which also keeps the index below in range.
    size_t whole = static_cast<size_t>(len) / 8;
    if (whole >= size)
        return;
    addr[whole] &= kMaskBytes[len % 8];
    std::memset(addr + whole + 1, 0, size - whole - 1);
}

// Netmask of `len` bits into `size` bytes.
void make_mask(uint8_t *mask, size_t size, int len) {
    int max = static_cast<int>(size * 8);
    if (len < 0)
        len = 0;
    if (len > max)
        len = max;
    std::memset(mask, 0, size);
    std::memset(mask, 0xff, static_cast<size_t>(len) / 8);
    if (len % 8)
        mask[len / 8] = kMaskBytes[len % 8];
}

uint8_t masklen_of(const uint8_t *mask, size_t size) {
    uint8_t len = 0;
    for (size_t i = 0; i < size; i++) {
        if (mask[i] == 0xff) {
            len += 8;
            continue;
        }
        if (mask[i] != 0)
            len += 8 - __builtin_ctz(mask[i]);
        break;
    }
    return len;
}

// Reads the length after "/": decimal, text that is not a number reads 0.
// A sign, a value above `max` or one that overflows is refused, so that
// "-1" can never wrap into a valid-looking length.
bool read_length(const char *text, int max, uint8_t *len) {
    // Leading whitespace is skipped and anything after the digits is ignored, so "24x" reads 24
    // and "" reads 0. Checking against max after every digit keeps v from overflowing.
    while (*text == ' ' || (*text >= '\t' && *text <= '\r'))
        text++;
    if (*text == '-')
        return false;
    if (*text == '+')
        text++;
    long v = 0;
    for (; *text >= '0' && *text <= '9'; text++) {
        v = v * 10 + (*text - '0');
        if (v > max)
            return false;
    }
    *len = static_cast<uint8_t>(v);
    return true;
}

// Parses "ADDR/LEN" of a family: the address text is copied out (memory type
// 0) and parsed, the length read with the family's bound.
bool parse_with_length(const char *str, const char *slash, int family, void *addr, int max,
                       uint8_t *len) {
    // The address part is copied into its own NUL-terminated buffer because pal_inet_pton reads up
    // to the terminator, which in str comes after the slash. A failed allocation counts as a parse
    // failure.
    size_t n = static_cast<size_t>(slash - str);
    char *copy = static_cast<char *>(pal_mem_malloc(MTYPE_PREFIX_STR, n + 1));
    if (!copy)
        return false;
    std::memcpy(copy, str, n);
    copy[n] = '\0';
    int ok = pal_inet_pton(family, copy, addr);
    pal_mem_free(MTYPE_PREFIX_STR, copy);
    return ok == 1 && read_length(slash + 1, max, len);
}

uint8_t classful_length(const struct in_addr &a) {
    const uint8_t *b = reinterpret_cast<const uint8_t *>(&a);
    if ((b[0] & 0x80) == 0)
        return (b[1] | b[2] | b[3]) == 0 ? 8 : 32;
    if ((b[0] & 0xc0) == 0x80)
        return (b[2] | b[3]) == 0 ? 16 : 32;
    if ((b[0] & 0xe0) == 0xc0)
        return b[3] == 0 ? 24 : 32;
    if ((b[0] & 0xf0) == 0xe0)
        return 32;
    return 0;
}

// Byte views of the address and the mask of a prefix_am. Any family other than AF_INET6 is read
// through the IPv4 member, and the const overloads below reuse these and only read.
uint8_t *am_addr(struct prefix_am *am) {
    return am->family == AF_INET6 ? am->u.ipv6.addr.s6_addr
                                  : reinterpret_cast<uint8_t *>(&am->u.ipv4.addr);
}
uint8_t *am_mask(struct prefix_am *am) {
    return am->family == AF_INET6 ? am->u.ipv6.mask.s6_addr
                                  : reinterpret_cast<uint8_t *>(&am->u.ipv4.mask);
}
const uint8_t *am_addr(const struct prefix_am *am) {
    return am_addr(const_cast<struct prefix_am *>(am));
}
const uint8_t *am_mask(const struct prefix_am *am) {
    return am_mask(const_cast<struct prefix_am *>(am));
}

int hex_value(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Reads 32 hex digits; stops at the end of the text rather than past it.
int hexstr_to_addr(const char *str, struct in6_addr *addr) {
    if (!str || !addr)
        return 0;
    uint8_t out[16];
    for (int i = 0; i < 16; i++) {
        int hi = hex_value(str[2 * i]);
        if (hi < 0)
            return 0;
        int lo = hex_value(str[2 * i + 1]);
        if (lo < 0)
            return 0;
        // The high digit comes first, so "0a" yields 0x0a.
        out[i] = static_cast<uint8_t>(hi << 4 | lo);
    }
    std::memcpy(addr->s6_addr, out, sizeof out);
    return 1;
}

}  // namespace

extern "C" {

// Returns a zero-filled prefix of family 0; release it with prefix_free.
struct prefix *prefix_new(void) {
    return static_cast<struct prefix *>(mfh_calloc(MTYPE_PREFIX, sizeof(struct prefix)));
}

void prefix_free(struct prefix *p) {
    pal_mem_free(MTYPE_PREFIX, p);
}

// Only the IPv4 and IPv6 constructors set the family. Each object must be freed with its own
// *_free so that the memory type matches.
struct prefix_ipv4 *prefix_ipv4_new(void) {
    auto *p = static_cast<struct prefix_ipv4 *>(
        mfh_calloc(MTYPE_PREFIX_IPV4, sizeof(struct prefix_ipv4)));
    p->family = AF_INET;
    return p;
}

void prefix_ipv4_free(struct prefix_ipv4 *p) {
    pal_mem_free(MTYPE_PREFIX_IPV4, p);
}

struct prefix_ipv6 *prefix_ipv6_new(void) {
    auto *p = static_cast<struct prefix_ipv6 *>(
        mfh_calloc(MTYPE_PREFIX_IPV6, sizeof(struct prefix_ipv6)));
    p->family = AF_INET6;
    return p;
}

void prefix_ipv6_free(struct prefix_ipv6 *p) {
    pal_mem_free(MTYPE_PREFIX_IPV6, p);
}

// Any AFI other than AFI_IP and AFI_IP6 maps to 0, and family2afi does the same for unknown
// families.
int afi2family(int afi) {
    return afi == AFI_IP ? AF_INET : afi == AFI_IP6 ? AF_INET6 : 0;
}

int family2afi(int family) {
    return family == AF_INET ? AFI_IP : family == AF_INET6 ? AFI_IP6 : 0;
}

const char *prefix_family_str(const struct prefix *p) {
    if (p->family == AF_INET)
        return "inet";
    if (p->family == AF_INET6)
        return "inet6";
    return "unspec";
}

// With a slash, the length is read with a bound of 32; without one, it comes from classful_length.
// The address is stored as given, host bits are not cleared (that is apply_mask_ipv4's job), and p
// is written only on success.
int str2prefix_ipv4(const char *str, struct prefix_ipv4 *p) {
    const char *slash = std::strchr(str, '/');
    struct in_addr addr;
    uint8_t len;
    if (slash) {
        if (!parse_with_length(str, slash, AF_INET, &addr, IPV4_MAX_BITLEN, &len))
            return 0;
    } else {
        if (pal_inet_pton(AF_INET, str, &addr) != 1)
            return 0;
        len = classful_length(addr);
        if (len == 0)
            return 0;
    }
    p->family = AF_INET;
    p->prefixlen = len;
    p->prefix = addr;
    return 1;
}

// Without a slash, the length defaults to 128; there is no classful rule for IPv6.
int str2prefix_ipv6(const char *str, struct prefix_ipv6 *p) {
    const char *slash = std::strchr(str, '/');
    struct in6_addr addr;
    uint8_t len = IPV6_MAX_BITLEN;
    if (slash) {
        if (!parse_with_length(str, slash, AF_INET6, &addr, IPV6_MAX_BITLEN, &len))
            return 0;
    } else if (pal_inet_pton(AF_INET6, str, &addr) != 1) {
        return 0;
    }
    p->family = AF_INET6;
    p->prefixlen = len;
    p->prefix = addr;
    return 1;
}

// IPv4 is tried first. p is written only by whichever parser succeeds, so it is left as it was
// when both fail.
int str2prefix(const char *str, struct prefix *p) {
    if (str2prefix_ipv4(str, reinterpret_cast<struct prefix_ipv4 *>(p)))
        return 1;
    return str2prefix_ipv6(str, reinterpret_cast<struct prefix_ipv6 *>(p));
}

int strmask2ipstr(const char *addr_str, const char *mask_str, char *buf) {
    std::memset(buf, 0, PREFIX_MASKSTR_SIZE);
    struct in_addr mask;
    if (pal_inet_pton(AF_INET, mask_str, &mask) != 1)
        return 0;
    int len = ip_masklen(mask);
    if (len > IPV4_MAX_BITLEN)
        return 0;
    zsnprintf(buf, PREFIX_MASKSTR_SIZE, "%s/%d", addr_str, len);
    return 1;
}

// Returns 0 on success and -1 otherwise, unlike the 1/0 parsers. Text without a dot, or text
// starting with '-', is refused before parsing.
int ipv4_str_check(const char *str, struct in_addr *addr) {
    if (str[0] == '-' || !std::strchr(str, '.'))
        return -1;
    return pal_inet_pton(AF_INET, str, addr) == 1 ? 0 : -1;
}

int ipv6_hexstr_to_addr(const char *str, struct in6_addr *addr) {
    return hexstr_to_addr(str, addr);
}

int ipv6_hexstr_to_addr2(const char *str, struct in6_addr *addr) {
    return hexstr_to_addr(str, addr);
}

// An empty string counts as all digits and returns 1.
int all_digit(const char *str) {
    for (; *str; str++)
        if (*str < '0' || *str > '9')
            return 0;
    return 1;
}

void masklen2ip(int len, struct in_addr *mask) {
    make_mask(reinterpret_cast<uint8_t *>(mask), IPV4_MAX_BYTELEN, len);
}

void masklen2ip6(int len, struct in6_addr *mask) {
    make_mask(mask->s6_addr, IPV6_MAX_BYTELEN, len);
}

uint8_t ip_masklen(struct in_addr mask) {
    return masklen_of(reinterpret_cast<const uint8_t *>(&mask), IPV4_MAX_BYTELEN);
}

uint8_t ip6_masklen(struct in6_addr mask) {
    return masklen_of(mask.s6_addr, IPV6_MAX_BYTELEN);
}

void apply_mask_ipv4(struct prefix_ipv4 *p) {
    mask_bytes(reinterpret_cast<uint8_t *>(&p->prefix), IPV4_MAX_BYTELEN, p->prefixlen);
}

void apply_mask_ipv6(struct prefix_ipv6 *p) {
    mask_bytes(p->prefix.s6_addr, IPV6_MAX_BYTELEN, p->prefixlen);
}

// Families other than IPv4 and IPv6 are left unchanged.
void apply_mask(struct prefix *p) {
    if (p->family == AF_INET)
        apply_mask_ipv4(reinterpret_cast<struct prefix_ipv4 *>(p));
    else if (p->family == AF_INET6)
        apply_mask_ipv6(reinterpret_cast<struct prefix_ipv6 *>(p));
}

void apply_classful_mask_ipv4(struct prefix_ipv4 *p) {
    if (p->prefixlen == IPV4_MAX_BITLEN)
        return;
    uint8_t first = reinterpret_cast<const uint8_t *>(&p->prefix)[0];
    if ((first & 0xe0) == 0xc0)
        p->prefixlen = 24;
    else if ((first & 0xc0) == 0x80)
        p->prefixlen = 16;
    else
        p->prefixlen = 8;
    apply_mask_ipv4(p);
}

void ipv4_broadcast_addr(struct in_addr addr, int len, struct in_addr *out) {
    struct in_addr mask;
    masklen2ip(len, &mask);
    out->s_addr = addr.s_addr | ~mask.s_addr;
}

// out must hold 16 bytes. The first four get the IPv4 broadcast address in network order, and the
// other twelve stay 0xff.
void ipv4_last_addr16(struct in_addr addr, int len, uint8_t *out) {
    struct in_addr mask;
    masklen2ip(len, &mask);
    std::memset(out, 0xff, IPV6_MAX_BYTELEN);
    uint32_t v = addr.s_addr | ~mask.s_addr;
    std::memcpy(out, &v, sizeof v);
}

int prefix_match(const struct prefix *n, const struct prefix *p) {
    if (p->prefixlen < n->prefixlen)
        return 0;
    return bits_equal(n->u.val, p->u.val, n->prefixlen) ? 1 : 0;
}

// Passes the shorter prefix as the container, so the result is 1 when either contains the other.
// At equal lengths, b is taken as the container.
int prefix_match_either(const struct prefix *a, const struct prefix *b) {
    if (a->prefixlen < b->prefixlen)
        return prefix_match(a, b);
    return prefix_match(b, a);
}

int prefix_same(const struct prefix *a, const struct prefix *b) {
    if (a->family != b->family || a->prefixlen != b->prefixlen)
        return 0;
    size_t n = family_bytes(a->family);
    return n != 0 && std::memcmp(a->u.val, b->u.val, n) == 0 ? 1 : 0;
}

int prefix_addr_same(const struct prefix *a, const struct prefix *b) {
    if (a->family != b->family)
        return 0;
    size_t n = family_bytes(a->family);
    return n != 0 && std::memcmp(a->u.val, b->u.val, n) == 0 ? 1 : 0;
}

// This is an equality test, not an ordering. It returns 0 when family and length match and the
// first prefixlen bits agree, and 1 otherwise.
int prefix_cmp(const struct prefix *a, const struct prefix *b) {
    if (a->family != b->family || a->prefixlen != b->prefixlen)
        return 1;
    return bits_equal(a->u.val, b->u.val, a->prefixlen) ? 0 : 1;
}

// Orders by family, then by address bytes. For an unknown family no bytes are compared and the
// result is 0.
int prefix_addr_cmp(const struct prefix *a, const struct prefix *b) {
    if (a->family != b->family)
        return a->family - b->family;
    return std::memcmp(a->u.val, b->u.val, family_bytes(a->family));
}

void prefix_common(const struct prefix *a, const struct prefix *b, struct prefix *out) {
    int max = b->prefixlen > IPV6_MAX_BITLEN ? IPV6_MAX_BITLEN : b->prefixlen;
    int len = 0;
    while (len < max) {
        int i = len / 8;
        uint8_t diff = a->u.val[i] ^ b->u.val[i];
        if (diff == 0 && len + 8 <= max) {
            len += 8;
            continue;
        }
        int same = diff == 0 ? 8 : __builtin_clz(diff) - 24;
        len += same;
        break;
    }
    // An equal last byte adds a full 8 and can pass max, hence the clamp.
    if (len > max)
        len = max;
    uint8_t addr[16];
    std::memcpy(addr, a->u.val, sizeof addr);
    mask_bytes(addr, sizeof addr, len);
    out->prefixlen = static_cast<uint8_t>(len);
    std::memcpy(out->u.val, addr, sizeof addr);
}

// In prefix form only the addresses are compared, since the lengths are already equal; in mask
// form the masks are compared as well. Any other flag never counts as the same.
int prefix_am_same(const struct prefix_am *a, const struct prefix_am *b) {
    if (a->family != b->family || a->prefixlen != b->prefixlen || a->flag != b->flag)
        return 0;
    size_t n = family_bytes(a->family);
    if (n == 0)
        return 0;
    if (std::memcmp(am_addr(a), am_addr(b), n) != 0)
        return 0;
    if (a->flag == PREFIX_AM_FORM_PREFIX)
        return 1;
    if (a->flag == PREFIX_AM_FORM_MASK)
        return std::memcmp(am_mask(a), am_mask(b), n) == 0 ? 1 : 0;
    return 0;
}

int prefix_am_match(struct prefix_am a, struct prefix_am b) {
    if (a.family != b.family || a.flag != b.flag)
        return 0;
    if (a.flag == PREFIX_AM_FORM_PREFIX) {
        if (a.prefixlen == 0)
            return 1;
        int len = a.prefixlen > b.prefixlen ? a.prefixlen : b.prefixlen;
        return bits_equal(am_addr(&a), am_addr(&b), len) ? 1 : 0;
    }
    if (a.flag == PREFIX_AM_FORM_MASK) {
        size_t n = family_bytes(a.family);
        const uint8_t *aa = am_addr(&a), *am = am_mask(&a);
        const uint8_t *ba = am_addr(&b), *bm = am_mask(&b);
        for (size_t i = 0; i < n; i++)
            if ((aa[i] & am[i]) != (ba[i] & bm[i]))
                return 0;
        return 1;
    }
    return 1;
}

// A record matches any address when it has length 0 in prefix form or an all-zero mask in mask
// form; other flags never do.
int prefix_am_is_any(const struct prefix_am *am) {
    if (am->flag == PREFIX_AM_FORM_PREFIX)
        return am->prefixlen == 0 ? 1 : 0;
    if (am->flag == PREFIX_AM_FORM_MASK) {
        size_t n = family_bytes(am->family);
        const uint8_t *m = am_mask(am);
        for (size_t i = 0; i < n; i++)
            if (m[i])
                return 0;
        return 1;
    }
    return 0;
}

// Returns 1 for addresses whose top three bits are neither 000 nor 111, for fe80::/10, fec0::/10
// and fc00::/7, for ::/96 addresses other than :: itself, and for ::ffff:0:0/96. Everything else
// in 0000::/3 and e000::/3, including ff00::/8, gives 0.
int ipv6_addr_is_usable(const struct in6_addr *addr) {
    const uint8_t *a = addr->s6_addr;
    uint8_t top3 = a[0] >> 5;
    if (top3 != 0 && top3 != 7)
        return 1;
    if (a[0] == 0xfe && ((a[1] & 0xc0) == 0x80 || (a[1] & 0xc0) == 0xc0))
        return 1; /* fe80::/10, fec0::/10 */
    if ((a[0] & 0xfe) == 0xfc)
        return 1; /* fc00::/7 */
    static const uint8_t zero[12] = {};
    if (std::memcmp(a, zero, 12) == 0)
        return (a[12] | a[13] | a[14] | a[15]) != 0 ? 1 : 0;
    if (std::memcmp(a, zero, 10) == 0 && a[10] == 0xff && a[11] == 0xff)
        return 1;
    return 0;
}

// Copies only the union member that matches the family; the other bytes of dst are left as they
// were.
void prefix_copy(struct prefix *dst, const struct prefix *src) {
    dst->family = src->family;
    dst->prefixlen = src->prefixlen;
    switch (src->family) {
        case 0:
            dst->u.lp = src->u.lp;
            break;
        case 1:
            std::memcpy(dst->u.val, src->u.val, 9);
            break;
        case AF_INET:
            dst->u.prefix4 = src->u.prefix4;
            break;
        case AF_INET6:
            dst->u.prefix6 = src->u.prefix6;
            break;
        default:
            break;
    }
}

/* A sockunion begins with the system's sockaddr_in or sockaddr_in6. */
struct prefix *sockunion2hostprefix(const union sockunion *su) {
    // The result is allocated with prefix_new and belongs to the caller, who releases it with
    // prefix_free. Families other than IPv4 and IPv6 give null, and the length is always the full
    // host length.
    const auto *sa = reinterpret_cast<const struct sockaddr *>(su);
    struct prefix *p;
    if (sa->sa_family == AF_INET) {
        p = prefix_new();
        p->family = AF_INET;
        p->prefixlen = IPV4_MAX_BITLEN;
        p->u.prefix4 = reinterpret_cast<const struct sockaddr_in *>(su)->sin_addr;
        return p;
    }
    if (sa->sa_family == AF_INET6) {
        p = prefix_new();
        p->family = AF_INET6;
        p->prefixlen = IPV6_MAX_BITLEN;
        p->u.prefix6 = reinterpret_cast<const struct sockaddr_in6 *>(su)->sin6_addr;
        return p;
    }
    return nullptr;
}

// Works like sockunion2hostprefix, but the length is measured from mask, which is read as the same
// family as su. The address is not masked.
struct prefix *sockunion2prefix(const union sockunion *su, const union sockunion *mask) {
    const auto *sa = reinterpret_cast<const struct sockaddr *>(su);
    struct prefix *p;
    if (sa->sa_family == AF_INET) {
        p = prefix_new();
        p->family = AF_INET;
        p->u.prefix4 = reinterpret_cast<const struct sockaddr_in *>(su)->sin_addr;
        p->prefixlen = ip_masklen(reinterpret_cast<const struct sockaddr_in *>(mask)->sin_addr);
        return p;
    }
    if (sa->sa_family == AF_INET6) {
        p = prefix_new();
        p->family = AF_INET6;
        p->u.prefix6 = reinterpret_cast<const struct sockaddr_in6 *>(su)->sin6_addr;
        p->prefixlen = ip6_masklen(reinterpret_cast<const struct sockaddr_in6 *>(mask)->sin6_addr);
        return p;
    }
    return nullptr;
}

// Always returns 0. buf receives "ADDR/LEN" cut to size bytes, and a size of 0 or less is passed
// on as 0.
int prefix2str(const struct prefix *p, char *buf, int size) {
    char addr[INET6_ADDRSTRLEN] = "";
    pal_inet_ntop(p->family, p->u.val, addr, sizeof addr);
    zsnprintf(buf, size > 0 ? static_cast<size_t>(size) : 0, "%s/%d", addr, p->prefixlen);
    return 0;
}

int prefix2str_buf(const struct prefix *p, char *buf, int size) {
    return prefix2str(p, buf, size);
}

void prefix_am4_init(struct prefix_am *am) {
    std::memset(am, 0, 4 + 2 * IPV4_MAX_BYTELEN);
    am->family = AF_INET;
}

void prefix_am6_init(struct prefix_am *am) {
    std::memset(am, 0, sizeof *am);
    am->family = AF_INET6;
}

// Copies only the address and mask pair of the matching family.
void prefix_am_copy(struct prefix_am *dst, const struct prefix_am *src) {
    dst->family = src->family;
    dst->prefixlen = src->prefixlen;
    dst->flag = src->flag;
    if (src->family == AF_INET)
        dst->u.ipv4 = src->u.ipv4;
    else if (src->family == AF_INET6)
        dst->u.ipv6 = src->u.ipv6;
}

void prefix2_prefix_am_copy(struct prefix_am *am, const struct prefix *p) {
    am->family = p->family;
    am->prefixlen = p->prefixlen;
    am->flag = PREFIX_AM_FORM_PREFIX;
    if (p->family == AF_INET) {
        am->u.ipv4.addr = p->u.prefix4;
        masklen2ip(p->prefixlen, &am->u.ipv4.mask);
    } else if (p->family == AF_INET6) {
        am->u.ipv6.addr = p->u.prefix6;
        masklen2ip6(p->prefixlen, &am->u.ipv6.mask);
    }
}

// Returns 1 for the prefix form: text with '/' or no mask text, parsed by str2prefix_ipv4 and so
// classful when bare; its mask is not filled in. Returns 2 for the address-plus-mask form, with
// the mask stored as given. Bad text gives PREFIX_AM_ERR_ADDR or PREFIX_AM_ERR_MASK.
int str2prefix_am4(const char *str, const char *mask_str, struct prefix_am *am) {
    prefix_am4_init(am);
    if (!str)
        return PREFIX_AM_ERR_ADDR;
    if (std::strchr(str, '/') || !mask_str) {
        struct prefix_ipv4 p;
        if (!str2prefix_ipv4(str, &p))
            return PREFIX_AM_ERR_ADDR;
        am->prefixlen = p.prefixlen;
        am->u.ipv4.addr = p.prefix;
        am->flag = PREFIX_AM_FORM_PREFIX;
        return 1;
    }
    if (pal_inet_pton(AF_INET, str, &am->u.ipv4.addr) != 1)
        return PREFIX_AM_ERR_ADDR;
    if (pal_inet_pton(AF_INET, mask_str, &am->u.ipv4.mask) != 1)
        return PREFIX_AM_ERR_MASK;
    am->prefixlen = IPV4_MAX_BYTELEN;
    am->flag = PREFIX_AM_FORM_MASK;
    return 2;
}

// Returns 0 on any error and 1 for "ADDR/LEN", with the mask derived from the length. A bare
// address returns 2: with mask text it takes the mask form, and without it the prefix form with
// length 128 and the mask left zeroed by prefix_am6_init. A '/' wins over mask text, which is then
// ignored.
int str2prefix_am6(const char *str, const char *mask_str, struct prefix_am *am) {
    if (!str)
        return 0;
    prefix_am6_init(am);
    if (std::strchr(str, '/')) {
        struct prefix_ipv6 p;
        if (!str2prefix_ipv6(str, &p))
            return 0;
        am->prefixlen = p.prefixlen;
        am->u.ipv6.addr = p.prefix;
        masklen2ip6(p.prefixlen, &am->u.ipv6.mask);
        am->flag = PREFIX_AM_FORM_PREFIX;
        return 1;
    }
    if (pal_inet_pton(AF_INET6, str, &am->u.ipv6.addr) != 1)
        return 0;
    if (mask_str && pal_inet_pton(AF_INET6, mask_str, &am->u.ipv6.mask) != 1)
        return 0;
    am->prefixlen = IPV6_MAX_BITLEN;
    am->flag = mask_str ? PREFIX_AM_FORM_MASK : PREFIX_AM_FORM_PREFIX;
    return 2;
}

int str2prefix_am4_invert(const char *str, const char *mask_str, struct prefix_am *am) {
    int ret = str2prefix_am4(str, mask_str, am);
    if (ret == 2)
        prefix_am_invert(am);
    return ret;
}

int str2prefix_am6_invert(const char *str, const char *mask_str, struct prefix_am *am) {
    int ret = str2prefix_am6(str, mask_str, am);
    if (ret == 2)
        prefix_am_invert(am);
    return ret;
}

int prefix_am_check_mask(const struct prefix_am *am) {
    if (am->flag != PREFIX_AM_FORM_MASK)
        return 0;
    size_t n = family_bytes(am->family);
    const uint8_t *a = am_addr(am), *m = am_mask(am);
    for (size_t i = 0; i < n; i++)
        if ((a[i] & m[i]) != a[i])
            return PREFIX_AM_ERR_HOST_BITS;
    return 0;
}

// Builds a plain IPv4 prefix from either form: the mask form measures its mask with ip_masklen,
// and the prefix form builds its mask from the length. Only the mask form gets the host-bit check.
// out is zeroed first, so it stays all zeros on error. Results below 1 from str2prefix_am4 and
// negative results from the check are returned as they are.
int str2prefix_ipv4_mask(const char *str, const char *mask_str, struct prefix_ipv4 *out) {
    std::memset(out, 0, sizeof *out);
    struct prefix_am am;
    int ret = str2prefix_am4(str, mask_str, &am);
    if (ret < 1)
        return ret;
    if (am.flag == PREFIX_AM_FORM_MASK)
        am.prefixlen = ip_masklen(am.u.ipv4.mask);
    else
        masklen2ip(am.prefixlen, &am.u.ipv4.mask);
    ret = prefix_am_check_mask(&am);
    if (ret < 0)
        return ret;
    out->family = AF_INET;
    out->prefixlen = am.prefixlen;
    out->prefix = am.u.ipv4.addr;
    return 1;
}

// Flips every mask bit of the family's width and does nothing for the prefix form. Applying it
// twice restores the mask.
void prefix_am_invert(struct prefix_am *am) {
    if (am->flag != PREFIX_AM_FORM_MASK)
        return;
    size_t n = family_bytes(am->family);
    uint8_t *m = am_mask(am);
    for (size_t i = 0; i < n; i++)
        m[i] = static_cast<uint8_t>(~m[i]);
}

// Returns -1 for families other than IPv4 and IPv6, and 0 otherwise. It writes "ADDR/LEN" for the
// prefix form, or ADDR, sep, MASK for the mask form; with any other flag buf is not written.
int prefix2str_am(const struct prefix_am *am, char *buf, int size, char sep) {
    if (am->family != AF_INET && am->family != AF_INET6)
        return -1;
    char addr[INET6_ADDRSTRLEN] = "";
    char mask[INET6_ADDRSTRLEN] = "";
    pal_inet_ntop(am->family, am_addr(am), addr, sizeof addr);
    if (am->flag == PREFIX_AM_FORM_PREFIX) {
        zsnprintf(buf, size > 0 ? static_cast<size_t>(size) : 0, "%s/%d", addr, am->prefixlen);
    } else if (am->flag == PREFIX_AM_FORM_MASK) {
        pal_inet_ntop(am->family, am_mask(am), mask, sizeof mask);
        zsnprintf(buf, size > 0 ? static_cast<size_t>(size) : 0, "%s%c%s", addr, sep, mask);
    }
    return 0;
}

// Inverts a copy, so the caller's record keeps its mask; a prefix-form record prints as
// prefix2str_am would print it.
int prefix2str_am_invert(const struct prefix_am *am, char *buf, int size, char sep) {
    struct prefix_am copy = *am;
    prefix_am_invert(&copy);
    return prefix2str_am(&copy, buf, size, sep);
}

}  // extern "C"
