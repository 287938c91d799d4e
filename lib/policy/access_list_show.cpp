/*
 * Prints an access list's entries for a show command, one header line and one rule line per entry
 * of the kinds the selector picks. get_filter_type_str names each entry's kind. The config writers
 * print korvi, korvi-extended and extended rules, and standard rules are printed here. A caller's
 * counter array supplies one slot per printed entry.
 */
#include "lib/policy/access_list_show.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <string>

#include "lib/cli/cli.h"
#include "lib/policy/access_list_conf.h"

namespace {

// Formats an IPv4 address in dotted-quad form into a buffer sized for the longest such text.
std::string ipstr(in_addr a) {
    char buf[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &a, buf, sizeof buf);
    return buf;
}

}  // namespace

extern "C" {

const char *get_filter_type_str(struct filter *f) {
    switch (f->kind) {
        case FILTER_KORVI:
            return "Korvi";
        case FILTER_KORVI_EXTENDED:
            return "Korvi extended";
        case FILTER_COMMON:
            // Common entries carry their own extended flag, so this one kind yields two labels.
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
    // The walk stops as soon as the list's show_interrupt flag is set, and the later entries go
    // unprinted.
    for (filter *f = acl->head; f != nullptr && !acl->show_interrupt; f = f->next) {
        if (f->acl_type == ACL_TYPE_IP && (selector == ACL_TYPE_IP || selector == ACL_TYPE_ALL)) {
            cli_out(ctx, "%s IP%s access list %s\n", get_filter_type_str(f),
                    afi == AFI_IP6 ? "v6" : "", acl->name);
            cli_out(ctx, "    %s", access_list_type_str(f->type));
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
            cli_out(ctx, "    %s", access_list_type_str(f->type));
            if (f->u.mfilter.extended) {
                config_write_access_common(ctx, f);
            }
        } else {
            // Excluded entries are skipped before a counter slot is taken, so counters[i] belongs
            // to the i-th printed entry, not the i-th listed.
            continue;
        }
        // A missing counter array reads as zeros.
        uint32_t count = counters != nullptr ? static_cast<uint32_t>(counters[printed]) : 0;
        printed++;
        // The count is cut to 32 bits. A zero count, or a list with show_counters off, ends the
        // line without a bracket.
        if (acl->show_counters && count != 0) {
            cli_out(ctx, " [match=%u]\n", count);
        } else {
            cli_out(ctx, "\n");
        }
    }
    return 0;
}

}  // extern "C"
