#include "lib/policy/access_list_api.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <cstring>
#include <initializer_list>
#include <string>

#include "lib/cli/cli.h"
#include "lib/core/cfg_vect.h"
#include "lib/core/lib.h"
#include "lib/core/prefix.h"
#include "lib/core/vr.h"
#include "lib/policy/access_list_korvi.h"
#include "lib/policy/filter_keywords.h"
#include "lib/policy/policy_result.h"

namespace {

constexpr int kOmuModule = 18;

const char *type_word(int type) {
    switch (type) {
        case FILTER_DENY:
            return "deny";
        case FILTER_PERMIT:
            return "permit";
        case FILTER_DYNAMIC:
            return "dynamic";
        case FILTER_NO_MATCH:
            return "no-match";
        default:
            return "";
    }
}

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
    uint32_t w = ntohl(wildcard.s_addr);
    return (w & (w + 1)) == 0;
}

// An address of an extended entry, as the grammar reads it back: any, host,
// the prefix form, or the address and the wildcard where no prefix says the
// same (a non-contiguous wildcard).
void encode_ext_address(cfg_vect *lines, in_addr addr, in_addr wildcard, uint8_t form) {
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

// A port word the grammar takes at the destination of a numbered TCP or
// UDP entry; the source takes numbers only.
bool dst_port_word_readable(const char *word) {
    for (const char *w : {"ftp", "telnet", "www", "tftp"}) {
        if (std::strcmp(word, w) == 0) {
            return true;
        }
    }
    return false;
}

void encode_ext_port(cfg_vect *lines, uint16_t protocol, uint8_t op, uint16_t lo, uint16_t hi,
                     bool dst) {
    switch (op) {
        case FILTER_OP_EQ:
        case FILTER_OP_NEQ: {
            char buf[FILTER_STR_BUF];
            const char *word =
                protocol == 6 ? filter_tcp_port_to_str(lo, buf) : filter_udp_port_to_str(lo, buf);
            const char *op_word = op == FILTER_OP_EQ ? "eq" : "neq";
            if (dst && dst_port_word_readable(word)) {
                cfg_vect_add_cmd(lines, " %s %s", op_word, word);
            } else {
                cfg_vect_add_cmd(lines, " %s %d", op_word, static_cast<int>(lo));
            }
            break;
        }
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

// Protocol words the numbered extended commands read back.
bool protocol_word_readable(int protocol) {
    switch (protocol) {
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

void encode_mac(cfg_vect *lines, const uint8_t mac[6], const uint8_t mask[6]) {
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

bool is_omu(cli_ctx *ctx) {
    return ctx->lg != nullptr && ctx->lg->module_id == kOmuModule;
}

cfg_vect *context_lines(cli_ctx *ctx) {
    if (ctx->cfg != nullptr) {
        cfg_vect_reset(ctx->cfg);
    } else {
        ctx->cfg = cfg_vect_init(nullptr);
    }
    return ctx->cfg;
}

int write_family(cli_ctx *ctx, uint16_t afi) {
    if (!is_omu(ctx)) {
        return 0;
    }
    cfg_vect *lines = context_lines(ctx);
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

int access_list_standard_set(struct kva_vr *vr, const char *name, int type, const char *addr,
                             const char *wildcard) {
    return filter_set_common(vr, name, type, addr, wildcard, nullptr, nullptr, FILTER_PROTO_ANY, 0,
                             0, 0, 0, 0, 0, ACL_TYPE_IP, 0, 1);
}

int access_list_standard_unset(struct kva_vr *vr, const char *name, int type, const char *addr,
                               const char *wildcard) {
    return filter_set_common(vr, name, type, addr, wildcard, nullptr, nullptr, FILTER_PROTO_ANY, 0,
                             0, 0, 0, 0, 0, ACL_TYPE_IP, 0, 0);
}

int access_list_extended_set(struct kva_vr *vr, const char *name, int type, const char *src,
                             const char *src_wildcard, const char *dst, const char *dst_wildcard,
                             uint32_t protocol, uint8_t src_op, uint16_t src_lo, uint16_t src_hi,
                             uint8_t dst_op, uint16_t dst_lo, uint16_t dst_hi) {
    return filter_set_common(vr, name, type, src, src_wildcard, dst, dst_wildcard, protocol, src_op,
                             src_lo, src_hi, dst_op, dst_lo, dst_hi, ACL_TYPE_IP, 1, 1);
}

int access_list_extended_unset(struct kva_vr *vr, const char *name, int type, const char *src,
                               const char *src_wildcard, const char *dst, const char *dst_wildcard,
                               uint32_t protocol, uint8_t src_op, uint16_t src_lo, uint16_t src_hi,
                               uint8_t dst_op, uint16_t dst_lo, uint16_t dst_hi) {
    return filter_set_common(vr, name, type, src, src_wildcard, dst, dst_wildcard, protocol, src_op,
                             src_lo, src_hi, dst_op, dst_lo, dst_hi, ACL_TYPE_IP, 1, 0);
}

int mac_acl_extended_set(struct kva_vr *vr, const char *name, int type, const char *src_mac,
                         const char *src_mask, const char *dst_mac, const char *dst_mask,
                         int extended, int set, int acl_type, uint32_t ethertype) {
    if (ethertype > 65535u) {
        return POLICY_ERR_INVALID_VALUE;
    }
    return filter_set_common(vr, name, type, src_mac, src_mask, dst_mac, dst_mask, ethertype, 0, 0,
                             0, 0, 0, 0, acl_type, extended, set);
}

int access_list_korvi_set(struct kva_vr *vr, const char *name, int type, uint16_t afi,
                          const char *prefix) {
    return filter_set_korvi(vr, name, type, afi, prefix, 0, 1);
}

int access_list_korvi_unset(struct kva_vr *vr, const char *name, int type, uint16_t afi,
                            const char *prefix) {
    return filter_set_korvi(vr, name, type, afi, prefix, 0, 0);
}

int access_list_korvi_exact_set(struct kva_vr *vr, const char *name, int type, uint16_t afi,
                                const char *prefix) {
    return filter_set_korvi(vr, name, type, afi, prefix, 1, 1);
}

int access_list_korvi_exact_unset(struct kva_vr *vr, const char *name, int type, uint16_t afi,
                                  const char *prefix) {
    return filter_set_korvi(vr, name, type, afi, prefix, 1, 0);
}

void config_encode_access_common(struct filter *f, struct cfg_vect *lines) {
    if (f->type == FILTER_FRAG_PERMIT_ALL) {
        cfg_vect_add_cmd(lines, " %s", "fragments permit-all");
        return;
    }
    if (f->type == FILTER_FRAG_DENY_ALL) {
        cfg_vect_add_cmd(lines, " %s", "fragments deny-all");
        return;
    }
    if (f->acl_type == ACL_TYPE_ETHERTYPE) {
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
        if (protocol_word_readable(c.protocol)) {
            cfg_vect_add_cmd(lines, " %s", filter_prot_str(c.protocol, buf));
        } else {
            cfg_vect_add_cmd(lines, " %d", static_cast<int>(c.protocol));
        }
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
    if (c.addr_mask.s_addr == 0xffffffffu) {
        cfg_vect_add_cmd(lines, " any");
        return;
    }
    cfg_vect_add_cmd(lines, " %s", ipstr(c.addr).c_str());
    if (c.addr_mask.s_addr != 0) {
        cfg_vect_add_cmd(lines, " %s", ipstr(c.addr_mask).c_str());
    }
}

void config_write_access_common(struct cli_ctx *ctx, struct filter *f) {
    cfg_vect *lines = context_lines(ctx);
    config_encode_access_common(f, lines);
    cfg_vect_out(lines, ctx->out, ctx->out_arg);
}

int config_encode_access(struct kva_vr *vr, uint16_t afi, struct cfg_vect *lines, int selector) {
    access_master *master = access_master_get(vr, afi);
    if (master == nullptr || lines == nullptr) {
        return 0;
    }
    const char *pre = line_prefix(afi);
    int count = 0;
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
                const char *type = type_word(f->type);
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
                cfg_vect_add_cmd(lines, "\n");
                count++;
            }
        }
    }
    return count;
}

int config_encode_access_max(struct kva_vr *vr, uint16_t afi, struct cfg_vect *lines) {
    access_master *master = access_master_get(vr, afi);
    if (master == nullptr || master->max == ACCESS_LIST_MAX_UNLIMITED) {
        return 0;
    }
    cfg_vect_add_cmd(lines, "maximum-access-list %lu\n", static_cast<unsigned long>(master->max));
    cfg_vect_add_cmd(lines, "!\n");
    return 1;
}

int config_encode_access_ipv4(struct kva_vr *vr, struct cfg_vect *lines, int selector) {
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

const char *get_filter_type_str(struct filter *f) {
    switch (f->kind) {
        case FILTER_KORVI:
            return "Korvi";
        case FILTER_KORVI_EXTENDED:
            return "Korvi extended";
        case FILTER_COMMON:
            return f->u.cfilter.extended ? "Extended" : "Standard";
        default:
            return "";
    }
}

int access_list_show_entries(struct cli_ctx *ctx, struct access_list *acl, uint16_t afi,
                             int selector, uint64_t *counters) {
    if (acl == nullptr) {
        return 0;
    }
    int printed = 0;
    for (filter *f = acl->head; f != nullptr && !acl->show_interrupt; f = f->next) {
        if (f->acl_type == ACL_TYPE_IP && (selector == ACL_TYPE_IP || selector == ACL_TYPE_ALL)) {
            cli_out(ctx, "%s IP%s access list %s\n", get_filter_type_str(f),
                    afi == AFI_IP6 ? "v6" : "", acl->name);
            cli_out(ctx, "    %s", type_word(f->type));
            if (f->kind == FILTER_KORVI) {
                config_write_access_korvi(ctx, f);
            } else if (f->kind == FILTER_KORVI_EXTENDED) {
                config_write_access_korvi_ext(ctx, f);
            } else if (f->u.cfilter.extended) {
                config_write_access_common(ctx, f);
            } else if (f->u.cfilter.addr_mask.s_addr == 0xffffffffu) {
                cli_out(ctx, " any");
            } else {
                cli_out(ctx, " %s", ipstr(f->u.cfilter.addr).c_str());
                if (f->u.cfilter.addr_mask.s_addr != 0) {
                    cli_out(ctx, ", wildcard bits %s", ipstr(f->u.cfilter.addr_mask).c_str());
                }
            }
        } else if ((f->acl_type == ACL_TYPE_MAC || f->acl_type == ACL_TYPE_ETHERTYPE) &&
                   (selector == ACL_TYPE_MAC || selector == ACL_TYPE_ETHERTYPE ||
                    selector == ACL_TYPE_ALL)) {
            cli_out(ctx, "%s MAC access list %s\n", get_filter_type_str(f), acl->name);
            cli_out(ctx, "    %s", type_word(f->type));
            if (f->u.mfilter.extended) {
                config_write_access_common(ctx, f);
            }
        } else {
            continue;
        }
        // A missing counter array reads as zeros.
        uint32_t count = counters != nullptr ? static_cast<uint32_t>(counters[printed]) : 0;
        printed++;
        if (acl->show_counters && count != 0) {
            cli_out(ctx, " [match=%u]\n", count);
        } else {
            cli_out(ctx, "\n");
        }
    }
    return 0;
}

}  // extern "C"
