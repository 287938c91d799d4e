/*
 * Writes a virtual router's IPv4 and IPv6 prefix lists as configuration lines into a cfg_vect.
 * config_encode_prefix_afi walks one family's master: first a "no ... sequence-number" line when
 * numbering is off, then for each list a description line and one line per entry from
 * encode_entry, counting only the description and entry lines. encode_family adds a "!" after a
 * family that counted anything. write_family does this only in the management module and then
 * sends the gathered lines to the context's output.
 */
#include "lib/policy/prefix_list_conf.h"

#include <sys/socket.h>

#include "lib/cli/cli.h"
#include "lib/core/cfg_vect.h"
#include "lib/policy/policy_conf.h"
#include "lib/policy/prefix_list.h"
#include "pal/pal_inet.h"

namespace {

// Room for the text form of an address of either family, IPv6 being the longest.
constexpr int kAddrSize = 64;

// Any afi other than AFI_IP gets the IPv6 spelling, so AFI_IP6 yields "ipv6 prefix-list".
const char *family_word(uint16_t afi) {
    return afi == AFI_IP ? "" : "v6";
}

// Long names and descriptions go through cfg_vect_add_text, and each line
// ends in a call of its own, so the next line is never glued onto it.
void end_line(cfg_vect *lines) {
    cfg_vect_add_cmd(lines, "\n");
}

void encode_entry(cfg_vect *lines, uint16_t afi, const prefix_list *plist,
                  const prefix_list_entry *e) {
    cfg_vect_add_cmd(lines, "ip%s prefix-list ", family_word(afi));
    cfg_vect_add_text(lines, plist->name);
    cfg_vect_add_cmd(lines, " ");
    // The seq word appears only while the family's numbering is on, which matches the
    // sequence-number line written ahead of the lists when it is off.
    if (plist->master->seqnum) {
        cfg_vect_add_cmd(lines, "seq %lu ", e->seq);
    }
    cfg_vect_add_cmd(lines, "%s", prefix_list_type_str(e->type));
    // An any entry prints no address and no ge, le or eq.
    if (e->any) {
        cfg_vect_add_cmd(lines, " any");
    } else {
        char addr[kAddrSize];
        // If the conversion fails, the address prints empty and only "/len" remains.
        if (pal_inet_ntop(e->prefix.family, &e->prefix.u.prefix, addr, sizeof addr) == nullptr) {
            addr[0] = '\0';
        }
        cfg_vect_add_cmd(lines, " %s/%d", addr, static_cast<int>(e->prefix.prefixlen));
        if (e->ge != 0) {
            cfg_vect_add_cmd(lines, " ge %d", e->ge);
        }
        if (e->le != 0) {
            cfg_vect_add_cmd(lines, " le %d", e->le);
        }
        // The length an entry without ge and le carries only repeats the
        // prefix's own; no command reads it back.
        if (e->eq != 0 && e->eq != e->prefix.prefixlen) {
            cfg_vect_add_cmd(lines, " eq %d", e->eq);
        }
    }
    end_line(lines);
}

int encode_family(cfg_vect *lines, kva_vr *vr, uint16_t afi) {
    // The "!" closes the family's block only when a description or entry line was counted.
    if (config_encode_prefix_afi(vr, afi, lines) > 0) {
        cfg_vect_add_cmd(lines, "!\n");
    }
    return 0;
}

int write_family(cli_ctx *ctx, uint16_t afi) {
    // Outside the management module nothing is written, and 0 is still returned.
    if (!policy_omu(ctx->lg)) {
        return 0;
    }
    cfg_vect *lines = policy_conf_lines(ctx);
    encode_family(lines, ctx->vr, afi);
    cfg_vect_out(lines, ctx->out, ctx->out_arg);
    return 0;
}

}  // namespace

extern "C" {

int config_encode_prefix_afi(struct kva_vr *vr, uint16_t afi, struct cfg_vect *lines) {
    prefix_master *master = prefix_master_get(vr, afi);
    // Peer-sent AFI_ORF lists are never written.
    if (master == nullptr || lines == nullptr || afi == AFI_ORF) {
        return 0;
    }
    // This line and its "!" are not counted, so a family with numbering off and no lists still
    // gets them.
    if (!master->seqnum) {
        cfg_vect_add_cmd(lines, "no ip%s prefix-list sequence-number\n", family_word(afi));
        cfg_vect_add_cmd(lines, "!\n");
    }
    int count = 0;
    for (prefix_list *plist = master->first; plist != nullptr; plist = plist->next) {
        if (plist->desc != nullptr) {
            cfg_vect_add_cmd(lines, "ip%s prefix-list ", family_word(afi));
            cfg_vect_add_text(lines, plist->name);
            cfg_vect_add_cmd(lines, " description ");
            cfg_vect_add_text(lines, plist->desc);
            end_line(lines);
            count++;
        }
        for (prefix_list_entry *e = plist->head; e != nullptr; e = e->next) {
            encode_entry(lines, afi, plist, e);
            count++;
        }
    }
    return count;
}

int config_encode_prefix_ipv4(struct kva_vr *vr, struct cfg_vect *lines) {
    return encode_family(lines, vr, AFI_IP);
}

int config_encode_prefix_ipv6(struct kva_vr *vr, struct cfg_vect *lines) {
    return encode_family(lines, vr, AFI_IP6);
}

int config_write_prefix_ipv4(struct cli_ctx *ctx) {
    return write_family(ctx, AFI_IP);
}

int config_write_prefix_ipv6(struct cli_ctx *ctx) {
    return write_family(ctx, AFI_IP6);
}

}  // extern "C"
