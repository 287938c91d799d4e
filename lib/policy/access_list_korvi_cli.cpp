/*
 * Turns the words of the korvi-extended access-list commands into a filter_korvi_ext_rule and
 * passes it to the add and delete workers. Each command record pairs a syntax string with an
 * instance of korvi_handler. The template arguments fix the family, add or delete, the plain flag
 * and the table of word kinds. The handler runs filter_korvi_ext_decode, which walks argv as that
 * table directs and calls the small _filter_decode_* helpers. It then hands the rule to
 * filter_korvi_ext_add or filter_korvi_ext_del and reports the result through _filter_cmd_ret; a
 * decode failure prints its message and touches no list.
 */
#include "lib/policy/access_list_korvi_cli.h"

#include <sys/socket.h>

#include <cstdio>
#include <cstring>
#include <utility>

#include "lib/core/lib.h"
#include "lib/core/prefix.h"
#include "lib/core/vr.h"
#include "lib/if/if.h"
#include "lib/policy/access_list_korvi.h"
#include "lib/policy/filter_keywords.h"
#include "lib/policy/policy_result.h"

namespace {

// Messages that Out::fail prints through "%s"; each one carries its own trailing newline.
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

// Reads a leading decimal number. A null word, or text sscanf cannot read, gives 0, and no range
// is checked here.
int read_int(const char *word) {
    int v = 0;
    if (word != nullptr) {
        std::sscanf(word, "%d", &v);
    }
    return v;
}

// Keeps each decoder failure to one statement: it prints the message, if there is one, and returns
// 1, the decoder's failure result.
struct Out {
    cli_ctx *ctx;
    int fail(const char *msg) {
        if (msg != nullptr) {
            cli_out(ctx, "%s", msg);
        }
        return 1;
    }
};

// Afi fixes the family, and Set selects add (1) or delete (0). Plain is stored in the rule only
// when adding, and Kinds is the word table the decoder follows. When no action word is decoded,
// type stays -1, which the delete worker treats as remove all.
template <uint16_t Afi, int Set, int Plain, const int *Kinds>
int korvi_handler(cli_ctx *ctx, int argc, char **argv) {
    char *name = nullptr;
    int type = -1;
    filter_korvi_ext_rule rule;
    if (filter_korvi_ext_decode(ctx, Afi, argc, argv, Kinds, &name, &type, &rule) != 0) {
        return 1;
    }
    // Without a VR in the context, id 0 is used, and the worker looks that id up like any other.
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

// Kind order for the tcp and udp forms, with a port group after each address. The walk never moves
// past OPTIONS: it stays on it for every remaining word.
constexpr int kPortKinds[] = {KORVI_WORD_NAME,     KORVI_WORD_TYPE,     KORVI_WORD_PROTOCOL,
                              KORVI_WORD_SRC,      KORVI_WORD_SRC_PORT, KORVI_WORD_DST,
                              KORVI_WORD_DST_PORT, KORVI_WORD_OPTIONS,  KORVI_WORD_END};
// Kind order for the icmp and protocol forms, which have no port groups; the walk stops advancing
// at OPTIONS here too.
constexpr int kPlainKinds[] = {KORVI_WORD_NAME, KORVI_WORD_TYPE, KORVI_WORD_PROTOCOL,
                               KORVI_WORD_SRC,  KORVI_WORD_DST,  KORVI_WORD_OPTIONS,
                               KORVI_WORD_END};

}  // namespace

extern "C" {

// Syntax pieces for the command strings. A group ending in "|)" may match nothing, which is why a
// port group is allowed to take zero words. The two-word address forms are told apart from the
// "/M" form by the missing slash.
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
// The word order of this form (name, action, protocol, address, port, address, port, options) is
// the order of kPortKinds. The literal "tcp" is consumed as the protocol word.
#define K_TCP(A) " (deny|permit) (tcp) " A " " K_PORT " " A " " K_PORT " " K_OPT_TCP
#define K_UDP(A) " (deny|permit) (udp) " A " " K_PORT " " A " " K_PORT " " K_OPT_UDP
#define K_ICMP(A) " (deny|permit) (icmp) " A " " A " " K_OPT_ICMP
#define K_IP(A) " (deny|permit) " K_PROTO " " A " " A " " K_OPT_UDP
// The delete form makes everything after the name optional. "no access-list korvi WORD" alone then
// decodes only the name, leaving type -1, which removes the whole list.
#define K_NO_IP(A) " ((deny|permit) " K_PROTO " " A " " A " " K_OPT_UDP "|)"
#define P6_ADDR "(X:X::X:X/M|X:X::X:X X:X::X:X|any)"
#define P6_SRC_PORT "((eq|gt|lt|neq) <0-65535> |range <0-65535>  <0-65535>|)"
#define P6_TCP                                              \
    " (deny|permit) (tcp) " P6_ADDR " " P6_SRC_PORT P6_ADDR \
    " ((eq|gt|lt|neq) (ftp|ssh|telnet|www|<0-65535>) | range <0-65535>  <0-65535>|)"
#define P6_UDP                                              \
    " (deny|permit) (udp) " P6_ADDR " " P6_SRC_PORT P6_ADDR \
    " ((eq|gt|lt|neq) (tftp|bootp|<0-65535>) |range <0-65535>  <0-65535>|)"
// Adds "host X:X::X:X", which _filter_decode_prefix reads as two words.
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
// The plain IPv6 forms add with Plain 1. Their delete records pass 0, which has no effect because
// the handler writes plain only when adding.
struct cli_element ipv6_access_list_extended_tcp_cli = CLI_ELEMENT("ipv6 access-list WORD" P6_TCP, (korvi_handler<AFI_IP6, 1, 1, kPortKinds>), nullptr);
struct cli_element no_ipv6_access_list_extended_tcp_cli = CLI_ELEMENT("no ipv6 access-list WORD" P6_TCP, (korvi_handler<AFI_IP6, 0, 0, kPortKinds>), nullptr);
struct cli_element ipv6_access_list_extended_udp_cli = CLI_ELEMENT("ipv6 access-list WORD" P6_UDP, (korvi_handler<AFI_IP6, 1, 1, kPortKinds>), nullptr);
struct cli_element no_ipv6_access_list_extended_udp_cli = CLI_ELEMENT("no ipv6 access-list WORD" P6_UDP, (korvi_handler<AFI_IP6, 0, 0, kPortKinds>), nullptr);
struct cli_element ipv6_access_list_extended_cli = CLI_ELEMENT("ipv6 access-list WORD" P6_IP, (korvi_handler<AFI_IP6, 1, 1, kPlainKinds>), nullptr);
struct cli_element no_ipv6_access_list_extended_cli = CLI_ELEMENT("no ipv6 access-list WORD" P6_IP, (korvi_handler<AFI_IP6, 0, 0, kPlainKinds>), nullptr);
// clang-format on

int _filter_decode_prefix(uint16_t afi, char **words, int left, struct prefix_am *out) {
    // Returns the number of words taken, or one of the two error codes the decoder tests for. The
    // output is zeroed first, so every path starts from a clean form.
    std::memset(out, 0, sizeof *out);
    if (left < 1) {
        return POLICY_ERR_MALFORMED_ADDRESS;
    }
    int used = 0;
    if (afi == AFI_IP) {
        // Any first word beginning with 'a' is taken as "any": the match-all form, one word.
        if (words[0][0] == 'a') {
            prefix_am4_init(out);
            return 1;
        }
        // With a second word and no slash in the first, the two words go to str2prefix_am4_invert;
        // otherwise only the first word is parsed. In both cases the helper's result becomes the
        // word count.
        used = left >= 2 && std::strchr(words[0], '/') == nullptr
                   ? str2prefix_am4_invert(words[0], words[1], out)
                   : str2prefix_am4(words[0], nullptr, out);
    } else if (afi == AFI_IP6) {
        if (words[0][0] == 'a') {
            prefix_am6_init(out);
            return 1;
        }
        // Any first word starting with "host" takes two words: the keyword and one address parsed
        // without a mask.
        if (left >= 2 && std::strncmp(words[0], "host", 4) == 0) {
            used = str2prefix_am6(words[1], nullptr, out) > 0 ? 2 : 0;
        } else if (left >= 2 && std::strchr(words[0], '/') == nullptr) {
            used = str2prefix_am6_invert(words[0], words[1], out);
        } else {
            used = str2prefix_am6(words[0], nullptr, out);
        }
    } else {
        // Any other family decodes nothing. It takes one word and leaves the output zeroed.
        return 1;
    }
    if (used <= 0) {
        return POLICY_ERR_MALFORMED_ADDRESS;
    }
    // Only the mask form is checked; a negative result from prefix_am_check_mask becomes the
    // ignored-bits error.
    if (out->flag == PREFIX_AM_FORM_MASK && prefix_am_check_mask(out) < 0) {
        return POLICY_ERR_IGNORED_BITS;
    }
    return used;
}

// Accepts only a number listed in kTypes and returns 0. Text that cmd_str2int rejects, or an
// unlisted number, returns 1 and leaves *type unchanged.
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

// Counts words from after "tos". When operation_type gives 5 and three words remain, it reads two
// bounds and swaps them if reversed: bounds 200 and 10 store low 10 and value 200, and take 3
// words. Otherwise op is 0 and the single value takes 1 word. Reversed bounds are not an error
// here, unlike pkt-size.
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

// Counts words from after "pkt-size". With code 5, bounds 500 and 100 return 0, which the decoder
// reports as kMsgPktSize. Otherwise the operator and one value take 2 words, e.g. "lt 100" stores
// size 100. Missing words read as 0.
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
    // The length check comes before strcpy, so name must hold FILTER_IFNAME_MAX + 1 bytes. A
    // direction starting with 'i' stores 1, 'o' stores 2, and anything else 255.
    if (argc < 2 || std::strlen(words[1]) > FILTER_IFNAME_MAX) {
        return -1;
    }
    *dir = words[0][0] == 'i' ? 1 : words[0][0] == 'o' ? 2 : 255;
    std::strcpy(name, words[1]);
    return 2;
}

// w indexes argv and k indexes kinds; each case sets used to the words it consumed. Three fields
// start at -1 rather than the 0 that memset leaves. name is left pointing into argv.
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
    // Running out of words is success, whichever kind is next, so trailing optional groups may be
    // absent.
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
            // Only the first letter is read: 'p' gives permit, 'd' gives deny, and anything else
            // -1.
            case KORVI_WORD_TYPE:
                *type = words[0][0] == 'p' ? FILTER_PERMIT : words[0][0] == 'd' ? FILTER_DENY : -1;
                used = 1;
                break;
            // The protocol flag is set only when the decoded protocol is not FILTER_PROTO_ANY.
            case KORVI_WORD_PROTOCOL: {
                int proto = protocol_type(words[0]);
                rule->protocol = static_cast<uint16_t>(proto);
                if (rule->protocol != FILTER_PROTO_ANY) {
                    rule->flags |= FILTER_FLAG_PROTO;
                }
                used = 1;
                break;
            }
            // Consumes no word: it forces the protocol to any, and the same word goes to the next
            // kind.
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
                // "any" still decodes to the match-all form but leaves the address flag clear.
                if (std::strncmp(words[0], "any", 3) != 0) {
                    rule->flags |= src ? FILTER_FLAG_SRC : FILTER_FLAG_DST;
                }
                used = rc;
                break;
            }
            case KORVI_WORD_SRC_PORT:
            case KORVI_WORD_DST_PORT: {
                bool src = kind == KORVI_WORD_SRC_PORT;
                int rc = src ? filter_port_test_words(left, words, &rule->src_op,
                                                      &rule->src_port_hi, &rule->src_port_lo)
                             : filter_port_test_words(left, words, &rule->dst_op,
                                                      &rule->dst_port_hi, &rule->dst_port_lo);
                // A return of 1 is an error. Any value of 0 or less takes no word, so an absent
                // port group lets the same word be read as the next kind, e.g. the destination
                // address.
                if (rc == 1) {
                    return out.fail(src ? kMsgSrcPort : kMsgDstPort);
                }
                if (rc > 1) {
                    rule->flags |= src ? FILTER_FLAG_SRC_PORT : FILTER_FLAG_DST_PORT;
                    used = rc;
                }
                break;
            }
            // Options are matched on short leading text ("est", "pre", "fra" and so on).
            // "icmp-type" is tested first with all 9 characters, so it does not reach the "int"
            // test.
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
                    // A label or precedence with no value reads 0 but still counts 2 words. w may
                    // then pass argc, and the loop ends.
                    rule->label = read_int(left >= 2 ? words[1] : nullptr);
                    used = 2;
                } else if (std::strncmp(o, "pre", 3) == 0) {
                    rule->precedence = read_int(left >= 2 ? words[1] : nullptr);
                    used = 2;
                } else if (std::strncmp(o, "tos", 3) == 0) {
                    // One word for "tos" plus what _filter_decode_tos used.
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
                    // A non-zero VR id is looked up in that VR's interface table; otherwise the
                    // global table is used.
                    bool found = ctx->vr != nullptr && ctx->vr->id != 0
                                     ? if_lookup_by_name(&ctx->vr->ifm, rule->if_name) != nullptr
                                     : ifg_lookup_by_name(&ctx->lg->ifg, rule->if_name) != nullptr;
                    if (!found) {
                        return out.fail(kMsgNoIf);
                    }
                    // Three words: the keyword, the direction and the name.
                    used = 3;
                } else {
                    // Never from the command parser; end rather than loop.
                    return out.fail(kMsgInternal);
                }
                break;
            }
            case KORVI_WORD_END:
                // Reaching END returns 1, the failure result, without printing a message.
                return 1;
            default:
                return out.fail(kMsgInternal);
        }
        w += used;
        // The walk never advances past OPTIONS, so any number of options may follow, in any order.
        if (kind != KORVI_WORD_OPTIONS) {
            k++;
        }
    }
    return 0;
}

}  // extern "C"
