/*
 * Reaches the kernel's ARP and IPv6 neighbour tables. ARP entries are read line by line from the
 * /proc ARP file with each_proc_line and pal_arp_line_parse, then deleted or added with SIOCDARP
 * and SIOCSARP ioctls. Neighbour states are set and queried over rtnetlink with an NbrRequest sent
 * on a private socket opened per call; a query dumps the table and get_filter picks the one
 * matching entry. The IPv6 neighbour file is read whole into an allocated buffer, parsed into an
 * allocated array of entries and searched by mode, each buffer freed with its own memory type.
 * Small text helpers split blank-separated fields and read hexadecimal numbers with fixed bounds.
 */
#include "lib/kernel/kernel_nbr.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/neighbour.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include "lib/core/if_types.h"
#include "lib/core/lib.h"
#include "lib/core/memory.h"
#include "lib/core/memory_types.h"
#include "lib/core/vr.h"
#include "lib/core/wire.h"
#include "lib/if/if.h"
#include "lib/kernel/kernel_if.h"
#include "lib/kernel/kernel_scope.h"
#include "lib/kernel/netlink.h"
#include "pal/pal_inet.h"
#include "pal/pal_time.h"

namespace {

// Bytes of an Ethernet address.
constexpr size_t kMacLen = 6;
// Text form of an Ethernet address: six two-digit pairs and five colons, 6 * 2 + 5 = 17.
constexpr size_t kMacText = 17;
// An IPv6 address as plain hexadecimal: 16 bytes, two digits each.
constexpr size_t kHexAddr = 32;
// The parsed IPv6 array grows by this many entries each time it is full.
constexpr int kArrayStep = 10;
// The private socket of the state requests and queries.
constexpr const char *kSockName = "netlink-nbr";

// ---- text ------------------------------------------------------------------

bool is_blank(char c) {
    // Space and '\t' to '\r', the C locale's whitespace.
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// Splits text at blanks, one field at a time.
struct Fields {
    // The text not yet split; each next() moves it past the field it returns.
    std::string_view rest;
    // The fields are views into the original text, so that text must outlive them. E.g. "  ab cd"
    // gives "ab" first, leaving " cd".
    bool next(std::string_view *out) {
        size_t i = 0;
        while (i < rest.size() && is_blank(rest[i])) {
            i++;
        }
        size_t j = i;
        while (j < rest.size() && !is_blank(rest[j])) {
            j++;
        }
        rest.remove_prefix(j);
        // Only blanks were left, or nothing: the text is exhausted.
        if (i == j) {
            return false;
        }
        *out = std::string_view(rest.data() - (j - i), j - i);
        return true;
    }
};

// A hexadecimal number of at most 8 digits (an optional "0x" first when
// asked); empty gives 0 when allowed.
bool hex32(std::string_view s, bool prefix, bool empty_ok, uint32_t *out) {
    if (prefix) {
        if (s.size() < 2 || s[0] != '0' || (s[1] != 'x' && s[1] != 'X')) {
            return false;
        }
        s.remove_prefix(2);
    }
    // Eight digits at most, so the value always fits 32 bits; "0x" alone passes only when empty_ok
    // is set.
    if (s.empty() ? !empty_ok : s.size() > 8) {
        return false;
    }
    uint32_t v = 0;
    for (char c : s) {
        int d = pal_hex_digit_value(static_cast<unsigned char>(c));
        if (d < 0) {
            return false;
        }
        // Each digit shifts the value by four bits: "1a" gives 0x1 then 0x1a.
        v = (v << 4) | static_cast<uint32_t>(d);
    }
    *out = v;
    return true;
}

// Copies a field into a buffer of `size` bytes when it fits with its
// terminator (and holds none of its own).
bool copy_field(std::string_view s, char *buf, size_t size) {
    // At least one byte of size stays free for the terminator: a 16-byte buffer takes at most 15
    // characters.
    if (s.empty() || s.size() >= size || s.find('\0') != std::string_view::npos) {
        return false;
    }
    std::memcpy(buf, s.data(), s.size());
    buf[s.size()] = '\0';
    return true;
}

// Calls fn(line) for every line after the header of a /proc file; fn
// returns false to stop. false when the file cannot be read.
template <typename Fn>
bool each_proc_line(const char *path, Fn fn) {
    // The whole file is read before any line is handed out, so callbacks may change the table
    // without disturbing this pass.
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    std::string text;
    char buf[4096];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // A read error other than EINTR ends the read quietly; the lines read so far are still
        // processed and true returned.
        if (n <= 0) {
            break;
        }
        text.append(buf, static_cast<size_t>(n));
    }
    close(fd);
    std::string_view rest(text);
    bool header = true;
    while (!rest.empty()) {
        size_t eol = rest.find('\n');
        std::string_view line = rest.substr(0, eol);
        // A last line without a newline is still handed out; nothing follows the final newline.
        rest.remove_prefix(eol == std::string_view::npos ? rest.size() : eol + 1);
        // The first line is the column header and is never passed to fn.
        if (header) {
            header = false;
            continue;
        }
        if (!fn(line)) {
            break;
        }
    }
    return true;
}

// ---- ioctls ----------------------------------------------------------------

void arp_target(arpreq *req, const in_addr *addr) {
    // The target is an AF_INET protocol address; the hardware side is marked Ethernet even when no
    // address is given.
    auto *sin = reinterpret_cast<sockaddr_in *>(&req->arp_pa);
    sin->sin_family = AF_INET;
    sin->sin_addr = *addr;
    req->arp_ha.sa_family = ARPHRD_ETHER;
}

// ---- rtnetlink -------------------------------------------------------------

struct NbrRequest {
    nlmsghdr n;
    ndmsg ndm;
    // Room for the attributes after the two headers, so the whole request is exactly
    // NBR_REQUEST_SIZE bytes.
    char buf[NBR_REQUEST_SIZE - sizeof(nlmsghdr) - sizeof(ndmsg)];
};
// nbr_addattr_l bounds appends by NBR_REQUEST_SIZE, which is only right while the struct has
// exactly that size.
static_assert(sizeof(NbrRequest) == NBR_REQUEST_SIZE);

void request_init(NbrRequest *req, uint16_t type, uint16_t flags, uint8_t family, int ifindex,
                  uint16_t state) {
    // Zeroed whole so that attributes appended later start on clean bytes.
    std::memset(req, 0, sizeof *req);
    // The length covers only the headers; each nbr_addattr_l extends it.
    req->n.nlmsg_len = NLMSG_LENGTH(sizeof(ndmsg));
    req->n.nlmsg_type = type;
    req->n.nlmsg_flags = flags;
    req->n.nlmsg_pid = static_cast<uint32_t>(getpid());
    req->ndm.ndm_family = family;
    req->ndm.ndm_ifindex = ifindex;
    req->ndm.ndm_type = RTN_UNICAST;
    req->ndm.ndm_state = state;
}

// Invalid deletes the entry; every other code replaces it with the kernel state that
// pal_arp_state_get maps it to.
int set_state(uint8_t family, int ifindex, const void *addr, size_t alen, int code) {
    if (addr == nullptr) {
        return PAL_NBR_FAIL;
    }
    // A private socket is opened for each call and closed when ps goes out of scope.
    kernel_scope::PrivateSock ps(kSockName, false);
    if (!ps.ok) {
        return PAL_NBR_FAIL;
    }
    NbrRequest req;
    if (code == PAL_NBR_STATE_INVALID) {
        request_init(&req, RTM_DELNEIGH, NLM_F_REQUEST, family, ifindex, NUD_FAILED);
    } else {
        request_init(&req, RTM_NEWNEIGH, NLM_F_REQUEST | NLM_F_REPLACE, family, ifindex,
                     static_cast<uint16_t>(pal_arp_state_get(code)));
    }
    nbr_addattr_l(&req.n, NDA_DST, addr, static_cast<int>(alen));
    // The kernel's acknowledgement is the answer.
    return netlink_talk(&req.n, &ps.nl);
}

// Inputs come first; the pointers receive the result, and found tells entry_get that some entry
// matched.
struct GetQuery {
    uint8_t family;
    int ifindex;
    const void *addr;
    size_t alen;
    uint8_t *lladdr;
    int *lllen;
    int *code;
    int *type;
    int *age;
    bool found;
};

// The dump's entries: only the one of the address on the interface.
int get_filter(sockaddr_nl *, nlmsghdr *h, void *arg) {
    auto *q = static_cast<GetQuery *>(arg);
    // Messages of another type, or too short to hold an ndmsg, are passed over.
    if (h->nlmsg_type != RTM_NEWNEIGH || h->nlmsg_len < NLMSG_LENGTH(sizeof(ndmsg))) {
        return 0;
    }
    auto *ndm = static_cast<ndmsg *>(NLMSG_DATA(h));
    if (ndm->ndm_family != q->family || ndm->ndm_ifindex != q->ifindex) {
        return 0;
    }
    rtattr *tb[NDA_MAX + 1] = {};
    netlink_parse_rtattr(tb, NDA_MAX, reinterpret_cast<rtattr *>(ndm + 1),
                         static_cast<int>(h->nlmsg_len - NLMSG_LENGTH(sizeof(ndmsg))));
    rtattr *dst = tb[NDA_DST];
    // The destination must have the query's length and bytes: a 4-byte IPv4 key never matches a
    // 16-byte IPv6 entry.
    if (dst == nullptr || RTA_PAYLOAD(dst) != q->alen ||
        std::memcmp(RTA_DATA(dst), q->addr, q->alen) != 0) {
        return 0;
    }
    q->found = true;
    if (q->code != nullptr) {
        *q->code = pal_nbr_state_code(ndm->ndm_state);
    }
    *q->type = pal_nbr_type_code(ndm->ndm_state);
    rtattr *ll = tb[NDA_LLADDR];
    // Only a 6-byte link-layer address is taken; otherwise lladdr and *lllen keep what the caller
    // passed.
    if (ll != nullptr && RTA_PAYLOAD(ll) == kMacLen) {
        std::memcpy(q->lladdr, RTA_DATA(ll), kMacLen);
        *q->lllen = static_cast<int>(kMacLen);
    }
    rtattr *ci = tb[NDA_CACHEINFO];
    if (ci != nullptr && q->age != nullptr && RTA_PAYLOAD(ci) >= sizeof(nda_cacheinfo)) {
        nda_cacheinfo info;
        std::memcpy(&info, RTA_DATA(ci), sizeof info);
        // ndm_updated is counted in clock ticks; with 100 ticks per second, 500 becomes 5 seconds,
        // which is subtracted from the current time. 100 is used when sysconf fails.
        long ticks = sysconf(_SC_CLK_TCK);
        *q->age =
            static_cast<int>(pal_time_current(nullptr) -
                             static_cast<time_t>(info.ndm_updated / (ticks > 0 ? ticks : 100)));
    }
    return 0;
}

int entry_get(GetQuery *q) {
    // *lllen is read as the capacity of lladdr and must be at least 6.
    if (q->addr == nullptr || q->lladdr == nullptr || q->type == nullptr || q->lllen == nullptr ||
        *q->lllen < static_cast<int>(kMacLen)) {
        return PAL_NBR_FAIL;
    }
    kernel_scope::PrivateSock ps(kSockName, false);
    if (!ps.ok) {
        return PAL_NBR_FAIL;
    }
    NbrRequest req;
    // A query asking for the stale code sends NUD_FAILED in the request header; every other query
    // sends NUD_PERMANENT.
    bool stale = q->code != nullptr && *q->code == PAL_NBR_STATE_STALE;
    request_init(&req, RTM_GETNEIGH, NETLINK_DUMP_FLAGS, q->family, q->ifindex,
                 stale ? NUD_FAILED : NUD_PERMANENT);
    nbr_addattr_l(&req.n, NDA_DST, q->addr, static_cast<int>(q->alen));
    nbr_addattr_l(&req.n, NDA_LLADDR, q->lladdr, static_cast<int>(kMacLen));
    if (netlink_request_msg(&req.n, &ps.nl) < 0) {
        return PAL_NBR_FAIL;
    }
    // A dump that parses but holds no matching entry is a failure too.
    if (netlink_parse_info(get_filter, &ps.nl, q) < 0 || !q->found) {
        return PAL_NBR_FAIL;
    }
    return 0;
}

// ---- the IPv6 neighbour file -----------------------------------------------

bool entry_fits(std::string_view addr, std::string_view n1, std::string_view n2,
                std::string_view mac, std::string_view dev, std::string_view last,
                pal_ipv6_nbr_entry *e) {
    // Fixed widths: the address must be 32 characters and the MAC text 17.
    if (addr.size() != kHexAddr || mac.size() != kMacText) {
        return false;
    }
    for (char c : addr) {
        if (pal_hex_digit_value(static_cast<unsigned char>(c)) < 0) {
            return false;
        }
    }
    char hex[kHexAddr + 1];
    std::memcpy(hex, addr.data(), kHexAddr);
    hex[kHexAddr] = '\0';
    // Cleared first so every byte of the entry is defined before the fields are set.
    std::memset(e, 0, sizeof *e);
    // The 32 digits are turned into the colon form that entry_addr parses back.
    pal_put_delim_in_ipv6(e->addr, hex);
    std::memcpy(e->mac, mac.data(), kMacText);
    // The last number may be empty when the next entry's address took all of its characters.
    return hex32(n1, false, false, &e->num[0]) && hex32(n2, false, false, &e->num[1]) &&
           hex32(last, false, true, &e->num[2]) && copy_field(dev, e->dev, sizeof e->dev);
}

// The colon text back into binary; false when it does not parse.
bool entry_addr(const pal_ipv6_nbr_entry &e, in6_addr *out) {
    return inet_pton(AF_INET6, e.addr, out) == 1;
}

}  // namespace

extern "C" {

int pal_arp_line_parse(const char *line, size_t len, struct pal_arp_line *out) {
    if (line == nullptr || out == nullptr) {
        return -1;
    }
    Fields f{std::string_view(line, len)};
    std::string_view addr, hw_type, flags, hw, mask, dev, extra;
    // Exactly six fields: address, hardware type, flags, hardware address, mask and device; a
    // seventh fails the line.
    if (!f.next(&addr) || !f.next(&hw_type) || !f.next(&flags) || !f.next(&hw) || !f.next(&mask) ||
        !f.next(&dev) || f.next(&extra)) {
        return -1;
    }
    pal_arp_line l{};
    // An address field that does not fit INET_ADDRSTRLEN fails before inet_pton sees it.
    char a[INET_ADDRSTRLEN];
    if (!copy_field(addr, a, sizeof a) || inet_pton(AF_INET, a, &l.addr) != 1 ||
        !hex32(hw_type, true, false, &l.hw_type) || !hex32(flags, true, false, &l.flags) ||
        !copy_field(hw, l.hw_addr, sizeof l.hw_addr) || !copy_field(mask, l.mask, sizeof l.mask) ||
        !copy_field(dev, l.dev, sizeof l.dev)) {
        return -1;
    }
    *out = l;
    return 0;
}

int pal_hex_digit_value(int c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

int pal_mac_str_parse(const char *text, uint8_t *mac) {
    if (text == nullptr || mac == nullptr) {
        return -1;
    }
    uint8_t out[kMacLen];
    for (size_t i = 0; i < kMacLen; i++) {
        // Each pair sits at a fixed offset, 0, 3, 6 and on; anything after the 17th character is
        // ignored.
        const char *p = text + i * 3;
        int hi = pal_hex_digit_value(static_cast<unsigned char>(p[0]));
        // The second digit is read only after a valid first one, and the separator only after a
        // valid second, so a terminator stops reading in place.
        int lo = hi < 0 ? -1 : pal_hex_digit_value(static_cast<unsigned char>(p[1]));
        if (lo < 0 || (i + 1 < kMacLen && p[2] != ':')) {
            return -1;
        }
        out[i] = static_cast<uint8_t>(hi << 4 | lo);
    }
    // mac is written only when all six pairs parsed.
    std::memcpy(mac, out, kMacLen);
    return 0;
}

int nbr_addattr_l(struct nlmsghdr *n, int type, const void *data, int alen) {
    // Every request built here is an NbrRequest, so its size bounds each append.
    return addattr_l(n, NBR_REQUEST_SIZE, type, data, alen);
}

int nbr_parse_rtattr(struct rtattr **tb, struct rtattr *rta, int len) {
    // Clears entries 0 to 4, so the caller's table must hold five pointers.
    constexpr int kMax = 4;
    for (int i = 0; i <= kMax; i++) {
        tb[i] = nullptr;
    }
    return netlink_parse_rtattr(tb, kMax, rta, len);
}

int pal_unset_arp(const struct in_addr *addr, void *) {
    return pal_unset_arp_dev(addr, nullptr);
}

int pal_unset_arp_dev(const struct in_addr *addr, const char *dev) {
    // A valid name is at most 15 characters, so it fits arp_dev, which req{} leaves zeroed after
    // the copy.
    if (addr == nullptr || (dev != nullptr && kernel_ifname_valid(dev) == 0)) {
        return -1;
    }
    arpreq req{};
    arp_target(&req, addr);
    req.arp_flags = ATF_PERM;
    if (dev != nullptr) {
        std::memcpy(req.arp_dev, dev, std::strlen(dev));
    }
    return kernel_scope::inet_ioctl(SIOCDARP, &req, nullptr);
}

int pal_set_arp(const struct in_addr *addr, const uint16_t *mac, void *, int publish) {
    if (addr == nullptr || mac == nullptr) {
        return -1;
    }
    arpreq req{};
    arp_target(&req, addr);
    // The MAC comes as three 16-bit words written high byte first: 0x0011 gives bytes 00 11.
    wire::Writer w(reinterpret_cast<uint8_t *>(req.arp_ha.sa_data), kMacLen, wire::Order::Big);
    for (size_t i = 0; i < kMacLen / 2; i++) {
        w.w(mac[i]);
    }
    // Published entries are permanent and published; all others are marked complete and permanent.
    req.arp_flags = publish != 0 ? ATF_PERM | ATF_PUBL : ATF_COM | ATF_PERM;
    return kernel_scope::inet_ioctl(SIOCSARP, &req, nullptr);
}

int pal_arp_flush_dynamic(void) {
    int rc = 0;
    bool read = each_proc_line(PAL_PROC_NET_ARP, [&rc](std::string_view line) {
        // Only entries without ATF_PERM are deleted, each on its own device; a failure is noted
        // and the pass continues.
        pal_arp_line l;
        if (pal_arp_line_parse(line.data(), line.size(), &l) == 0 && (l.flags & ATF_PERM) == 0 &&
            pal_unset_arp_dev(&l.addr, l.dev) < 0) {
            rc = -1;
        }
        return true;
    });
    return read ? rc : -1;
}

int pal_arp_table_walk(pal_arp_walk_fn fn, void *arg) {
    if (fn == nullptr) {
        return -1;
    }
    int rc = 0;
    bool read = each_proc_line(PAL_PROC_NET_ARP, [&](std::string_view line) {
        pal_arp_line l;
        // Unparsable lines and entries without ATF_COM are skipped, not reported.
        if (pal_arp_line_parse(line.data(), line.size(), &l) < 0 || (l.flags & ATF_COM) == 0) {
            return true;
        }
        pal_arp_walk_entry e{};
        e.addr = l.addr;
        std::memcpy(e.hw_addr, l.hw_addr, sizeof l.hw_addr);
        std::memcpy(e.dev, l.dev, sizeof l.dev);
        // The walker sees 2 for a permanent entry and 1 for any other.
        e.state = (l.flags & ATF_PERM) != 0 ? 2 : 1;
        // A negative answer stops the walk and makes the result -1.
        if (fn(&e, arg) < 0) {
            rc = -1;
            return false;
        }
        return true;
    });
    return read ? rc : -1;
}

int pal_arp_entry_find(struct in_addr *addr, char *dev, uint8_t *mac, int mode) {
    if (addr == nullptr || dev == nullptr || mac == nullptr || mode < PAL_NBR_FIND_DEV ||
        mode > PAL_NBR_FIND_NEXT) {
        return PAL_NBR_FAIL;
    }
    char want[PAL_NBR_DEV_SIZE] = {};
    // At most PAL_NBR_DEV_SIZE - 1 characters are copied, so want stays terminated.
    std::memcpy(want, dev, strnlen(dev, PAL_NBR_DEV_SIZE - 1));
    // The "next" modes start matching only at the line holding the given address; the others match
    // from the first line.
    bool after = mode == PAL_NBR_FIND_NEXT_ON_DEV || mode == PAL_NBR_FIND_NEXT;
    bool armed = !after;
    bool by_dev = mode != PAL_NBR_FIND_FIRST && mode != PAL_NBR_FIND_NEXT;
    // These modes pass over the first line that matches, which is normally the given address
    // itself, and return the one after.
    bool skip_first = mode >= PAL_NBR_FIND_NEXT_ON_DEV;
    bool seen_first = false;
    int rc = PAL_NBR_FAIL;
    bool read = each_proc_line(PAL_PROC_NET_ARP, [&](std::string_view line) {
        pal_arp_line l;
        uint8_t m[kMacLen];
        // Lines whose MAC does not parse or is not exactly 17 characters are skipped.
        if (pal_arp_line_parse(line.data(), line.size(), &l) < 0 ||
            pal_mac_str_parse(l.hw_addr, m) < 0 || std::strlen(l.hw_addr) != kMacText) {
            return true;
        }
        if (!armed && l.addr.s_addr == addr->s_addr) {
            armed = true;
        }
        if (!armed || (by_dev && std::strcmp(l.dev, want) != 0)) {
            return true;
        }
        if (skip_first && !seen_first) {
            seen_first = true;
            return true;
        }
        *addr = l.addr;
        // dev is cleared to PAL_NBR_DEV_SIZE and refilled, so it must hold that many bytes.
        std::memset(dev, 0, PAL_NBR_DEV_SIZE);
        std::memcpy(dev, l.dev, std::strlen(l.dev));
        std::memcpy(mac, m, kMacLen);
        rc = 0;
        return false;
    });
    if (!read) {
        return PAL_NBR_FAIL;
    }
    // The starting entry was seen but nothing matched after it.
    if (rc != 0 && seen_first) {
        return PAL_NBR_NO_NEXT;
    }
    return rc;
}

int pal_read_ipv6_neigh_file(const char *path, char **text, int *size) {
    if (path == nullptr || text == nullptr || size == nullptr) {
        return PAL_NBR_FAIL;
    }
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return PAL_NBR_FAIL;
    }
    size_t cap = 4096, len = 0;
    auto *buf = static_cast<char *>(pal_mem_malloc(MTYPE_IPV6_NBR_TEXT, cap));
    while (buf != nullptr) {
        // Grows when fewer than two bytes are free, so each read has at least one byte and one
        // stays for the terminator: with cap 4096, len 4095 doubles cap to 8192.
        if (cap - len < 2) {
            auto *grown = static_cast<char *>(pal_mem_realloc(MTYPE_IPV6_NBR_TEXT, buf, cap * 2));
            if (grown == nullptr) {
                pal_mem_free(MTYPE_IPV6_NBR_TEXT, buf);
                buf = nullptr;
                break;
            }
            buf = grown;
            cap *= 2;
        }
        ssize_t n = read(fd, buf + len, cap - len - 1);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            pal_mem_free(MTYPE_IPV6_NBR_TEXT, buf);
            buf = nullptr;
            break;
        }
        if (n == 0) {
            break;
        }
        len += static_cast<size_t>(n);
    }
    close(fd);
    if (buf == nullptr) {
        return PAL_NBR_FAIL;
    }
    // The terminator follows the last byte read; size counts it, so an empty file gives size 1.
    buf[len] = '\0';
    *text = buf;
    *size = static_cast<int>(len + 1);
    return 0;
}

// On success the caller owns the array, freed with MTYPE_IPV6_NBR_ENTRY; it is allocated even when
// count is 0.
int pal_parse_ipv6_neighbors(const char *text, struct pal_ipv6_nbr_entry **array, int *count) {
    if (text == nullptr || array == nullptr || count == nullptr) {
        return PAL_NBR_FAIL;
    }
    int cap = kArrayStep, n = 0;
    auto *out = static_cast<pal_ipv6_nbr_entry *>(
        pal_mem_malloc(MTYPE_IPV6_NBR_ENTRY, sizeof(pal_ipv6_nbr_entry) * kArrayStep));
    if (out == nullptr) {
        return PAL_NBR_FAIL;
    }
    auto fail = [&out]() {
        pal_mem_free(MTYPE_IPV6_NBR_ENTRY, out);
        return PAL_NBR_FAIL;
    };
    Fields f{std::string_view(text)};
    std::string_view pending;
    for (;;) {
        std::string_view addr = pending;
        pending = {};
        if (addr.empty() && !f.next(&addr)) {
            break;
        }
        std::string_view n1, n2, mac, dev, last;
        // An entry missing any field fails the whole parse and frees the array.
        if (!f.next(&n1) || !f.next(&n2) || !f.next(&mac) || !f.next(&dev) || !f.next(&last)) {
            return fail();
        }
        // Only blanks part the fields: the next entry's address runs on
        // from the last number.
        if (last.size() >= kHexAddr) {
            // E.g. a last field of 34 characters, "80" followed by the 32 digits of the next
            // address, leaves "80" here and hands the 32 digits to the next round.
            pending = last.substr(last.size() - kHexAddr);
            last = last.substr(0, last.size() - kHexAddr);
        }
        pal_ipv6_nbr_entry e;
        if (!entry_fits(addr, n1, n2, mac, dev, last, &e)) {
            // An entry with a bad address, MAC or number is dropped and the parse goes on.
            continue;
        }
        if (n == cap) {
            auto *grown = static_cast<pal_ipv6_nbr_entry *>(pal_mem_realloc(
                MTYPE_IPV6_NBR_ENTRY, out, sizeof(pal_ipv6_nbr_entry) * (cap + kArrayStep)));
            if (grown == nullptr) {
                return fail();
            }
            out = grown;
            cap += kArrayStep;
        }
        out[n++] = e;
    }
    *array = out;
    *count = n;
    return 0;
}

int pal_ipv6_nbr_entry_find(struct in6_addr *addr, char *dev, uint8_t *mac, int mode) {
    if (addr == nullptr || dev == nullptr || mac == nullptr) {
        return PAL_NBR_FAIL;
    }
    char *text = nullptr;
    int size = 0;
    if (pal_read_ipv6_neigh_file(PAL_PROC_NET_IPV6_NEIGHBOR, &text, &size) < 0) {
        return PAL_NBR_FAIL;
    }
    pal_ipv6_nbr_entry *entries = nullptr;
    int count = 0;
    // Text no longer than one address cannot hold an entry and is not parsed.
    int parsed = size > static_cast<int>(kHexAddr)
                     ? pal_parse_ipv6_neighbors(text, &entries, &count)
                     : PAL_NBR_FAIL;
    // The text is freed before the search; the entries keep their own copies.
    pal_mem_free(MTYPE_IPV6_NBR_TEXT, text);
    if (parsed < 0) {
        return PAL_NBR_FAIL;
    }
    int at = -1;
    int rc = PAL_NBR_FAIL;
    if (mode == PAL_NBR_FIND_FIRST) {
        at = count > 0 ? 0 : -1;
    } else if (mode == PAL_NBR_FIND_DEV || mode == PAL_NBR_FIND_NEXT_ON_DEV ||
               mode == PAL_NBR_FIND_NEXT) {
        // An address that appears in no entry leaves at -1 and the result a failure.
        for (int i = 0; i < count; i++) {
            in6_addr a;
            if (entry_addr(entries[i], &a) && std::memcmp(&a, addr, sizeof a) == 0) {
                // The device mode returns the entry with the address; the other two return the
                // entry after it.
                at = mode == PAL_NBR_FIND_DEV ? i : i + 1;
                break;
            }
        }
        // The address was in the last entry, so there is no next one.
        if (at == count && count > 0) {
            rc = PAL_NBR_NO_NEXT;
            at = -1;
        }
    }
    if (at >= 0) {
        const pal_ipv6_nbr_entry &e = entries[at];
        char mtext[kMacText + 1];
        std::memcpy(mtext, e.mac, kMacText);
        mtext[kMacText] = '\0';
        in6_addr a;
        if (pal_mac_str_parse(mtext, mac) == 0 && entry_addr(e, &a)) {
            std::memset(dev, 0, PAL_NBR_DEV_SIZE);
            std::memcpy(dev, e.dev, std::strlen(e.dev));
            // Only these modes overwrite addr; the device mode keeps the caller's address.
            if (mode == PAL_NBR_FIND_FIRST || mode == PAL_NBR_FIND_NEXT) {
                *addr = a;
            }
            rc = 0;
        }
    }
    pal_mem_free(MTYPE_IPV6_NBR_ENTRY, entries);
    return rc;
}

// Unknown codes become NUD_PROBE; unknown and incomplete both become NUD_INCOMPLETE.
int pal_arp_state_get(int code) {
    switch (code) {
        case PAL_NBR_STATE_REACHABLE:
            return NUD_REACHABLE;
        case PAL_NBR_STATE_STALE:
            return NUD_STALE;
        case PAL_NBR_STATE_DELAY:
            return NUD_DELAY;
        case PAL_NBR_STATE_PROBE:
            return NUD_PROBE;
        case PAL_NBR_STATE_INVALID:
            return NUD_FAILED;
        case PAL_NBR_STATE_UNKNOWN:
        case PAL_NBR_STATE_INCOMPLETE:
            return NUD_INCOMPLETE;
        default:
            return NUD_PROBE;
    }
}

// nud is a bit mask; the first entry of kOrder that shares a bit wins, so NUD_FAILED together with
// NUD_STALE gives the invalid code.
int pal_nbr_state_code(int nud) {
    constexpr struct {
        int nud;
        int code;
    } kOrder[] = {
        {NUD_FAILED, PAL_NBR_STATE_INVALID},        {NUD_REACHABLE, PAL_NBR_STATE_REACHABLE},
        {NUD_INCOMPLETE, PAL_NBR_STATE_INCOMPLETE}, {NUD_PROBE, PAL_NBR_STATE_PROBE},
        {NUD_DELAY, PAL_NBR_STATE_DELAY},           {NUD_STALE, PAL_NBR_STATE_STALE}};
    for (const auto &o : kOrder) {
        if ((nud & o.nud) != 0) {
            return o.code;
        }
    }
    // A mask with none of the six bits, such as NUD_PERMANENT alone, gives the unknown code.
    return PAL_NBR_STATE_UNKNOWN;
}

int pal_nbr_type_code(int nud) {
    // A failed entry is invalid even when it is also permanent.
    if ((nud & NUD_FAILED) != 0) {
        return PAL_NBR_TYPE_INVALID;
    }
    return (nud & NUD_PERMANENT) != 0 ? PAL_NBR_TYPE_STATIC : PAL_NBR_TYPE_OTHER;
}

int pal_set_arp_entry_extra_info(int, int ifindex, const struct in_addr *addr, int code) {
    return set_state(AF_INET, ifindex, addr, sizeof(in_addr), code);
}

int pal_set_ipv6_nbr_entry_extra_info(int, int ifindex, const struct in6_addr *addr, int code) {
    return set_state(AF_INET6, ifindex, addr, sizeof(in6_addr), code);
}

int pal_arp_entry_get(int ifindex, const struct in_addr *addr, uint8_t *lladdr, int *lllen,
                      int *code, int *type, int *age) {
    GetQuery q{AF_INET, ifindex, addr, sizeof(in_addr), lladdr, lllen, code, type, age, false};
    return entry_get(&q);
}

int pal_ipv6_nbr_entry_get(int ifindex, const struct in6_addr *addr, uint8_t *lladdr, int *lllen,
                           int *code, int *type, int *age) {
    GetQuery q{AF_INET6, ifindex, addr, sizeof(in6_addr), lladdr, lllen, code, type, age, false};
    return entry_get(&q);
}

int pal_arp_table_extra_info_set(int fib, const char *dev, int ifindex, const struct in_addr *addr,
                                 int code, void *) {
    kernel_scope::FibScope scope(fib);
    if (!scope.ok()) {
        return -1;
    }
    // The VRF is needed only to look up indexes by device name when ifindex is -1.
    kva_vrf *vrf =
        pal_qg != nullptr ? kva_vrf_lookup_by_fib_id(pal_qg, static_cast<uint8_t>(fib)) : nullptr;
    int rc = 0;
    bool read = each_proc_line(PAL_PROC_NET_ARP, [&](std::string_view line) {
        pal_arp_line l;
        // Permanent entries are left alone; dev and addr narrow the pass only when given.
        if (pal_arp_line_parse(line.data(), line.size(), &l) < 0 || (l.flags & ATF_PERM) != 0 ||
            (dev != nullptr && std::strcmp(dev, l.dev) != 0) ||
            (addr != nullptr && addr->s_addr != l.addr.s_addr)) {
            return true;
        }
        int index = ifindex;
        if (index == -1) {
            interface *ifp = vrf != nullptr ? ifv_lookup_by_name(&vrf->ifm, l.dev) : nullptr;
            // A device not known in the VRF gives index -1, which is still passed on.
            index = ifp != nullptr ? ifp->ifindex : -1;
        }
        int r = pal_set_arp_entry_extra_info(fib, index, &l.addr, code);
        // The first failure is kept and the pass goes on over the remaining lines.
        if (r < 0 && rc == 0) {
            rc = r;
        }
        return true;
    });
    return read ? rc : -1;
}

ssize_t netlink_ipv6_nbr_send(struct netlink_sock *nl, int type, const struct in6_addr *addr,
                              const uint8_t *mac, int ifindex) {
    if (nl == nullptr || addr == nullptr || (type == RTM_NEWNEIGH && mac == nullptr)) {
        return -1;
    }
    NbrRequest req;
    if (type == RTM_NEWNEIGH) {
        // An addition creates a new permanent entry and, with NLM_F_EXCL, does not replace one
        // already there.
        request_init(&req, RTM_NEWNEIGH, NLM_F_REQUEST | NLM_F_CREATE | NLM_F_EXCL, AF_INET6,
                     ifindex, NUD_PERMANENT);
    } else if (type == RTM_DELNEIGH) {
        request_init(&req, RTM_DELNEIGH, NLM_F_REQUEST, AF_INET6, ifindex, 0);
    } else {
        // Any other type goes out as it is: type and flags 0.
        request_init(&req, 0, 0, AF_INET6, ifindex, 0);
    }
    nbr_addattr_l(&req.n, NDA_DST, addr, sizeof *addr);
    if (type == RTM_NEWNEIGH) {
        nbr_addattr_l(&req.n, NDA_LLADDR, mac, kMacLen);
    }
    // The length sent is the header's, which each added attribute has extended.
    return netlink_send(nl, &req.n, req.n.nlmsg_len);
}

int pal_raq_nbr_entry(struct pal_nbr_entry *entry, struct pal_nbr_output *out) {
    if (entry == nullptr || out == nullptr || out->out == nullptr || entry->ifp == nullptr) {
        return -1;
    }
    // Failed entries print nothing and still count as success.
    if (entry->state == PAL_NUD_FAILED) {
        return 0;
    }
    const char *kind = entry->state == PAL_NUD_PERMANENT ? "static" : "dynamic";
    // The MAC prints as three four-digit groups of its 16-bit words, e.g. 0011.2233.4455, then the
    // interface name and the kind.
    return out->out(out->arg, "%-40R %.04hx.%.04hx.%.04hx   %-10s %-9s\n", &entry->addr,
                    entry->mac[0], entry->mac[1], entry->mac[2], entry->ifp->name, kind);
}

}  // extern "C"
