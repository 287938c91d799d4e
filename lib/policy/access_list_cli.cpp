/*
 * Registers the access-list commands with the command tree and turns their argument words into
 * calls of the configuration API. Handlers are function templates whose parameters pick the
 * family, set or unset, exact match and the argument positions that hold addresses, and each
 * CLI_ELEMENT record binds one command string to one instantiation. Decoders fill text buffers
 * that the API calls then parse, and every API result goes through _filter_cmd_ret. The init calls
 * install the records per family, each with a help array built from its own command string.
 * access_list_init_omu installs the same records for the management module and tags a subset with
 * a configuration code.
 */
#include "lib/policy/access_list_cli.h"

#include <arpa/inet.h>

#include <cstring>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "lib/cli/cli_parse.h"
#include "lib/core/lib.h"
#include "lib/core/memory.h"
#include "lib/core/modbmap.h"
#include "lib/core/vr.h"
#include "lib/fmt/zprintf.h"
#include "lib/policy/access_list.h"
#include "lib/policy/access_list_api.h"
#include "lib/policy/access_list_conf.h"
#include "lib/policy/access_list_korvi_cli.h"
#include "lib/policy/filter_keywords.h"
#include "lib/policy/policy_result.h"
#include "pal/pal_assert.h"

namespace {

constexpr const char *kUnit = "acl_cli";
constexpr uint16_t kOmuMode = CLI_MODE_CONFIG;
constexpr uint16_t kOmuCodeIpv4 = ACCESS_LIST_CONFIG_SLOT_IPV4;
constexpr uint16_t kOmuCodeIpv6 = ACCESS_LIST_CONFIG_SLOT_IPV6;
// 0xFFFFFFFE, one below ACCESS_LIST_MAX_UNLIMITED, so a configured limit can never be read as
// unlimited.
constexpr uint32_t kMaxLimit = 4294967294u;

// Printed when the port decoder reports a range whose first value is greater than its last.
constexpr const char *kMsgSrcPort =
    "% Wrong Src port: Init range value greater than end range value\n";
constexpr const char *kMsgDstPort =
    "% Wrong Dst port: Init range value greater than end range value\n";

// The access type word: -1 for anything but permit and deny.
int type_of(const char *word) {
    // Only the first letter is read: "permit" gives FILTER_PERMIT, "deny" gives FILTER_DENY, and
    // nullptr or any other first letter gives -1.
    return word == nullptr  ? -1
           : word[0] == 'p' ? FILTER_PERMIT
           : word[0] == 'd' ? FILTER_DENY
                            : -1;
}

const char *arg(int argc, char **argv, int i) {
    // A missing word reads as nullptr instead of indexing past argc.
    return i < argc ? argv[i] : nullptr;
}

// argv[0] is the list name and argv[1] the access type. Prefix says whether argv[2] holds the
// prefix, Exact picks the exact-match calls and Set picks add or remove.
template <uint16_t Afi, int Set, int Exact, int Prefix>
int korvi_prefix(cli_ctx *ctx, int argc, char **argv) {
    int type = type_of(arg(argc, argv, 1));
    if (type < 0) {
        return POLICY_ERR_INVALID_VALUE;
    }
    const char *any = Afi == AFI_IP ? "0.0.0.0/0" : "::/0";
    const char *p = Prefix ? arg(argc, argv, 2) : any;
    // The function is chosen from the template flags first and then called once, so all four korvi
    // calls share one argument list.
    int rc = Exact ? (Set ? access_list_korvi_exact_set : access_list_korvi_exact_unset)(
                         ctx->vr, argv[0], type, Afi, p)
                   : (Set ? access_list_korvi_set : access_list_korvi_unset)(ctx->vr, argv[0], type,
                                                                             Afi, p);
    return _filter_cmd_ret(ctx, rc);
}

// Standard entries: Addr and Wild are argument positions, or -1 for the
// fixed texts of the host and any forms.
template <int Set, int Addr, int Wild>
int standard(cli_ctx *ctx, int argc, char **argv) {
    int type = type_of(arg(argc, argv, 1));
    if (type < 0) {
        return POLICY_ERR_INVALID_VALUE;
    }
    const char *addr = Addr >= 0 ? arg(argc, argv, Addr) : "0.0.0.0";
    const char *wild = Wild >= 0   ? arg(argc, argv, Wild)
                       : Addr >= 0 ? "0.0.0.0"
                                   : "255.255.255.255";
    int rc = (Set ? access_list_standard_set : access_list_standard_unset)(ctx->vr, argv[0], type,
                                                                           addr, wild);
    return _filter_cmd_ret(ctx, rc);
}

// Ports is 1 only for the tcp and udp records, whose strings carry a port clause after each
// address.
template <int Set, int Ports>
int extended(cli_ctx *ctx, int argc, char **argv) {
    int type = type_of(arg(argc, argv, 1));
    // argc is checked before argv[2] is read as the protocol word.
    if (type < 0 || argc < 3) {
        return POLICY_ERR_INVALID_VALUE;
    }
    int protocol = protocol_type(argv[2]);
    int i = 3;
    // The buffers start empty, so a side the decoder does not fill is passed to the API as "".
    char saddr[INET_ADDRSTRLEN + 1] = "", swild[INET_ADDRSTRLEN + 1] = "";
    char daddr[INET_ADDRSTRLEN + 1] = "", dwild[INET_ADDRSTRLEN + 1] = "";
    int sop = 0, shi = 0, slo = 0, dop = 0, dhi = 0, dlo = 0;
    // Each decoder returns how many words it consumed, so i walks the words left to right: source
    // address, source ports, destination address, destination ports.
    i += _acl_decode_prefix4(argc - i, argv + i, saddr, swild);
    if (Ports) {
        // The decoder writes the high bound before the low one, while the API takes low before
        // high.
        int rc = get_port_operation_n(argc - i, argv + i, &sop, &shi, &slo);
        // A result of 1 is the reversed-range error rather than a count. The handler prints the
        // message and returns 1 without going through _filter_cmd_ret.
        if (rc == 1) {
            cli_out(ctx, "%s", kMsgSrcPort);
            return 1;
        }
        i += rc;
    }
    i += _acl_decode_prefix4(argc - i, argv + i, daddr, dwild);
    if (Ports) {
        // Nothing follows the destination ports, so this count is not added to i.
        int rc = get_port_operation_n(argc - i, argv + i, &dop, &dhi, &dlo);
        if (rc == 1) {
            cli_out(ctx, "%s", kMsgDstPort);
            return 1;
        }
    }
    // The decoded ints are narrowed to the API widths: operators to uint8_t and port bounds and
    // protocol to their unsigned types.
    auto fn = Set ? access_list_extended_set : access_list_extended_unset;
    int rc = fn(ctx->vr, argv[0], type, saddr, swild, daddr, dwild, static_cast<uint32_t>(protocol),
                static_cast<uint8_t>(sop), static_cast<uint16_t>(slo), static_cast<uint16_t>(shi),
                static_cast<uint8_t>(dop), static_cast<uint16_t>(dlo), static_cast<uint16_t>(dhi));
    return _filter_cmd_ret(ctx, rc);
}

template <uint16_t Afi>
int list_delete(cli_ctx *ctx, int argc, char **argv) {
    // Deletes the whole list of family Afi named by argv[0].
    return _filter_cmd_ret(ctx, access_list_unset_by_name(ctx->vr, Afi, arg(argc, argv, 0)));
}

template <uint16_t Afi>
int remark_set(cli_ctx *ctx, int argc, char **argv) {
    // At least the name and one word of text are needed.
    if (argc < 2) {
        return _filter_cmd_ret(ctx, POLICY_ERR_INVALID_VALUE);
    }
    // The free text may come as several words.
    char *joined = argc > 2 ? argv_concat(argv, argc, 1) : nullptr;
    // With more than one text word, argv_concat joins every word from index 1. A one-word remark
    // is passed as it stands, and joined stays nullptr.
    int rc = access_list_remark_set(ctx->vr, Afi, argv[0], joined ? joined : argv[1]);
    pal_mem_free(MTYPE_CLI_ARG, joined);
    return _filter_cmd_ret(ctx, rc);
}

template <uint16_t Afi>
int remark_unset(cli_ctx *ctx, int argc, char **argv) {
    return _filter_cmd_ret(ctx, access_list_remark_unset(ctx->vr, Afi, arg(argc, argv, 0)));
}

int maximum_access_list(cli_ctx *ctx, int argc, char **argv) {
    int error = 0;
    // cmd_str2int reports a parse failure through error. The value 0 is rejected as well, because
    // the range starts at 1.
    uint32_t v = argc > 0 ? cmd_str2int(argv[0], &error) : 0;
    if (argc < 1 || error != 0 || v == 0) {
        // The upper bound is unsigned: as a signed number it would read -2.
        cli_out(ctx, "%% Invalid %s value. Supported range is %d-%u\n", "max access-list limit", 1,
                kMaxLimit);
        return 1;
    }
    // Only the IPv4 master's limit is changed.
    ctx->vr->access_ipv4.max = v;
    return 0;
}

int no_maximum_access_list(cli_ctx *ctx, int, char **) {
    // Restores the unlimited value rather than 0.
    ctx->vr->access_ipv4.max = ACCESS_LIST_MAX_UNLIMITED;
    return 0;
}

template <int Set>
int ethertype_handler(cli_ctx *ctx, int argc, char **argv) {
    int type = type_of(arg(argc, argv, 1));
    if (type < 0 || argc < 3) {
        return POLICY_ERR_INVALID_VALUE;
    }
    int ether = get_ethertype(argv[2]);
    // An ethertype entry uses the fixed all-zero MAC addresses with all-ones masks on both sides,
    // with extended set to 1. A negative get_ethertype result becomes a value above 65535 after
    // the cast and is rejected by mac_acl_extended_set.
    int rc = mac_acl_extended_set(ctx->vr, argv[0], type, "0000.0000.0000", "FFFF.FFFF.FFFF",
                                  "0000.0000.0000", "FFFF.FFFF.FFFF", 1, Set, ACL_TYPE_ETHERTYPE,
                                  static_cast<uint32_t>(ether));
    return _filter_cmd_ret(ctx, rc);
}

template <int Set>
int mac_handler(cli_ctx *ctx, int argc, char **argv) {
    int type = type_of(arg(argc, argv, 1));
    if (type < 0) {
        return POLICY_ERR_INVALID_VALUE;
    }
    // Filled by _acl_decode_mac_prefix_n for each side before they are passed on.
    char smac[MAC_TEXT_MAX], smask[MAC_TEXT_MAX], dmac[MAC_TEXT_MAX], dmask[MAC_TEXT_MAX];
    int i = 2;
    // The words after the name and the type are consumed in turn: source MAC side, destination MAC
    // side, then the optional ethertype.
    i += _acl_decode_mac_prefix_n(argc - i, argv + i, smac, smask);
    i += _acl_decode_mac_prefix_n(argc - i, argv + i, dmac, dmask);
    // Without an ethertype word, 0 is passed, which the entry stores as no ethertype.
    int ether = i < argc ? get_ethertype(argv[i]) : 0;
    int rc = mac_acl_extended_set(ctx->vr, argv[0], type, smac, smask, dmac, dmask, 1, Set,
                                  ACL_TYPE_MAC, static_cast<uint32_t>(ether));
    return _filter_cmd_ret(ctx, rc);
}

// Help texts by word; every record's help array is made from its string.
// Protocol, port and ethertype words have theirs from filter_keywords.
const char *help_for(const std::string &w) {
    // The filter_keywords help is looked up first, so it wins over the local table for any word
    // both hold.
    if (const char *h = filter_keyword_help(w.c_str())) {
        return h;
    }
    static const std::unordered_map<std::string, const char *> kHelp = {
        {"no", "Negate a command or set its defaults"},
        {"access-list", "Add an access list entry"},
        {"ipv6", "Internet Protocol version 6 (IPv6)"},
        {"korvi", "Korvi access list"},
        {"WORD", "Access list name"},
        {"deny", "Specify packets to reject"},
        {"permit", "Specify packets to forward"},
        {"A.B.C.D/M", "Prefix to match, e.g. 10.0.0.0/8"},
        {"X:X::X:X/M", "IPv6 prefix to match, e.g. 3ffe:506::/32"},
        {"A.B.C.D", "Address to match, or its wildcard bits"},
        {"X:X::X:X", "IPv6 address to match, or its wildcard bits"},
        {"any", "Any address or protocol"},
        {"exact-match", "Exact match of the prefixes"},
        {"host", "A single host address"},
        {"<1-99>", "IP standard access list"},
        {"<1300-1999>", "IP standard access list (expanded range)"},
        {"<100-199>", "IP extended access list"},
        {"<2000-2699>", "IP extended access list (expanded range)"},
        {"remark", "Access list entry comment"},
        {"LINE", "Comment up to 100 characters"},
        {"maximum-access-list", "Maximum number of entries of an access list"},
        {"<1-4294967294>", "Number of entries"},
        {"established", "Match established connections"},
        {"label", "Match a flow label"},
        {"<1-65535>", "Label value"},
        {"precedence", "Match packets with a given precedence value"},
        {"<0-7>", "Precedence value"},
        {"tos", "Match packets with a given TOS value"},
        {"pkt-size", "Match packets by size"},
        {"fragments", "Check non-initial fragments"},
        {"log", "Log matches against this entry"},
        {"interface", "Match packets on an interface"},
        {"in", "Incoming packets"},
        {"out", "Outgoing packets"},
        {"IFNAME", "Interface name"},
    };
    auto it = kHelp.find(w);
    // Words absent from both the keywords and the table get the generic text "Value".
    return it != kHelp.end() ? it->second : "Value";
}

// Only these token kinds take a help slot; cli_get_token's other kinds are skipped.
bool word_kind(int kind) {
    return kind == CLI_TOKEN_PIPE || kind == CLI_TOKEN_REDIRECT ||
           (kind >= CLI_TOKEN_RANGE && kind <= CLI_TOKEN_ERROR);
}

// One help text per word of the command string, made once per record.
void give_help(cli_element *cel) {
    // Cached by record address for the life of the process, so a record installed by both init and
    // init_omu builds its array once. cel->help stays valid because unordered_map elements do not
    // move on insertion and each vector is never changed after it is filled.
    static std::unordered_map<cli_element *, std::vector<const char *>> made;
    auto &v = made[cel];
    if (v.empty()) {
        const char *p = cel->str;
        int kind = 0;
        char *token = nullptr;
        while ((p = cli_get_token(p, &kind, &token)) != nullptr) {
            if (word_kind(kind)) {
                v.push_back(help_for(token));
            }
        }
        // The null entry ends the help array.
        v.push_back(nullptr);
    }
    cel->help = v.data();
}

}  // namespace

extern "C" {

// Protocol words of the extended records other than tcp and udp.
#define EXT_OTHER_4 "(ip|gre|igmp|pim|rsvp|ospf|vrrp|ipcomp|any|<0-255>)"
// The four address forms; _acl_decode_prefix4 tells them apart by the first letter and by a slash.
#define ADDR_EXT_4 "(A.B.C.D/M|A.B.C.D A.B.C.D|host A.B.C.D|any)"
#define NUM_STD "(<1-99>|<1300-1999>)"
#define NUM_EXT "(<100-199>|<2000-2699>)"
#define NUM_ANY "(<1-99>|<100-199>|<1300-1999>|<2000-2699>|WORD)"
#define MAC3 "(XX-XX-XX-XX-XX-XX|XX:XX:XX:XX:XX:XX|XXXX.XXXX.XXXX)"
#define MAC_SIDE "(any | " MAC3 " " MAC3 " | host " MAC3 ")"
// Source port clause; the empty last alternative makes it optional.
#define PORT_SRC_4 "((eq|gt|lt|neq) <0-65535> | range <0-65535> <0-65535>|)"

// clang-format off
struct cli_element access_list_cli = CLI_ELEMENT("access-list WORD (deny|permit) A.B.C.D/M", (korvi_prefix<AFI_IP, 1, 0, 1>), nullptr);
struct cli_element access_list_exact_cli = CLI_ELEMENT("access-list WORD (deny|permit) A.B.C.D/M exact-match", (korvi_prefix<AFI_IP, 1, 1, 1>), nullptr);
struct cli_element access_list_any_cli = CLI_ELEMENT("access-list WORD (deny|permit) any", (korvi_prefix<AFI_IP, 1, 0, 0>), nullptr);
struct cli_element no_access_list_cli = CLI_ELEMENT("no access-list WORD (deny|permit) A.B.C.D/M", (korvi_prefix<AFI_IP, 0, 0, 1>), nullptr);
struct cli_element no_access_list_exact_cli = CLI_ELEMENT("no access-list WORD (deny|permit) A.B.C.D/M exact-match", (korvi_prefix<AFI_IP, 0, 1, 1>), nullptr);
struct cli_element no_access_list_any_cli = CLI_ELEMENT("no access-list WORD (deny|permit) any", (korvi_prefix<AFI_IP, 0, 0, 0>), nullptr);
struct cli_element maximum_access_list_cli = CLI_ELEMENT("maximum-access-list <1-4294967294>", maximum_access_list, nullptr);
struct cli_element no_maximum_access_list_cli = CLI_ELEMENT("no maximum-access-list", no_maximum_access_list, nullptr);
// standard<1, 2, 3>: the address is at argv[2] and the wildcard at argv[3].
struct cli_element access_list_standard_cli = CLI_ELEMENT("access-list " NUM_STD " (deny|permit) A.B.C.D A.B.C.D", (standard<1, 2, 3>), nullptr);
struct cli_element access_list_standard_nomask_cli = CLI_ELEMENT("access-list " NUM_STD " (deny|permit) A.B.C.D", (standard<1, 2, -1>), nullptr);
struct cli_element access_list_standard_host_cli = CLI_ELEMENT("access-list " NUM_STD " (deny|permit) host A.B.C.D", (standard<1, 2, -1>), nullptr);
struct cli_element access_list_standard_any_cli = CLI_ELEMENT("access-list " NUM_STD " (deny|permit) any", (standard<1, -1, -1>), nullptr);
struct cli_element no_access_list_standard_cli = CLI_ELEMENT("no access-list " NUM_STD " (deny|permit) A.B.C.D A.B.C.D", (standard<0, 2, 3>), nullptr);
struct cli_element no_access_list_standard_nomask_cli = CLI_ELEMENT("no access-list " NUM_STD " (deny|permit) A.B.C.D", (standard<0, 2, -1>), nullptr);
struct cli_element no_access_list_standard_host_cli = CLI_ELEMENT("no access-list " NUM_STD " (deny|permit) host A.B.C.D", (standard<0, 2, -1>), nullptr);
struct cli_element no_access_list_standard_any_cli = CLI_ELEMENT("no access-list " NUM_STD " (deny|permit) any", (standard<0, -1, -1>), nullptr);
struct cli_element access_list_extended_cli = CLI_ELEMENT("access-list " NUM_EXT " (deny|permit)" EXT_OTHER_4 " " ADDR_EXT_4 " " ADDR_EXT_4 " ", (extended<1, 0>), nullptr);
struct cli_element no_access_list_extended_cli = CLI_ELEMENT("no access-list " NUM_EXT " (deny|permit)" EXT_OTHER_4 " " ADDR_EXT_4 " " ADDR_EXT_4 " ", (extended<0, 0>), nullptr);
// The tcp and udp records pass Ports 1, and their destination port may be given as a service name.
struct cli_element access_list_extended_udp_cli = CLI_ELEMENT("access-list " NUM_EXT " (deny|permit)(udp) " ADDR_EXT_4 PORT_SRC_4 ADDR_EXT_4 "((eq|gt|lt|neq) (tftp|bootp|<0-65535>) | range <0-65535> <0-65535>|)", (extended<1, 1>), nullptr);
struct cli_element no_access_list_extended_udp_cli = CLI_ELEMENT("no access-list " NUM_EXT " (deny|permit)(udp) " ADDR_EXT_4 PORT_SRC_4 ADDR_EXT_4 "((eq|gt|lt|neq) (tftp|bootp|<0-65535>) | range <0-65535> <0-65535>|)", (extended<0, 1>), nullptr);
struct cli_element access_list_extended_tcp_cli = CLI_ELEMENT("access-list " NUM_EXT " (deny|permit)(tcp) " ADDR_EXT_4 PORT_SRC_4 ADDR_EXT_4 "((eq|gt|lt|neq) (ftp|ssh|telnet|www|<0-65535>) | range <0-65535> <0-65535>|)", (extended<1, 1>), nullptr);
struct cli_element no_access_list_extended_tcp_cli = CLI_ELEMENT("no access-list " NUM_EXT " (deny|permit)(tcp) " ADDR_EXT_4 PORT_SRC_4 ADDR_EXT_4 "((eq|gt|lt|neq) (ftp|ssh|telnet|www|<0-65535>) | range <0-65535> <0-65535>|)", (extended<0, 1>), nullptr);
// These three records delete the whole IPv4 list named by argv[0].
struct cli_element no_standard_access_list_all_cli = CLI_ELEMENT("no access-list " NUM_STD, list_delete<AFI_IP>, nullptr);
struct cli_element no_standard_word_access_list_all_cli = CLI_ELEMENT("no access-list WORD", list_delete<AFI_IP>, nullptr);
struct cli_element no_extended_access_list_all_cli = CLI_ELEMENT("no access-list " NUM_EXT, list_delete<AFI_IP>, nullptr);
struct cli_element access_list_remark_cli = CLI_ELEMENT("access-list " NUM_ANY " remark LINE", remark_set<AFI_IP>, nullptr);
struct cli_element no_access_list_remark_cli = CLI_ELEMENT("no access-list " NUM_ANY " remark", remark_unset<AFI_IP>, nullptr);
// Any remark text given here is ignored, because remark_unset reads only the name.
struct cli_element no_access_list_remark_arg_cli = CLI_ELEMENT("no access-list " NUM_ANY " remark LINE", remark_unset<AFI_IP>, nullptr);
// These IPv6 remark records are listed in kIpv4Records, so they are installed by
// access_list_init_ipv4.
struct cli_element ipv6_access_list_remark_cli = CLI_ELEMENT("ipv6 access-list WORD remark LINE", remark_set<AFI_IP6>, nullptr);
struct cli_element no_ipv6_access_list_remark_cli = CLI_ELEMENT("no ipv6 access-list WORD remark", remark_unset<AFI_IP6>, nullptr);
struct cli_element no_ipv6_access_list_all_cli = CLI_ELEMENT("no ipv6 access-list WORD", list_delete<AFI_IP6>, nullptr);
struct cli_element ipv6_access_list_cli = CLI_ELEMENT("ipv6 access-list WORD (deny|permit) X:X::X:X/M", (korvi_prefix<AFI_IP6, 1, 0, 1>), nullptr);
struct cli_element ipv6_access_list_exact_cli = CLI_ELEMENT("ipv6 access-list WORD (deny|permit) X:X::X:X/M exact-match", (korvi_prefix<AFI_IP6, 1, 1, 1>), nullptr);
struct cli_element ipv6_access_list_any_cli = CLI_ELEMENT("ipv6 access-list WORD (deny|permit) (any)", (korvi_prefix<AFI_IP6, 1, 0, 0>), nullptr);
struct cli_element no_ipv6_access_list_cli = CLI_ELEMENT("no ipv6 access-list WORD (deny|permit) X:X::X:X/M", (korvi_prefix<AFI_IP6, 0, 0, 1>), nullptr);
struct cli_element no_ipv6_access_list_exact_cli = CLI_ELEMENT("no ipv6 access-list WORD (deny|permit) X:X::X:X/M exact-match", (korvi_prefix<AFI_IP6, 0, 1, 1>), nullptr);
struct cli_element no_ipv6_access_list_any_cli = CLI_ELEMENT("no ipv6 access-list WORD (deny|permit) (any)", (korvi_prefix<AFI_IP6, 0, 0, 0>), nullptr);
struct cli_element access_list_ethertype_cli = CLI_ELEMENT("access-list " NUM_EXT " (deny|permit) ethertype (ip4|ip6|mpls|WORD)", ethertype_handler<1>, nullptr);
struct cli_element no_access_list_ethertype_cli = CLI_ELEMENT("no access-list " NUM_EXT " (deny|permit) ethertype (ip4|ip6|mpls|WORD)", ethertype_handler<0>, nullptr);
struct cli_element access_list_mac_cli = CLI_ELEMENT("access-list " NUM_EXT " (deny|permit) mac" MAC_SIDE MAC_SIDE "(ip4|ip6|mpls|WORD|)", mac_handler<1>, nullptr);
struct cli_element no_access_list_mac_cli = CLI_ELEMENT("no access-list " NUM_EXT " (deny|permit) mac" MAC_SIDE MAC_SIDE "(ip4|ip6|mpls|WORD|)", mac_handler<0>, nullptr);
// clang-format on

int _acl_decode_prefix4(int argc, char **argv, char *addr, char *wildcard) {
    // Both buffers are cleared first, so an absent side yields empty strings and a return of 0.
    addr[0] = wildcard[0] = '\0';
    if (argc < 1) {
        return 0;
    }
    const char *w = argv[0];
    // "any" is recognised by its first letter alone and consumes one word.
    if (w[0] == 'a') {
        std::strcpy(addr, "0.0.0.0");
        std::strcpy(wildcard, "255.255.255.255");
        return 1;
    }
    // The host form consumes two words. If the address word is missing, addr stays empty, yet 2 is
    // still returned.
    if (w[0] == 'h') {
        if (argc >= 2) {
            zsnprintf(addr, INET_ADDRSTRLEN, "%s", argv[1]);
        }
        std::strcpy(wildcard, "0.0.0.0");
        return 2;
    }
    const char *slash = std::strchr(w, '/');
    if (slash != nullptr) {
        size_t n = static_cast<size_t>(slash - w);
        // Truncates an overlong address to fit the buffer and its terminator.
        if (n >= INET_ADDRSTRLEN) {
            n = INET_ADDRSTRLEN - 1;
        }
        std::memcpy(addr, w, n);
        addr[n] = '\0';
        // For non-negative input, % 256 keeps len within 0..255. A len of 32 or more gives a full
        // mask and 0 or less gives none, so the shift count is always 1 to 31.
        int len = std::atoi(slash + 1) % 256;
        uint32_t mask = len >= 32 ? 0xffffffffu : len <= 0 ? 0 : ~((1u << (32 - len)) - 1);
        uint32_t wild = ~mask;
        zsnprintf(wildcard, INET_ADDRSTRLEN, "%d.%d.%d.%d", static_cast<int>(wild >> 24),
                  static_cast<int>((wild >> 16) & 0xff), static_cast<int>((wild >> 8) & 0xff),
                  static_cast<int>(wild & 0xff));
        return 1;
    }
    // Address followed by wildcard consumes two words. Without a second word, the wildcard stays
    // empty.
    zsnprintf(addr, INET_ADDRSTRLEN, "%s", w);
    if (argc >= 2) {
        zsnprintf(wildcard, INET_ADDRSTRLEN, "%s", argv[1]);
    }
    return 2;
}

}  // extern "C"

namespace {

// clang-format off
cli_element *const kIpv4Records[] = {
    &access_list_cli, &access_list_exact_cli, &access_list_any_cli,
    &maximum_access_list_cli, &no_maximum_access_list_cli,
    &no_access_list_cli, &no_access_list_exact_cli, &no_access_list_any_cli,
    &access_list_standard_cli, &access_list_standard_nomask_cli, &access_list_standard_host_cli,
    &access_list_standard_any_cli, &no_access_list_standard_cli,
    &no_access_list_standard_nomask_cli, &no_access_list_standard_host_cli,
    &no_access_list_standard_any_cli,
    &access_list_extended_cli, &no_access_list_extended_cli, &access_list_extended_udp_cli,
    &no_access_list_extended_udp_cli, &access_list_extended_tcp_cli,
    &no_access_list_extended_tcp_cli,
    &no_standard_access_list_all_cli, &no_standard_word_access_list_all_cli,
    &no_extended_access_list_all_cli,
    &access_list_remark_cli, &no_access_list_remark_cli, &no_access_list_remark_arg_cli,
    &ipv6_access_list_remark_cli, &no_ipv6_access_list_remark_cli,
    &access_list_korvi_ip_any_cmd, &access_list_korvi_icmp_cmd, &access_list_korvi_udp_cmd,
    &access_list_korvi_tcp_cmd, &no_access_list_korvi_ip_any_cmd, &no_access_list_korvi_icmp_cmd,
    &no_access_list_korvi_udp_cmd, &no_access_list_korvi_tcp_cmd,
};
// IPv6 commands installed by access_list_init_ipv6; the korvi and extended IPv6 records come from
// access_list_korvi_cli.h.
cli_element *const kIpv6Records[] = {
    &no_ipv6_access_list_all_cli,
    &ipv6_access_list_cli, &ipv6_access_list_exact_cli, &ipv6_access_list_any_cli,
    &no_ipv6_access_list_cli, &no_ipv6_access_list_exact_cli, &no_ipv6_access_list_any_cli,
    &ipv6_access_list_extended_tcp_cli, &no_ipv6_access_list_extended_tcp_cli,
    &ipv6_access_list_extended_udp_cli, &no_ipv6_access_list_extended_udp_cli,
    &ipv6_access_list_extended_cli, &no_ipv6_access_list_extended_cli,
    &ipv6_access_list_korvi_ip_any_cmd, &ipv6_access_list_korvi_icmp_cmd,
    &ipv6_access_list_korvi_udp_cmd, &ipv6_access_list_korvi_tcp_cmd,
    &no_ipv6_access_list_korvi_ip_any_cmd, &no_ipv6_access_list_korvi_icmp_cmd,
    &no_ipv6_access_list_korvi_udp_cmd, &no_ipv6_access_list_korvi_tcp_cmd,
};
// Records the management module forwards with a configuration code.
cli_element *const kOmuIpv4[] = {
    &access_list_cli, &access_list_exact_cli, &access_list_any_cli, &no_access_list_cli,
    &no_access_list_exact_cli, &no_access_list_any_cli, &maximum_access_list_cli,
    &no_maximum_access_list_cli, &access_list_standard_cli, &access_list_standard_nomask_cli,
    &access_list_standard_host_cli, &access_list_standard_any_cli, &no_access_list_standard_cli,
    &no_access_list_standard_nomask_cli, &no_access_list_standard_any_cli,
    &access_list_extended_cli, &access_list_extended_udp_cli, &access_list_extended_tcp_cli,
    &access_list_remark_cli, &access_list_korvi_ip_any_cmd, &access_list_korvi_icmp_cmd,
    &access_list_korvi_udp_cmd, &access_list_korvi_tcp_cmd,
};
// IPv6 records that get the IPv6 configuration code in access_list_init_omu.
cli_element *const kOmuIpv6[] = {
    &ipv6_access_list_cli, &ipv6_access_list_exact_cli, &ipv6_access_list_any_cli,
    &ipv6_access_list_extended_tcp_cli, &no_ipv6_access_list_extended_tcp_cli,
    &ipv6_access_list_extended_udp_cli, &no_ipv6_access_list_extended_udp_cli,
    &ipv6_access_list_extended_cli, &no_ipv6_access_list_extended_cli,
    &ipv6_access_list_korvi_ip_any_cmd, &ipv6_access_list_korvi_icmp_cmd,
    &ipv6_access_list_korvi_udp_cmd, &ipv6_access_list_korvi_tcp_cmd,
};
// clang-format on

cli_tree *tree_of(lib_globals *lg) {
    // The command tree must already exist, so the init calls may run only after it is created.
    pal_assert_unit(kUnit, lg != nullptr && lg->cli_tree != nullptr);
    return lg->cli_tree;
}

void install(cli_tree *tree, cli_element *cel) {
    // Help is built before installing, so the record carries its help array when it enters the
    // tree.
    give_help(cel);
    cli_install_gen(tree, CLI_MODE_CONFIG, CLI_PRIV_USER, 0, cel);
}

}  // namespace

extern "C" {

void access_list_init_ipv4(struct lib_globals *lg) {
    cli_tree *tree = tree_of(lg);
    // Registers the writer that prints the IPv4 lists for configuration slot
    // ACCESS_LIST_CONFIG_SLOT_IPV4.
    cli_install_config(tree, ACCESS_LIST_CONFIG_SLOT_IPV4, config_write_access_ipv4);
    for (cli_element *cel : kIpv4Records) {
        install(tree, cel);
        // Within the plain init, only no_maximum_access_list_cli gets the IPv4 configuration code.
        if (cel == &no_maximum_access_list_cli) {
            cli_set_omu_cmd(cel, kOmuMode, kOmuCodeIpv4);
        }
    }
}

void access_list_init_ipv6(struct lib_globals *lg) {
    cli_tree *tree = tree_of(lg);
    cli_install_config(tree, ACCESS_LIST_CONFIG_SLOT_IPV6, config_write_access_ipv6);
    for (cli_element *cel : kIpv6Records) {
        install(tree, cel);
    }
}

void access_list_init_arp(struct lib_globals *lg) {
    // ARP has no commands here, only its configuration writer.
    cli_install_config(tree_of(lg), ACCESS_LIST_CONFIG_SLOT_ARP, config_write_access_arp);
}

void access_list_init(struct lib_globals *lg) {
    access_list_init_ipv4(lg);
    access_list_init_ipv6(lg);
    access_list_init_arp(lg);
}

void access_list_init_omu(struct lib_globals *lg) {
    cli_tree *tree = tree_of(lg);
    // Both record arrays are installed under PM_ACCESS through cli_install_omu. This init
    // registers no configuration writers.
    for (const auto &records : {std::span<cli_element *const>(kIpv4Records),
                                std::span<cli_element *const>(kIpv6Records)}) {
        for (cli_element *cel : records) {
            give_help(cel);
            cli_install_omu(tree, CLI_MODE_CONFIG, PM_ACCESS, CLI_PRIV_USER, 0, cel);
        }
    }
    // After installation, the kOmu lists tag a subset of the records with their family's
    // configuration code.
    for (cli_element *cel : kOmuIpv4) {
        cli_set_omu_cmd(cel, kOmuMode, kOmuCodeIpv4);
    }
    for (cli_element *cel : kOmuIpv6) {
        cli_set_omu_cmd(cel, kOmuMode, kOmuCodeIpv6);
    }
}

}  // extern "C"
