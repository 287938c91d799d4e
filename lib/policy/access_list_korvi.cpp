#include "lib/policy/access_list_korvi.h"

#include <sys/socket.h>

#include <arpa/inet.h>

#include <cstdio>
#include <cstring>
#include <utility>

#include "lib/cli/cli.h"
#include "lib/core/cfg_vect.h"
#include "lib/core/lib.h"
#include "lib/core/prefix.h"
#include "lib/core/vr.h"
#include "lib/if/if.h"
#include "lib/policy/filter_keywords.h"
#include "lib/policy/policy_result.h"

namespace {

constexpr int kOmuModule = 18;

constexpr const char *kMsgInternal = "% Internal Korvi Error: Ignored command parameter.\n";
constexpr const char *kMsgSrcMalformed = "$$ Malformed IP source address\n";
constexpr const char *kMsgDstMalformed = "$$ Malformed IP destination address\n";
constexpr const char *kMsgSrcBits = "$$ Source IP address contains ignored bits\n";
constexpr const char *kMsgDstBits = "$$ Destination IP address contains ignored bits\n";
constexpr const char *kMsgSrcPort =
    "% Wrong Src port: Init range value greater than end range value\n";
constexpr const char *kMsgDstPort =
    "% Wrong Dst port: Init range value greater than end range value\n";
constexpr const char *kMsgIcmp = "% Wrong ICMP type\n";
constexpr const char *kMsgPktSize =
    "% Wrong pkt size: Init range value greater than end range value\n";
constexpr const char *kMsgBadIf = "$$ Bad interface selector\n";
constexpr const char *kMsgNoIf = "$$ No such interface\n";

constexpr const char *kOpStr[] = {"", "eq", "ne", "lt", "gt", "range"};

// Protocol words that the commands' grammar reads back; others are written
// as numbers.
bool protocol_word_readable(int protocol) {
    switch (protocol) {
        case 1:
        case 2:
        case 4:
        case 6:
        case 17:
        case 46:
        case 47:
        case 89:
        case 103:
        case 108:
        case 112:
        case 256:
            return true;
        default:
            return false;
    }
}

// The port operator of a korvi command: only the whole words of the
// grammar, so that an option word such as "log" is never taken for one.
int korvi_operator(const char *word) {
    static constexpr struct {
        const char *word;
        int op;
    } kOps[] = {{"eq", 1}, {"ne", 2}, {"neq", 2}, {"lt", 3}, {"gt", 4}, {"range", 5}};
    for (const auto &o : kOps) {
        if (std::strcmp(word, o.word) == 0) {
            return o.op;
        }
    }
    return 0;
}

// A port test after an address: the words used (0, 2 or 3), or 1 for a
// reversed range.
int decode_port(int left, char **words, int32_t *op, int32_t *high, int32_t *low) {
    if (left < 2) {
        return 0;
    }
    int code = korvi_operator(words[0]);
    if (code == 0 || (code == 5 && left < 3)) {
        return 0;
    }
    int lo = 0;
    if (get_port_keyword(words[1], &lo) < 0) {
        return 0;
    }
    *op = code;
    *low = lo;
    *high = lo;
    if (code != 5) {
        return 2;
    }
    int hi = 0;
    if (get_port_keyword(words[2], &hi) < 0) {
        return 0;
    }
    *high = hi;
    return hi < lo ? 1 : 3;
}

int read_int(const char *word) {
    int v = 0;
    if (word != nullptr) {
        std::sscanf(word, "%d", &v);
    }
    return v;
}

struct Out {
    cli_ctx *ctx;
    int fail(const char *msg) {
        if (msg != nullptr) {
            cli_out(ctx, "%s", msg);
        }
        return 1;
    }
};

void encode_am(cfg_vect *lines, const prefix_am &am) {
    prefix_am any;
    std::memset(&any, 0, sizeof any);
    if (am.family == AF_INET6) {
        prefix_am6_init(&any);
    } else {
        prefix_am4_init(&any);
    }
    if (std::memcmp(&any, &am, sizeof am) == 0) {
        cfg_vect_add_cmd(lines, " any");
        return;
    }
    char buf[128];
    prefix2str_am_invert(&am, buf, sizeof buf, ' ');
    cfg_vect_add_cmd(lines, " %s", buf);
}

void encode_port(cfg_vect *lines, const filter_korvi_ext_rule &r, int32_t op, int32_t high,
                 int32_t low) {
    if (op <= 0 || op > 5) {
        return;
    }
    if (op == 5) {
        cfg_vect_add_cmd(lines, " %s %d %d", "range", low, high);
        return;
    }
    // The grammar reads numbers only; the plain IPv6 form spells ne "neq".
    const char *word = op == 2 && r.plain ? "neq" : kOpStr[op];
    cfg_vect_add_cmd(lines, " %s %d", word, low);
}

// The context's configuration-text vector, emptied.
cfg_vect *context_lines(cli_ctx *ctx) {
    if (ctx->cfg != nullptr) {
        cfg_vect_reset(ctx->cfg);
    } else {
        ctx->cfg = cfg_vect_init(nullptr);
    }
    return ctx->cfg;
}

filter *build_ext(int type, const filter_korvi_ext_rule *rule) {
    filter *f = filter_new();
    f->type = type;
    f->acl_type = ACL_TYPE_IP;
    f->kind = FILTER_KORVI_EXTENDED;
    f->u.kefilter = *rule;
    return f;
}

int omu_only(lib_globals *lg, int code) {
    return lg->module_id == kOmuModule ? code : 0;
}

template <uint16_t Afi, int Set, int Plain, const int *Kinds>
int korvi_handler(cli_ctx *ctx, int argc, char **argv) {
    char *name = nullptr;
    int type = -1;
    filter_korvi_ext_rule rule;
    if (filter_korvi_ext_decode(ctx, Afi, argc, argv, Kinds, &name, &type, &rule) != 0) {
        return 1;
    }
    uint32_t id = ctx->vr != nullptr ? ctx->vr->id : 0;
    int rc;
    if (Set) {
        rule.plain = Plain;
        rc = filter_korvi_ext_add(ctx->lg, id, Afi, name, type, &rule);
    } else {
        rc = filter_korvi_ext_del(ctx->lg, id, Afi, name, type, &rule);
    }
    return _filter_cmd_ret(ctx, rc);
}

constexpr int kPortKinds[] = {KORVI_WORD_NAME,     KORVI_WORD_TYPE,     KORVI_WORD_PROTOCOL,
                              KORVI_WORD_SRC,      KORVI_WORD_SRC_PORT, KORVI_WORD_DST,
                              KORVI_WORD_DST_PORT, KORVI_WORD_OPTIONS,  KORVI_WORD_END};
constexpr int kPlainKinds[] = {KORVI_WORD_NAME, KORVI_WORD_TYPE, KORVI_WORD_PROTOCOL,
                               KORVI_WORD_SRC,  KORVI_WORD_DST,  KORVI_WORD_OPTIONS,
                               KORVI_WORD_END};

}  // namespace

extern "C" {

#define K4_ADDR "(A.B.C.D/M|A.B.C.D A.B.C.D|any)"
#define K6_ADDR "(X:X::X:X/M|X:X::X:X X:X::X:X|any)"
#define K_PORT "((eq|lt|gt|ne) <0-65535> | range <0-65535> <0-65535>|)"
#define K_OPT_TAIL                                                                             \
    "precedence <0-7>|tos (<0-255>| range <0-255> <0-255>)|pkt-size ((lt|gt) <0-65535>|range " \
    "<0-65535> <0-65535>)|fragments|log|interface (in|out) IFNAME}|)"
#define K_OPT_TCP "({established|label <1-65535>|" K_OPT_TAIL
#define K_OPT_UDP "({label <1-65535>|" K_OPT_TAIL
#define K_OPT_ICMP "({icmp-type ICMP-TYPE|label <1-65535>|" K_OPT_TAIL
#define K_PROTO "(ip|gre|igmp|pim|rsvp|ospf|vrrp|ipcomp|any|<0-255>)"
#define K_TCP(A) " (deny|permit) (tcp) " A " " K_PORT " " A " " K_PORT " " K_OPT_TCP
#define K_UDP(A) " (deny|permit) (udp) " A " " K_PORT " " A " " K_PORT " " K_OPT_UDP
#define K_ICMP(A) " (deny|permit) (icmp) " A " " A " " K_OPT_ICMP
#define K_IP(A) " (deny|permit) " K_PROTO " " A " " A " " K_OPT_UDP
#define K_NO_IP(A) " ((deny|permit) " K_PROTO " " A " " A " " K_OPT_UDP "|)"
#define P6_ADDR "(X:X::X:X/M|X:X::X:X X:X::X:X|any)"
#define P6_SRC_PORT "((eq|gt|lt|neq) <0-65535> |range <0-65535>  <0-65535>|)"
#define P6_TCP                                              \
    " (deny|permit) (tcp) " P6_ADDR " " P6_SRC_PORT P6_ADDR \
    " ((eq|gt|lt|neq) (ftp|ssh|telnet|www|<0-65535>) | range <0-65535>  <0-65535>|)"
#define P6_UDP                                              \
    " (deny|permit) (udp) " P6_ADDR " " P6_SRC_PORT P6_ADDR \
    " ((eq|gt|lt|neq) (tftp|bootp|<0-65535>) |range <0-65535>  <0-65535>|)"
#define P6_HOST "(X:X::X:X/M|X:X::X:X X:X::X:X|host X:X::X:X|any)"
#define P6_IP " (deny|permit) " K_PROTO " " P6_HOST " " P6_HOST " "

// clang-format off
struct cli_element access_list_korvi_tcp_cmd = CLI_ELEMENT("access-list korvi WORD" K_TCP(K4_ADDR), (korvi_handler<AFI_IP, 1, 0, kPortKinds>), nullptr);
struct cli_element no_access_list_korvi_tcp_cmd = CLI_ELEMENT("no access-list korvi WORD" K_TCP(K4_ADDR), (korvi_handler<AFI_IP, 0, 0, kPortKinds>), nullptr);
struct cli_element access_list_korvi_udp_cmd = CLI_ELEMENT("access-list korvi WORD" K_UDP(K4_ADDR), (korvi_handler<AFI_IP, 1, 0, kPortKinds>), nullptr);
struct cli_element no_access_list_korvi_udp_cmd = CLI_ELEMENT("no access-list korvi WORD" K_UDP(K4_ADDR), (korvi_handler<AFI_IP, 0, 0, kPortKinds>), nullptr);
struct cli_element access_list_korvi_icmp_cmd = CLI_ELEMENT("access-list korvi WORD" K_ICMP(K4_ADDR), (korvi_handler<AFI_IP, 1, 0, kPlainKinds>), nullptr);
struct cli_element no_access_list_korvi_icmp_cmd = CLI_ELEMENT("no access-list korvi WORD" K_ICMP(K4_ADDR), (korvi_handler<AFI_IP, 0, 0, kPlainKinds>), nullptr);
struct cli_element access_list_korvi_ip_any_cmd = CLI_ELEMENT("access-list korvi WORD" K_IP(K4_ADDR), (korvi_handler<AFI_IP, 1, 0, kPlainKinds>), nullptr);
struct cli_element no_access_list_korvi_ip_any_cmd = CLI_ELEMENT("no access-list korvi WORD" K_NO_IP(K4_ADDR), (korvi_handler<AFI_IP, 0, 0, kPlainKinds>), nullptr);
struct cli_element ipv6_access_list_korvi_tcp_cmd = CLI_ELEMENT("ipv6 access-list korvi WORD" K_TCP(K6_ADDR), (korvi_handler<AFI_IP6, 1, 0, kPortKinds>), nullptr);
struct cli_element no_ipv6_access_list_korvi_tcp_cmd = CLI_ELEMENT("no ipv6 access-list korvi WORD" K_TCP(K6_ADDR), (korvi_handler<AFI_IP6, 0, 0, kPortKinds>), nullptr);
struct cli_element ipv6_access_list_korvi_udp_cmd = CLI_ELEMENT("ipv6 access-list korvi WORD" K_UDP(K6_ADDR), (korvi_handler<AFI_IP6, 1, 0, kPortKinds>), nullptr);
struct cli_element no_ipv6_access_list_korvi_udp_cmd = CLI_ELEMENT("no ipv6 access-list korvi WORD" K_UDP(K6_ADDR), (korvi_handler<AFI_IP6, 0, 0, kPortKinds>), nullptr);
struct cli_element ipv6_access_list_korvi_icmp_cmd = CLI_ELEMENT("ipv6 access-list korvi WORD" K_ICMP(K6_ADDR), (korvi_handler<AFI_IP6, 1, 0, kPlainKinds>), nullptr);
struct cli_element no_ipv6_access_list_korvi_icmp_cmd = CLI_ELEMENT("no ipv6 access-list korvi WORD" K_ICMP(K6_ADDR), (korvi_handler<AFI_IP6, 0, 0, kPlainKinds>), nullptr);
struct cli_element ipv6_access_list_korvi_ip_any_cmd = CLI_ELEMENT("ipv6 access-list korvi WORD" K_IP(K6_ADDR), (korvi_handler<AFI_IP6, 1, 0, kPlainKinds>), nullptr);
struct cli_element no_ipv6_access_list_korvi_ip_any_cmd = CLI_ELEMENT("no ipv6 access-list korvi WORD" K_NO_IP(K6_ADDR), (korvi_handler<AFI_IP6, 0, 0, kPlainKinds>), nullptr);
struct cli_element ipv6_access_list_extended_tcp_cli = CLI_ELEMENT("ipv6 access-list WORD" P6_TCP, (korvi_handler<AFI_IP6, 1, 1, kPortKinds>), nullptr);
struct cli_element no_ipv6_access_list_extended_tcp_cli = CLI_ELEMENT("no ipv6 access-list WORD" P6_TCP, (korvi_handler<AFI_IP6, 0, 0, kPortKinds>), nullptr);
struct cli_element ipv6_access_list_extended_udp_cli = CLI_ELEMENT("ipv6 access-list WORD" P6_UDP, (korvi_handler<AFI_IP6, 1, 1, kPortKinds>), nullptr);
struct cli_element no_ipv6_access_list_extended_udp_cli = CLI_ELEMENT("no ipv6 access-list WORD" P6_UDP, (korvi_handler<AFI_IP6, 0, 0, kPortKinds>), nullptr);
struct cli_element ipv6_access_list_extended_cli = CLI_ELEMENT("ipv6 access-list WORD" P6_IP, (korvi_handler<AFI_IP6, 1, 1, kPlainKinds>), nullptr);
struct cli_element no_ipv6_access_list_extended_cli = CLI_ELEMENT("no ipv6 access-list WORD" P6_IP, (korvi_handler<AFI_IP6, 0, 0, kPlainKinds>), nullptr);
// clang-format on

int _filter_decode_prefix(uint16_t afi, char **words, int left, struct prefix_am *out) {
    std::memset(out, 0, sizeof *out);
    if (left < 1) {
        return POLICY_ERR_MALFORMED_ADDRESS;
    }
    int used = 0;
    if (afi == AFI_IP) {
        if (words[0][0] == 'a') {
            prefix_am4_init(out);
            return 1;
        }
        used = left >= 2 && std::strchr(words[0], '/') == nullptr
                   ? str2prefix_am4_invert(words[0], words[1], out)
                   : str2prefix_am4(words[0], nullptr, out);
    } else if (afi == AFI_IP6) {
        if (words[0][0] == 'a') {
            prefix_am6_init(out);
            return 1;
        }
        if (left >= 2 && std::strncmp(words[0], "host", 4) == 0) {
            used = str2prefix_am6(words[1], nullptr, out) > 0 ? 2 : 0;
        } else if (left >= 2 && std::strchr(words[0], '/') == nullptr) {
            used = str2prefix_am6_invert(words[0], words[1], out);
        } else {
            used = str2prefix_am6(words[0], nullptr, out);
        }
    } else {
        return 1;
    }
    if (used <= 0) {
        return POLICY_ERR_MALFORMED_ADDRESS;
    }
    if (out->flag == PREFIX_AM_FORM_MASK && prefix_am_check_mask(out) < 0) {
        return POLICY_ERR_IGNORED_BITS;
    }
    return used;
}

int _filter_decode_icmp_type(char **words, int *type) {
    int error = 0;
    uint32_t v = cmd_str2int(words[0], &error);
    static constexpr uint32_t kTypes[] = {0, 3, 4, 5, 8, 11, 12, 13, 14, 15, 16, 17, 18};
    if (error != 0) {
        return 1;
    }
    for (uint32_t t : kTypes) {
        if (t == v) {
            *type = static_cast<int>(v);
            return 0;
        }
    }
    return 1;
}

int _filter_decode_tos(int argc, char **words, int *op, int *value, int *low) {
    if (argc >= 3 && operation_type(words[0]) == 5) {
        int lo = read_int(words[1]);
        int hi = read_int(words[2]);
        if (hi < lo) {
            std::swap(lo, hi);
        }
        *op = 5;
        *low = lo;
        *value = hi;
        return 3;
    }
    *op = 0;
    *value = argc >= 1 ? read_int(words[0]) : 0;
    return 1;
}

int _filter_decode_pkt_size(int argc, char **words, int *op, int *size, int *low) {
    int code = argc >= 1 ? operation_type(words[0]) : -1;
    *op = code;
    if (code == 5) {
        *low = read_int(argc >= 2 ? words[1] : nullptr);
        *size = read_int(argc >= 3 ? words[2] : nullptr);
        return *size < *low ? 0 : 3;
    }
    *size = read_int(argc >= 2 ? words[1] : nullptr);
    return 2;
}

int _filter_decode_interface(int argc, char **words, uint8_t *dir, char *name) {
    if (argc < 2 || std::strlen(words[1]) > FILTER_IFNAME_MAX) {
        return -1;
    }
    *dir = words[0][0] == 'i' ? 1 : words[0][0] == 'o' ? 2 : 255;
    std::strcpy(name, words[1]);
    return 2;
}

int filter_korvi_ext_decode(struct cli_ctx *ctx, uint16_t afi, int argc, char **argv,
                            const int *kinds, char **name, int *type,
                            struct filter_korvi_ext_rule *rule) {
    Out out{ctx};
    std::memset(rule, 0, sizeof *rule);
    rule->icmp_type = -1;
    rule->precedence = -1;
    rule->tos_op = -1;
    *name = nullptr;
    *type = -1;
    int w = 0;
    int k = 0;
    while (w < argc) {
        int kind = kinds[k];
        int left = argc - w;
        char **words = argv + w;
        int used = 0;
        switch (kind) {
            case KORVI_WORD_NAME:
                *name = words[0];
                used = 1;
                break;
            case KORVI_WORD_TYPE:
                *type = words[0][0] == 'p' ? FILTER_PERMIT : words[0][0] == 'd' ? FILTER_DENY : -1;
                used = 1;
                break;
            case KORVI_WORD_PROTOCOL: {
                int proto = protocol_type(words[0]);
                rule->protocol = static_cast<uint16_t>(proto);
                if (rule->protocol != FILTER_PROTO_ANY) {
                    rule->flags |= FILTER_FLAG_PROTO;
                }
                used = 1;
                break;
            }
            case KORVI_WORD_PROTOCOL_ANY:
                rule->protocol = FILTER_PROTO_ANY;
                break;
            case KORVI_WORD_SRC:
            case KORVI_WORD_DST: {
                bool src = kind == KORVI_WORD_SRC;
                prefix_am *am = src ? &rule->src : &rule->dst;
                int rc = _filter_decode_prefix(afi, words, left, am);
                if (rc == POLICY_ERR_MALFORMED_ADDRESS) {
                    return out.fail(src ? kMsgSrcMalformed : kMsgDstMalformed);
                }
                if (rc == POLICY_ERR_IGNORED_BITS) {
                    return out.fail(src ? kMsgSrcBits : kMsgDstBits);
                }
                if (std::strncmp(words[0], "any", 3) != 0) {
                    rule->flags |= src ? FILTER_FLAG_SRC : FILTER_FLAG_DST;
                }
                used = rc;
                break;
            }
            case KORVI_WORD_SRC_PORT:
            case KORVI_WORD_DST_PORT: {
                bool src = kind == KORVI_WORD_SRC_PORT;
                int rc = src ? decode_port(left, words, &rule->src_op, &rule->src_port_hi,
                                           &rule->src_port_lo)
                             : decode_port(left, words, &rule->dst_op, &rule->dst_port_hi,
                                           &rule->dst_port_lo);
                if (rc == 1) {
                    return out.fail(src ? kMsgSrcPort : kMsgDstPort);
                }
                if (rc > 1) {
                    rule->flags |= src ? FILTER_FLAG_SRC_PORT : FILTER_FLAG_DST_PORT;
                    used = rc;
                }
                break;
            }
            case KORVI_WORD_OPTIONS: {
                const char *o = words[0];
                if (std::strncmp(o, "icmp-type", 9) == 0) {
                    if (left < 2 || _filter_decode_icmp_type(words + 1, &rule->icmp_type) != 0) {
                        return out.fail(kMsgIcmp);
                    }
                    used = 2;
                } else if (std::strncmp(o, "est", 3) == 0) {
                    rule->established = 1;
                    used = 1;
                } else if (std::strncmp(o, "label", 5) == 0) {
                    rule->label = read_int(left >= 2 ? words[1] : nullptr);
                    used = 2;
                } else if (std::strncmp(o, "pre", 3) == 0) {
                    rule->precedence = read_int(left >= 2 ? words[1] : nullptr);
                    used = 2;
                } else if (std::strncmp(o, "tos", 3) == 0) {
                    used = 1 + _filter_decode_tos(left - 1, words + 1, &rule->tos_op, &rule->tos,
                                                  &rule->tos_lo);
                } else if (std::strncmp(o, "pkt", 3) == 0) {
                    int rc = _filter_decode_pkt_size(left - 1, words + 1, &rule->pkt_size_op,
                                                     &rule->pkt_size, &rule->pkt_size_lo);
                    if (rc == 0) {
                        return out.fail(kMsgPktSize);
                    }
                    used = 1 + rc;
                } else if (std::strncmp(o, "fra", 3) == 0) {
                    rule->fragments = 1;
                    used = 1;
                } else if (std::strncmp(o, "log", 3) == 0) {
                    rule->log = 1;
                    used = 1;
                } else if (std::strncmp(o, "int", 3) == 0) {
                    if (_filter_decode_interface(left - 1, words + 1, &rule->if_dir,
                                                 rule->if_name) < 0) {
                        return out.fail(kMsgBadIf);
                    }
                    bool found = ctx->vr != nullptr && ctx->vr->id != 0
                                     ? if_lookup_by_name(&ctx->vr->ifm, rule->if_name) != nullptr
                                     : ifg_lookup_by_name(&ctx->lg->ifg, rule->if_name) != nullptr;
                    if (!found) {
                        return out.fail(kMsgNoIf);
                    }
                    used = 3;
                } else {
                    // Never from the command parser; end rather than loop.
                    return out.fail(kMsgInternal);
                }
                break;
            }
            case KORVI_WORD_END:
                return 1;
            default:
                return out.fail(kMsgInternal);
        }
        w += used;
        if (kind != KORVI_WORD_OPTIONS) {
            k++;
        }
    }
    return 0;
}

int filter_korvi_ext_add(struct lib_globals *lg, uint32_t vr_id, uint16_t afi, const char *name,
                         int type, const struct filter_korvi_ext_rule *rule) {
    // Look up, never create: the id comes from outside.
    kva_vr *vr = lg != nullptr ? kva_vr_lookup_by_id(lg, vr_id) : nullptr;
    if (vr == nullptr) {
        return POLICY_ERR_PROCESSING;
    }
    access_list *acl = access_list_lookup(vr, afi, name);
    if (acl == nullptr) {
        acl = access_list_insert(vr, afi, name);
        if (acl == nullptr) {
            return POLICY_ERR_CREATE;
        }
    } else if (acl->head != nullptr && acl->head->kind != FILTER_KORVI_EXTENDED) {
        return POLICY_ERR_STD_NAME_EXISTS;
    }
    if (acl->attached != 0) {
        return POLICY_ERR_ATTACHED;
    }
    acl->acl_type = ACL_TYPE_IP;
    filter *f = build_ext(type, rule);
    filter *same = filter_lookup_korvi_extended(acl, f);
    if (same != nullptr) {
        filter_free(f);
        return same->type == type ? 0 : POLICY_ERR_OPPOSITE_EXISTS;
    }
    return access_list_filter_add(vr, acl, f);
}

int filter_korvi_ext_del(struct lib_globals *lg, uint32_t vr_id, uint16_t afi, const char *name,
                         int type, const struct filter_korvi_ext_rule *rule) {
    kva_vr *vr = lg != nullptr ? kva_vr_lookup_by_id(lg, vr_id) : nullptr;
    if (vr == nullptr) {
        return POLICY_ERR_PROCESSING;
    }
    access_list *acl = access_list_lookup(vr, afi, name);
    if (acl == nullptr) {
        return omu_only(lg, POLICY_ERR_LIST_NOT_FOUND);
    }
    if (acl->attached != 0) {
        return POLICY_ERR_ATTACHED;
    }
    if (type == -1) {
        while (acl != nullptr && acl->head != nullptr) {
            if (acl->head->kind != FILTER_KORVI_EXTENDED) {
                return POLICY_ERR_TYPE_CONFLICT;
            }
            acl = access_list_filter_delete(vr, acl, acl->head);
        }
        return 0;
    }
    filter pattern;
    std::memset(&pattern, 0, sizeof pattern);
    pattern.kind = FILTER_KORVI_EXTENDED;
    pattern.u.kefilter = *rule;
    filter *same = filter_lookup_korvi_extended(acl, &pattern);
    if (same == nullptr || same->type != type) {
        return omu_only(lg, POLICY_ERR_FILTER_NOT_FOUND);
    }
    access_list_filter_delete(vr, acl, same);
    return 0;
}

int filter_set_korvi(struct kva_vr *vr, const char *name, int type, uint16_t afi,
                     const char *prefix_str, int exact, int set) {
    prefix p;
    std::memset(&p, 0, sizeof p);
    int ok = 0;
    if (afi == AFI_IP) {
        ok = str2prefix_ipv4(prefix_str, reinterpret_cast<prefix_ipv4 *>(&p));
    } else if (afi == AFI_IP6) {
        ok = str2prefix_ipv6(prefix_str, reinterpret_cast<prefix_ipv6 *>(&p));
    } else {
        return POLICY_ERR_INVALID_VALUE;
    }
    if (ok <= 0) {
        return POLICY_ERR_MALFORMED_ADDRESS;
    }
    filter *f = filter_new();
    f->type = type;
    f->kind = FILTER_KORVI;
    f->acl_type = ACL_TYPE_IP;
    f->u.kfilter.flags = 1;
    f->u.kfilter.exact = exact;
    f->u.kfilter.prefix = p;
    access_list *acl = access_list_lookup(vr, afi, name);
    if (set) {
        if (acl != nullptr && acl->head != nullptr && acl->head->kind != FILTER_KORVI) {
            filter_free(f);
            return POLICY_ERR_EXT_NAME_EXISTS;
        }
        if (acl == nullptr) {
            acl = access_list_insert(vr, afi, name);
            if (acl == nullptr) {
                filter_free(f);
                return POLICY_ERR_INVALID_COMMAND;
            }
        }
        acl->acl_type = ACL_TYPE_IP;
        if (acl->attached != 0) {
            filter_free(f);
            return POLICY_ERR_ATTACHED;
        }
        if (filter_lookup_korvi(acl, f) != nullptr) {
            filter_free(f);
            return POLICY_ERR_EXISTS;
        }
        return access_list_filter_add(vr, acl, f);
    }
    if (acl == nullptr) {
        filter_free(f);
        return POLICY_ERR_NOT_FOUND;
    }
    if (acl->attached != 0) {
        filter_free(f);
        return POLICY_ERR_ATTACHED;
    }
    filter *same = filter_lookup_korvi(acl, f);
    filter_free(f);
    if (same == nullptr) {
        return POLICY_ERR_INVALID_COMMAND;
    }
    access_list_filter_delete(vr, acl, same);
    return 0;
}

void config_encode_access_korvi(struct filter *f, struct cfg_vect *lines) {
    const filter_korvi &k = f->u.kfilter;
    if (k.prefix.prefixlen == 0 && !k.exact) {
        cfg_vect_add_cmd(lines, " any");
        return;
    }
    char buf[64];
    const void *addr = &k.prefix.u.prefix4;
    if (inet_ntop(k.prefix.family, addr, buf, sizeof buf) == nullptr) {
        buf[0] = '\0';
    }
    cfg_vect_add_cmd(lines, " %s/%d%s", buf, k.prefix.prefixlen, k.exact ? " exact-match" : "");
}

void config_encode_access_korvi_ext(struct filter *f, struct cfg_vect *lines) {
    if (f->type == FILTER_FRAG_PERMIT_ALL) {
        cfg_vect_add_cmd(lines, " %s", "fragments permit-all");
        return;
    }
    if (f->type == FILTER_FRAG_DENY_ALL) {
        cfg_vect_add_cmd(lines, " %s", "fragments deny-all");
        return;
    }
    const filter_korvi_ext_rule &r = f->u.kefilter;
    char buf[FILTER_STR_BUF];
    if (protocol_word_readable(r.protocol)) {
        cfg_vect_add_cmd(lines, " %s", filter_prot_str(r.protocol, buf));
    } else {
        cfg_vect_add_cmd(lines, " %d", static_cast<int>(r.protocol));
    }
    encode_am(lines, r.src);
    encode_port(lines, r, r.src_op, r.src_port_hi, r.src_port_lo);
    encode_am(lines, r.dst);
    encode_port(lines, r, r.dst_op, r.dst_port_hi, r.dst_port_lo);
    if (r.protocol == 6 && r.established) {
        cfg_vect_add_cmd(lines, " established");
    }
    // Written so the text reads back to the same rule.
    if (r.icmp_type != -1) {
        cfg_vect_add_cmd(lines, " icmp-type %d", r.icmp_type);
    }
    if (r.label > 0) {
        cfg_vect_add_cmd(lines, " label %d", r.label);
    }
    if (r.precedence != -1) {
        cfg_vect_add_cmd(lines, " precedence %d", r.precedence);
    }
    if (r.tos_op == 0) {
        cfg_vect_add_cmd(lines, " tos %d", r.tos);
    } else if (r.tos_op == 5) {
        cfg_vect_add_cmd(lines, " tos range %d %d", r.tos_lo, r.tos);
    }
    if (r.pkt_size_op == 3) {
        cfg_vect_add_cmd(lines, " pkt-size lt %d", r.pkt_size);
    } else if (r.pkt_size_op == 4) {
        cfg_vect_add_cmd(lines, " pkt-size gt %d", r.pkt_size);
    } else if (r.pkt_size_op == 5) {
        cfg_vect_add_cmd(lines, " pkt-size range %d %d", r.pkt_size_lo, r.pkt_size);
    }
    if (r.fragments) {
        cfg_vect_add_cmd(lines, " fragments");
    }
    if (r.log) {
        cfg_vect_add_cmd(lines, " log");
    }
    if (r.if_dir == 1 || r.if_dir == 2) {
        char ifname[FILTER_IFNAME_MAX + 1];
        std::memcpy(ifname, r.if_name, FILTER_IFNAME_MAX);
        ifname[FILTER_IFNAME_MAX] = '\0';
        cfg_vect_add_cmd(lines, " interface %s %s", r.if_dir == 1 ? "in" : "out", ifname);
    }
}

void config_write_access_korvi(struct cli_ctx *ctx, struct filter *f) {
    config_encode_access_korvi(f, context_lines(ctx));
    cfg_vect_out(ctx->cfg, ctx->out, ctx->out_arg);
}

void config_write_access_korvi_ext(struct cli_ctx *ctx, struct filter *f) {
    config_encode_access_korvi_ext(f, context_lines(ctx));
    cfg_vect_out(ctx->cfg, ctx->out, ctx->out_arg);
}

}  // extern "C"
