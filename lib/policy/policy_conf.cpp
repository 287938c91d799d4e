#include "lib/policy/policy_conf.h"

#include <cstring>
#include <string>

#include "lib/cli/cli.h"
#include "lib/cli/cli_parse.h"
#include "lib/core/cfg_vect.h"
#include "lib/core/lib.h"
#include "lib/core/modbmap.h"

extern "C" {

int policy_omu(const struct lib_globals *lg) {
    return lg != nullptr && lg->module_id == MODULE_ID_OMU ? 1 : 0;
}

int policy_name_writable(const char *name) {
    if (name == nullptr || name[0] == '\0') {
        return 0;
    }
    // Read the name back as the command engine reads a word, with a word
    // after it: it must end where the name ends.
    std::string line = std::string(name) + " x";
    int level = 0;
    const char *end = cli_word_match(line.c_str(), nullptr, &level);
    return end == line.c_str() + std::strlen(name) ? 1 : 0;
}

struct kva_vr *policy_vr(const struct cli_ctx *ctx) {
    if (ctx->vr != nullptr) {
        return ctx->vr;
    }
    return ctx->lg != nullptr ? ctx->lg->vr_current : nullptr;
}

struct cfg_vect *policy_conf_lines(struct cli_ctx *ctx) {
    if (ctx->cfg != nullptr) {
        cfg_vect_reset(ctx->cfg);
    } else {
        ctx->cfg = cfg_vect_init(nullptr);
    }
    return ctx->cfg;
}

}  // extern "C"
