// The log daemon's commands. Each runs for the virtual router of the
// management session that sent it: the context's virtual router.
#include "teskd/tesk_cli.h"

#include <initializer_list>

#include "lib/cli/cli.h"
#include "lib/core/lib.h"
#include "lib/core/vr.h"
#include "teskd/tesk_admin.h"

namespace {

// Printed when "reset log file" fails for any reason.
constexpr char kNotConfigured[] = "$$ Log file is not configured\n";
// Printed after a report returns non-zero.
constexpr char kFailure[] = "$$ Failure to complete successfully\n";

// The session's virtual router; false when the context has none.
bool session_vr(const cli_ctx *ctx, uint32_t *id) {
    if (ctx->vr == nullptr) {
        return false;
    }
    *id = ctx->vr->id;
    return true;
}

bool parse_vr_id(const char *text, uint32_t *id) {
    int error = 0;
    // Rejects parse errors, and also values that turn negative as int32_t, which are 0x80000000
    // and above.
    uint32_t value = cmd_str2int(text, &error);
    if (error != 0 || static_cast<int32_t>(value) < 0) {
        return false;
    }
    *id = value;
    return true;
}

int show_report(cli_ctx *ctx, int (*report)(cli_out_fn, void *)) {
    // The report writes through the context's own output function and argument.
    if (report(ctx->out, ctx->out_arg) != 0) {
        cli_out(ctx, kFailure);
        return CLI_RESULT_ERROR;
    }
    return CLI_RESULT_OK;
}

// Help strings, one for each word or choice of the command text, ending in nullptr.
const char *kTerminalVrHelp[] = {"TESK internal command",
                                 "TESK terminal internal command",
                                 "TTY name or encoded file descriptor",
                                 "All virtual routers",
                                 "Name of non-privileged VR",
                                 nullptr};
const char *kNoTerminalVrHelp[] = {"Negate a command or set its defaults", "TESK internal command",
                                   "TESK terminal internal command",       "Terminal name",
                                   ">all< or name of non-privileged VR",   nullptr};
const char *kVrInstanceHelp[] = {"VR instance name to id mapping command", "VR name",
                                 "VR identifier", nullptr};
const char *kNoVrInstanceHelp[] = {"Negate a command or set its defaults",
                                   "VR instance name to id mapping command", "VR name",
                                   "VR identifier", nullptr};
const char *kShowTerminalsHelp[] = {"Show command", "Tesk show command",
                                    "Show tesk terminals command", nullptr};
const char *kShowVrsHelp[] = {"Show command", "Tesk show command", "Show tesk virtual-routers",
                              nullptr};
const char *kShowClientsHelp[] = {"Show command", "Tesk show command", "Show tesk clients",
                                  nullptr};
const char *kShowAllHelp[] = {"Show command", "Tesk show command", "Show tesk clients", nullptr};
const char *kResetHelp[] = {"Reset command", "Reset log related command",
                            "Resetting the currently open log file", nullptr};

// Each element ties its command text to a handler and its help strings.
cli_element tesk_terminal_vr_cli =
    CLI_ELEMENT("tesk terminal-vr WORD (all|WORD|)", tesk_terminal_vr_internal, kTerminalVrHelp);
cli_element no_tesk_terminal_vr_cli = CLI_ELEMENT("no tesk terminal-vr WORD (WORD|)",
                                                  no_tesk_terminal_vr_internal, kNoTerminalVrHelp);
// The command text limits the router id to 1 to 255; parse_vr_id checks the value again.
cli_element tesk_vr_instance_cli =
    CLI_ELEMENT("vr-instance WORD <1-255>", tesk_vr_instance_internal, kVrInstanceHelp);
cli_element no_tesk_vr_instance_cli =
    CLI_ELEMENT("no vr-instance WORD <1-255>", no_tesk_vr_instance_internal, kNoVrInstanceHelp);
cli_element show_tesk_terminals_cli =
    CLI_ELEMENT("show tesk terminals", show_tesk_terminals, kShowTerminalsHelp);
cli_element show_tesk_vrs_cli =
    CLI_ELEMENT("show tesk virtual-routers", show_tesk_vrs, kShowVrsHelp);
cli_element show_tesk_clients_cli =
    CLI_ELEMENT("show tesk clients", show_tesk_clients, kShowClientsHelp);
cli_element show_tesk_all_cli = CLI_ELEMENT("show tesk all", show_tesk_all, kShowAllHelp);
cli_element reset_tesk_file_cli = CLI_ELEMENT("reset log file", reset_tesk_file, kResetHelp);

}  // namespace

// argv[0] is the terminal path, and argv[1], when present, is the target router or "all". The
// value of tesk_add_term_to_vr is returned as is.
int tesk_terminal_vr_internal(struct cli_ctx *ctx, int argc, char **argv) {
    uint32_t vr_id = 0;
    if (argc < 1 || !session_vr(ctx, &vr_id)) {
        return CLI_RESULT_ERROR;
    }
    // Without a second word the target is null, which binds to the session's own router.
    const char *target = argc > 1 ? argv[1] : nullptr;
    // Only the privileged router's session names another router.
    if (target != nullptr && vr_id != 0) {
        return CLI_RESULT_ERROR;
    }
    return tesk_add_term_to_vr(vr_id, argv[0], target);
}

// Passes both words on; tesk_del_term_from_vr itself refuses a target sent from a non-privileged
// session.
int no_tesk_terminal_vr_internal(struct cli_ctx *ctx, int argc, char **argv) {
    uint32_t vr_id = 0;
    if (argc < 1 || !session_vr(ctx, &vr_id)) {
        return CLI_RESULT_ERROR;
    }
    return tesk_del_term_from_vr(vr_id, argv[0], argc > 1 ? argv[1] : nullptr);
}

// argv[0] is the router name and argv[1] its id.
int tesk_vr_instance_internal(struct cli_ctx *, int argc, char **argv) {
    uint32_t id = 0;
    if (argc < 2 || !parse_vr_id(argv[1], &id)) {
        return CLI_RESULT_ERROR;
    }
    // The 0 or -1 from tesk_add_vr becomes a command result.
    return tesk_add_vr(argv[0], id) == 0 ? CLI_RESULT_OK : CLI_RESULT_ERROR;
}

// The id is parsed only to check it; tesk_del_vr ignores it, and the command succeeds whether or
// not the name was known.
int no_tesk_vr_instance_internal(struct cli_ctx *, int argc, char **argv) {
    uint32_t id = 0;
    if (argc < 2 || !parse_vr_id(argv[1], &id)) {
        return CLI_RESULT_ERROR;
    }
    tesk_del_vr(argv[0], id);
    return CLI_RESULT_OK;
}

// Installed by tesk_cli_init at the privileged router's admin level, as are the other three
// reports.
int show_tesk_terminals(struct cli_ctx *ctx, int, char **) {
    return show_report(ctx, tesk_show_terminals);
}

int show_tesk_vrs(struct cli_ctx *ctx, int, char **) {
    return show_report(ctx, tesk_show_vrs);
}

int show_tesk_clients(struct cli_ctx *ctx, int, char **) {
    return show_report(ctx, tesk_show_clients);
}

int show_tesk_all(struct cli_ctx *ctx, int, char **) {
    return show_report(ctx, tesk_show_all);
}

int reset_tesk_file(struct cli_ctx *ctx, int, char **) {
    uint32_t vr_id = 0;
    // A context without a router and a failed reset give the same message.
    if (!session_vr(ctx, &vr_id) || tesk_reset_log_file(vr_id) != 0) {
        cli_out(ctx, kNotConfigured);
        return CLI_RESULT_ERROR;
    }
    return CLI_RESULT_OK;
}

int tesk_cli_init(struct lib_globals *lg) {
    // Without a command tree, nothing is installed and -1 is returned.
    struct cli_tree *tree = lg != nullptr ? lg->cli_tree : nullptr;
    if (tree == nullptr) {
        return -1;
    }
    // The four mapping and subscription commands are installed hidden.
    for (cli_element *cel : {&tesk_terminal_vr_cli, &no_tesk_terminal_vr_cli, &tesk_vr_instance_cli,
                             &no_tesk_vr_instance_cli}) {
        cli_install_hidden(tree, CLI_MODE_EXEC, cel);
    }
    for (cli_element *cel : {&show_tesk_terminals_cli, &show_tesk_vrs_cli, &show_tesk_clients_cli,
                             &show_tesk_all_cli}) {
        cli_install_gen(tree, CLI_MODE_EXEC, CLI_PRIV_PVR_ADMIN, 0, cel);
    }
    // Resetting the log file needs only user privilege.
    cli_install_gen(tree, CLI_MODE_EXEC, CLI_PRIV_USER, 0, &reset_tesk_file_cli);
    return 0;
}
