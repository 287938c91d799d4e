// The host record of a virtual router: its users and passwords, the
// configuration lock, the host name (configured or learned) and the prompt.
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
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "lib/cli/cli.h"
#include "lib/cli/cli_mode.h"
#include "lib/core/list.h"
#include "lib/core/memory.h"
#include "lib/core/vr.h"
#include "lib/fmt/zprintf.h"
#include "pal/pal_memory.h"

namespace {

constexpr const char *kDefaultName = "router";
constexpr const char *kCryptAlphabet =
    "./0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
// Traditional DES hashes: two salt characters and eleven of the hash.
constexpr size_t kDesHashLen = 13;
// Strongest method first; the second is there for libraries without it.
constexpr const char *kHashPrefixes[] = {"$y$", "$6$"};
constexpr size_t kSaltBytes = 16;

// The crypt library's work area: large, and holding the password while it
// works, so it lives on the heap and is wiped before it goes.
class CryptArea {
  public:
    CryptArea()
        : data_(static_cast<crypt_data *>(pal_mem_calloc(MTYPE_HOST_CRYPT, sizeof(crypt_data)))) {}
    ~CryptArea() {
        if (data_ != nullptr) {
            explicit_bzero(data_, sizeof(crypt_data));
            pal_mem_free(MTYPE_HOST_CRYPT, data_);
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

using host_internal::admin_privilege;
using host_internal::banner_release;
using host_internal::in_pvr;
using host_internal::text_free;
using host_internal::text_set;

void user_release(host_user *user) {
    pal_mem_free(MTYPE_HOST_USER, user->name);
    pal_mem_free(MTYPE_HOST_PASSWORD, user->password);
    pal_mem_free(MTYPE_HOST_PASSWORD, user->password_encrypt);
    pal_mem_free(MTYPE_HOST_USER, user);
}

lib_globals *host_lg(host *h) {
    return (h != nullptr && h->vr != nullptr) ? h->vr->lg : nullptr;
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

// Leaving the configure mode gives up the lock of the session's router.
void release_config_lock(cli_ctx *ctx) {
    if (ctx->vr != nullptr && ctx->vr->host != nullptr) {
        host_config_unlock(ctx->vr->host, ctx);
    }
}

}  // namespace

namespace host_internal {

bool in_pvr(const kva_vr *vr) {
    return vr == nullptr || vr->id == 0;
}

uint8_t admin_privilege(const kva_vr *vr) {
    return in_pvr(vr) ? CLI_PRIV_PVR_ADMIN : CLI_PRIV_VR_ADMIN;
}

bool has_enable_password(const host *h) {
    return h != nullptr && (h->enable != nullptr || h->enable_encrypt != nullptr);
}

// A custom banner is the host's own; the library's default is shared.
void banner_release(host *h) {
    lib_globals *lg = host_lg(h);
    if (h->motd != nullptr && (lg == nullptr || h->motd != lg->motd)) {
        pal_mem_free(MTYPE_HOST_BANNER, h->motd);
    }
    h->motd = nullptr;
}

void text_free(int mtype, char **text) {
    pal_mem_free(mtype, *text);
    *text = nullptr;
}

void text_set(int mtype, char **text, const char *value) {
    text_free(mtype, text);
    *text = mfh_strdup(mtype, value);
}

}  // namespace host_internal

extern "C" {

// ---- the record ----

struct host *host_new(struct kva_vr *vr) {
    auto *h = static_cast<host *>(mfh_calloc(MTYPE_HOST, sizeof(host)));
    h->vr = vr;
    h->flags = HOST_FLAG_ADVANCED_VTY;
    h->lines = -1;
    h->timeout = HOST_EXEC_TIMEOUT_DEFAULT;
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
    pal_mem_free(MTYPE_HOST_CONFIG_PATH, h->config_file);
    pal_mem_free(MTYPE_HOST_NAME, h->name);
    pal_mem_free(MTYPE_HOST_PASSWORD, h->password);
    pal_mem_free(MTYPE_HOST_PASSWORD, h->password_encrypt);
    pal_mem_free(MTYPE_HOST_PASSWORD, h->enable);
    pal_mem_free(MTYPE_HOST_PASSWORD, h->enable_encrypt);
    pal_mem_free(MTYPE_HOST_ACCESS_CLASS, h->aclass_ipv4);
    pal_mem_free(MTYPE_HOST_ACCESS_CLASS, h->aclass_ipv6);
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
    text_free(MTYPE_HOST_PASSWORD, &user->password);
    text_free(MTYPE_HOST_PASSWORD, &user->password_encrypt);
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

// ---- configuration lock ----

int host_config_lock(struct host *h, struct cli_ctx *ctx) {
    if (h == nullptr) {
        return 0;
    }
    if (h->lock != nullptr) {
        return -1;
    }
    cli_config_release_set(release_config_lock);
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
    text_set(MTYPE_HOST_NAME, &vr->host->name, name);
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
        text_free(MTYPE_HOST_NAME, &h->name);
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
    uint8_t admin = admin_privilege(vr);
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

}  // extern "C"
