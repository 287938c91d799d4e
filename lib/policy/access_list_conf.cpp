/*
 * Turns the access lists a virtual router holds for one family into configuration text that reads
 * back through the commands. config_encode_access walks the family's numbered chain and then its
 * named chain, writing each list's remark line and then one line per entry: a head with the family
 * word, the list name and the type, and a body chosen by the entry's kind. The body encoders and
 * the helpers above them append pieces to a cfg_vect with cfg_vect_add_cmd. The write forms take
 * the context's lines from policy_conf_lines and flush them to the context's output, and the
 * family writers print nothing unless policy_omu holds.
 */
#include "lib/policy/access_list_conf.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <cstring>
#include <initializer_list>
#include <string>

#include "lib/cli/cli.h"
#include "lib/core/cfg_vect.h"
#include "lib/core/prefix.h"
#include "lib/core/vr.h"
#include "lib/policy/filter_keywords.h"
#include "lib/policy/policy_conf.h"

namespace {

// Any afi other than AFI_IP6 or AFI_ARP gets no word, so IPv4 lines begin with access-list itself.
const char *line_prefix(uint16_t afi) {
    // ARP lines get a word of their own so they never read as IPv4 lines.
    return afi == AFI_IP6 ? "ipv6 " : afi == AFI_ARP ? "arp " : "";
}

std::string ipstr(in_addr a) {
    char buf[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &a, buf, sizeof buf);
    return buf;
}

// The inverse of a wildcard is a netmask (ones, then zeros).
bool contiguous_wildcard(in_addr wildcard) {
    // Adding one to a wildcard of trailing ones carries into a zero, so the AND is zero only for
    // contiguous wildcards: 0x000000ff gives 0x100 & 0xff = 0, but 0x0000ff00 gives 0xff01 &
    // 0xff00 = 0xff00; all ones wraps to 0 and also passes.
    uint32_t w = ntohl(wildcard.s_addr);
    return (w & (w + 1)) == 0;
}

// An address of an extended entry, as the grammar reads it back: any, host,
// the prefix form, or the address and the wildcard where no prefix says the
// same (a non-contiguous wildcard).
void encode_ext_address(cfg_vect *lines, in_addr addr, in_addr wildcard, uint8_t form) {
    // All-ones is tested before zero, so a wildcard matching every address is always written as
    // any.
    if (wildcard.s_addr == 0xffffffffu) {
        cfg_vect_add_cmd(lines, " any");
    } else if (wildcard.s_addr == 0) {
        cfg_vect_add_cmd(lines, " host %s", ipstr(addr).c_str());
    } else if (form == 1 || !contiguous_wildcard(wildcard)) {
        cfg_vect_add_cmd(lines, " %s", ipstr(addr).c_str());
        cfg_vect_add_cmd(lines, " %s", ipstr(wildcard).c_str());
    } else {
        in_addr mask;
        mask.s_addr = ~wildcard.s_addr;
        char buf[PREFIX_MASKSTR_SIZE];
        strmask2ipstr(ipstr(addr).c_str(), ipstr(mask).c_str(), buf);
        cfg_vect_add_cmd(lines, " %s", buf);
    }
}

// A port test of a numbered entry: names for eq and neq where the grammar
// takes them (at the destination), numbers for the rest.
void encode_ext_port(cfg_vect *lines, uint16_t protocol, uint8_t op, uint16_t lo, uint16_t hi,
                     bool dst) {
    char buf[FILTER_STR_BUF];
    // Only eq and neq take the protocol's port names; any op outside the listed ones writes
    // nothing, and range writes lo before hi.
    switch (op) {
        case FILTER_OP_EQ:
        case FILTER_OP_NEQ:
            cfg_vect_add_cmd(lines, " %s %s", filter_port_op_str(op, 1),
                             filter_port_text(protocol, lo, dst, buf));
            break;
        case FILTER_OP_RANGE:
            cfg_vect_add_cmd(lines, " range %d %d", static_cast<int>(lo), static_cast<int>(hi));
            break;
        case FILTER_OP_LT:
            cfg_vect_add_cmd(lines, " lt %d", static_cast<int>(lo));
            break;
        case FILTER_OP_GT:
            cfg_vect_add_cmd(lines, " gt %d", static_cast<int>(lo));
            break;
        default:
            break;
    }
}

void encode_mac(cfg_vect *lines, const uint8_t mac[6], const uint8_t mask[6]) {
    // A mask that compare_mac_filter matches against 0xff is written as any, one matched against 0
    // as host; any other mask writes the address and then the mask, each as three groups of four
    // upper-case hex digits.
    if (!compare_mac_filter(mask, 0xff)) {
        cfg_vect_add_cmd(lines, " any");
        return;
    }
    if (!compare_mac_filter(mask, 0)) {
        cfg_vect_add_cmd(lines, " host %02X%02X.%02X%02X.%02X%02X", mac[0], mac[1], mac[2], mac[3],
                         mac[4], mac[5]);
        return;
    }
    cfg_vect_add_cmd(lines, " %02X%02X.%02X%02X.%02X%02X", mac[0], mac[1], mac[2], mac[3], mac[4],
                     mac[5]);
    cfg_vect_add_cmd(lines, " %02X%02X.%02X%02X.%02X%02X", mask[0], mask[1], mask[2], mask[3],
                     mask[4], mask[5]);
}

// The fragments types stand in place of an entry's body.
bool encode_fragments(cfg_vect *lines, int type) {
    // Returning true tells the caller the entry has no body beyond this text.
    if (type == FILTER_FRAG_PERMIT_ALL) {
        cfg_vect_add_cmd(lines, " %s", "fragments permit-all");
        return true;
    }
    if (type == FILTER_FRAG_DENY_ALL) {
        cfg_vect_add_cmd(lines, " %s", "fragments deny-all");
        return true;
    }
    return false;
}

void encode_am(cfg_vect *lines, const prefix_am &am) {
    prefix_am any;
    // Zero-filling before the init gives padding a fixed value, so the byte-wise memcmp below
    // matches an all-addresses entry of the same family.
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
    // Ops outside 1 to 5 write no port test; the callers pass the high port before the low one,
    // matching this parameter order, and range writes low then high.
    if (op <= 0 || op > 5) {
        return;
    }
    if (op == FILTER_OP_RANGE) {
        cfg_vect_add_cmd(lines, " %s %d %d", "range", low, high);
        return;
    }
    // The grammar reads numbers only; the plain IPv6 form spells ne "neq".
    cfg_vect_add_cmd(lines, " %s %d", filter_port_op_str(op, r.plain), low);
}

int write_family(cli_ctx *ctx, uint16_t afi) {
    // Returns 0 whether or not anything is written.
    if (!policy_omu(ctx->lg)) {
        return 0;
    }
    cfg_vect *lines = policy_conf_lines(ctx);
    // IPv4 goes through config_encode_access_ipv4, which adds the maximum line and its own
    // separator; the other families get the "!" separator here only when at least one line was
    // written.
    if (afi == AFI_IP) {
        config_encode_access_ipv4(ctx->vr, lines, ACL_TYPE_ALL);
    } else if (config_encode_access(ctx->vr, afi, lines, ACL_TYPE_ALL) > 0) {
        cfg_vect_add_cmd(lines, "!\n");
    }
    cfg_vect_out(lines, ctx->out, ctx->out_arg);
    return 0;
}

}  // namespace

extern "C" {

void config_encode_access_common(struct filter *f, struct cfg_vect *lines) {
    // Fragment types are tested first, then ethertype and MAC entries, so only IPv4 common entries
    // reach the address encoding.
    if (encode_fragments(lines, f->type)) {
        return;
    }
    if (f->acl_type == ACL_TYPE_ETHERTYPE) {
        // A non-extended ethertype entry has no body text.
        if (f->u.mfilter.extended) {
            cfg_vect_add_cmd(lines, " ethertype 0x%x", f->u.mfilter.ethertype);
        }
        return;
    }
    if (f->acl_type == ACL_TYPE_MAC) {
        const filter_mac &m = f->u.mfilter;
        if (!m.extended) {
            return;
        }
        cfg_vect_add_cmd(lines, " mac");
        encode_mac(lines, m.src_mac, m.src_mask);
        encode_mac(lines, m.dst_mac, m.dst_mask);
        if (m.ethertype != 0) {
            char buf[FILTER_STR_BUF];
            cfg_vect_add_cmd(lines, " %s ", get_ether_to_ethertype(m.ethertype, buf));
        }
        return;
    }
    const filter_common &c = f->u.cfilter;
    if (c.extended) {
        char buf[FILTER_STR_BUF];
        // The destination address and wildcard are kept in c.mask and c.mask_mask; each port test
        // is written only when its flag is set.
        cfg_vect_add_cmd(lines, " %s", filter_prot_text(c.protocol, 0, buf));
        encode_ext_address(lines, c.addr, c.addr_mask, c.src_form);
        if (c.flags & FILTER_FLAG_SRC_PORT) {
            encode_ext_port(lines, c.protocol, c.src_op, c.src_port_lo, c.src_port_hi, false);
        }
        encode_ext_address(lines, c.mask, c.mask_mask, c.dst_form);
        if (c.flags & FILTER_FLAG_DST_PORT) {
            encode_ext_port(lines, c.protocol, c.dst_op, c.dst_port_lo, c.dst_port_hi, true);
        }
        return;
    }
    // A standard entry: an all-ones wildcard reads as any, a zero wildcard writes the address
    // alone, and any other wildcard follows the address.
    if (c.addr_mask.s_addr == 0xffffffffu) {
        cfg_vect_add_cmd(lines, " any");
        return;
    }
    cfg_vect_add_cmd(lines, " %s", ipstr(c.addr).c_str());
    if (c.addr_mask.s_addr != 0) {
        cfg_vect_add_cmd(lines, " %s", ipstr(c.addr_mask).c_str());
    }
}

void config_encode_access_korvi(struct filter *f, struct cfg_vect *lines) {
    const filter_korvi &k = f->u.kfilter;
    // A zero-length prefix with exact set is still written as a prefix with exact-match, since
    // only the inexact one means any.
    if (k.prefix.prefixlen == 0 && !k.exact) {
        cfg_vect_add_cmd(lines, " any");
        return;
    }
    char buf[64];
    const void *addr = &k.prefix.u.prefix4;
    // The family picks the address form, and a family inet_ntop rejects leaves the address text
    // empty; 64 bytes hold an IPv6 text.
    if (inet_ntop(k.prefix.family, addr, buf, sizeof buf) == nullptr) {
        buf[0] = '\0';
    }
    cfg_vect_add_cmd(lines, " %s/%d%s", buf, k.prefix.prefixlen, k.exact ? " exact-match" : "");
}

void config_encode_access_korvi_ext(struct filter *f, struct cfg_vect *lines) {
    if (encode_fragments(lines, f->type)) {
        return;
    }
    const filter_korvi_ext_rule &r = f->u.kefilter;
    char buf[FILTER_STR_BUF];
    cfg_vect_add_cmd(lines, " %s", filter_prot_text(r.protocol, 1, buf));
    encode_am(lines, r.src);
    // Each port is passed high before low, the order encode_port takes.
    encode_port(lines, r, r.src_op, r.src_port_hi, r.src_port_lo);
    encode_am(lines, r.dst);
    encode_port(lines, r, r.dst_op, r.dst_port_hi, r.dst_port_lo);
    // established is written only for protocol 6.
    if (r.protocol == 6 && r.established) {
        cfg_vect_add_cmd(lines, " established");
    }
    // Written so the text reads back to the same rule.
    if (r.icmp_type != -1) {
        // icmp_type and precedence are left out when -1, and label when not positive.
        cfg_vect_add_cmd(lines, " icmp-type %d", r.icmp_type);
    }
    if (r.label > 0) {
        cfg_vect_add_cmd(lines, " label %d", r.label);
    }
    if (r.precedence != -1) {
        cfg_vect_add_cmd(lines, " precedence %d", r.precedence);
    }
    // tos_op 0 writes a single value and 5 a range from tos_lo to tos; pkt-size op 3 writes lt, 4
    // gt and 5 a range from pkt_size_lo, and other ops write nothing.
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
    // if_dir 1 is written as in and 2 as out; the name is copied and terminated so an if_name
    // filling all FILTER_IFNAME_MAX bytes still prints as text.
    if (r.if_dir == 1 || r.if_dir == 2) {
        char ifname[FILTER_IFNAME_MAX + 1];
        std::memcpy(ifname, r.if_name, FILTER_IFNAME_MAX);
        ifname[FILTER_IFNAME_MAX] = '\0';
        cfg_vect_add_cmd(lines, " interface %s %s", r.if_dir == 1 ? "in" : "out", ifname);
    }
}

void config_write_access_common(struct cli_ctx *ctx, struct filter *f) {
    cfg_vect *lines = policy_conf_lines(ctx);
    config_encode_access_common(f, lines);
    cfg_vect_out(lines, ctx->out, ctx->out_arg);
}

void config_write_access_korvi(struct cli_ctx *ctx, struct filter *f) {
    cfg_vect *lines = policy_conf_lines(ctx);
    config_encode_access_korvi(f, lines);
    cfg_vect_out(lines, ctx->out, ctx->out_arg);
}

void config_write_access_korvi_ext(struct cli_ctx *ctx, struct filter *f) {
    cfg_vect *lines = policy_conf_lines(ctx);
    config_encode_access_korvi_ext(f, lines);
    cfg_vect_out(lines, ctx->out, ctx->out_arg);
}

int config_encode_access(struct kva_vr *vr, uint16_t afi, struct cfg_vect *lines, int selector) {
    // Returns 0 for a family without a master or with no lines to fill; otherwise the count of
    // remark and entry lines, which callers test to add a separator.
    access_master *master = access_master_get(vr, afi);
    if (master == nullptr || lines == nullptr) {
        return 0;
    }
    const char *pre = line_prefix(afi);
    int count = 0;
    // Numbered lists are written before named ones, each chain in list order and each list's
    // entries in order.
    for (access_list_chain *chain : {&master->num, &master->str}) {
        for (access_list *acl = chain->head; acl != nullptr; acl = acl->next) {
            if (selector != ACL_TYPE_ALL && acl->acl_type != selector) {
                continue;
            }
            if (acl->remark != nullptr) {
                cfg_vect_add_cmd(lines, "%saccess-list %s remark %s\n", pre, acl->name,
                                 acl->remark);
                count++;
            }
            for (filter *f = acl->head; f != nullptr; f = f->next) {
                const char *type = access_list_type_str(f->type);
                // A plain extended entry shares the head of the other kinds; otherwise the word
                // korvi follows access-list.
                if (f->kind == FILTER_KORVI_EXTENDED) {
                    if (f->u.kefilter.plain) {
                        cfg_vect_add_cmd(lines, "%saccess-list %s %s", pre, acl->name, type);
                    } else {
                        cfg_vect_add_cmd(lines, "%saccess-list korvi %s %s", pre, acl->name, type);
                    }
                    config_encode_access_korvi_ext(f, lines);
                } else {
                    cfg_vect_add_cmd(lines, "%saccess-list %s %s", pre, acl->name, type);
                    if (f->kind == FILTER_KORVI) {
                        config_encode_access_korvi(f, lines);
                    } else {
                        config_encode_access_common(f, lines);
                    }
                }
                // Every entry line ends here, after its body, so a body encoder never writes a
                // newline.
                cfg_vect_add_cmd(lines, "\n");
                count++;
            }
        }
    }
    return count;
}

int config_encode_access_max(struct kva_vr *vr, uint16_t afi, struct cfg_vect *lines) {
    access_master *master = access_master_get(vr, afi);
    // An unlimited maximum writes nothing and returns 0; a set one writes the line and its
    // separator and returns 1.
    if (master == nullptr || master->max == ACCESS_LIST_MAX_UNLIMITED) {
        return 0;
    }
    cfg_vect_add_cmd(lines, "maximum-access-list %lu\n", static_cast<unsigned long>(master->max));
    cfg_vect_add_cmd(lines, "!\n");
    return 1;
}

int config_encode_access_ipv4(struct kva_vr *vr, struct cfg_vect *lines, int selector) {
    // The maximum line always comes before the IPv4 lists; this function returns 0 whatever is
    // written.
    config_encode_access_max(vr, AFI_IP, lines);
    if (config_encode_access(vr, AFI_IP, lines, selector) > 0) {
        cfg_vect_add_cmd(lines, "!\n");
    }
    return 0;
}

int config_encode_access_ipv6(struct kva_vr *vr, struct cfg_vect *lines) {
    if (config_encode_access(vr, AFI_IP6, lines, ACL_TYPE_ALL) > 0) {
        cfg_vect_add_cmd(lines, "!\n");
    }
    return 0;
}

int config_encode_access_arp(struct kva_vr *vr, struct cfg_vect *lines) {
    if (config_encode_access(vr, AFI_ARP, lines, ACL_TYPE_ALL) > 0) {
        cfg_vect_add_cmd(lines, "!\n");
    }
    return 0;
}

int config_write_access_ipv4(struct cli_ctx *ctx) {
    return write_family(ctx, AFI_IP);
}

int config_write_access_ipv6(struct cli_ctx *ctx) {
    return write_family(ctx, AFI_IP6);
}

int config_write_access_arp(struct cli_ctx *ctx) {
    return write_family(ctx, AFI_ARP);
}

}  // extern "C"
