/*
 * Prints and clears prefix-list entries for the CLI. Each worker first finds the router's prefix
 * master or a named list for the address family, and calls prefix_list_counters_sync before
 * reading or zeroing counts. When policy_omu is true for ctx->lg, vty_show_prefix_entry prints the
 * list headers itself and hands the detail and sequence views to the function stored in ctx->hook.
 * Otherwise it formats each entry through Line, so every entry reaches the CLI in a single cli_out
 * call. vty_show_prefix_list walks all lists when no name is given and shows each one through
 * vty_show_prefix_entry.
 */
#include "lib/policy/prefix_list_show.h"

#include <sys/socket.h>

#include <cstring>

#include "lib/cli/cli.h"
#include "lib/core/lib.h"
#include "lib/core/memory.h"
#include "lib/core/prefix.h"
#include "lib/fmt/zprintf.h"
#include "lib/policy/policy_conf.h"
#include "lib/policy/prefix_list.h"
#include "pal/pal_inet.h"

namespace {

constexpr const char *kMsgNoList = "%% Can't find specified prefix-list\n";
constexpr const char *kMsgMalformed = "%% prefix is malformed\n";
// The ctx->out_format value that pads sequence numbers to six columns in show_entry_line.
constexpr int kOutFormatWide = 2;
constexpr size_t kLineSize = 256;
constexpr int kAddrSize = 64;

// Gives no suffix for AFI_IP and "v6" for every other family, so headers read "ip prefix-list" or
// "ipv6 prefix-list".
const char *family_word(uint16_t afi) {
    return afi == AFI_IP ? "" : "v6";
}

// A null string or one that cmd_str2int rejects yields 0, which vty_show_prefix_entry reads as "no
// sequence filter".
uint32_t read_seq(const char *text) {
    if (text == nullptr) {
        return 0;
    }
    int error = 0;
    uint32_t v = cmd_str2int(text, &error);
    return error == 0 ? v : 0;
}

// One output line built from pieces and printed whole: some output
// functions keep only the text of their last call.
class Line {
  public:
    // Appends one formatted piece at len_. Once the buffer holds sizeof buf_ - 1 characters, every
    // later piece is dropped, so an overlong line is cut short and never overflows.
    template <typename... A>
    void add(zprintf_detail::checked_format<A...> format, A... args) {
        if (len_ >= sizeof buf_ - 1) {
            return;
        }
        int n = zsnprintf(buf_ + len_, sizeof buf_ - len_, format, args...);
        if (n > 0) {
            len_ += static_cast<size_t>(n);
            // When n counts more characters than fit, len_ is clamped to the last byte. The next
            // add then returns at once instead of writing past the end.
            if (len_ > sizeof buf_ - 1) {
                len_ = sizeof buf_ - 1;
            }
        }
    }
    // Sends the whole line, then empties the buffer so the same Line can build another line.
    void print(cli_ctx *ctx) {
        cli_out(ctx, "%s", buf_);
        len_ = 0;
        buf_[0] = '\0';
    }

  private:
    char buf_[kLineSize] = {};
    size_t len_ = 0;
};

void add_prefix(Line &line, const prefix_list_entry *e) {
    char addr[kAddrSize];
    // If pal_inet_ntop fails, the address is left empty and the entry still prints as "/len".
    if (pal_inet_ntop(e->prefix.family, &e->prefix.u.prefix, addr, sizeof addr) == nullptr) {
        addr[0] = '\0';
    }
    line.add("%s/%d", addr, static_cast<int>(e->prefix.prefixlen));
}

void add_range(Line &line, const prefix_list_entry *e) {
    // A zero ge or le means the bound is not set, so it is left out of the line.
    if (e->ge != 0) {
        line.add(" ge %d", e->ge);
    }
    if (e->le != 0) {
        line.add(" le %d", e->le);
    }
}

void add_counts(Line &line, const prefix_list_entry *e) {
    line.add(" (hit count: %lu, refcount: %lu)", e->hitcnt, e->refcnt);
}

// Builds "  ", then " seq N " when the master has sequence numbers on, then the type word. After
// that comes "any", or the prefix with its ge, le and eq bounds. Hit and reference counts are
// added only in the detail and sequence views.
void show_entry_line(cli_ctx *ctx, const prefix_master *master, const prefix_list_entry *e,
                     int view) {
    Line line;
    line.add("  ");
    if (master->seqnum) {
        if (ctx->out_format == kOutFormatWide) {
            line.add("   seq %6lu ", e->seq);
        } else {
            line.add("   seq %lu ", e->seq);
        }
    }
    line.add("%s ", prefix_list_type_str(e->type));
    if (e->any) {
        line.add("any");
    } else {
        add_prefix(line, e);
        add_range(line, e);
        if (e->eq != 0) {
            line.add(" eq %d", e->eq);
        }
    }
    if (view == PREFIX_SHOW_DETAIL || view == PREFIX_SHOW_SEQ) {
        add_counts(line, e);
    }
    line.add("\n");
    line.print(ctx);
}

// The hook's return value is ignored. An unset hook makes this a no-op, so those views print only
// the headers.
void run_hook(cli_ctx *ctx) {
    if (ctx->hook != nullptr) {
        reinterpret_cast<prefix_list_show_hook_fn>(ctx->hook)(ctx);
    }
}

// With p null, every entry's hit count is zeroed; otherwise only entries whose prefix is the same
// as p under prefix_same.
void clear_hits(prefix_list *plist, const prefix *p) {
    prefix_list_counters_sync(plist);
    for (prefix_list_entry *e = plist->head; e != nullptr; e = e->next) {
        if (p == nullptr || prefix_same(&e->prefix, p)) {
            e->hitcnt = 0;
        }
    }
}

}  // namespace

extern "C" {

int vty_show_prefix_list(struct cli_ctx *ctx, uint16_t afi, const char *name, const char *seq,
                         int view) {
    // Fails silently, with no message, when the router has no prefix master for this family.
    prefix_master *master = prefix_master_get(ctx->vr, afi);
    if (master == nullptr) {
        return CLI_RESULT_ERROR;
    }
    uint32_t seqnum = read_seq(seq);
    // A named list is shown on its own. A name that does not resolve prints an error and stops.
    if (name != nullptr) {
        prefix_list *plist = prefix_list_lookup(ctx->vr, afi, name);
        if (plist == nullptr) {
            cli_out(ctx, kMsgNoList);
            return CLI_RESULT_ERROR;
        }
        vty_show_prefix_entry(ctx, afi, plist, master, view, seqnum);
        return CLI_RESULT_OK;
    }

    const bool omu = policy_omu(ctx->lg);
    // The banner appears only for the summary and detail views, and only when the master records a
    // most recent list.
    if (omu && (view == PREFIX_SHOW_SUMMARY || view == PREFIX_SHOW_DETAIL) &&
        master->recent != nullptr) {
        cli_out(ctx, "Prefix-list with the last deletion/insertion: %s\n", master->recent->name);
    }
    for (prefix_list *plist = master->first; plist != nullptr; plist = plist->next) {
        if (!omu) {
            vty_show_prefix_entry(ctx, afi, plist, master, view, seqnum);
            continue;
        }
        // The hook sees the command as if it named this list.
        char *received = ctx->line;
        // The new command text is measured with a null buffer and then written into n + 1 bytes.
        // For example, "show ip prefix-list detail" and list A become "show ip prefix-list detail
        // A".
        const char *base = received != nullptr ? received : "";
        int n = zsnprintf(nullptr, 0, "%s %s", base, plist->name);
        auto *line = static_cast<char *>(mfh_malloc(MTYPE_CLI_ARG, static_cast<size_t>(n) + 1));
        zsnprintf(line, static_cast<size_t>(n) + 1, "%s %s", base, plist->name);
        ctx->line = line;
        vty_show_prefix_entry(ctx, afi, plist, master, view, seqnum);
        // ctx->line is restored before the copy is freed, so after each pass the context points
        // back at the caller's own text.
        ctx->line = received;
        pal_mem_free(MTYPE_CLI_ARG, line);
    }
    return CLI_RESULT_OK;
}

// Returns 0 in every case, including when the list or master is null. The caller learns nothing
// about missing input from the result.
int vty_show_prefix_entry(struct cli_ctx *ctx, uint16_t afi, struct prefix_list *plist,
                          struct prefix_master *master, int view, uint32_t seq) {
    if (plist == nullptr || master == nullptr) {
        return 0;
    }
    prefix_list_counters_sync(plist);
    if (policy_omu(ctx->lg)) {
        // In omu mode only the normal view shows the entry count in its header. That view then
        // falls through to print every entry below.
        if (view == PREFIX_SHOW_NORMAL) {
            cli_out(ctx, "ip%s prefix-list %s: %d entries\n", family_word(afi), plist->name,
                    plist->count);
        } else if (view == PREFIX_SHOW_SUMMARY || view == PREFIX_SHOW_DETAIL) {
            cli_out(ctx, "ip%s prefix-list %s:\n", family_word(afi), plist->name);
        }
        if (view != PREFIX_SHOW_SEQ && plist->desc != nullptr) {
            cli_out(ctx, "   Description: %s\n", plist->desc);
        }
        if (view == PREFIX_SHOW_SUMMARY || view == PREFIX_SHOW_DETAIL) {
            // The sequence range is taken from the head and tail entries, and each side is 0 when
            // the list is empty.
            cli_out(ctx, "   count: %d, range entries: %d, sequences: %lu - %lu\n", plist->count,
                    plist->rangecount, plist->head != nullptr ? plist->head->seq : 0u,
                    plist->tail != nullptr ? plist->tail->seq : 0u);
        }
        // The detail and sequence views stop after the hook in omu mode, so their entries are
        // never printed here.
        if (view == PREFIX_SHOW_DETAIL || view == PREFIX_SHOW_SEQ) {
            run_hook(ctx);
            return 0;
        }
    }
    // The summary view prints no entries in either mode. In non-omu mode it prints nothing at all.
    if (view == PREFIX_SHOW_SUMMARY) {
        return 0;
    }
    for (prefix_list_entry *e = plist->head; e != nullptr; e = e->next) {
        // Only the sequence view filters, and only when seq is nonzero. For example, seq 10 shows
        // the single entry numbered 10.
        if (view == PREFIX_SHOW_SEQ && seq != 0 && e->seq != seq) {
            continue;
        }
        show_entry_line(ctx, master, e, view);
    }
    return 0;
}

int vty_show_prefix_list_prefix(struct cli_ctx *ctx, uint16_t afi, const char *name,
                                const char *prefix_str, int view) {
    prefix_list *plist = prefix_list_lookup(ctx->vr, afi, name);
    if (plist == nullptr) {
        cli_out(ctx, kMsgNoList);
        return CLI_RESULT_ERROR;
    }
    prefix_list_counters_sync(plist);
    prefix p{};
    // The prefix must parse through str2prefix; a null string counts as malformed.
    if (prefix_str == nullptr || !str2prefix(prefix_str, &p)) {
        cli_out(ctx, kMsgMalformed);
        return CLI_RESULT_ERROR;
    }
    // The normal view means an exact match here. The first-match view uses the same test but stops
    // after the first entry that passes.
    const bool exact = view == PREFIX_SHOW_NORMAL || view == PREFIX_SHOW_FIRST_MATCH;
    if (policy_omu(ctx->lg) && exact) {
        run_hook(ctx);
        return CLI_RESULT_OK;
    }
    for (prefix_list_entry *e = plist->head; e != nullptr; e = e->next) {
        // Exact views compare with prefix_same. The longer view calls prefix_match with the parsed
        // prefix as its first argument, and any other view shows no entry.
        bool shown = exact ? prefix_same(&e->prefix, &p) != 0
                           : view == PREFIX_SHOW_LONGER && prefix_match(&p, &e->prefix) != 0;
        if (!shown) {
            cli_out(ctx, "  ");
            continue;
        }
        Line line;
        line.add("  ");
        line.add("   seq %lu %s ", e->seq, prefix_list_type_str(e->type));
        if (e->any) {
            line.add("any");
        } else {
            add_prefix(line, e);
            add_range(line, e);
        }
        // Only the exact views add the hit and reference counts.
        if (exact) {
            add_counts(line, e);
        }
        line.add("\n");
        line.print(ctx);
        if (view == PREFIX_SHOW_FIRST_MATCH) {
            break;
        }
    }
    return CLI_RESULT_OK;
}

int vty_clear_prefix_list(struct cli_ctx *ctx, uint16_t afi, const char *name,
                          const char *prefix_str) {
    prefix_master *master = prefix_master_get(ctx->vr, afi);
    if (master == nullptr) {
        return CLI_RESULT_ERROR;
    }
    // With neither a name nor a prefix given, every list of this family has all of its hit counts
    // cleared.
    if (name == nullptr && prefix_str == nullptr) {
        for (prefix_list *plist = master->first; plist != nullptr; plist = plist->next) {
            clear_hits(plist, nullptr);
        }
        return CLI_RESULT_OK;
    }
    prefix_list *plist = prefix_list_lookup(ctx->vr, afi, name);
    if (plist == nullptr) {
        cli_out(ctx, kMsgNoList);
        return CLI_RESULT_ERROR;
    }
    prefix p{};
    // A prefix that does not parse stops the clear before any count changes.
    if (prefix_str != nullptr && !str2prefix(prefix_str, &p)) {
        cli_out(ctx, kMsgMalformed);
        return CLI_RESULT_ERROR;
    }
    clear_hits(plist, prefix_str != nullptr ? &p : nullptr);
    return CLI_RESULT_OK;
}

int prefix_list_orf_show(struct kva_vr *vr, struct cli_ctx *ctx, uint16_t afi, const char *name) {
    // The list is always looked up under AFI_ORF. afi only chooses the word printed in the header.
    prefix_list *plist = prefix_list_lookup(vr, AFI_ORF, name);
    if (plist == nullptr) {
        return 0;
    }
    // With ctx null nothing is printed, and the call only reports the entry count.
    if (ctx != nullptr) {
        cli_out(ctx, "ip%s prefix-list %s: %d entries\n", family_word(afi), plist->name,
                plist->count);
        for (prefix_list_entry *e = plist->head; e != nullptr; e = e->next) {
            Line line;
            line.add("   seq %lu %s ", e->seq, prefix_list_type_str(e->type));
            add_prefix(line, e);
            add_range(line, e);
            line.add("\n");
            line.print(ctx);
        }
    }
    return plist->count;
}

}  // extern "C"
