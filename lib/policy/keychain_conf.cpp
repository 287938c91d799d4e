/*
 * Writes the key chains of a virtual router as configuration text. Each named chain gives a "key
 * chain" line, then for each key a " key N" line, a key-string line when one is set, and a line
 * for each lifetime range that has a start, then a closing "!". keychain_config_encode appends
 * these lines to a vector and counts them, and keychain_config_encode_encrypt appends them to the
 * context's own vector. keychain_config_write, only in the management module, empties that vector,
 * or a temporary one when the context has none, and prints it through the context's output.
 */
#include "lib/policy/keychain_conf.h"

#include <cstdint>
#include <ctime>

#include "lib/cli/cli.h"
#include "lib/core/cfg_vect.h"
#include "lib/core/list.h"
#include "lib/core/vr.h"
#include "lib/policy/keychain.h"
#include "lib/policy/policy_conf.h"

namespace {

constexpr size_t kTimeTextMax = 64;

// Long text goes through cfg_vect_add_text, and every line ends in a call
// of its own, so the next line is never glued onto it.
void end_line(cfg_vect *lines) {
    cfg_vect_add_cmd(lines, "\n");
}

void add_time(cfg_vect *lines, int32_t seconds) {
    char text[kTimeTextMax];
    time_t t = seconds;
    // A 0 result empties the text, so the line carries no time rather than whatever the buffer
    // held.
    if (keychain_strftime(text, sizeof text, &t) == 0) {
        text[0] = '\0';
    }
    cfg_vect_add_cmd(lines, "%s", text);
}

int add_range(cfg_vect *lines, const char *word, const keychain_key_range &range) {
    // Start 0 marks an unset range: no line is written and 0 is added to the caller's count.
    if (range.start == 0) {
        return 0;
    }
    cfg_vect_add_cmd(lines, "  %s ", word);
    add_time(lines, range.start);
    if (range.end == KEYCHAIN_TIME_INFINITE) {
        cfg_vect_add_cmd(lines, " infinite");
    } else if (range.duration) {
        // Widened to 64 bits so subtracting two 32-bit times cannot overflow; start 1000 and end
        // 1600 print " duration 600".
        cfg_vect_add_cmd(lines, " duration %ld",
                         static_cast<long>(static_cast<int64_t>(range.end) - range.start));
    } else {
        cfg_vect_add_cmd(lines, " ");
        add_time(lines, range.end);
    }
    end_line(lines);
    return 1;
}

}  // namespace

extern "C" {

int keychain_config_encode(struct kva_vr *vr, struct cfg_vect *lines) {
    if (vr == nullptr || vr->keychains == nullptr || lines == nullptr) {
        return 0;
    }
    int count = 0;
    for (listnode *n = vr->keychains->head; n != nullptr; n = n->next) {
        auto *kc = static_cast<keychain *>(n->data);
        // A chain with no name writes and counts nothing, its keys included.
        if (kc == nullptr || kc->name == nullptr) {
            continue;
        }
        cfg_vect_add_cmd(lines, "key chain ");
        cfg_vect_add_text(lines, kc->name);
        end_line(lines);
        count++;
        for (listnode *k = kc->keys != nullptr ? kc->keys->head : nullptr; k != nullptr;
             k = k->next) {
            auto *key = static_cast<keychain_key *>(k->data);
            if (key == nullptr) {
                continue;
            }
            cfg_vect_add_cmd(lines, " key %u", key->index);
            end_line(lines);
            count++;
            if (key->string != nullptr) {
                cfg_vect_add_cmd(lines, "  key-string ");
                cfg_vect_add_text(lines, key->string);
                end_line(lines);
                count++;
            }
            count += add_range(lines, "accept-lifetime", key->accept);
            count += add_range(lines, "send-lifetime", key->send);
        }
        cfg_vect_add_cmd(lines, "!");
        end_line(lines);
        count++;
    }
    return count;
}

int keychain_config_encode_encrypt(struct cli_ctx *ctx) {
    if (ctx == nullptr || ctx->cfg == nullptr) {
        return 0;
    }
    // No reset here: the lines are appended to whatever the vector already holds.
    return keychain_config_encode(policy_vr(ctx), ctx->cfg);
}

int keychain_config_write(struct cli_ctx *ctx) {
    if (ctx == nullptr || !policy_omu(ctx->lg)) {
        return 0;
    }
    cfg_vect *owned = ctx->cfg == nullptr ? cfg_vect_init(nullptr) : nullptr;
    cfg_vect *lines = owned != nullptr ? owned : ctx->cfg;
    // The reset discards any text the context's vector held before, so only the key chains are
    // printed.
    cfg_vect_reset(lines);
    keychain_config_encode(policy_vr(ctx), lines);
    cfg_vect_out(lines, ctx->out, ctx->out_arg);
    cfg_vect_del(owned);
    // Every chain closes itself with "!": the caller adds none.
    return 0;
}

}  // extern "C"
