// Saved commands of the management-module client: a handler keeps command
// lines under a key and has them run later, each as a line of its own in the
// mode, virtual router and object pair it came with.
#include "lib/cli/omu_savecmd.h"

#include <cstring>

#include "lib/cli/omu_client.h"
#include "lib/cli/omu_confses.h"
#include "lib/core/avl.h"
#include "lib/core/lib.h"
#include "lib/core/vr.h"
#include "lib/fmt/zprintf.h"
#include "lib/log/zlog.h"
#include "pal/pal_memory.h"

namespace {

constexpr const char *kBadKey = "Invalid OMU CLI Command Index passed";
constexpr const char *kNoContext = "No OMU Save Command Context stored in DB";
constexpr const char *kBadContext = "Invalid OMU Save Command Context stored in DB";
constexpr const char *kReplay = "REPLAY CMD : ";
constexpr const char *kRemove = "REMOVE CMD : ";

bool key_valid(const struct omu_cli_cmd_idx *key) {
    return key != nullptr && key->count >= 0 && key->count <= OMU_CMD_IDX_MAX;
}

void cmd_free(struct omu_save_cmd *cmd) {
    pal_mem_free(MTYPE_OMU_SAVE_CMD, cmd->text);
    pal_mem_free(MTYPE_OMU_SAVE_CMD, cmd);
}

struct omu_save_cmd *pop(struct omu_save_cmd_ctx *sctx) {
    struct omu_save_cmd *cmd = sctx->head;
    if (cmd) {
        sctx->head = cmd->next;
        if (!sctx->head) {
            sctx->tail = nullptr;
        }
        cmd->next = nullptr;
    }
    return cmd;
}

char *copy_text(const char *text) {
    size_t n = strlen(text);
    auto *copy = static_cast<char *>(pal_mem_malloc(MTYPE_OMU_SAVE_CMD, n + 1));
    if (copy) {
        memcpy(copy, text, n + 1);
    }
    return copy;
}

// A context owns a copy of its key: the caller's key may live on its stack.
struct omu_save_cmd_ctx *ctx_new(const struct omu_cli_cmd_idx *key) {
    auto *sctx = static_cast<struct omu_save_cmd_ctx *>(
        pal_mem_calloc(MTYPE_OMU_SAVE_CMD, sizeof(struct omu_save_cmd_ctx)));
    if (!sctx) {
        return nullptr;
    }
    sctx->key.count = key->count;
    for (int i = 0; i < key->count; i++) {
        sctx->key.values[i] = key->values[i];
        if (key->strs[i] && !(sctx->key.strs[i] = copy_text(key->strs[i]))) {
            omu_save_cmd_ctx_free(sctx);
            return nullptr;
        }
    }
    return sctx;
}

// The key's context in the tree; *stored is set when the key has a node.
struct omu_save_cmd_ctx *ctx_lookup(struct avl_tree *tree, struct omu_cli_cmd_idx *key,
                                    bool *stored) {
    struct avl_node *node = tree ? avl_search(tree, key) : nullptr;
    *stored = node != nullptr;
    return node ? static_cast<struct omu_save_cmd_ctx *>(node->data) : nullptr;
}

void ctx_remove(struct avl_tree *tree, struct omu_save_cmd_ctx *sctx) {
    avl_remove(tree, &sctx->key);
    omu_save_cmd_ctx_free(sctx);
}

// Finds the key's context for replay or removal, logging what is wrong
// with the prefix of the caller. 1 found, 0 none stored, -1 error.
int ctx_find(struct omu_client *oc, struct omu_cli_cmd_idx *key, const char *prefix,
             struct omu_save_cmd_ctx **out) {
    if (!oc || !oc->rec.lg) {
        return -1;
    }
    struct lib_globals *lg = oc->rec.lg;
    if (!key_valid(key)) {
        zlog_err(lg, "%s%s", prefix, kBadKey);
        return -1;
    }
    bool stored = false;
    *out = ctx_lookup(oc->save_cmds, key, &stored);
    if (!stored) {
        zlog_info(lg, "%s%s", prefix, kNoContext);
        return 0;
    }
    if (!*out) {
        zlog_err(lg, "%s%s", prefix, kBadContext);
        return -1;
    }
    return 1;
}

// Runs one saved line as the client runs a received one, in a record and a
// session of its own so that the client's record is left as it is.
void run_saved(struct lib_globals *lg, const struct omu_save_cmd *cmd) {
    auto *rec = static_cast<struct line_record *>(
        pal_mem_calloc(MTYPE_OMU_SAVE_CMD, sizeof(struct line_record)));
    if (!rec) {
        return;
    }
    rec->lg = lg;
    rec->sock = -1;
    rec->vr_id = cmd->vr_id;
    rec->vr = kva_vr_lookup_by_id(lg, cmd->vr_id);
    rec->mode = static_cast<uint8_t>(cmd->mode);
    rec->code = cmd->code;
    rec->privilege = cmd->privilege;
    rec->text = line_text_area(rec);
    zsnprintf(rec->text, LINE_TEXT_MAX, "%s", cmd->text);
    // A line for a virtual router that is gone runs nowhere, as a received
    // one does not.
    if (rec->vr) {
        struct omu_confses session {};
        session.index = cmd->index;
        session.index_sub = cmd->index_sub;
        session.mode = cmd->mode;
        session.vr_id = static_cast<int32_t>(cmd->vr_id);
        line_parser(rec, &session);
    }
    pal_mem_free(MTYPE_OMU_SAVE_CMD, rec);
}

}  // namespace

extern "C" {

void omu_save_cmd_ctx_free(void *data) {
    auto *sctx = static_cast<struct omu_save_cmd_ctx *>(data);
    if (!sctx) {
        return;
    }
    while (struct omu_save_cmd *cmd = pop(sctx)) {
        cmd_free(cmd);
    }
    for (char *s : sctx->key.strs) {
        pal_mem_free(MTYPE_OMU_SAVE_CMD, s);
    }
    pal_mem_free(MTYPE_OMU_SAVE_CMD, sctx);
}

int omu_save_cmd_add(struct omu_cli_cmd_idx *key, struct cli_ctx *ctx) {
    struct lib_globals *lg = ctx ? ctx->lg : nullptr;
    if (!lg) {
        return -1;
    }
    struct omu_client *oc = lg->omu_client;
    if (!key_valid(key)) {
        zlog_err(lg, "%s", kBadKey);
        return -1;
    }
    if (!oc || !oc->save_cmds) {
        zlog_err(lg, "%s", kBadContext);
        return -1;
    }
    bool stored = false;
    struct omu_save_cmd_ctx *sctx = ctx_lookup(oc->save_cmds, key, &stored);
    if (stored && !sctx) {
        zlog_err(lg, "%s", kBadContext);
        return -1;
    }
    if (!sctx) {
        if (!(sctx = ctx_new(key))) {
            zlog_err(lg, "Unable to allocate new OMU Save Command context");
            return -1;
        }
        if (avl_insert(oc->save_cmds, sctx) != 0) {
            zlog_err(lg, "Unable to insert new OMU Save Command context into DB");
            omu_save_cmd_ctx_free(sctx);
            return -1;
        }
    }
    // The record of the line being run: its own for a line command (a
    // replayed one included), else the client's last one.
    const struct line_record *rec = &oc->rec;
    if (ctx->out == line_out && ctx->owner) {
        rec = static_cast<const struct line_record *>(ctx->owner);
    }
    auto *cmd = static_cast<struct omu_save_cmd *>(
        pal_mem_calloc(MTYPE_OMU_SAVE_CMD, sizeof(struct omu_save_cmd)));
    if (cmd) {
        cmd->text = copy_text(rec->text ? rec->text : "");
    }
    if (!cmd || !cmd->text) {
        pal_mem_free(MTYPE_OMU_SAVE_CMD, cmd);
        zlog_err(lg, "Unable to allocate new OMU Save Command");
        return -1;
    }
    cmd->privilege = rec->privilege;
    cmd->code = rec->code;
    cmd->vr_id = rec->vr_id;
    cmd->mode = ctx->mode;
    cmd->index = ctx->index;
    cmd->index_sub = ctx->index_sub;
    if (sctx->tail) {
        sctx->tail->next = cmd;
    } else {
        sctx->head = cmd;
    }
    sctx->tail = cmd;
    return 0;
}

int omu_save_cmd_replay(struct omu_client *oc, struct omu_cli_cmd_idx *key) {
    struct omu_save_cmd_ctx *sctx = nullptr;
    int found = ctx_find(oc, key, kReplay, &sctx);
    if (found <= 0) {
        return found;
    }
    struct lib_globals *lg = oc->rec.lg;
    // Only what is queued now runs: a replayed line may queue more.
    int pending = 0;
    for (struct omu_save_cmd *c = sctx->head; c; c = c->next) {
        pending++;
    }
    for (; pending > 0; pending--) {
        struct omu_save_cmd *cmd = pop(sctx);
        run_saved(lg, cmd);
        cmd_free(cmd);
        // A replayed line may have discarded the key.
        bool stored = false;
        if (ctx_lookup(oc->save_cmds, key, &stored) != sctx) {
            break;
        }
    }
    bool stored = false;
    if (ctx_lookup(oc->save_cmds, key, &stored) == sctx && !sctx->head) {
        ctx_remove(oc->save_cmds, sctx);
    }
    return 0;
}

int omu_save_cmd_discard(struct omu_client *oc, struct omu_cli_cmd_idx *key) {
    struct omu_save_cmd_ctx *sctx = nullptr;
    int found = ctx_find(oc, key, kRemove, &sctx);
    if (found <= 0) {
        return found;
    }
    ctx_remove(oc->save_cmds, sctx);
    return 0;
}

int omu_cli_cmd_idx_cmp(void *a, void *b) {
    auto *x = static_cast<struct omu_cli_cmd_idx *>(a);
    auto *y = static_cast<struct omu_cli_cmd_idx *>(b);
    if (x->count > OMU_CMD_IDX_MAX || y->count > OMU_CMD_IDX_MAX) {
        return 1;
    }
    if (x->count != y->count) {
        return x->count < y->count ? -1 : 1;
    }
    for (int i = 0; i < x->count; i++) {
        if (x->values[i] != y->values[i]) {
            return x->values[i] < y->values[i] ? -1 : 1;
        }
        int c = strcmp(x->strs[i] ? x->strs[i] : "", y->strs[i] ? y->strs[i] : "");
        if (c != 0) {
            return c < 0 ? -1 : 1;
        }
    }
    return 0;
}

const char *omu_cli_cmd_idx_str(struct omu_cli_cmd_idx *key) {
    static char text[OMU_CMD_IDX_MAX * 64 + 1];
    if (key->count > OMU_CMD_IDX_MAX) {
        return "invalid index";
    }
    size_t at = 0;
    text[0] = '\0';
    for (int i = 0; i < key->count && at < sizeof text - 1; i++) {
        int n = zsnprintf(text + at, sizeof text - at, "idx %d:(%d,%s) ", i, key->values[i],
                          key->strs[i] ? key->strs[i] : "");
        at += n > 0 ? static_cast<size_t>(n) : 0;
    }
    return text;
}

}  // extern "C"
