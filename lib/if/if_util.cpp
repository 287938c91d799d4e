/*
 * Gathers interface helpers used across the library: two CLI commands that set or clear an
 * interface's description, predicates that read an interface's flags, status, type and capability
 * bits, lookups of a VR's loopback and of the IPv4 address on the interface named mgmt0, a test of
 * an IPv6 interface ID against the hardware address, and conversions of bandwidth between text and
 * a float. The two conversions are paired in scale: str2float stores an eighth of the bits it
 * reads, and float2str multiplies by 8 before choosing a k, m or g suffix. The CLI handlers find
 * their interface through the context's index.
 */
#include "lib/if/if_util.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "lib/cli/cli.h"
#include "lib/core/list.h"
#include "lib/core/memory.h"
#include "lib/fmt/prefix_types.h"
#include "lib/fmt/zprintf.h"
#include "lib/if/if.h"
#include "lib/if/if_addr.h"
#include "pal/pal_memory.h"

namespace {

constexpr char kMgmt0[] = "mgmt0";
constexpr char kSuffixes[] = "KMGkmg";
// Bits per second a bandwidth may reach.
constexpr uint64_t kBandwidthMax = 10000000000ull;
// Floating twin of kBandwidthMax, checked against the scaled float as well as the exact integer.
constexpr double kBandwidthMaxF = 1e10;
// Digits of an integer part, suffix scaling included.
constexpr size_t kIntDigitsMax = 11;
// if_bandwidth_float2str: "%f" into this many bytes, then the suffix.
constexpr size_t kFloatTextMax = 18;
constexpr uint8_t kEui64Marker = 2;

constexpr char kNoSuchInterface[] = "%% No such interface\n";
constexpr char kDescTooLong[] = "ERROR:name too long. max size allowed is 80\n";

// Reads leading decimal digits and stops at the first non-digit, so "12.5" gives 12. There is no
// overflow check; callers keep the input to at most kIntDigitsMax digits, which fits easily in 64
// bits.
uint64_t digits_value(std::string_view s) {
    uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') {
            break;
        }
        v = v * 10 + static_cast<uint64_t>(c - '0');
    }
    return v;
}

// 1000 raised to p, e.g. pow1000(3) is 1000000000; callers pass only 1 to 3.
uint64_t pow1000(int p) {
    uint64_t v = 1;
    for (int i = 0; i < p; i++) {
        v *= 1000;
    }
    return v;
}

const char *kDescriptionHelp[] = {"Interface specific description",
                                  "Characters describing this interface", nullptr};
const char *kNoDescriptionHelp[] = {"Negate a command or set its defaults",
                                    "Interface specific description", nullptr};

// Rejects a missing interface or argument and any text longer than IF_DESC_MAX. The new copy is
// made before the old description is freed and replaced.
int if_description(struct cli_ctx *ctx, int argc, char **argv) {
    auto *ifp = static_cast<interface *>(ctx->index);
    if (ifp == nullptr) {
        ctx->out(ctx->out_arg, kNoSuchInterface);
        return CLI_RESULT_ERROR;
    }
    if (argc < 1 || argv[0] == nullptr) {
        return CLI_RESULT_ERROR;
    }
    if (std::strlen(argv[0]) > IF_DESC_MAX) {
        ctx->out(ctx->out_arg, kDescTooLong);
        return CLI_RESULT_ERROR;
    }
    char *copy = mfh_strdup(MTYPE_IF_DESC, argv[0]);
    pal_mem_free(MTYPE_IF_DESC, ifp->description);
    ifp->description = copy;
    return CLI_RESULT_OK;
}

// Frees the description and nulls the pointer, so a later set or clear never sees freed memory.
int no_if_description(struct cli_ctx *ctx, int, char **) {
    auto *ifp = static_cast<interface *>(ctx->index);
    if (ifp == nullptr) {
        ctx->out(ctx->out_arg, kNoSuchInterface);
        return CLI_RESULT_ERROR;
    }
    pal_mem_free(MTYPE_IF_DESC, ifp->description);
    ifp->description = nullptr;
    return CLI_RESULT_OK;
}

}  // namespace

extern "C" {

struct cli_element if_description_cli =
    CLI_ELEMENT("description LINE", if_description, kDescriptionHelp);
struct cli_element no_if_description_cli =
    CLI_ELEMENT("no description", no_if_description, kNoDescriptionHelp);

uint32_t if_is_up(const struct interface *ifp) {
    return ifp->flags & IF_FLAG_UP;
}

uint32_t if_is_broadcast(const struct interface *ifp) {
    return ifp->flags & IF_FLAG_BROADCAST;
}

uint32_t if_is_loopback(const struct interface *ifp) {
    return ifp->flags & IF_FLAG_LOOPBACK;
}

uint32_t if_is_pointopoint(const struct interface *ifp) {
    return ifp->flags & IF_FLAG_POINTOPOINT;
}

uint32_t if_is_allmulti(const struct interface *ifp) {
    return ifp->flags & IF_FLAG_ALLMULTI;
}

uint32_t if_is_multicast(const struct interface *ifp) {
    return ifp->flags & IF_FLAG_MULTICAST;
}

// A loopback counts as running when only UP is set; every other interface needs both UP and
// RUNNING.
int if_is_running(const struct interface *ifp) {
    if (if_is_loopback(ifp)) {
        return if_is_up(ifp) != 0 ? 1 : 0;
    }
    constexpr uint32_t both = IF_FLAG_UP | IF_FLAG_RUNNING;
    return (ifp->flags & both) == both ? 1 : 0;
}

int if_is_ipv4_unnumbered(const struct interface *ifp) {
    return (ifp->status & IF_STATUS_IPV4_UNNUMBERED) != 0 ? 1 : 0;
}

int if_is_ipv6_unnumbered(const struct interface *ifp) {
    return (ifp->status & IF_STATUS_IPV6_UNNUMBERED) != 0 ? 1 : 0;
}

int if_has_ifindex(const struct interface *ifp) {
    return ifp->ifindex != IFINDEX_NONE ? 1 : 0;
}

int if_is_tunnel(const struct interface *ifp) {
    switch (ifp->type) {
        case IF_TYPE_IPIP:
        case IF_TYPE_GRE:
        case IF_TYPE_IPV6_IN_IPV4:
        case IF_TYPE_TUNNEL_OTHER:
            return 1;
        default:
            return 0;
    }
}

int if_type_is_7(const struct interface *ifp) {
    return ifp->type == 7 ? 1 : 0;
}

int if_type_is_14(const struct interface *ifp) {
    return ifp->type == 14 ? 1 : 0;
}

uint16_t if_get_type(const struct interface *ifp) {
    return ifp->type;
}

const char *if_kernel_name(const struct interface *ifp) {
    return ifp->name;
}

// Each mask equal to 0 is skipped. Example: with cap 0b0110, none 0b1000, any 0b0011 and all
// 0b0110, no none bit is set, bit 1 satisfies any and both all bits are present, so the result is
// 1.
int if_check_cap_bits(const struct interface *ifp, uint32_t none, uint32_t any, uint32_t all) {
    uint32_t cap = ifp->cap_bits;
    if (none != 0 && (none & cap) != 0) {
        return 0;
    }
    if (any != 0 && (any & cap) == 0) {
        return 0;
    }
    if (all != 0 && (all & cap) != all) {
        return 0;
    }
    return 1;
}

// Returns the first loopback in the VR list's order, or NULL when the master, its list or a
// loopback is missing.
struct interface *if_lookup_loopback(struct if_vr_master *vr_ifm) {
    if (vr_ifm == nullptr || vr_ifm->if_list == nullptr) {
        return nullptr;
    }
    for (listnode *ln = vr_ifm->if_list->head; ln != nullptr; ln = ln->next) {
        auto *ifp = static_cast<interface *>(ln->data);
        if (if_is_loopback(ifp)) {
            return ifp;
        }
    }
    return nullptr;
}

struct in_addr *if_mgmt0_ipv4_address(struct if_master *ifm) {
    // The constant name is copied into a writable local buffer before it is passed to the lookup.
    char name[sizeof kMgmt0];
    std::memcpy(name, kMgmt0, sizeof kMgmt0);
    interface *ifp = ifg_lookup_by_name(ifm, name);
    if (ifp == nullptr || ifp->ifc_ipv4 == nullptr || ifp->ifc_ipv4->address == nullptr) {
        return nullptr;
    }
    in_addr *a = &ifp->ifc_ipv4->address->u.prefix4;
    return a->s_addr != 0 ? a : nullptr;
}

int if_match_eui64_hw_addr(const struct interface *ifp, const uint8_t *addr) {
    // Needs at least 16 bytes at addr. Only an interface ID whose byte 8 equals kEui64Marker is
    // considered.
    if (ifp == nullptr || addr == nullptr || addr[8] != kEui64Marker) {
        return 0;
    }
    // Bytes 11 and 12 are skipped and the first byte is taken as 0.
    const uint8_t mac[6] = {0, addr[9], addr[10], addr[13], addr[14], addr[15]};
    // Six bytes cannot equal a longer hardware address.
    if (ifp->hw_addr_len > sizeof mac) {
        return 0;
    }
    return std::memcmp(mac, ifp->hw_addr, ifp->hw_addr_len) == 0 ? 1 : 0;
}

// Example "1.5m": the token is "1.5", so int_part is "1", frac_part is "5" and f is 1.5. The m
// suffix makes f 1500000 and power 2, and the exact value is "15" followed by five tens, 1500000.
// This is under kBandwidthMax, so *out becomes 187500. Returns -1, leaving *out untouched, on any
// bad character, a second point, a trailing point, an unknown suffix, or a value that is zero or
// over the limit. The text is cut in place at the token's end.
int if_bandwidth_str2float(char *text, float *out) {
    if (text == nullptr || out == nullptr) {
        return -1;
    }
    // The whole text is kept for the suffixes: a suffix past any fixed cut
    // would otherwise go unread and the number stand unscaled.
    const std::string saved(text);

    // The number: the first token delimited by a suffix letter.
    char *tok = text + std::strspn(text, kSuffixes);
    if (*tok == '\0') {
        return -1;
    }
    size_t tlen = std::strcspn(tok, kSuffixes);
    // The terminator makes strtof below read only the token.
    tok[tlen] = '\0';
    std::string_view token(tok, tlen);

    size_t dot = std::string_view::npos;
    for (size_t i = 0; i < tlen; i++) {
        char c = token[i];
        if (c == '.') {
            if (dot != std::string_view::npos || i + 1 == tlen) {
                return -1;
            }
            dot = i;
        } else if (c < '0' || c > '9') {
            return -1;
        }
    }
    std::string_view int_part = token;
    std::string_view frac_part;
    if (dot != std::string_view::npos && dot > 0) {
        int_part = token.substr(0, dot);
        frac_part = token.substr(dot + 1);
    }
    if (int_part.size() > kIntDigitsMax) {
        return -1;
    }
    uint64_t int_value = digits_value(int_part);
    if (int_value > kBandwidthMax) {
        return -1;
    }

    float f = std::strtof(tok, nullptr);
    int power = 0;
    for (size_t i = tlen; i < saved.size(); i++) {
        switch (saved[i]) {
            case 'k':
            case 'K':
                f *= 1000;
                power = 1;
                break;
            case 'm':
            case 'M':
                f *= 1000;
                f *= 1000;
                power = 2;
                break;
            case 'g':
            case 'G':
                f *= 1000;
                f *= 1000;
                f *= 1000;
                power = 3;
                break;
            default:
                return -1;
        }
    }

    // The exact value, so the limit is not judged on a rounded float.
    uint64_t value = int_value;
    if (power > 0) {
        // A suffix adds 3 digits per power, and the total must still fit kIntDigitsMax.
        size_t frac_digits = static_cast<size_t>(3 * power);
        if (int_part.size() + frac_digits > kIntDigitsMax) {
            return -1;
        }
        if (frac_part.empty()) {
            value = int_value * pow1000(power);
        } else {
            std::string digits(int_part);
            digits += frac_part.substr(0, frac_digits);
            value = digits_value(digits);
            // Pads the fraction to frac_digits, so "5" under m becomes 500000 after the "1".
            for (size_t i = frac_part.size(); i < frac_digits; i++) {
                value *= 10;
            }
        }
    }
    if (value > kBandwidthMax || !(f > 0) || f > kBandwidthMaxF) {
        return -1;
    }
    *out = f * 0.125f;
    return 0;
}

// Example: bw 187500 gives 1500000 bits, which selects m with v 1.5. "%f" prints "1.500000", the
// zeros are dropped back to "5", and 'm' is written after it, giving "1.5m". A whole value such as
// 2 turns its point into the suffix, giving "2m". Below 1000 the suffix is '\0', so "500.000000"
// ends at the point as "500". buf must hold IF_BANDWIDTH_STR_SIZE bytes.
char *if_bandwidth_float2str(char *buf, double bw) {
    std::memset(buf, 0, IF_BANDWIDTH_STR_SIZE);
    double bits = bw * 8;
    double v = bits;
    char suffix = '\0';
    if (bits / 1e9 >= 1) {
        v = bits / 1e9;
        suffix = 'g';
    } else if (bits / 1e6 >= 1) {
        v = bits / 1e6;
        suffix = 'm';
    } else if (bits / 1e3 >= 1) {
        v = bits / 1e3;
        suffix = 'k';
    }
    zsnprintf(buf, kFloatTextMax, "%f", v);
    // Trailing zeros go; the point becomes the suffix, or the suffix
    // follows the last digit kept.
    for (size_t i = kFloatTextMax; i-- > 0;) {
        if (buf[i] == '\0') {
            continue;
        }
        if (buf[i] == '0') {
            buf[i] = '\0';
            continue;
        }
        if (buf[i] == '.') {
            buf[i] = suffix;
        } else {
            buf[i + 1] = suffix;
        }
        break;
    }
    return buf;
}

}  // extern "C"
