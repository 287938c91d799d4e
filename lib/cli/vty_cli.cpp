// Commands of "line vty" and of the operator's own terminal, and the
// writer of the "line vty" block.
#include "lib/cli/vty_cli.h"

#include <netinet/in.h>

#include <cstring>

#include "lib/cli/cli_mode.h"
#include "lib/cli/host.h"
#include "lib/cli/host_cli.h"
#include "lib/cli/vty.h"
#include "lib/core/lib.h"
#include "lib/core/memory.h"
#include "lib/core/prefix.h"
#include "lib/core/vector.h"
#include "lib/core/vr.h"

namespace {

// Upper bound of the "terminal length <0-512>" pattern, checked again in the handler so that the
// error names the range.
constexpr int kTerminalLengthMax = 512;
// Converts between the exec-timeout minutes and the seconds kept in the host and the session.
constexpr int kSecondsPerMinute = 60;

// The terminal session a handler runs for, or NULL (a configuration file,
// the management line, the show server).
vty *session_of(cli_ctx *ctx) {
    // A context counts as a session only when it owns itself. struct vty begins with its cli_ctx
    // and sets ctx.owner to the session, so for a session the owner pointer and the context
    // pointer are the same address. Any other owner is a different kind of context.
    if (ctx == nullptr || ctx->owner == nullptr || ctx->owner != static_cast<void *>(ctx)) {
        return nullptr;
    }
    // The cast is valid only because ctx is the first member of struct vty, so both share one
    // address.
    auto *v = reinterpret_cast<vty *>(ctx);
    // A self-owned context with no server is still treated as no terminal session.
    return v->server != nullptr ? v : nullptr;
}

// Null when the context has no virtual router. Callers treat that as an error or as nothing to do.
host *host_of(cli_ctx *ctx) {
    return ctx->vr != nullptr ? ctx->vr->host : nullptr;
}

// True once any listener slot holds a task. Slots may be null, so every slot up to active is
// checked rather than just the count.
bool server_listening(lib_globals *lg) {
    if (lg == nullptr || lg->vty_server == nullptr) {
        return false;
    }
    vector *listeners = lg->vty_server->listeners;
    for (uint32_t i = 0; i < listeners->active; i++) {
        if (vector_lookup_index(listeners, i) != nullptr) {
            return true;
        }
    }
    return false;
}

// Gives null for an index past argc, so handlers need not check argc first.
const char *arg(int argc, char **argv, int i) {
    return i < argc ? argv[i] : nullptr;
}

// Sets only the ON bit and leaves VTY_MONITOR_WRITING alone. Without a session the command still
// succeeds and does nothing.
int terminal_monitor_func(cli_ctx *ctx, int, char **) {
    if (vty *v = session_of(ctx)) {
        v->monitor |= VTY_MONITOR_ON;
    }
    return CLI_RESULT_OK;
}

int terminal_no_monitor_func(cli_ctx *ctx, int, char **) {
    if (vty *v = session_of(ctx)) {
        // The cast makes the complement an unsigned 32-bit mask, so only the ON bit is cleared.
        v->monitor &= ~static_cast<uint32_t>(VTY_MONITOR_ON);
    }
    return CLI_RESULT_OK;
}

// The value is validated even when no session will take it, so a bad value is reported from any
// context.
int terminal_length_func(cli_ctx *ctx, int argc, char **argv) {
    int error = 0;
    auto n = static_cast<int32_t>(cmd_str2int(arg(argc, argv, 0), &error));
    if (error != 0 || n < 0 || n > kTerminalLengthMax) {
        cli_out(ctx, "%% Invalid %s value. Supported range is %d-%d\n", "length", 0,
                kTerminalLengthMax);
        return CLI_RESULT_ERROR;
    }
    if (vty *v = session_of(ctx)) {
        v->lines = n;
    }
    return CLI_RESULT_OK;
}

int terminal_no_length_func(cli_ctx *ctx, int, char **) {
    if (vty *v = session_of(ctx)) {
        // -1 is a value "terminal length" can never store, so it keeps "no length" apart from 0.
        v->lines = -1;
    }
    return CLI_RESULT_OK;
}

// Oldest first; the slot about to be written is not shown. Output turns
// "\n" into CR LF itself, so the entries end with a plain "\n".
int show_history_func(cli_ctx *ctx, int, char **) {
    vty *v = session_of(ctx);
    if (v == nullptr) {
        return CLI_RESULT_OK;
    }
    // hist_next is the slot written next, so starting at i = 1 skips it and walks oldest to
    // newest. For example, with 4 slots and hist_next 1, slots 2, 3, 0 are read in that order.
    for (int i = 1; i < VTY_MAXHIST; i++) {
        const char *entry = v->edit.history[(v->edit.hist_next + i) % VTY_MAXHIST];
        // Slots never filled (null) or holding an empty line are skipped.
        if (entry != nullptr && entry[0] != '\0') {
            cli_out(ctx, "  %s\n", entry);
        }
    }
    return CLI_RESULT_OK;
}

// Lists every slot in the server's vector, including sessions that are closing or lingering,
// unlike each_session.
int who_func(cli_ctx *ctx, int, char **) {
    lib_globals *lg = ctx->lg;
    if (lg == nullptr || lg->vty_server == nullptr) {
        return CLI_RESULT_OK;
    }
    vector *vtys = lg->vty_server->vtys;
    for (uint32_t i = 0; i < vtys->active; i++) {
        auto *v = static_cast<vty *>(vector_lookup_index(vtys, i));
        if (v == nullptr) {
            continue;
        }
        // A leading "*" marks a session whose config_flag is set; others get a space so the
        // columns line up.
        cli_out(ctx, "%svty[%d] connected from ", v->config_flag != nullptr ? "*" : " ", v->fd);
        const prefix *peer = v->peer_addr;
        if (peer != nullptr && peer->family == AF_INET) {
            cli_out(ctx, "%r\n", static_cast<const void *>(&peer->u.prefix4));
        } else if (peer != nullptr && peer->family == AF_INET6) {
            cli_out(ctx, "%R\n", static_cast<const void *>(&peer->u.prefix6));
        } else {
            // A peer of any other family, or none, ends the line with no address.
            cli_out(ctx, "\n");
        }
    }
    return CLI_RESULT_OK;
}

int show_privilege_func(cli_ctx *ctx, int, char **) {
    cli_out(ctx, "Current privilege level is %d\n", static_cast<int>(ctx->privilege));
    return CLI_RESULT_OK;
}

int line_vty_func(cli_ctx *ctx, int, char **) {
    // Only the context's mode changes; the "line vty" settings live in the host, not in the
    // session.
    ctx->mode = CLI_MODE_LINE_VTY;
    return CLI_RESULT_OK;
}

// The host value is what vty_config_write prints. Only the session issuing the command gets the
// new idle time at once, and its idle timer is re-armed through VTY_TIMEOUT_RESET; other sessions
// keep their current idle_timeout.
void exec_timeout_set(cli_ctx *ctx, int32_t seconds) {
    if (host *h = host_of(ctx)) {
        h->timeout = seconds;
    }
    if (vty *v = session_of(ctx)) {
        v->idle_timeout = seconds;
        vty_event(v->lg, VTY_TIMEOUT_RESET, v->fd, v);
    }
}

int exec_timeout_func(cli_ctx *ctx, int argc, char **argv) {
    int error = 0;
    // The range is enforced by the pattern, not here: 35791 minutes is 2147460 seconds, and adding
    // the largest seconds value still fits in int32.
    uint32_t minutes = cmd_str2int(arg(argc, argv, 0), &error);
    if (error != 0) {
        return CLI_RESULT_ERROR;
    }
    uint32_t seconds = 0;
    // Only the two-argument form of exec-timeout passes a seconds value; the one-argument form
    // means whole minutes.
    if (argc > 1) {
        seconds = cmd_str2int(argv[1], &error);
        if (error != 0) {
            return CLI_RESULT_ERROR;
        }
    }
    // For example, "exec-timeout 5 30" gives 5 * 60 + 30 = 330 seconds.
    exec_timeout_set(ctx, static_cast<int32_t>(minutes * kSecondsPerMinute + seconds));
    return CLI_RESULT_OK;
}

int no_exec_timeout_func(cli_ctx *ctx, int, char **) {
    // Stores 0, not HOST_EXEC_TIMEOUT_DEFAULT. The writer therefore prints "exec-timeout 0 0"
    // unless the default is itself 0.
    exec_timeout_set(ctx, 0);
    return CLI_RESULT_OK;
}

// The name is kept even when no list has it yet (a configuration may make
// the list later), but until one does only this machine may connect: the
// operator is told.
template <char *host::*Name>
int access_class_func(cli_ctx *ctx, int argc, char **argv) {
    // Decided at compile time by which host member the instance was built for.
    constexpr bool v6 = Name == &host::aclass_ipv6;
    host *h = host_of(ctx);
    if (h == nullptr || argc < 1) {
        return CLI_RESULT_ERROR;
    }
    // The name is stored before the list is looked up, so the warning below never undoes the
    // setting.
    host_internal::text_set(MTYPE_VTY, &(h->*Name), argv[0]);
    const vty_hooks *hooks = vty_hooks_get();
    // A missing hook, or any answer other than 1, is treated as "no such list". The command still
    // succeeds.
    if (hooks->access_list_exists == nullptr ||
        hooks->access_list_exists(ctx->vr, v6 ? AFI_IP6 : AFI_IP, argv[0]) != 1) {
        cli_out(ctx,
                "%% Warning: %saccess-list %s does not exist: connections from other hosts are "
                "refused until it does\n",
                v6 ? "IPv6 " : "", argv[0]);
    }
    return CLI_RESULT_OK;
}

template <char *host::*Name>
int no_access_class_func(cli_ctx *ctx, int argc, char **argv) {
    constexpr bool v6 = Name == &host::aclass_ipv6;
    host *h = host_of(ctx);
    // With nothing applied there is nothing to remove, whether or not a name was given.
    if (h == nullptr || h->*Name == nullptr) {
        cli_out(ctx, v6 ? "%% IPv6 Access-class is not currently applied to VTY\n"
                        : "%% Access-class is not currently applied to VTY\n");
        return CLI_RESULT_ERROR;
    }
    const char *name = arg(argc, argv, 0);
    // A given name must match the applied one exactly. Without a name, whatever is applied is
    // removed.
    if (name != nullptr && std::strcmp(name, h->*Name) != 0) {
        if (v6) {
            cli_out(ctx, "%% IPv6 access-list %s is not applied to VTY\n", name);
        } else {
            cli_out(ctx, "%% access-list %s is not applied to VTY\n", name);
        }
        return CLI_RESULT_ERROR;
    }
    host_internal::text_free(MTYPE_VTY, &(h->*Name));
    return CLI_RESULT_OK;
}

// Sets the On bits, then clears the Off bits. The three instances leave at most one of LOGIN and
// LOGIN_LOCAL set, which the writer's three-way choice relies on.
template <uint8_t On, uint8_t Off>
int login_func(cli_ctx *ctx, int, char **) {
    if (host *h = host_of(ctx)) {
        // The bit operations promote to int, so the result is narrowed back to the flag width.
        h->flags = static_cast<uint8_t>((h->flags | On) & ~Off);
    }
    return CLI_RESULT_OK;
}

int vr_enter_func(cli_ctx *ctx, int argc, char **argv) {
    // A context without globals is reported the same way as an unknown name.
    kva_vr *vr = ctx->lg != nullptr ? kva_vr_lookup_by_name(ctx->lg, arg(argc, argv, 0)) : nullptr;
    if (vr == nullptr) {
        cli_out(ctx, "%% No such VR\n");
        return CLI_RESULT_ERROR;
    }
    vty *v = session_of(ctx);
    // The privilege is saved only on the first entry. Entering another router while already inside
    // one keeps the privilege held before any was entered.
    if (v != nullptr && (ctx->flags & CLI_CTX_FLAG_VR_ENTERED) == 0) {
        v->vr_privilege = ctx->privilege;
    }
    ctx->vr = vr;
    ctx->flags |= CLI_CTX_FLAG_VR_ENTERED;
    // Every entry runs at virtual-router administrator privilege, whatever the caller had.
    ctx->privilege = CLI_PRIV_VR_ADMIN;
    return CLI_RESULT_OK;
}

// Back to the privileged virtual router at the privilege the session had
// when it entered, never above it.
int vr_exit_func(cli_ctx *ctx, int argc, char **argv) {
    // Read before cli_config_exit, which may change the flags.
    bool entered = (ctx->flags & CLI_CTX_FLAG_VR_ENTERED) != 0;
    int r = cli_config_exit(ctx, argc, argv);
    vty *v = session_of(ctx);
    // Lowers the privilege only: the saved level caps it but never raises it.
    if (entered && v != nullptr && ctx->privilege > v->vr_privilege) {
        ctx->privilege = v->vr_privilege;
    }
    return r;
}

// Each help array has one string per word of its command pattern, in order, and ends with null.
const char *terminal_monitor_help[] = {"Set terminal line parameters",
                                       "Copy debug output to the current terminal line", nullptr};
const char *terminal_no_monitor_help[] = {
    "Set terminal line parameters", "Negate a command or set its defaults",
    "Copy debug output to the current terminal line", nullptr};
const char *terminal_length_help[] = {"Set terminal line parameters",
                                      "Set number of lines on a screen",
                                      "Number of lines on screen (0 for no pausing)", nullptr};
const char *terminal_no_length_help[] = {"Set terminal line parameters",
                                         "Negate a command or set its defaults",
                                         "Set number of lines on a screen", nullptr};
const char *show_history_help[] = {"Show running system information",
                                   "Display the session command history", nullptr};
const char *who_help[] = {"Display who is on vty", nullptr};
const char *show_privilege_help[] = {"Show running system information",
                                     "Show current privilege level", nullptr};
const char *line_vty_help[] = {"Configure a terminal line", "Virtual terminal", nullptr};
const char *exec_timeout_min_help[] = {"Set timeout value", "Timeout value in minutes", nullptr};
const char *exec_timeout_sec_help[] = {"Set the EXEC timeout", "Timeout in minutes",
                                       "Timeout in seconds", nullptr};
const char *no_exec_timeout_help[] = {"Negate a command or set its defaults",
                                      "Set the EXEC timeout", nullptr};
const char *access_class_help[] = {"Filter connections based on an IP access list",
                                   "IP access list", nullptr};
const char *no_access_class_help[] = {"Negate a command or set its defaults",
                                      "Filter connections based on an IP access list",
                                      "IP access list", nullptr};
const char *login_help[] = {"Enable password checking", nullptr};
const char *no_login_help[] = {"Negate a command or set its defaults", "Enable password checking",
                               nullptr};
const char *login_local_help[] = {"Enable password checking", "Local password checking", nullptr};
const char *ipv6_access_class_help[] = {"Internet Protocol version 6 (IPv6)",
                                        "Filter connections based on an IP access list",
                                        "IPv6 access list", nullptr};
const char *no_ipv6_access_class_help[] = {
    "Negate a command or set its defaults", "Internet Protocol version 6 (IPv6)",
    "Filter connections based on an IP access list", "IPv6 access list", nullptr};
const char *login_vr_help[] = {"Login as a particular user", "Login to a particular VR context",
                               "Virtual-router name (max 12 characters)", nullptr};
const char *configure_vr_help[] = {"Enter configuration mode", "Virtual-router configuration",
                                   "Virtual-router name (max 12 characters)", nullptr};
const char *exit_vr_help[] = {"End current mode and down to previous mode",
                              "Virtual-router configuration", nullptr};

}  // namespace

extern "C" {

// Each element binds a pattern to its handler and help. vty_cli_init gives them a mode and a
// privilege.
struct cli_element terminal_monitor_cmd =
    CLI_ELEMENT("terminal monitor", terminal_monitor_func, terminal_monitor_help);
struct cli_element terminal_no_monitor_cmd =
    CLI_ELEMENT("terminal no monitor", terminal_no_monitor_func, terminal_no_monitor_help);
struct cli_element config_terminal_length_cli =
    CLI_ELEMENT("terminal length <0-512>", terminal_length_func, terminal_length_help);
struct cli_element config_terminal_no_length_cli =
    CLI_ELEMENT("terminal no length", terminal_no_length_func, terminal_no_length_help);
struct cli_element show_history_cmd =
    CLI_ELEMENT("show history", show_history_func, show_history_help);
struct cli_element config_who_cmd = CLI_ELEMENT("who", who_func, who_help);
struct cli_element show_privilege_cmd =
    CLI_ELEMENT("show privilege", show_privilege_func, show_privilege_help);
struct cli_element line_vty_cmd = CLI_ELEMENT("line vty", line_vty_func, line_vty_help);
struct cli_element exec_timeout_min_cmd =
    CLI_ELEMENT("exec-timeout <0-35791>", exec_timeout_func, exec_timeout_min_help);
struct cli_element exec_timeout_sec_cmd =
    CLI_ELEMENT("exec-timeout <0-35791> <0-2147483>", exec_timeout_func, exec_timeout_sec_help);
struct cli_element no_exec_timeout_cmd =
    CLI_ELEMENT("no exec-timeout", no_exec_timeout_func, no_exec_timeout_help);
struct cli_element vty_access_class_cmd =
    CLI_ELEMENT("access-class WORD", access_class_func<&host::aclass_ipv4>, access_class_help);
struct cli_element no_vty_access_class_cmd = CLI_ELEMENT(
    "no access-class (WORD|)", no_access_class_func<&host::aclass_ipv4>, no_access_class_help);
// The parentheses keep the template's comma from splitting the macro arguments.
struct cli_element vty_login_cmd =
    CLI_ELEMENT("login", (login_func<HOST_FLAG_LOGIN, HOST_FLAG_LOGIN_LOCAL>), login_help);
struct cli_element no_vty_login_cmd = CLI_ELEMENT(
    "no login", (login_func<0, HOST_FLAG_LOGIN | HOST_FLAG_LOGIN_LOCAL>), no_login_help);
struct cli_element vty_login_local_cmd = CLI_ELEMENT(
    "login local", (login_func<HOST_FLAG_LOGIN_LOCAL, HOST_FLAG_LOGIN>), login_local_help);
struct cli_element vty_ipv6_access_class_cmd = CLI_ELEMENT(
    "ipv6 access-class WORD", access_class_func<&host::aclass_ipv6>, ipv6_access_class_help);
// The name is optional, as in the IPv4 form.
struct cli_element no_vty_ipv6_access_class_cmd =
    CLI_ELEMENT("no ipv6 access-class (WORD|)", no_access_class_func<&host::aclass_ipv6>,
                no_ipv6_access_class_help);
// Both forms enter a virtual router through the same handler, so they behave the same.
struct cli_element login_virtual_router_cli =
    CLI_ELEMENT("login virtual-router WORD", vr_enter_func, login_vr_help);
struct cli_element configure_virtual_router_cli =
    CLI_ELEMENT("configure virtual-router WORD", vr_enter_func, configure_vr_help);
struct cli_element exit_virtual_router_cli =
    CLI_ELEMENT("exit virtual-router", vr_exit_func, exit_vr_help);

// Fails with -1 when there is no command tree to install into; otherwise it returns 0.
int vty_cli_init(struct lib_globals *lg) {
    if (lg == nullptr || lg->cli_tree == nullptr) {
        return -1;
    }
    cli_tree *tree = lg->cli_tree;
    // Registers the writer for the "line vty" block, then the mode's default commands.
    cli_install_config(tree, CLI_MODE_LINE_VTY, vty_config_write);
    cli_install_default(tree, CLI_MODE_LINE_VTY);
    // show_history appears twice, so it works in both Exec and configuration mode.
    struct {
        int mode;
        uint8_t privilege;
        uint16_t flags;
        cli_element *cel;
    } const commands[] = {
        {CLI_MODE_EXEC, CLI_PRIV_USER, 0, &terminal_monitor_cmd},
        {CLI_MODE_EXEC, CLI_PRIV_USER, 0, &terminal_no_monitor_cmd},
        {CLI_MODE_EXEC, CLI_PRIV_USER, 0, &config_terminal_length_cli},
        {CLI_MODE_EXEC, CLI_PRIV_USER, 0, &config_terminal_no_length_cli},
        {CLI_MODE_EXEC, CLI_PRIV_USER, 0, &show_history_cmd},
        {CLI_MODE_CONFIG, CLI_PRIV_USER, 0, &show_history_cmd},
        {CLI_MODE_EXEC, CLI_PRIV_USER, 0, &config_who_cmd},
        {CLI_MODE_EXEC, CLI_PRIV_USER, 0, &show_privilege_cmd},
        {CLI_MODE_CONFIG, CLI_PRIV_USER, 0, &line_vty_cmd},
        {CLI_MODE_LINE_VTY, CLI_PRIV_USER, 0, &exec_timeout_min_cmd},
        {CLI_MODE_LINE_VTY, CLI_PRIV_USER, 0, &exec_timeout_sec_cmd},
        {CLI_MODE_LINE_VTY, CLI_PRIV_USER, 0, &no_exec_timeout_cmd},
        {CLI_MODE_LINE_VTY, CLI_PRIV_USER, 0, &vty_access_class_cmd},
        {CLI_MODE_LINE_VTY, CLI_PRIV_USER, 0, &no_vty_access_class_cmd},
        {CLI_MODE_LINE_VTY, CLI_PRIV_USER, 0, &vty_login_cmd},
        {CLI_MODE_LINE_VTY, CLI_PRIV_USER, 0, &no_vty_login_cmd},
        {CLI_MODE_LINE_VTY, CLI_PRIV_USER, 0, &vty_login_local_cmd},
        {CLI_MODE_LINE_VTY, CLI_PRIV_USER, 0, &vty_ipv6_access_class_cmd},
        {CLI_MODE_LINE_VTY, CLI_PRIV_USER, 0, &no_vty_ipv6_access_class_cmd},
        // Entering another virtual router is the privileged administrator's.
        {CLI_MODE_EXEC, CLI_PRIV_PVR_ADMIN, 0, &login_virtual_router_cli},
        {CLI_MODE_EXEC, CLI_PRIV_PVR_ADMIN, CLI_FLAG_HIDDEN, &configure_virtual_router_cli},
        {CLI_MODE_EXEC, CLI_PRIV_PVR_ADMIN, CLI_FLAG_HIDDEN, &exit_virtual_router_cli},
        // The line password, where the host's writer puts it.
        {CLI_MODE_CONFIG, CLI_PRIV_USER, 0, &host_password_cli},
        {CLI_MODE_CONFIG, CLI_PRIV_USER, 0, &no_host_password_cli},
    };
    // Installs each command with its own mode, privilege and flags.
    for (const auto &c : commands) {
        cli_install_gen(tree, c.mode, c.privilege, c.flags, c.cel);
    }
    return 0;
}

int vty_config_write(struct cli_ctx *ctx) {
    // Writes nothing unless run for a terminal session or a listener is open. A daemon without a
    // terminal port gets no "line vty" block.
    if (ctx == nullptr || (session_of(ctx) == nullptr && !server_listening(ctx->lg))) {
        return 0;
    }
    host *h = host_of(ctx);
    if (h == nullptr) {
        return 0;
    }
    cli_out(ctx, "line vty\n");
    if (h->aclass_ipv4 != nullptr) {
        cli_out(ctx, " access-class %s\n", h->aclass_ipv4);
    }
    if (h->aclass_ipv6 != nullptr) {
        cli_out(ctx, " ipv6 access-class %s\n", h->aclass_ipv6);
    }
    // Printed as minutes and remainder seconds, which the two-number form parses back. For
    // example, 330 becomes "exec-timeout 5 30".
    if (h->timeout != HOST_EXEC_TIMEOUT_DEFAULT) {
        cli_out(ctx, " exec-timeout %ld %ld\n", static_cast<long>(h->timeout / kSecondsPerMinute),
                static_cast<long>(h->timeout % kSecondsPerMinute));
    }
    // Neither flag set means "no login". LOGIN is tested before LOGIN_LOCAL, matching how
    // login_func keeps them exclusive.
    if ((h->flags & (HOST_FLAG_LOGIN | HOST_FLAG_LOGIN_LOCAL)) == 0) {
        cli_out(ctx, " no login\n");
    } else if ((h->flags & HOST_FLAG_LOGIN) != 0) {
        cli_out(ctx, " login\n");
    } else {
        cli_out(ctx, " login local\n");
    }
    // "!" closes the block.
    cli_out(ctx, "!\n");
    return 0;
}

}  // extern "C"
