// The host record of a virtual router, its users and passwords, the prompt,
// the host commands and the start-up calls of every daemon.
//
// Passwords are hashed the moment they are entered and only the hash is
// kept: with the strong methods of the crypt library and a salt from the
// kernel's random source. Hashes given in the "8" form are checked to be
// hashes before they are stored. Stored files may still carry traditional
// DES hashes; the crypt library checks those as well.
#include "lib/cli/host.h"

#include <crypt.h>
#include <sys/random.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "lib/cli/cli_mode.h"
#include "lib/cli/host_config.h"
#include "lib/cli/omu_client.h"
#include "lib/cli/show_server.h"
#include "lib/cli/vty.h"
#include "lib/cli/zlog_cli.h"
#include "lib/core/list.h"
#include "lib/core/memory.h"
#include "lib/core/thread.h"
#include "lib/core/vr.h"
#include "lib/fmt/zprintf.h"
#include "pal/pal_memory.h"

namespace {

constexpr int kOmuModule = 18;
constexpr int kMtypeAccessClass = 0;
constexpr const char *kDefaultName = "router";
constexpr const char *kCryptAlphabet =
    "./0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
// Traditional DES hashes: two salt characters and eleven of the hash.
constexpr size_t kDesHashLen = 13;
// Strongest method first; the second is there for libraries without it.
constexpr const char *kHashPrefixes[] = {"$y$", "$6$"};
constexpr size_t kSaltBytes = 16;

// Management mode and code of the host commands.
constexpr uint16_t kOmuCodeHost = 203;
constexpr uint16_t kOmuCodeService = 201;
constexpr uint16_t kOmuCodeVrUser = 209;

// The crypt library's work area: large, and holding the password while it
// works, so it lives on the heap and is wiped before it goes.
class CryptArea {
  public:
    CryptArea() : data_(static_cast<crypt_data *>(pal_mem_calloc(0, sizeof(crypt_data)))) {}
    ~CryptArea() {
        if (data_ != nullptr) {
            explicit_bzero(data_, sizeof(crypt_data));
            pal_mem_free(0, data_);
        }
    }
    CryptArea(const CryptArea &) = delete;
    CryptArea &operator=(const CryptArea &) = delete;

    // The hash of key under setting, or nullptr when the library refuses
    // the setting (it answers with a text beginning with '*').
    const char *hash(const char *key, const char *setting) {
        if (data_ == nullptr) {
            return nullptr;
        }
        const char *h = crypt_rn(key, setting, data_, sizeof(crypt_data));
        return (h == nullptr || h[0] == '*') ? nullptr : h;
    }

  private:
    crypt_data *data_;
};

bool in_alphabet(std::string_view text) {
    return text.find_first_not_of(kCryptAlphabet) == std::string_view::npos;
}

// Compares without stopping at the first difference, so the time taken
// says nothing about how much of a guess was right.
bool same_text(const char *a, const char *b) {
    size_t n = std::strlen(a);
    if (n != std::strlen(b)) {
        return false;
    }
    unsigned char diff = 0;
    for (size_t i = 0; i < n; i++) {
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    }
    return diff == 0;
}

bool random_bytes(uint8_t *out, size_t size) {
    size_t have = 0;
    while (have < size) {
        ssize_t n = getrandom(out + have, size - have, 0);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        have += static_cast<size_t>(n);
    }
    return true;
}

void free_text(int mtype, char **text) {
    pal_mem_free(mtype, *text);
    *text = nullptr;
}

void set_text(int mtype, char **text, const char *value) {
    free_text(mtype, text);
    *text = mfh_strdup(mtype, value);
}

void user_release(host_user *user) {
    pal_mem_free(MTYPE_HOST_USER, user->name);
    pal_mem_free(MTYPE_HOST_PASSWORD, user->password);
    pal_mem_free(MTYPE_HOST_PASSWORD, user->password_encrypt);
    pal_mem_free(MTYPE_HOST_USER, user);
}

lib_globals *host_lg(host *h) {
    return (h != nullptr && h->vr != nullptr) ? h->vr->lg : nullptr;
}

// A custom banner is the host's own; the library's default is shared.
bool banner_is_custom(host *h) {
    lib_globals *lg = host_lg(h);
    return h->motd != nullptr && (lg == nullptr || h->motd != lg->motd);
}

void banner_release(host *h) {
    if (banner_is_custom(h)) {
        pal_mem_free(MTYPE_HOST_BANNER, h->motd);
    }
    h->motd = nullptr;
}

host *ctx_host(cli_ctx *ctx) {
    return ctx->vr != nullptr ? ctx->vr->host : nullptr;
}

bool in_pvr(const kva_vr *vr) {
    return vr == nullptr || vr->id == 0;
}

// The virtual router a user command works on and the mark its users get:
// in the virtual-router mode the router being configured, its users marked
// when the session is the privileged router's.
kva_vr *user_vr(cli_ctx *ctx, uint8_t *mark) {
    if (ctx->mode == CLI_MODE_VR) {
        *mark = in_pvr(ctx->vr) ? HOST_USER_FLAG_PVR : 0;
        return static_cast<kva_vr *>(ctx->index);
    }
    *mark = 0;
    return ctx->vr;
}

// ---- the learned host name ----

// Splits on the blanks and tabs that separate fields of a lease line.
std::vector<std::string_view> fields(std::string_view line) {
    std::vector<std::string_view> out;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) {
            i++;
        }
        size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') {
            i++;
        }
        if (i > start) {
            out.push_back(line.substr(start, i - start));
        }
    }
    return out;
}

void erase_all(std::string &text, std::string_view what) {
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at)) {
        text.erase(at, what.size());
    }
}

void add_words(std::string_view text, std::vector<std::string> &words) {
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) {
            i++;
        }
        size_t start = i;
        while (i < text.size() && !std::isspace(static_cast<unsigned char>(text[i]))) {
            i++;
        }
        if (i > start) {
            words.emplace_back(text.substr(start, i - start));
        }
    }
}

bool read_lines(const char *path, std::vector<std::string> &lines) {
    FILE *f = std::fopen(path, "re");
    if (f == nullptr) {
        return false;
    }
    char *buf = nullptr;
    size_t cap = 0;
    ssize_t n;
    while ((n = getline(&buf, &cap, f)) >= 0) {
        lines.emplace_back(buf, static_cast<size_t>(n));
    }
    std::free(buf);
    std::fclose(f);
    return true;
}

// The host names a lease file has handed out, the newest (last) first: the
// third field of each "option host-name" line, quotes and ';' removed.
void lease_names(const char *path, std::vector<std::string> &words) {
    std::vector<std::string> lines;
    if (!read_lines(path, lines)) {
        return;
    }
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
        if (it->find("option host-name") == std::string::npos) {
            continue;
        }
        auto f = fields(*it);
        if (f.size() < 3) {
            continue;
        }
        std::string value(f[2]);
        erase_all(value, "\";");
        erase_all(value, "\"");
        add_words(value, words);
    }
}

bool names_match(const std::vector<std::string> &words, const char *system_name) {
    for (const std::string &w : words) {
        if (std::strncmp(w.c_str(), system_name, HOST_NAME_MAX_LEN) == 0) {
            return true;
        }
    }
    return false;
}

// 0 when the system name was one handed out by DHCP or listed as a host
// name and is now gone, else the result for host_hostname_unset.
int system_name_remove() {
    char name[HOST_NAME_MAX_LEN + 1] = {};
    if (gethostname(name, HOST_NAME_MAX_LEN) != 0) {
        return -1;
    }
    if (std::strcmp(name, HOST_NAME_NONE) == 0) {
        return 1;  // nothing was removed: no callback
    }
    std::vector<std::string> words;
    lease_names(HOST_DHCLIENT_LEASES, words);
    lease_names(HOST_DHCP_HOSTNAME_FILE, words);
    if (!names_match(words, name)) {
        std::vector<std::string> lines;
        if (!read_lines(HOST_HOSTNAMES_FILE, lines)) {
            return HOST_HOSTNAME_FILE_ERROR;
        }
        words.clear();
        for (const std::string &l : lines) {
            add_words(l, words);
        }
        if (!names_match(words, name)) {
            return HOST_HOSTNAME_DEFAULT;
        }
    }
    if (sethostname(HOST_NAME_NONE, sizeof HOST_NAME_NONE) != 0) {
        return -1;
    }
    return 0;
}

// ---- command handlers ----

int out_error(cli_ctx *ctx, const char *text) {
    cli_out(ctx, "%s", text);
    return CLI_RESULT_ERROR;
}

constexpr const char *kUnknownEncryption = "% Unknown encryption type.\n";
constexpr const char *kBadHash = "% Invalid encrypted password.\n";
constexpr const char *kTooLong = "Password exceeds Max of 8 characters\n";

// One of the host's passwords from the "(8|) LINE" arguments: only the hash
// is kept; the clear-form field is emptied.
int password_set(cli_ctx *ctx, int argc, char **argv, char **clear, char **encrypted,
                 bool length_limit) {
    if (argc < 1) {
        return out_error(ctx, "Please specify password.\n");
    }
    if (argc >= 2) {
        if (std::strcmp(argv[0], "8") != 0) {
            return out_error(ctx, kUnknownEncryption);
        }
        if (!host_password_hash_valid(argv[1])) {
            return out_error(ctx, kBadHash);
        }
        free_text(MTYPE_HOST_PASSWORD, clear);
        set_text(MTYPE_HOST_PASSWORD, encrypted, argv[1]);
        return CLI_RESULT_OK;
    }
    const char *password = argv[0];
    if (!std::isalpha(static_cast<unsigned char>(password[0]))) {
        return out_error(ctx, "% Please specify string starting with alphabetic character\n");
    }
    if (length_limit && std::strlen(password) > HOST_PASSWORD_MAX_LEN) {
        return out_error(ctx, kTooLong);
    }
    char hash[ZENCRYPT_OUT_SIZE];
    if (zencrypt(password, hash) == nullptr) {
        return CLI_RESULT_ERROR;
    }
    free_text(MTYPE_HOST_PASSWORD, clear);
    set_text(MTYPE_HOST_PASSWORD, encrypted, hash);
    return CLI_RESULT_OK;
}

int enable_func(cli_ctx *ctx, int, char **) {
    uint8_t target = in_pvr(ctx->vr) ? CLI_PRIV_PVR_ADMIN : CLI_PRIV_VR_ADMIN;
    if (ctx->privilege >= target) {
        return CLI_RESULT_OK;
    }
    host *h = ctx_host(ctx);
    if (h != nullptr && (h->enable != nullptr || h->enable_encrypt != nullptr)) {
        ctx->mode = CLI_MODE_AUTH_ENABLE;
        return CLI_RESULT_OK;
    }
    ctx->privilege = target;
    return CLI_RESULT_OK;
}

int disable_func(cli_ctx *ctx, int, char **) {
    ctx->privilege = CLI_PRIV_USER;
    return CLI_RESULT_OK;
}

int hostname_func(cli_ctx *ctx, int argc, char **argv) {
    if (argc < 1) {
        return CLI_RESULT_ERROR;
    }
    if (std::strlen(argv[0]) > HOST_NAME_MAX_LEN) {
        cli_out(ctx, "Hostname text size should not be greater than %d characters\n",
                HOST_NAME_MAX_LEN);
        return CLI_RESULT_ERROR;
    }
    return host_hostname_set(ctx->vr, argv[0]) == 0 ? CLI_RESULT_OK : CLI_RESULT_ERROR;
}

int no_hostname_func(cli_ctx *ctx, int argc, char **argv) {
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
    if (host_config_lock(ctx_host(ctx), ctx) != 0) {
        return out_error(ctx, "VTY configuration is locked by other VTY\n");
    }
    ctx->mode = CLI_MODE_CONFIG;
    return CLI_RESULT_OK;
}

// The enable and line passwords: "(8|) LINE" sets one, "no ..." clears it.
template <char *host::*Clear, char *host::*Hash, bool LengthLimit>
int password_func(cli_ctx *ctx, int argc, char **argv) {
    host *h = ctx_host(ctx);
    if (h == nullptr) {
        return CLI_RESULT_ERROR;
    }
    return password_set(ctx, argc, argv, &(h->*Clear), &(h->*Hash), LengthLimit);
}

template <char *host::*Clear, char *host::*Hash>
int no_password_func(cli_ctx *ctx, int, char **) {
    if (host *h = ctx_host(ctx)) {
        free_text(MTYPE_HOST_PASSWORD, &(h->*Clear));
        free_text(MTYPE_HOST_PASSWORD, &(h->*Hash));
    }
    return CLI_RESULT_OK;
}

constexpr auto enable_password_func = password_func<&host::enable, &host::enable_encrypt, true>;
constexpr auto no_enable_password_func = no_password_func<&host::enable, &host::enable_encrypt>;
constexpr auto line_password_func = password_func<&host::password, &host::password_encrypt, false>;
constexpr auto no_line_password_func = no_password_func<&host::password, &host::password_encrypt>;

// The service switches. Every stored password is a hash already, so the
// encryption switch is only a flag (written back to the configuration).
template <uint8_t Flag, bool On>
int flag_func(cli_ctx *ctx, int, char **) {
    if (host *h = ctx_host(ctx)) {
        h->flags = static_cast<uint8_t>(On ? (h->flags | Flag) : (h->flags & ~Flag));
    }
    return CLI_RESULT_OK;
}

constexpr auto service_password_encryption_func = flag_func<HOST_FLAG_PASSWORD_ENCRYPT, true>;
constexpr auto no_service_password_encryption_func = flag_func<HOST_FLAG_PASSWORD_ENCRYPT, false>;
constexpr auto service_advanced_vty_func = flag_func<HOST_FLAG_ADVANCED_VTY, true>;
constexpr auto no_service_advanced_vty_func = flag_func<HOST_FLAG_ADVANCED_VTY, false>;

int banner_motd_func(cli_ctx *ctx, int argc, char **argv) {
    host *h = ctx_host(ctx);
    if (h == nullptr || argc < 1) {
        return CLI_RESULT_ERROR;
    }
    banner_release(h);
    h->motd = mfh_strdup(MTYPE_HOST_BANNER, argv[0]);
    return CLI_RESULT_OK;
}

int show_banner_motd_func(cli_ctx *ctx, int, char **) {
    host *h = ctx_host(ctx);
    if (h != nullptr && h->motd != nullptr) {
        cli_out(ctx, "%s\n", h->motd);
    }
    return CLI_RESULT_OK;
}

int banner_motd_default_func(cli_ctx *ctx, int, char **) {
    if (host *h = ctx_host(ctx)) {
        banner_release(h);
        lib_globals *lg = host_lg(h);
        h->motd = lg != nullptr ? lg->motd : nullptr;
    }
    return CLI_RESULT_OK;
}

int no_banner_motd_func(cli_ctx *ctx, int, char **) {
    if (host *h = ctx_host(ctx)) {
        banner_release(h);
    }
    return CLI_RESULT_OK;
}

// A number within 0..max from a command argument, or -1 with the message.
int ranged_value(cli_ctx *ctx, const char *text, const char *what, uint32_t max) {
    int error = 0;
    uint32_t value = cmd_str2int(text, &error);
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
    int lines = ranged_value(ctx, argv[0], "length", HOST_TERMINAL_LENGTH_MAX);
    if (lines < 0) {
        return CLI_RESULT_ERROR;
    }
    h->lines = lines;
    return CLI_RESULT_OK;
}

int no_service_terminal_length_func(cli_ctx *ctx, int, char **) {
    if (host *h = ctx_host(ctx)) {
        h->lines = -1;
    }
    return CLI_RESULT_OK;
}

// "username WORD [privilege <0-15>] [password (8|) LINE]": the arguments
// after the name, privilege first when the command has one.
int username_common(cli_ctx *ctx, int argc, char **argv, bool with_privilege) {
    if (argc < 1) {
        return CLI_RESULT_ERROR;
    }
    int i = 1;
    int privilege = -1;
    if (with_privilege) {
        if (argc < 2) {
            return CLI_RESULT_ERROR;
        }
        privilege = ranged_value(ctx, argv[1], "privilege", CLI_PRIV_VR_ADMIN);
        if (privilege < 0) {
            return CLI_RESULT_ERROR;
        }
        i = 2;
    }
    const char *password = nullptr;
    int hidden = 0;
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
    if (argc >= 1) {
        host_username_unset(ctx, argv[0]);
    }
    return CLI_RESULT_OK;
}

// ---- command records ----

const char *enable_help[] = {"Turn on privileged mode command", nullptr};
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

cli_element enable_cli = CLI_ELEMENT("enable", enable_func, enable_help);
cli_element disable_cli = CLI_ELEMENT("disable", disable_func, disable_help);
cli_element hostname_cli = CLI_ELEMENT("hostname WORD", hostname_func, hostname_help);
cli_element no_hostname_cli =
    CLI_ELEMENT("no hostname (WORD|)", no_hostname_func, no_hostname_help);
cli_element configure_terminal_cli =
    CLI_ELEMENT("configure terminal", configure_terminal_func, configure_terminal_help);
cli_element enable_password_cli =
    CLI_ELEMENT("enable password (8|) LINE", enable_password_func, enable_password_help);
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
    cli_install_gen(tree, mode, privilege, 0, cel);
    if (omu_code != 0) {
        cli_set_omu_cmd(cel, omu_mode, omu_code);
    }
}

void install_user_commands(cli_tree *tree, int mode, UserCommands &c, uint16_t omu_code) {
    auto m = static_cast<uint16_t>(mode);
    for (cli_element *cel : {&c.username, &c.username_password, &c.username_privilege,
                             &c.username_privilege_password, &c.no_username}) {
        install(tree, mode, CLI_PRIV_USER, cel, m, omu_code);
    }
}

}  // namespace

extern "C" {

struct cli_element host_password_cli =
    CLI_ELEMENT("password (8|) LINE", line_password_func, password_help);
struct cli_element no_host_password_cli =
    CLI_ELEMENT("no password", no_line_password_func, no_password_help);

// ---- the record ----

struct host *host_new(struct kva_vr *vr) {
    auto *h = static_cast<host *>(mfh_calloc(MTYPE_HOST, sizeof(host)));
    h->vr = vr;
    h->flags = HOST_FLAG_ADVANCED_VTY;
    h->lines = -1;
    h->motd = (vr != nullptr && vr->lg != nullptr) ? vr->lg->motd : nullptr;
    h->users = list_create(nullptr, nullptr);
    return h;
}

// Frees everything the record owns, not only the users and the path: the
// names, password hashes and a custom banner would otherwise be lost.
void host_free(struct host *h) {
    if (h == nullptr) {
        return;
    }
    if (h->users != nullptr) {
        for (listnode *n = h->users->head; n != nullptr; n = n->next) {
            user_release(static_cast<host_user *>(n->data));
        }
        list_delete(h->users);
    }
    pal_mem_free(MTYPE_HOST_NAME, h->config_file);
    pal_mem_free(MTYPE_HOST_NAME, h->name);
    pal_mem_free(MTYPE_HOST_PASSWORD, h->password);
    pal_mem_free(MTYPE_HOST_PASSWORD, h->password_encrypt);
    pal_mem_free(MTYPE_HOST_PASSWORD, h->enable);
    pal_mem_free(MTYPE_HOST_PASSWORD, h->enable_encrypt);
    pal_mem_free(kMtypeAccessClass, h->aclass_ipv4);
    pal_mem_free(kMtypeAccessClass, h->aclass_ipv6);
    banner_release(h);
    pal_mem_free(MTYPE_HOST, h);
}

// ---- users ----

struct host_user *host_user_new(const char *name) {
    auto *user = static_cast<host_user *>(mfh_calloc(MTYPE_HOST_USER, sizeof(host_user)));
    user->name = mfh_strdup(MTYPE_HOST_USER, name != nullptr ? name : "");
    user->privilege = CLI_PRIV_USER;
    return user;
}

void host_user_free(struct host *h, struct host_user *user) {
    if (user == nullptr) {
        return;
    }
    if (h != nullptr && h->users != nullptr) {
        listnode_delete(h->users, user);
    }
    user_release(user);
}

struct host_user *host_user_lookup(struct host *h, const char *name) {
    if (h == nullptr || h->users == nullptr || name == nullptr) {
        return nullptr;
    }
    for (listnode *n = h->users->head; n != nullptr; n = n->next) {
        auto *user = static_cast<host_user *>(n->data);
        if (std::strcmp(user->name, name) == 0) {
            return user;
        }
    }
    return nullptr;
}

struct host_user *host_user_get(struct host *h, const char *name) {
    if (h == nullptr || h->users == nullptr || name == nullptr) {
        return nullptr;
    }
    if (host_user *user = host_user_lookup(h, name)) {
        return user;
    }
    host_user *user = host_user_new(name);
    listnode_add(h->users, user);
    lib_globals *lg = host_lg(h);
    if (lg != nullptr && lg->user_add_cb != nullptr) {
        lg->user_add_cb(h->vr, user);
    }
    return user;
}

int host_user_delete(struct host *h, const char *name) {
    host_user *user = host_user_lookup(h, name);
    if (user == nullptr) {
        return -1;
    }
    lib_globals *lg = host_lg(h);
    if (lg != nullptr && lg->user_delete_cb != nullptr) {
        lg->user_delete_cb(h->vr, user);
    }
    host_user_free(h, user);
    return 0;
}

// The user's password is replaced by the hash of the given one, or by the
// given hash in the hidden form; the clear form is never kept.
int host_user_update(struct host *h, const char *name, int privilege, const char *password,
                     int hidden) {
    host_user *user = host_user_lookup(h, name);
    if (user == nullptr) {
        return -1;
    }
    char hash[ZENCRYPT_OUT_SIZE];
    const char *stored = nullptr;
    if (password != nullptr) {
        if (hidden) {
            if (!host_password_hash_valid(password)) {
                return -1;
            }
            stored = password;
        } else {
            stored = zencrypt(password, hash);
            if (stored == nullptr) {
                return -1;
            }
        }
    }
    if (privilege >= 0) {
        user->privilege = static_cast<uint8_t>(privilege);
    }
    free_text(MTYPE_HOST_PASSWORD, &user->password);
    free_text(MTYPE_HOST_PASSWORD, &user->password_encrypt);
    if (stored != nullptr) {
        user->password_encrypt = mfh_strdup(MTYPE_HOST_PASSWORD, stored);
    }
    lib_globals *lg = host_lg(h);
    if (lg != nullptr && lg->user_add_cb != nullptr) {
        lg->user_add_cb(h->vr, user);
    }
    return 0;
}

int host_user_callback_set(struct lib_globals *lg, int index, lib_user_cb_fn callback) {
    if (lg == nullptr || index < 0 || index >= 2) {
        return 0;
    }
    if (index == 0) {
        lg->user_add_cb = callback;
    } else {
        lg->user_delete_cb = callback;
    }
    return 1;
}

int host_username_set(struct cli_ctx *ctx, const char *name, int privilege, const char *password,
                      int hidden) {
    if (password != nullptr) {
        if (!hidden && std::strlen(password) > HOST_PASSWORD_MAX_LEN) {
            return out_error(ctx, kTooLong);
        }
        if (hidden && !host_password_hash_valid(password)) {
            return out_error(ctx, kBadHash);
        }
    }
    uint8_t mark = 0;
    kva_vr *vr = user_vr(ctx, &mark);
    host *h = vr != nullptr ? vr->host : nullptr;
    if (h == nullptr || name == nullptr) {
        return CLI_RESULT_ERROR;
    }
    host_user *user = host_user_lookup(h, name);
    if (user == nullptr) {
        user = host_user_get(h, name);
        user->flags = static_cast<uint8_t>(user->flags | mark);
    } else if ((user->flags & HOST_USER_FLAG_PVR) != mark) {
        cli_out(ctx, "%% `%s' already exists\n", name);
        return CLI_RESULT_ERROR;
    }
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
    if (user != nullptr && (user->flags & HOST_USER_FLAG_PVR) != mark) {
        return CLI_RESULT_ERROR;
    }
    host_user_delete(h, name);
    return CLI_RESULT_OK;
}

// ---- configuration lock ----

int host_config_lock(struct host *h, struct cli_ctx *ctx) {
    if (h == nullptr) {
        return 0;
    }
    if (h->lock != nullptr) {
        return -1;
    }
    h->lock = ctx;
    return 0;
}

int host_config_unlock(struct host *h, struct cli_ctx *ctx) {
    if (h == nullptr) {
        return 0;
    }
    if (h->lock != ctx) {
        return -1;
    }
    h->lock = nullptr;
    return 0;
}

// ---- host name ----

int host_hostname_set(struct kva_vr *vr, const char *name) {
    if (vr == nullptr || vr->host == nullptr || name == nullptr) {
        return -1;
    }
    set_text(MTYPE_HOST_NAME, &vr->host->name, name);
    if (vr->host->hostname_cb != nullptr) {
        vr->host->hostname_cb(vr);
    }
    return 0;
}

int host_hostname_unset(struct kva_vr *vr, const char *name) {
    if (vr == nullptr || vr->host == nullptr) {
        return -1;
    }
    host *h = vr->host;
    if (h->name != nullptr) {
        if (name != nullptr && std::strcmp(name, h->name) != 0) {
            return HOST_HOSTNAME_NOT_FOUND;
        }
        free_text(MTYPE_HOST_NAME, &h->name);
    } else {
        int r = system_name_remove();
        if (r == 1) {
            return 0;
        }
        if (r != 0) {
            return r;
        }
    }
    if (h->hostname_cb != nullptr) {
        h->hostname_cb(vr);
    }
    return 0;
}

int host_hostname_callback_set(struct kva_vr *vr, host_hostname_cb_fn callback) {
    if (vr == nullptr || vr->host == nullptr) {
        return 0;
    }
    vr->host->hostname_cb = callback;
    return 1;
}

// ---- prompt ----

const char *host_prompt(struct host *h, struct cli_ctx *ctx) {
    static char prompt[HOST_PROMPT_SIZE];
    switch (ctx->mode) {
        case CLI_MODE_LOGIN:
            return "Username: ";
        case CLI_MODE_AUTH:
        case CLI_MODE_AUTH_ENABLE:
            return "Password:";
        default:
            break;
    }
    kva_vr *vr = ctx->vr != nullptr ? ctx->vr : (h != nullptr ? h->vr : nullptr);
    uint8_t admin = in_pvr(vr) ? CLI_PRIV_PVR_ADMIN : CLI_PRIV_VR_ADMIN;
    const char *name = (h != nullptr && h->name != nullptr) ? h->name : kDefaultName;
    zsnprintf(prompt, sizeof prompt, "%s%s%c", name, cli_prompt_str(ctx->mode),
              ctx->privilege >= admin ? '#' : '>');
    return prompt;
}

// ---- passwords ----

void to64(char *out, long value, int count) {
    auto v = static_cast<unsigned long>(value);
    while (count-- > 0) {
        *out++ = kCryptAlphabet[v & 0x3f];
        v >>= 6;
    }
}

char *zencrypt(const char *password, char *out) {
    out[0] = '\0';
    uint8_t entropy[kSaltBytes];
    if (password == nullptr || !random_bytes(entropy, sizeof entropy)) {
        return nullptr;
    }
    CryptArea area;
    char *result = nullptr;
    for (const char *prefix : kHashPrefixes) {
        char setting[CRYPT_GENSALT_OUTPUT_SIZE];
        if (crypt_gensalt_rn(prefix, 0, reinterpret_cast<const char *>(entropy), sizeof entropy,
                             setting, sizeof setting) == nullptr) {
            continue;
        }
        const char *hash = area.hash(password, setting);
        if (hash == nullptr || std::strlen(hash) >= ZENCRYPT_OUT_SIZE) {
            continue;
        }
        std::strcpy(out, hash);
        result = out;
        break;
    }
    explicit_bzero(entropy, sizeof entropy);
    return result;
}

int host_password_hash_valid(const char *text) {
    if (text == nullptr) {
        return 0;
    }
    std::string_view t(text);
    if (t.empty() || t[0] != '$') {
        return t.size() == kDesHashLen && in_alphabet(t) ? 1 : 0;
    }
    if (t.size() >= ZENCRYPT_OUT_SIZE) {
        return 0;
    }
    size_t last = t.rfind('$');
    if (!in_alphabet(t.substr(last + 1))) {
        return 0;
    }
    for (char c : t) {
        if (!std::isgraph(static_cast<unsigned char>(c))) {
            return 0;
        }
    }
    // The library must take it as a setting and give back a hash of the
    // same shape: same length, same text up to the hash itself.
    CryptArea area;
    const char *hash = area.hash("", text);
    if (hash == nullptr || std::strlen(hash) != t.size()) {
        return 0;
    }
    return std::memcmp(hash, text, last + 1) == 0 ? 1 : 0;
}

int host_password_check(const char *clear, const char *encrypted, const char *input) {
    if (encrypted != nullptr) {
        if (input == nullptr) {
            return 0;
        }
        CryptArea area;
        const char *hash = area.hash(input, encrypted);
        return (hash != nullptr && same_text(hash, encrypted)) ? 1 : 0;
    }
    if (input != nullptr) {
        return (clear != nullptr && same_text(clear, input)) ? 1 : 0;
    }
    return clear == nullptr ? 1 : 0;
}

// ---- start-up ----

int host_vty_init(struct lib_globals *lg) {
    if (lg == nullptr || lg->cli_tree == nullptr) {
        return -1;
    }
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
    cli_install_default(lg->cli_tree, CLI_MODE_EXEC);
    cli_install_default(lg->cli_tree, CLI_MODE_CONFIG);
    host_cli_init(lg, lg->cli_tree);
    host_running_config_init(lg->cli_tree);
    return 0;
}

// The management module also configures virtual routers (mode 14), where
// its user commands live; that mode gets the built-in commands too.
int host_default_cli_init(struct cli_tree *tree) {
    cli_install_default(tree, CLI_MODE_VR);
    return 0;
}

int host_cli_init(struct lib_globals *lg, struct cli_tree *tree) {
    bool omu = lg->module_id == kOmuModule;
    if (omu) {
        host_default_cli_init(tree);
    }
    cli_install_config(tree, 3, host_service_write);
    cli_install_config(tree, 5, host_config_write);

    install(tree, CLI_MODE_EXEC, CLI_PRIV_USER, &enable_cli, 0, 0);
    install(tree, CLI_MODE_EXEC, CLI_PRIV_USER, &disable_cli, 0, 0);
    install(tree, CLI_MODE_CONFIG, CLI_PRIV_USER, &hostname_cli, CLI_MODE_CONFIG, kOmuCodeHost);
    install(tree, CLI_MODE_CONFIG, CLI_PRIV_USER, &no_hostname_cli, CLI_MODE_CONFIG, kOmuCodeHost);
    if (omu) {
        struct {
            int mode;
            uint8_t privilege;
            cli_element *cel;
            uint16_t code;
        } const commands[] = {
            {CLI_MODE_EXEC, CLI_PRIV_VR_ADMIN, &configure_terminal_cli, 0},
            {CLI_MODE_CONFIG, CLI_PRIV_USER, &enable_password_cli, 0},
            {CLI_MODE_CONFIG, CLI_PRIV_USER, &no_enable_password_cli, kOmuCodeHost},
            {CLI_MODE_CONFIG, CLI_PRIV_USER, &no_enable_password_line_cli, kOmuCodeHost},
            {CLI_MODE_CONFIG, CLI_PRIV_USER, &service_password_encryption_cli, kOmuCodeService},
            {CLI_MODE_CONFIG, CLI_PRIV_USER, &no_service_password_encryption_cli, kOmuCodeService},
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
        for (const auto &c : commands) {
            install(tree, c.mode, c.privilege, c.cel, static_cast<uint16_t>(c.mode), c.code);
        }
    } else {
        zlog_cli_init(tree);
    }
    return 0;
}

int host_username_cli_init(struct cli_tree *tree) {
    install_user_commands(tree, CLI_MODE_CONFIG, config_user_commands, kOmuCodeHost);
    return 0;
}

int host_username_vr_cli_init(struct cli_tree *tree) {
    install_user_commands(tree, CLI_MODE_VR, vr_user_commands, kOmuCodeVrUser);
    return 0;
}

int host_config_start(struct lib_globals *lg) {
    cli_sort(lg->cli_tree);
    if (lg->module_id != kOmuModule) {
        lg->vr_callbacks[VR_CALLBACK_CONFIG_READ] = omu_client_send_config_request;
        omu_client_create(lg, 0);
    }
    return 0;
}

}  // extern "C"
