/*
 * Sets up the SMUX sub-agent and its commands. snmp_make_tree must run first, because
 * smux_register_subtree fails while the subtree list is missing; after that, registered subtrees
 * are kept in OID order by snmp_tree_cmp. snmp_agent_init stores the default OID and the program
 * name, then starts SMUX and installs the debug commands. The enable commands drive the
 * association through smux_event and set the process-wide snmp_server_enabled, which
 * snmp_config_write reads back along with the privileged router's community. Debug commands set
 * and clear bits of lg->snmp_debug.
 */
#include "lib/snmp/snmp.h"

#include <cstring>

#include "lib/cli/cli.h"
#include "lib/core/cfg_vect.h"
#include "lib/core/lib.h"
#include "lib/core/list.h"
#include "lib/core/modbmap.h"
#include "lib/core/version.h"
#include "lib/core/vr.h"
#include "lib/fmt/zprintf.h"
#include "lib/log/zlog.h"
#include "pal/pal_memory.h"

// Shared by the whole process, not kept per lib_globals; only the enable and no-enable commands
// change it.
int snmp_server_enabled;

namespace {

// Sets every bit of the low byte of snmp_debug.
constexpr uint32_t kDebugAll = 255;
constexpr size_t kXdumpPerLine = 16;
constexpr int kPrivilegeMax = 16;
constexpr int kPrivilegeEnable = 1;

// One help string per word of the command, ended by nullptr.
const char *show_debugging_snmp_help[] = {"Show running system information",
                                          "Debugging information outputs", "Snmp (AgentX or SMUX)",
                                          nullptr};
const char *debug_snmp_help[] = {"Debugging functions (see also 'undebug')",
                                 "SNMP  (AgentX or SMUX)", nullptr};
const char *no_debug_snmp_help[] = {"Negate a command or set its defaults",
                                    "Debugging functions (see also 'undebug')",
                                    "SNMP (AgentX or SMUX)", nullptr};
const char *snmp_server_enable_help[] = {"Specify snmp-server", "Enable", "Enable snmp management",
                                         nullptr};
const char *no_snmp_server_enable_help[] = {"Negate a command or set its defaults",
                                            "Specify snmp-server", "Enable",
                                            "Enable snmp management", nullptr};
const char *snmp_community_help[] = {"Snmp information", "SNMP Community", "Community Name",
                                     nullptr};
const char *no_snmp_community_help[] = {"Negate a command or set its defaults", "Snmp information",
                                        "SNMP Community", nullptr};

// Stores the privileged router's community (NULL: none) and tells its
// owner. 0, or 1 when there is no such router or no memory.
int community_set(lib_globals *lg, const char *word) {
    kva_vr *vr = kva_vr_get_privileged(lg);
    if (vr == nullptr) {
        return 1;
    }
    // The new copy is made before the old community is freed, so a failed copy leaves the old
    // community in place.
    char *copy = nullptr;
    if (word != nullptr) {
        copy = pal_strdup(MTYPE_VR_COMMUNITY, word);
        if (copy == nullptr) {
            return 1;
        }
    }
    pal_mem_free(MTYPE_VR_COMMUNITY, vr->snmp_community);
    vr->snmp_community = copy;
    // The callback runs after both setting and clearing, once the new value is stored.
    if (vr->snmp_community_cb != nullptr) {
        vr->snmp_community_cb(vr);
    }
    return 0;
}

}  // namespace

cli_element show_debugging_snmp_cli =
    CLI_ELEMENT("show debugging snmp", show_debugging_snmp, show_debugging_snmp_help);
cli_element debug_snmp_cli = CLI_ELEMENT("debug snmp", debug_snmp, debug_snmp_help);
cli_element no_debug_snmp_cli = CLI_ELEMENT("no debug snmp", no_debug_snmp, no_debug_snmp_help);
cli_element lib_snmp_server_enable_snmp_cli = CLI_ELEMENT(
    "snmp-server enable lib-snmp", lib_snmp_server_enable_snmp, snmp_server_enable_help);
cli_element no_lib_snmp_server_enable_snmp_cli = CLI_ELEMENT(
    "no snmp-server enable lib-snmp", no_lib_snmp_server_enable_snmp, no_snmp_server_enable_help);
cli_element snmp_community_cli =
    CLI_ELEMENT("snmp community WORD", snmp_community_handler, snmp_community_help);
cli_element no_snmp_community_cli =
    CLI_ELEMENT("no snmp community", no_snmp_community_handler, no_snmp_community_help);

// Orders subtrees by OID so that listnode_add_sort keeps smux_subtrees sorted; subtrees with equal
// names compare as 0.
int snmp_tree_cmp(void *a, void *b) {
    auto *x = static_cast<smux_subtree *>(a);
    auto *y = static_cast<smux_subtree *>(b);
    return oid_compare(x->name, x->name_len, y->name, y->name_len);
}

int snmp_scalar_header_match(smux_mib_variable *v, uint32_t *oid, size_t *count, int exact,
                             size_t *value_len, smux_write_method *write) {
    // Leaves room for the appended 0.
    if (v->namelen >= SMUX_OID_MAX) {
        return -1;
    }
    uint32_t instance[SMUX_OID_MAX];
    oid_copy(instance, v->name, v->namelen);
    instance[v->namelen] = 0;
    size_t instance_len = v->namelen + 1u;
    int cmp = oid_compare(oid, *count, instance, instance_len);
    if (exact ? cmp != 0 : cmp >= 0) {
        return -1;
    }
    oid_copy(oid, instance, instance_len);
    *count = instance_len;
    *write = nullptr;
    *value_len = sizeof(int32_t);
    return 0;
}

void snmp_xdump(lib_globals *lg, const char *prefix, const uint8_t *data, size_t length) {
    zlog_info(lg, "%s-XDUMP:", prefix);
    // Sixteen bytes of "xx " take 48 characters, plus the terminating NUL.
    char line[kXdumpPerLine * 3 + 1];
    for (size_t start = 0; start < length; start += kXdumpPerLine) {
        size_t used = 0;
        for (size_t i = start; i < length && i < start + kXdumpPerLine; i++) {
            used +=
                static_cast<size_t>(zsnprintf(line + used, sizeof line - used, "%02x ", data[i]));
        }
        zlog_info(lg, "%s", line);
    }
}

int snmp_make_tree(lib_globals *lg) {
    // -1 means there is no association; smux_send_trap checks for this and sends nothing.
    lg->smux_sock = -1;
    lg->smux_subtrees = list_create(snmp_tree_cmp, nullptr);
    return 0;
}

// The name is ignored and vars is kept by pointer, so the caller's variable array must outlive the
// subtree. The subtree starts unregistered.
int smux_register_subtree(lib_globals *lg, const char *, smux_mib_variable *vars, size_t width,
                          size_t num, const uint32_t *oid, size_t oid_count) {
    if (lg == nullptr || lg->smux_subtrees == nullptr || oid_count > SMUX_OID_MAX) {
        return -1;
    }
    auto *tree =
        static_cast<smux_subtree *>(pal_mem_calloc(MTYPE_SMUX_SUBTREE, sizeof(smux_subtree)));
    if (tree == nullptr) {
        return -1;
    }
    oid_copy(tree->name, oid, oid_count);
    tree->name_len = static_cast<uint8_t>(oid_count);
    tree->variables = vars;
    tree->variables_width = width;
    tree->variables_num = num;
    tree->registered = 0;
    listnode_add_sort(lg->smux_subtrees, tree);
    return 0;
}

void snmp_progname_set(void) {
    char version[64];
    zsnprintf(snmp_progname, sizeof snmp_progname, "korvi-%s",
              korvi_version(version, sizeof version));
}

void snmp_agent_init(lib_globals *lg, const uint32_t *oid, size_t count) {
    // The default OID is stored as a duplicate, and the current OID starts out as that same copy.
    lg->smux_default_oid = smux_oid_dup(oid, count);
    lg->smux_default_oid_len = static_cast<uint32_t>(count);
    lg->smux_oid = lg->smux_default_oid;
    lg->smux_oid_len = lg->smux_default_oid_len;
    snmp_progname_set();
    smux_initialize(lg);
    snmp_debug_cli_init(lg);
}

void snmp_start(lib_globals *lg) {
    smux_event(lg, SMUX_SCHEDULE, 0);
}

void snmp_restart(lib_globals *lg) {
    // The failure count is reset before the restart event, so the restart begins from zero.
    lg->smux_fail_count = 0;
    smux_event(lg, SMUX_RESTART, 0);
}

void snmp_stop(lib_globals *lg) {
    smux_event(lg, SMUX_STOP, 0);
}

void snmp_debug_all_on(lib_globals *lg) {
    lg->snmp_debug = kDebugAll;
}

void snmp_debug_all_off(lib_globals *lg) {
    lg->snmp_debug = 0;
}

void snmp_debug_clear(cli_ctx *ctx) {
    // Clears only the SNMP_DEBUG_CLEAR bits; any others stay set.
    ctx->lg->snmp_debug &= ~static_cast<uint32_t>(SNMP_DEBUG_CLEAR);
}

int show_debugging_snmp(cli_ctx *ctx, int, char **) {
    uint32_t flags = ctx->lg->snmp_debug;
    ctx->out(ctx->out_arg, "Snmp (SMUX) debugging status:\n");
    // "On" is printed only when every SNMP_DEBUG_ON bit is set, and "off" only when no bit is set;
    // any other mix prints just the heading.
    if ((flags & SNMP_DEBUG_ON) == SNMP_DEBUG_ON) {
        ctx->out(ctx->out_arg, "  Snmp debugging is on\n");
    } else if (flags == 0) {
        ctx->out(ctx->out_arg, "  Snmp debugging is off\n");
    }
    return 0;
}

int debug_snmp(cli_ctx *ctx, int, char **) {
    ctx->lg->snmp_debug |= SNMP_DEBUG_ON;
    return 0;
}

int no_debug_snmp(cli_ctx *ctx, int, char **) {
    snmp_debug_clear(ctx);
    return 0;
}

int lib_snmp_server_enable_snmp(cli_ctx *ctx, int, char **) {
    // Enabling again (a configuration replayed) changes nothing.
    if (snmp_server_enabled) {
        return 0;
    }
    snmp_start(ctx->lg);
    snmp_server_enabled = 1;
    return 0;
}

int no_lib_snmp_server_enable_snmp(cli_ctx *ctx, int, char **) {
    // Stops and clears the flag even when the server was not enabled.
    snmp_stop(ctx->lg);
    snmp_server_enabled = 0;
    return 0;
}

int snmp_config_write(cli_ctx *ctx) {
    if (ctx == nullptr || ctx->lg == nullptr) {
        return 0;
    }
    // Settings of the whole process and of the privileged router: written
    // once, with the privileged router's configuration.
    kva_vr *vr = ctx->vr != nullptr ? ctx->vr : ctx->lg->vr_current;
    kva_vr *pvr = kva_vr_get_privileged(ctx->lg);
    if (vr != nullptr && vr != pvr) {
        return 0;
    }
    // When the caller gives ctx->cfg, the lines go there and stay the caller's; otherwise a vector
    // is made here and deleted after output.
    cfg_vect *owned = ctx->cfg == nullptr ? cfg_vect_init(nullptr) : nullptr;
    cfg_vect *lines = owned != nullptr ? owned : ctx->cfg;
    if (lines == nullptr) {
        return 0;
    }
    // Drops earlier contents so only this writer's lines are counted and output.
    cfg_vect_reset(lines);
    if (snmp_server_enabled) {
        cfg_vect_add_cmd(lines, "%s\n", lib_snmp_server_enable_snmp_cli.str);
    }
    // The community is a secret of the privileged router's administrator.
    if (pvr != nullptr && pvr->snmp_community != nullptr && ctx->privilege >= CLI_PRIV_PVR_ADMIN) {
        // cfg_vect_add_cmd takes a format, as its use above shows. The community goes in through
        // cfg_vect_add_text instead, so the user's text is never read as a format.
        cfg_vect_add_cmd(lines, "snmp community ");
        cfg_vect_add_text(lines, pvr->snmp_community);
        cfg_vect_add_cmd(lines, "\n");
    }
    // The count is taken before output and returned as the number of lines written.
    int count = static_cast<int>(cfg_vect_count(lines));
    cfg_vect_out(lines, ctx->out, ctx->out_arg);
    cfg_vect_del(owned);
    return count;
}

void snmp_debug_cli_init(lib_globals *lg) {
    cli_tree *tree = lg->cli_tree;
    cli_install_gen(tree, CLI_MODE_EXEC, kPrivilegeMax, 0, &show_debugging_snmp_cli);
    cli_install_gen(tree, CLI_MODE_EXEC, kPrivilegeMax, 0, &debug_snmp_cli);
    cli_install_gen(tree, CLI_MODE_EXEC, kPrivilegeMax, 0, &no_debug_snmp_cli);
    // The enable commands are installed hidden, in config mode, at the lower privilege
    // kPrivilegeEnable.
    cli_install_gen(tree, CLI_MODE_CONFIG, kPrivilegeEnable, CLI_FLAG_HIDDEN,
                    &lib_snmp_server_enable_snmp_cli);
    cli_install_gen(tree, CLI_MODE_CONFIG, kPrivilegeEnable, CLI_FLAG_HIDDEN,
                    &no_lib_snmp_server_enable_snmp_cli);
    cli_install_config(tree, SNMP_CONFIG_SLOT, snmp_config_write);
}

void snmp_debug_cli_init_omu(lib_globals *lg) {
    cli_tree *tree = lg->cli_tree;
    cli_install_gen(tree, CLI_MODE_EXEC, kPrivilegeMax, 0, &show_debugging_snmp_cli);
    // Same set as snmp_debug_cli_init, except that the debug and enable commands go through
    // cli_install_omu with PM_SNMP_DBG; the show command stays general.
    cli_install_omu(tree, CLI_MODE_EXEC, PM_SNMP_DBG, kPrivilegeMax, 0, &debug_snmp_cli);
    cli_install_omu(tree, CLI_MODE_EXEC, PM_SNMP_DBG, kPrivilegeMax, 0, &no_debug_snmp_cli);
    cli_install_omu(tree, CLI_MODE_CONFIG, PM_SNMP_DBG, kPrivilegeEnable, CLI_FLAG_HIDDEN,
                    &lib_snmp_server_enable_snmp_cli);
    cli_install_omu(tree, CLI_MODE_CONFIG, PM_SNMP_DBG, kPrivilegeEnable, CLI_FLAG_HIDDEN,
                    &no_lib_snmp_server_enable_snmp_cli);
    cli_install_config(tree, SNMP_CONFIG_SLOT, snmp_config_write);
}

void snmp_community_cli_init(lib_globals *lg) {
    cli_tree *tree = lg->cli_tree;
    cli_install_gen(tree, CLI_MODE_CONFIG, kPrivilegeMax, 0, &snmp_community_cli);
    cli_install_gen(tree, CLI_MODE_CONFIG, kPrivilegeMax, 0, &no_snmp_community_cli);
    cli_install_config(tree, SNMP_CONFIG_SLOT, snmp_config_write);
}

int snmp_community_handler(cli_ctx *ctx, int argc, char **argv) {
    // Without a privileged router this returns 1. A missing argument returns 0 and leaves the
    // community unchanged.
    if (kva_vr_get_privileged(ctx->lg) == nullptr) {
        return 1;
    }
    return argc < 1 ? 0 : community_set(ctx->lg, argv[0]);
}

int no_snmp_community_handler(cli_ctx *ctx, int, char **) {
    // Clears the community; the router's callback still runs.
    return community_set(ctx->lg, nullptr);
}

void snmp_community_set_callback(kva_vr *vr, kva_vr_community_cb_fn fn) {
    vr->snmp_community_cb = fn;
}

void snmp_community_init(kva_vr *) {}

void snmp_community_finish(kva_vr *vr) {
    // Nulling the pointer keeps a later community_set or config write from using freed memory.
    pal_mem_free(MTYPE_VR_COMMUNITY, vr->snmp_community);
    vr->snmp_community = nullptr;
}

int snmp_community_stub_zero(void) {
    return 0;
}

void snmp_community_stub(void) {}
