// The command core: one line from any front end to its handler.
#include "lib/cli/cli_exec.h"

#include <cstring>

#include "lib/cli/cli_parse.h"
#include "lib/cli/host.h"
#include "lib/core/lib.h"
#include "lib/core/vr.h"

namespace {

constexpr char kShowWord[] = "show";
constexpr char kEnableCommand[] = "enable";

using host_internal::admin_privilege;
using host_internal::has_enable_password;

// Why the options refuse the command the parse found, or CLI_EXEC_RAN.
int refusal(const struct cli_ctx *ctx, const struct cli_element *cel, uint8_t privilege,
            uint32_t flags) {
    // Each check returns at the first refusal, so a command failing several options reports only
    // the earliest of them.
    if ((flags & CLI_EXEC_SHOW_ONLY) != 0 && !cli_command_is_show(cel)) {
        return CLI_EXEC_NOT_SHOW;
    }
    if ((flags & CLI_EXEC_NO_WEB) != 0 && (cel->flags & CLI_FLAG_WEB_ONLY) != 0) {
        return CLI_EXEC_WEB_ONLY;
    }
    // Without an enable password, "enable" would hand the administrator's
    // privilege to anyone logged in.
    if ((flags & CLI_EXEC_ENABLE_RULE) != 0 && std::strcmp(cel->str, kEnableCommand) == 0 &&
        privilege < admin_privilege(ctx->vr) &&
        !has_enable_password(ctx->vr != nullptr ? ctx->vr->host : nullptr)) {
        return CLI_EXEC_NO_ENABLE;
    }
    return CLI_EXEC_RAN;
}

struct Parsed {
    int result;   // cli_parse_result
    int outcome;  // CLI_EXEC_PARSE, a refusal, or CLI_EXEC_RAN (ready to run)
};

// A successful parse whose leaf carries no command record is still reported as ready to run, with
// no refusal checked.
Parsed parse(const struct cli_ctx *ctx, char *line, int mode, uint8_t privilege, uint32_t flags) {
    struct cli_tree *tree = ctx->tree;
    int r = cli_parse(tree, mode, privilege, line, 1);
    if (r != CLI_PARSE_SUCCESS) {
        return {r, CLI_EXEC_PARSE};
    }
    const struct cli_element *cel = tree->leaf != nullptr ? tree->leaf->cel : nullptr;
    return {r, cel != nullptr ? refusal(ctx, cel, privilege, flags) : CLI_EXEC_RAN};
}

}  // namespace

extern "C" {

int cli_command_is_show(const struct cli_element *cel) {
    if (cel == nullptr || cel->str == nullptr) {
        return 0;
    }
    const char *s = cel->str;
    while (*s == ' ') {
        s++;
    }
    // Matches "show" only as the whole first word after leading spaces: " show ip" counts, "showx"
    // and "no show" do not.
    size_t n = sizeof kShowWord - 1;
    return std::strncmp(s, kShowWord, n) == 0 && (s[n] == ' ' || s[n] == '\0') ? 1 : 0;
}

int cli_execute(struct cli_ctx *ctx, char *line, int mode, uint8_t privilege,
                const struct cli_exec_opts *opts, int *outcome) {
    // Without options nothing is refused, no fallback mode is tried and no prepare hook runs.
    static const struct cli_exec_opts kNone = {0, CLI_EXEC_NO_FALLBACK, nullptr};
    if (opts == nullptr) {
        opts = &kNone;
    }
    struct cli_tree *tree = ctx->tree;
    Parsed p = parse(ctx, line, mode, privilege, opts->flags);
    // An empty line or comment is never retried. The arguments of the first parse are freed before
    // the tree is parsed again, and ctx->mode keeps the fallback mode even if the retry also
    // fails.
    if (p.outcome != CLI_EXEC_RAN && opts->fallback_mode != CLI_EXEC_NO_FALLBACK &&
        p.result != CLI_PARSE_EMPTY_LINE && p.result != CLI_PARSE_COMMENT) {
        cli_free_arguments(tree);
        mode = opts->fallback_mode;
        ctx->mode = mode;
        p = parse(ctx, line, mode, privilege, opts->flags);
    }
    // A parse failure returns the parser's own result, while a refusal by the options returns
    // CLI_RESULT_ERROR.
    int result = p.outcome == CLI_EXEC_PARSE ? p.result : CLI_RESULT_ERROR;
    if (p.outcome == CLI_EXEC_RAN) {
        struct cli_element *cel = tree->leaf != nullptr ? tree->leaf->cel : nullptr;
        ctx->cmd = cel;
        ctx->line = line;
        ctx->mode = mode;
        ctx->privilege = privilege;
        ctx->status = CLI_STATUS_NORMAL;
        // The current virtual router is set before the prepare hook and the handler run, so both
        // see the context's router.
        if (ctx->lg != nullptr) {
            ctx->lg->vr_current = ctx->vr;
        }
        if (opts->prepare != nullptr) {
            opts->prepare(ctx);
        }
        result = cel != nullptr && cel->func != nullptr ? cel->func(ctx, tree->argc, tree->argv)
                                                        : CLI_RESULT_OK;
    }
    // This runs on every path, so the handler's argv is valid only until the handler returns.
    cli_free_arguments(tree);
    if (outcome != nullptr) {
        *outcome = p.outcome;
    }
    return result;
}

}  // extern "C"
