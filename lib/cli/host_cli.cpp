// The host commands: their handlers, records and installers, and the
// start-up calls of every daemon. What they change is the host record
// (lib/cli/host.h); the messages they print are theirs.
#include "lib/cli/host_cli.h"

#include <cctype>
#include <cstring>
#include <initializer_list>

#include "lib/cli/cli_mode.h"
#include "lib/cli/host.h"
#include "lib/cli/host_config.h"
#include "lib/cli/omu_client.h"
#include "lib/cli/show_server.h"
#include "lib/cli/vty_serv.h"
#include "lib/cli/zlog_cli.h"
#include "lib/core/lib.h"
#include "lib/core/memory.h"
#include "lib/core/modbmap.h"
#include "lib/core/vr.h"

namespace {

using host_internal::admin_privilege;
using host_internal::banner_release;
using host_internal::has_enable_password;
using host_internal::in_pvr;
using host_internal::text_free;
using host_internal::text_set;

// Management mode and code of the host commands.
constexpr uint16_t kOmuCodeHost = 203;
// Code given to the service-switch records: password encryption, terminal length and advanced vty.
constexpr uint16_t kOmuCodeService = 201;
// Code of the user commands when host_username_vr_cli_init installs them in the virtual-router
// mode; in the configure mode they get kOmuCodeHost instead.
constexpr uint16_t kOmuCodeVrUser = 209;

// The host record of the session's own virtual router, or nullptr when the session has none.
// Unlike host_of in host_config.cpp there is no fallback to the current router, so the handlers
// treat nullptr as an error or do nothing.
host *ctx_host(cli_ctx *ctx) {
    return ctx->vr != nullptr ? ctx->vr->host : nullptr;
}

// The virtual router a user command works on and the mark its users get:
// in the virtual-router mode the router being configured, its users marked
// when the session is the privileged router's.
kva_vr *user_vr(cli_ctx *ctx, uint8_t *mark) {
    // The mark depends on the session's router (ctx->vr), not on the router in ctx->index: a
    // privileged-router session configuring router R marks R's users with HOST_USER_FLAG_PVR, and
    // any other session marks none.
    if (ctx->mode == CLI_MODE_VR) {
        *mark = in_pvr(ctx->vr) ? HOST_USER_FLAG_PVR : 0;
        // In this mode ctx->index holds the router being configured; the cast relies on the
        // virtual-router mode storing a kva_vr there.
        return static_cast<kva_vr *>(ctx->index);
    }
    *mark = 0;
    // Outside the virtual-router mode it is the session's own router, which may be nullptr.
    return ctx->vr;
}

// ---- command handlers ----

int out_error(cli_ctx *ctx, const char *text) {
    // The text goes through "%s", so the leading "%" of messages such as "% Unknown encryption
    // type." prints as text rather than being read as a directive. Returning the error lets each
    // caller write return out_error(...).
    cli_out(ctx, "%s", text);
    return CLI_RESULT_ERROR;
}

// Shared by password_set and username_common when the word before a hidden password is not "8".
constexpr const char *kUnknownEncryption = "% Unknown encryption type.\n";
// Printed by password_set and host_username_set when a hidden password fails
// host_password_hash_valid.
constexpr const char *kBadHash = "% Invalid encrypted password.\n";
// Printed when a clear password is longer than HOST_PASSWORD_MAX_LEN; the checks use that
// constant, not the number in the text.
constexpr const char *kTooLong = "Password exceeds Max of 8 characters\n";

// One of the host's passwords from the "(8|) LINE" arguments: only the hash
// is kept; the clear-form field is emptied.
int password_set(cli_ctx *ctx, int argc, char **argv, char **clear, char **encrypted,
                 bool length_limit) {
    // With no argument nothing changes.
    if (argc < 1) {
        return out_error(ctx, "Please specify password.\n");
    }
    // Two arguments are the hidden form, "8" followed by a hash. The hash must pass
    // host_password_hash_valid and is stored as given, without going through zencrypt.
    if (argc >= 2) {
        if (std::strcmp(argv[0], "8") != 0) {
            return out_error(ctx, kUnknownEncryption);
        }
        if (!host_password_hash_valid(argv[1])) {
            return out_error(ctx, kBadHash);
        }
        // The clear field is emptied before the hash is set, so the record never keeps an old
        // clear text next to a new hash. host_config_encode writes the hash form whenever one is
        // present.
        text_free(MTYPE_HOST_PASSWORD, clear);
        text_set(MTYPE_HOST_PASSWORD, encrypted, argv[1]);
        return CLI_RESULT_OK;
    }
    // One argument is a clear password. It must start with a letter: "secret" is accepted and
    // "1secret" is refused with the message below.
    const char *password = argv[0];
    if (!std::isalpha(static_cast<unsigned char>(password[0]))) {
        return out_error(ctx, "% Please specify string starting with alphabetic character\n");
    }
    // Only the enable password has the length limit; the line password is instantiated with
    // length_limit false and takes any length.
    if (length_limit && std::strlen(password) > HOST_PASSWORD_MAX_LEN) {
        return out_error(ctx, kTooLong);
    }
    // When zencrypt fails, the handler returns the error without a message and the host record
    // keeps its old fields.
    char hash[ZENCRYPT_OUT_SIZE];
    if (zencrypt(password, hash) == nullptr) {
        return CLI_RESULT_ERROR;
    }
    text_free(MTYPE_HOST_PASSWORD, clear);
    text_set(MTYPE_HOST_PASSWORD, encrypted, hash);
    return CLI_RESULT_OK;
}

// The target level is the router's admin privilege; a session already at or above it is left
// alone.
int enable_func(cli_ctx *ctx, int, char **) {
    uint8_t target = admin_privilege(ctx->vr);
    if (ctx->privilege >= target) {
        return CLI_RESULT_OK;
    }
    // With an enable password set, the privilege is not raised here. The session only moves to the
    // auth-enable mode, and its privilege stays as it was.
    if (has_enable_password(ctx_host(ctx))) {
        ctx->mode = CLI_MODE_AUTH_ENABLE;
        return CLI_RESULT_OK;
    }
    // Without an enable password, the privilege is raised at once.
    ctx->privilege = target;
    return CLI_RESULT_OK;
}

// Drops to CLI_PRIV_USER from any level; the mode is not changed.
int disable_func(cli_ctx *ctx, int, char **) {
    ctx->privilege = CLI_PRIV_USER;
    return CLI_RESULT_OK;
}

int hostname_func(cli_ctx *ctx, int argc, char **argv) {
    if (argc < 1) {
        return CLI_RESULT_ERROR;
    }
    // A name of exactly HOST_NAME_MAX_LEN characters is accepted; one more character is refused
    // with the message.
    if (std::strlen(argv[0]) > HOST_NAME_MAX_LEN) {
        cli_out(ctx, "Hostname text size should not be greater than %d characters\n",
                HOST_NAME_MAX_LEN);
        return CLI_RESULT_ERROR;
    }
    // Any nonzero result of host_hostname_set becomes the error, without a message of its own.
    return host_hostname_set(ctx->vr, argv[0]) == 0 ? CLI_RESULT_OK : CLI_RESULT_ERROR;
}

int no_hostname_func(cli_ctx *ctx, int argc, char **argv) {
    // The name is optional; without it, nullptr goes to host_hostname_unset. The two known
    // refusals get their own messages, and any other nonzero result gets a bare error.
    int r = host_hostname_unset(ctx->vr, argc > 0 ? argv[0] : nullptr);
    switch (r) {
        case 0:
            return CLI_RESULT_OK;
        case HOST_HOSTNAME_NOT_FOUND:
            return out_error(ctx, "% Hostname not found.\n");
        case HOST_HOSTNAME_DEFAULT:
            return out_error(ctx, "% Default Hostname cannot be removed.\n");
        default:
            return CLI_RESULT_ERROR;
    }
}

int configure_terminal_func(cli_ctx *ctx, int, char **) {
    // The configuration lock is taken for this session first. The mode changes only when the lock
    // is granted, so a refused session stays in its mode.
    if (host_config_lock(ctx_host(ctx), ctx) != 0) {
        return out_error(ctx, "VTY configuration is locked by other VTY\n");
    }
    ctx->mode = CLI_MODE_CONFIG;
    return CLI_RESULT_OK;
}

// The enable and line passwords: "(8|) LINE" sets one, "no ..." clears it.
template <char *host::*Clear, char *host::*Hash, bool LengthLimit>
int password_func(cli_ctx *ctx, int argc, char **argv) {
    // The member pointers choose which pair of host fields, clear and hash, the command writes. A
    // session without a host record gets the error.
    host *h = ctx_host(ctx);
    if (h == nullptr) {
        return CLI_RESULT_ERROR;
    }
    return password_set(ctx, argc, argv, &(h->*Clear), &(h->*Hash), LengthLimit);
}

template <char *host::*Clear, char *host::*Hash>
int no_password_func(cli_ctx *ctx, int, char **) {
    // Both fields are freed, and the command succeeds even without a host record. The LINE of "no
    // enable password LINE" reaches this handler too and is not looked at.
    if (host *h = ctx_host(ctx)) {
        text_free(MTYPE_HOST_PASSWORD, &(h->*Clear));
        text_free(MTYPE_HOST_PASSWORD, &(h->*Hash));
    }
    return CLI_RESULT_OK;
}

// The enable password is instantiated with the length limit and the line password without it; each
// clear form frees both of its own fields through no_password_func.
constexpr auto enable_password_func = password_func<&host::enable, &host::enable_encrypt, true>;
constexpr auto no_enable_password_func = no_password_func<&host::enable, &host::enable_encrypt>;
constexpr auto line_password_func = password_func<&host::password, &host::password_encrypt, false>;
constexpr auto no_line_password_func = no_password_func<&host::password, &host::password_encrypt>;

// The service switches. Every stored password is a hash already, so the
// encryption switch is only a flag (written back to the configuration).
template <uint8_t Flag, bool On>
int flag_func(cli_ctx *ctx, int, char **) {
    if (host *h = ctx_host(ctx)) {
        // The cast is needed because ~Flag and the bitwise operators work in int; the result is
        // narrowed back to the eight-bit flag field.
        h->flags = static_cast<uint8_t>(On ? (h->flags | Flag) : (h->flags & ~Flag));
    }
    return CLI_RESULT_OK;
}

// One instantiation per switch and direction. The advanced-vty pair toggles
// HOST_FLAG_ADVANCED_VTY, which host_service_encode reads to decide on "no service advanced-vty".
constexpr auto service_password_encryption_func = flag_func<HOST_FLAG_PASSWORD_ENCRYPT, true>;
constexpr auto no_service_password_encryption_func = flag_func<HOST_FLAG_PASSWORD_ENCRYPT, false>;
constexpr auto service_advanced_vty_func = flag_func<HOST_FLAG_ADVANCED_VTY, true>;
constexpr auto no_service_advanced_vty_func = flag_func<HOST_FLAG_ADVANCED_VTY, false>;

int banner_motd_func(cli_ctx *ctx, int argc, char **argv) {
    host *h = ctx_host(ctx);
    if (h == nullptr || argc < 1) {
        return CLI_RESULT_ERROR;
    }
    // The old banner is released before the new text is set, so the host never holds two.
    banner_release(h);
    h->motd = mfh_strdup(MTYPE_HOST_BANNER, argv[0]);
    return CLI_RESULT_OK;
}

int show_banner_motd_func(cli_ctx *ctx, int, char **) {
    host *h = ctx_host(ctx);
    // Nothing is printed when no banner is set.
    if (h != nullptr && h->motd != nullptr) {
        cli_out(ctx, "%s\n", h->motd);
    }
    return CLI_RESULT_OK;
}

int banner_motd_default_func(cli_ctx *ctx, int, char **) {
    if (host *h = ctx_host(ctx)) {
        banner_release(h);
        // The host points at the globals' banner itself. is_default_banner in host_config.cpp
        // recognises that pointer, so the default is not written to the configuration. Without
        // globals the banner is left nullptr.
        lib_globals *lg = h->vr != nullptr ? h->vr->lg : nullptr;
        h->motd = lg != nullptr ? lg->motd : nullptr;
    }
    return CLI_RESULT_OK;
}

int no_banner_motd_func(cli_ctx *ctx, int, char **) {
    if (host *h = ctx_host(ctx)) {
        // Only releases the banner; unlike the default form, it sets nothing in its place.
        banner_release(h);
    }
    return CLI_RESULT_OK;
}

// A number within 0..max from a command argument, or -1 with the message.
int ranged_value(cli_ctx *ctx, const char *text, const char *what, uint32_t max) {
    // Example: the text "600" with max 512 prints "% Invalid length value. Supported range is
    // 0-512" and gives -1, while "512" gives 512. The "%%" in the format prints a single percent
    // sign.
    int error = 0;
    uint32_t value = cmd_str2int(text, &error);
    // A conversion error and a value above max get the same message.
    if (error != 0 || value > max) {
        cli_out(ctx, "%% Invalid %s value. Supported range is %d-%d\n", what, 0,
                static_cast<int>(max));
        return -1;
    }
    return static_cast<int>(value);
}

int service_terminal_length_func(cli_ctx *ctx, int argc, char **argv) {
    host *h = ctx_host(ctx);
    if (h == nullptr || argc < 1) {
        return CLI_RESULT_ERROR;
    }
    // The bound is HOST_TERMINAL_LENGTH_MAX; 0 is stored like any other value.
    int lines = ranged_value(ctx, argv[0], "length", HOST_TERMINAL_LENGTH_MAX);
    if (lines < 0) {
        return CLI_RESULT_ERROR;
    }
    h->lines = lines;
    return CLI_RESULT_OK;
}

int no_service_terminal_length_func(cli_ctx *ctx, int, char **) {
    if (host *h = ctx_host(ctx)) {
        // -1 marks the length as unset, because host_service_encode writes "service
        // terminal-length" only for values of 0 or more. The optional number of the no form is
        // ignored.
        h->lines = -1;
    }
    return CLI_RESULT_OK;
}

// "username WORD [privilege <0-15>] [password (8|) LINE]": the arguments
// after the name, privilege first when the command has one.
int username_common(cli_ctx *ctx, int argc, char **argv, bool with_privilege) {
    // Example: "username bob privilege 5 password 8 H" reaches here as bob, 5, 8, H. The privilege
    // is 5, i becomes 2, two words remain and the first is "8", so H is a hidden password.
    if (argc < 1) {
        return CLI_RESULT_ERROR;
    }
    int i = 1;
    // -1 goes to host_username_set when the command has no privilege.
    int privilege = -1;
    if (with_privilege) {
        if (argc < 2) {
            return CLI_RESULT_ERROR;
        }
        // The privilege is bounded by CLI_PRIV_VR_ADMIN.
        privilege = ranged_value(ctx, argv[1], "privilege", CLI_PRIV_VR_ADMIN);
        if (privilege < 0) {
            return CLI_RESULT_ERROR;
        }
        i = 2;
    }
    const char *password = nullptr;
    int hidden = 0;
    // Two words after the name and privilege are the hidden form, and one word is a clear
    // password. None leaves password nullptr, so only the privilege or the bare user is set.
    if (argc - i >= 2) {
        if (std::strcmp(argv[i], "8") != 0) {
            return out_error(ctx, kUnknownEncryption);
        }
        hidden = 1;
        password = argv[i + 1];
    } else if (argc - i == 1) {
        password = argv[i];
    }
    return host_username_set(ctx, argv[0], privilege, password, hidden);
}

int username_func(cli_ctx *ctx, int argc, char **argv) {
    return username_common(ctx, argc, argv, false);
}

int username_privilege_func(cli_ctx *ctx, int argc, char **argv) {
    return username_common(ctx, argc, argv, true);
}

int no_username_func(cli_ctx *ctx, int argc, char **argv) {
    // The result of host_username_unset is not passed on, so the command reports success even when
    // a user with a different mark is refused.
    if (argc >= 1) {
        host_username_unset(ctx, argv[0]);
    }
    return CLI_RESULT_OK;
}

// ---- command records ----

const char *enable_help[] = {"Turn on privileged mode command", nullptr};
// Each help array gives one string per word of its command's syntax, in order, and ends with
// nullptr; a change to a syntax needs the matching change to its help.
const char *disable_help[] = {"Turn off privileged mode command", nullptr};
const char *hostname_help[] = {"Set system's network name", "This system's network name", nullptr};
const char *no_hostname_help[] = {"Negate a command or set its defaults",
                                  "Reset system's network name", "Host name of this router",
                                  nullptr};
const char *configure_terminal_help[] = {"Enter configuration mode", "Configure from the terminal",
                                         nullptr};
const char *enable_password_help[] = {
    "Modify enable password parameters", "Assign the privileged level password",
    "Specifies a HIDDEN password will follow", "The HIDDEN 'enable' password string", nullptr};
const char *no_enable_password_help[] = {"Negate a command or set its defaults",
                                         "Modify enable password parameters",
                                         "Assign the privileged level password", nullptr};
const char *no_enable_password_line_help[] = {
    "Negate a command or set its defaults", "Modify enable password parameters",
    "Assign the privileged level password", "The 'enable' password string", nullptr};
const char *password_help[] = {"Assign the terminal connection password",
                               "Specifies a HIDDEN password will follow",
                               "The HIDDEN line password string", nullptr};
const char *no_password_help[] = {"Negate a command or set its defaults",
                                  "Assign the terminal connection password", nullptr};
const char *service_password_encryption_help[] = {"Set up miscellaneous service",
                                                  "Enable encrypted passwords", nullptr};
const char *no_service_password_encryption_help[] = {"Negate a command or set its defaults",
                                                     "Set up miscellaneous service",
                                                     "Enable encrypted passwords", nullptr};
const char *banner_motd_help[] = {"Define a login banner", "Set Message of the Day",
                                  "Custom message of the day", nullptr};
const char *show_banner_motd_help[] = {"Show running system information",
                                       "Display the login banner", "Message of the Day", nullptr};
const char *banner_motd_default_help[] = {"Define a login banner", "Set Message of the Day",
                                          "Default message of the day", nullptr};
const char *no_banner_motd_help[] = {"Negate a command or set its defaults",
                                     "Define a login banner", "Set Message of the Day", nullptr};
const char *service_terminal_length_help[] = {
    "Set up miscellaneous service", "System wide terminal length configuration",
    "Number of lines of VTY (0 means no line control)", nullptr};
const char *no_service_terminal_length_help[] = {
    "Negate a command or set its defaults", "Set up miscellaneous service",
    "System wide terminal length configuration", "Number of lines of VTY (0 means no line control)",
    nullptr};
const char *service_advanced_vty_help[] = {"Set up miscellaneous service",
                                           "Enable advanced mode vty interface", nullptr};
const char *no_service_advanced_vty_help[] = {"Negate a command or set its defaults",
                                              "Set up miscellaneous service",
                                              "Enable advanced mode vty interface", nullptr};
const char *show_startup_config_help[] = {"Show running system information",
                                          "Contentes of startup configuration", nullptr};
const char *username_help[] = {"Establish User Name Authentication", "User name", nullptr};
const char *username_password_help[] = {
    "Establish User Name Authentication", "User name",
    "Specify the password for the user",  "Specifies a HIDDEN password will follow",
    "The HIDDEN user password string",    nullptr};
const char *username_privilege_help[] = {"Establish User Name Authentication", "User name",
                                         "Set user privilege level", "User privilege level",
                                         nullptr};
const char *username_privilege_password_help[] = {
    "Establish User Name Authentication", "User name",
    "Set user privilege level",           "User privilege level",
    "Specify the password for the user",  "Specifies a HIDDEN password will follow",
    "The HIDDEN user password string",    nullptr};
const char *no_username_help[] = {"Negate a command or set its defaults",
                                  "Establish User Name Authentication", "User name", nullptr};

// Each record joins a syntax, its handler and its help; the installers below place it in a mode
// and at a privilege.
cli_element enable_cli = CLI_ELEMENT("enable", enable_func, enable_help);
cli_element disable_cli = CLI_ELEMENT("disable", disable_func, disable_help);
cli_element hostname_cli = CLI_ELEMENT("hostname WORD", hostname_func, hostname_help);
cli_element no_hostname_cli =
    CLI_ELEMENT("no hostname (WORD|)", no_hostname_func, no_hostname_help);
cli_element configure_terminal_cli =
    CLI_ELEMENT("configure terminal", configure_terminal_func, configure_terminal_help);
cli_element enable_password_cli =
    CLI_ELEMENT("enable password (8|) LINE", enable_password_func, enable_password_help);
// Both "no enable password" forms share one handler; the second accepts a LINE and ignores it.
cli_element no_enable_password_cli =
    CLI_ELEMENT("no enable password", no_enable_password_func, no_enable_password_help);
cli_element no_enable_password_line_cli =
    CLI_ELEMENT("no enable password LINE", no_enable_password_func, no_enable_password_line_help);
cli_element service_password_encryption_cli =
    CLI_ELEMENT("service password-encryption", service_password_encryption_func,
                service_password_encryption_help);
cli_element no_service_password_encryption_cli =
    CLI_ELEMENT("no service password-encryption", no_service_password_encryption_func,
                no_service_password_encryption_help);
cli_element banner_motd_cli = CLI_ELEMENT("banner motd LINE", banner_motd_func, banner_motd_help);
cli_element show_banner_motd_cli =
    CLI_ELEMENT("show banner motd", show_banner_motd_func, show_banner_motd_help);
cli_element banner_motd_default_cli =
    CLI_ELEMENT("banner motd default", banner_motd_default_func, banner_motd_default_help);
cli_element no_banner_motd_cli =
    CLI_ELEMENT("no banner motd", no_banner_motd_func, no_banner_motd_help);
cli_element service_terminal_length_cli = CLI_ELEMENT(
    "service terminal-length <0-512>", service_terminal_length_func, service_terminal_length_help);
cli_element no_service_terminal_length_cli =
    CLI_ELEMENT("no service terminal-length (<0-512>|)", no_service_terminal_length_func,
                no_service_terminal_length_help);
cli_element service_advanced_vty_cli =
    CLI_ELEMENT("service advanced-vty", service_advanced_vty_func, service_advanced_vty_help);
cli_element no_service_advanced_vty_cli = CLI_ELEMENT(
    "no service advanced-vty", no_service_advanced_vty_func, no_service_advanced_vty_help);
// The handler lives in host_config.cpp and prints the file named by the host record's config_file.
cli_element show_startup_config_cli =
    CLI_ELEMENT("show startup-config", host_show_startup_config, show_startup_config_help);

// The user commands of the configure mode and of the virtual-router mode
// carry different management codes, so each mode has its own records.
struct UserCommands {
    cli_element username;
    cli_element username_password;
    cli_element username_privilege;
    cli_element username_privilege_password;
    cli_element no_username;
};

// Both copies use the same initializer, so they differ only in the codes install sets on them.
#define KORVI_HOST_USER_COMMANDS                                                    \
    {                                                                               \
        CLI_ELEMENT("username WORD", username_func, username_help),                 \
            CLI_ELEMENT("username WORD password (8|) LINE", username_func,          \
                        username_password_help),                                    \
            CLI_ELEMENT("username WORD privilege <0-15>", username_privilege_func,  \
                        username_privilege_help),                                   \
            CLI_ELEMENT("username WORD privilege <0-15> password (8|) LINE",        \
                        username_privilege_func, username_privilege_password_help), \
            CLI_ELEMENT("no username WORD", no_username_func, no_username_help)     \
    }

UserCommands config_user_commands = KORVI_HOST_USER_COMMANDS;
UserCommands vr_user_commands = KORVI_HOST_USER_COMMANDS;

#undef KORVI_HOST_USER_COMMANDS

void install(cli_tree *tree, int mode, uint8_t privilege, cli_element *cel, uint16_t omu_mode,
             uint16_t omu_code) {
    // The record is installed with no flags, and a code of 0 leaves its management code unset.
    cli_install_gen(tree, mode, privilege, 0, cel);
    if (omu_code != 0) {
        cli_set_omu_cmd(cel, omu_mode, omu_code);
    }
}

void install_user_commands(cli_tree *tree, int mode, UserCommands &c, uint16_t omu_code) {
    // The mode doubles as the management mode, and every user command is open from CLI_PRIV_USER.
    auto m = static_cast<uint16_t>(mode);
    for (cli_element *cel : {&c.username, &c.username_password, &c.username_privilege,
                             &c.username_privilege_password, &c.no_username}) {
        install(tree, mode, CLI_PRIV_USER, cel, m, omu_code);
    }
}

// One command of an installer's table, with its management-module code.
struct HostCommand {
    // Mode the record is installed in; install_table also passes it as the management mode.
    int mode;
    uint8_t privilege;
    cli_element *cel;
    // A code of 0 means the record gets no management code.
    uint16_t code;
};

template <size_t N>
void install_table(cli_tree *tree, const HostCommand (&commands)[N]) {
    for (const auto &c : commands) {
        install(tree, c.mode, c.privilege, c.cel, static_cast<uint16_t>(c.mode), c.code);
    }
}

// What guards a terminal: entering configuration, the enable password and
// how passwords are stored.
const HostCommand kCredentialCommands[] = {
    {CLI_MODE_EXEC, CLI_PRIV_VR_ADMIN, &configure_terminal_cli, 0},
    {CLI_MODE_CONFIG, CLI_PRIV_USER, &enable_password_cli, 0},
    {CLI_MODE_CONFIG, CLI_PRIV_USER, &no_enable_password_cli, kOmuCodeHost},
    {CLI_MODE_CONFIG, CLI_PRIV_USER, &no_enable_password_line_cli, kOmuCodeHost},
    {CLI_MODE_CONFIG, CLI_PRIV_USER, &service_password_encryption_cli, kOmuCodeService},
    {CLI_MODE_CONFIG, CLI_PRIV_USER, &no_service_password_encryption_cli, kOmuCodeService},
};

}  // namespace

extern "C" {

struct cli_element host_password_cli =
    CLI_ELEMENT("password (8|) LINE", line_password_func, password_help);
struct cli_element no_host_password_cli =
    CLI_ELEMENT("no password", no_line_password_func, no_password_help);

// ---- users ----

int host_username_set(struct cli_ctx *ctx, const char *name, int privilege, const char *password,
                      int hidden) {
    // These checks run before the router is looked up. A clear password longer than
    // HOST_PASSWORD_MAX_LEN, or a hidden one that is not a valid hash, is refused with its message
    // and nothing changes. A hidden password has no length check.
    if (password != nullptr) {
        if (!hidden && std::strlen(password) > HOST_PASSWORD_MAX_LEN) {
            return out_error(ctx, kTooLong);
        }
        if (hidden && !host_password_hash_valid(password)) {
            return out_error(ctx, kBadHash);
        }
    }
    uint8_t mark = 0;
    // In the virtual-router mode this is the router being configured, with the mark from user_vr.
    kva_vr *vr = user_vr(ctx, &mark);
    host *h = vr != nullptr ? vr->host : nullptr;
    if (h == nullptr || name == nullptr) {
        return CLI_RESULT_ERROR;
    }
    // A new user is created with the session's mark, and an existing one must carry the same
    // HOST_USER_FLAG_PVR bit. So a user made from the privileged router's session cannot be
    // changed from the router's own session, or the other way round; such an attempt gets "already
    // exists".
    host_user *user = host_user_lookup(h, name);
    if (user == nullptr) {
        user = host_user_get(h, name);
        user->flags = static_cast<uint8_t>(user->flags | mark);
    } else if ((user->flags & HOST_USER_FLAG_PVR) != mark) {
        cli_out(ctx, "%% `%s' already exists\n", name);
        return CLI_RESULT_ERROR;
    }
    // privilege is -1 when the command had none, and hidden tells host_user_update that the
    // password is a hash.
    if (host_user_update(h, name, privilege, password, hidden) != 0) {
        return CLI_RESULT_ERROR;
    }
    return CLI_RESULT_OK;
}

int host_username_unset(struct cli_ctx *ctx, const char *name) {
    uint8_t mark = 0;
    kva_vr *vr = user_vr(ctx, &mark);
    host *h = vr != nullptr ? vr->host : nullptr;
    host_user *user = host_user_lookup(h, name);
    // A user whose mark differs from the session's is refused, as in host_username_set. An unknown
    // name still goes to host_user_delete, and the command succeeds.
    if (user != nullptr && (user->flags & HOST_USER_FLAG_PVR) != mark) {
        return CLI_RESULT_ERROR;
    }
    host_user_delete(h, name);
    return CLI_RESULT_OK;
}

// ---- start-up ----

int host_vty_init(struct lib_globals *lg) {
    if (lg == nullptr || lg->cli_tree == nullptr) {
        return -1;
    }
    // The terminal server is built on the globals' tree, so the tree must exist before this call.
    lg->vty_server = vty_server_new(lg->cli_tree);
    if (lg->vty_server == nullptr) {
        return -1;
    }
    // Without the show server the daemon could not be reached: start-up
    // fails rather than run without commands.
    if (show_server_init(lg) == nullptr) {
        vty_server_free(&lg->vty_server);
        return -1;
    }
    // The order is: built-in commands of the exec and configure modes, then the host commands,
    // then the running-config and write commands.
    cli_install_default(lg->cli_tree, CLI_MODE_EXEC);
    cli_install_default(lg->cli_tree, CLI_MODE_CONFIG);
    host_cli_init(lg, lg->cli_tree);
    host_running_config_init(lg->cli_tree);
    return 0;
}

// The management module also configures virtual routers (mode 14), where
// its user commands live; that mode gets the built-in commands too.
int host_default_cli_init(struct cli_tree *tree) {
    // The built-in commands go into CLI_MODE_VR; the result is always 0.
    cli_install_default(tree, CLI_MODE_VR);
    return 0;
}

int host_cli_init(struct lib_globals *lg, struct cli_tree *tree) {
    // Only the management module gets the virtual-router defaults, the credential table and the
    // banner, terminal-length and advanced-vty commands. Every other module gets the log commands
    // instead.
    bool omu = lg->module_id == MODULE_ID_OMU;
    if (omu) {
        host_default_cli_init(tree);
    }
    // The service writer takes slot 3 and the host writer slot 5. Writers run in slot order, so
    // the service lines come before the hostname in every written configuration.
    cli_install_config(tree, 3, host_service_write);
    cli_install_config(tree, 5, host_config_write);

    // enable and disable carry no management code; hostname and its no form are installed in every
    // module.
    install(tree, CLI_MODE_EXEC, CLI_PRIV_USER, &enable_cli, 0, 0);
    install(tree, CLI_MODE_EXEC, CLI_PRIV_USER, &disable_cli, 0, 0);
    install(tree, CLI_MODE_CONFIG, CLI_PRIV_USER, &hostname_cli, CLI_MODE_CONFIG, kOmuCodeHost);
    install(tree, CLI_MODE_CONFIG, CLI_PRIV_USER, &no_hostname_cli, CLI_MODE_CONFIG, kOmuCodeHost);
    if (omu) {
        // The credential table; host_vty_cli_init installs the same table again wherever a
        // terminal server starts.
        install_table(tree, kCredentialCommands);
        const HostCommand commands[] = {
            {CLI_MODE_CONFIG, CLI_PRIV_USER, &banner_motd_cli, kOmuCodeHost},
            {CLI_MODE_EXEC, CLI_PRIV_USER, &show_banner_motd_cli, kOmuCodeHost},
            {CLI_MODE_CONFIG, CLI_PRIV_USER, &banner_motd_default_cli, kOmuCodeHost},
            {CLI_MODE_CONFIG, CLI_PRIV_USER, &no_banner_motd_cli, kOmuCodeHost},
            {CLI_MODE_CONFIG, CLI_PRIV_USER, &service_terminal_length_cli, kOmuCodeService},
            {CLI_MODE_CONFIG, CLI_PRIV_USER, &no_service_terminal_length_cli, kOmuCodeService},
            {CLI_MODE_CONFIG, CLI_PRIV_USER, &service_advanced_vty_cli, kOmuCodeService},
            {CLI_MODE_CONFIG, CLI_PRIV_USER, &no_service_advanced_vty_cli, kOmuCodeService},
            {CLI_MODE_EXEC, CLI_PRIV_VR_ADMIN, &show_startup_config_cli, 0},
        };
        // show startup-config is installed at CLI_PRIV_VR_ADMIN and without a code.
        install_table(tree, commands);
    } else {
        zlog_cli_init(tree);
    }
    return 0;
}

// The daemon's terminal server is reachable: whoever runs it must be able to
// configure the credentials that guard it, so the commands that set them
// are there in every module that starts one (installing again is harmless).
int host_vty_cli_init(struct lib_globals *lg) {
    if (lg == nullptr || lg->cli_tree == nullptr) {
        return -1;
    }
    struct cli_tree *tree = lg->cli_tree;
    // This table also holds configure terminal, so a daemon that is not the management module can
    // still enter the configure mode where the credential commands live.
    install_table(tree, kCredentialCommands);
    // The configure-mode user records get kOmuCodeHost, the same as in host_username_cli_init.
    install_user_commands(tree, CLI_MODE_CONFIG, config_user_commands, kOmuCodeHost);
    return 0;
}

int host_username_cli_init(struct cli_tree *tree) {
    install_user_commands(tree, CLI_MODE_CONFIG, config_user_commands, kOmuCodeHost);
    return 0;
}

int host_username_vr_cli_init(struct cli_tree *tree) {
    // These are the separate vr_user_commands records, so setting kOmuCodeVrUser on them leaves
    // the configure-mode records' codes untouched.
    install_user_commands(tree, CLI_MODE_VR, vr_user_commands, kOmuCodeVrUser);
    return 0;
}

int host_config_start(struct lib_globals *lg) {
    // Sorts the command tree. A module other than the management module reads its configuration
    // through the management client: the config-read callback, which host_config_read_event runs,
    // becomes the request sender, and the client is created. The management module keeps its own
    // callback.
    cli_sort(lg->cli_tree);
    if (lg->module_id != MODULE_ID_OMU) {
        lg->vr_callbacks[VR_CALLBACK_CONFIG_READ] = omu_client_send_config_request;
        omu_client_create(lg, 0);
    }
    return 0;
}

}  // extern "C"
