/*
 * Produces and stores the host configuration. Writers registered by slot in the command tree each
 * encode lines into the session's shared line vector (ctx->cfg) and print them; the show
 * running-config forms and the write commands run them in slot order and close each writer that
 * wrote lines with "!". Saving points a copy of the session at a temporary file that is synced and
 * renamed over the host record's config_file. host_config_file_set or host_config_file_default_set
 * must build that path before writing, reading or show startup-config can use it. Reading runs the
 * file line by line through a temporary session that logs its output.
 */
#include "lib/cli/host_config.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "lib/cli/cli_exec.h"
#include "lib/cli/host.h"
#include "lib/cli/vty.h"
#include "lib/cli/zlog_cli.h"
#include "lib/core/cfg_vect.h"
#include "lib/core/lib.h"
#include "lib/core/list.h"
#include "lib/core/memory.h"
#include "lib/core/modbmap.h"
#include "lib/core/thread.h"
#include "lib/core/vector.h"
#include "lib/core/vr.h"
#include "lib/fmt/zprintf.h"
#include "lib/log/zlog.h"
#include "pal/pal_memory.h"

namespace {

// Directories are made writable by the owner and readable by all. The file is set to owner read
// and write only before the rename, since it holds the password hashes and any clear passwords.
constexpr mode_t kConfigDirMode = 0755;
constexpr mode_t kConfigFileMode = 0600;

// Heads and tail of the output: the running form is for a terminal and the file form for a saved
// configuration; both end with kEnd.
constexpr const char *kRunningHead = "\nCurrent configuration:\n!\n";
constexpr const char *kFileHead = "!\n! Config\n!\n";
constexpr const char *kEnd = "end\n\n";
// Printed after each writer that reported lines.
constexpr const char *kWriterEnd = "!\n";
// config_name adds this suffix, so kOmuConfigName becomes "Korvi.conf", the management module's
// file.
constexpr const char *kConfigSuffix = "conf";
constexpr const char *kOmuConfigName = "Korvi";
// Becomes the working directory when no file is named and Korvi.conf cannot be opened in the
// current one.
constexpr const char *kFallbackDir = "/usr/local/etc";

// Module number to the writer slot of its instance configuration.
constexpr std::array<std::pair<int, int>, 27> kInstanceSlots{{
    {2, 32},   {3, 34},   {4, 35},   {5, 36},   {6, 37},   {7, 199},  {8, 48},
    {9, 51},   {10, 75},  {11, 43},  {12, 45},  {13, 72},  {15, 68},  {16, 69},
    {17, 70},  {23, 92},  {24, 102}, {28, 117}, {29, 136}, {31, 131}, {33, 147},
    {34, 141}, {36, 163}, {37, 171}, {38, 226}, {43, 170}, {44, 26},
}};

// A linear search of the table. A module not in it gets -1, and show running-config instance then
// fails without a message.
int instance_slot(int module) {
    for (const auto &[id, slot] : kInstanceSlots) {
        if (id == module) {
            return slot;
        }
    }
    return -1;
}

struct host *host_of(struct cli_ctx *ctx) {
    // Falls back to the globals' current router when the session has none; host_config_read_event
    // sets that router before the read callback runs. ctx_host in host_cli.cpp has no such
    // fallback.
    struct kva_vr *vr = ctx->vr;
    if (vr == nullptr && ctx->lg != nullptr) {
        vr = ctx->lg->vr_current;
    }
    return vr != nullptr ? vr->host : nullptr;
}

struct cli_tree *tree_of(struct cli_ctx *ctx) {
    // The session's own tree comes first, otherwise the globals' tree.
    if (ctx->tree != nullptr) {
        return ctx->tree;
    }
    return ctx->lg != nullptr ? ctx->lg->cli_tree : nullptr;
}

// A writer resets the context's line vector, or creates it when there is none.
struct cfg_vect *ctx_lines(struct cli_ctx *ctx) {
    // Each writer starts from an empty vector, so the count ctx_print gives covers that writer's
    // lines only.
    ctx->cfg = cfg_vect_init(ctx->cfg);
    return ctx->cfg;
}

// Prints the vector's lines through the context and gives their count.
int ctx_print(struct cli_ctx *ctx) {
    // The count is taken before output, and run_writer prints "!" when it is nonzero.
    int count = static_cast<int>(cfg_vect_count(ctx->cfg));
    cfg_vect_out(ctx->cfg, ctx->out, ctx->out_arg);
    return count;
}

// A writer of the context's host record: encodes into the context's vector
// and prints the lines.
int write_host_lines(struct cli_ctx *ctx, int (*encode)(struct host *, struct cfg_vect *)) {
    struct host *host = host_of(ctx);
    // A session without a host record writes nothing and reports 0 lines, so no "!" follows.
    if (host == nullptr) {
        return 0;
    }
    encode(host, ctx_lines(ctx));
    return ctx_print(ctx);
}

// A line vector that a command's writers created lives only as long as the
// command: nothing else would free it.
class CommandLines {
  public:
    // The vector is owned only when the session had none at construction; a vector that existed
    // before belongs to the session and outlives the command.
    explicit CommandLines(struct cli_ctx *ctx) : ctx_(ctx), owned_(ctx->cfg == nullptr) {}
    ~CommandLines() {
        // ctx->cfg is reset to nullptr so the session does not keep a freed vector.
        if (owned_ && ctx_->cfg != nullptr) {
            cfg_vect_del(ctx_->cfg);
            ctx_->cfg = nullptr;
        }
    }
    // Copying is deleted because two owners would free the vector twice.
    CommandLines(const CommandLines &) = delete;
    CommandLines &operator=(const CommandLines &) = delete;

  private:
    struct cli_ctx *ctx_;
    bool owned_;
};

cli_config_write_fn writer_at(struct cli_tree *tree, uint32_t slot) {
    // No tree or no writer vector gives nullptr, which run_writer skips.
    if (tree == nullptr || tree->writers == nullptr) {
        return nullptr;
    }
    // An empty slot also gives nullptr. The vector stores untyped pointers, hence the cast back to
    // the writer's function type.
    return reinterpret_cast<cli_config_write_fn>(vector_lookup_index(tree->writers, slot));
}

// Calls one writer; a writer that wrote lines is closed by "!".
void run_writer(struct cli_ctx *ctx, cli_config_write_fn writer) {
    // A writer returning 0, such as host_service_write, gets no "!" here.
    if (writer != nullptr && writer(ctx) != 0) {
        cli_out(ctx, "%s", kWriterEnd);
    }
}

template <typename Skip>
void run_writers(struct cli_ctx *ctx, Skip skip) {
    struct cli_tree *tree = tree_of(ctx);
    if (tree == nullptr || tree->writers == nullptr) {
        return;
    }
    // Slots are visited from 0 up to the vector's active count, so the output is in slot order;
    // skip returns true for the slots to leave out.
    for (uint32_t slot = 0; slot < tree->writers->active; slot++) {
        if (!skip(slot)) {
            run_writer(ctx, writer_at(tree, slot));
        }
    }
}

void run_all_writers(struct cli_ctx *ctx) {
    // Skips nothing.
    run_writers(ctx, [](uint32_t) { return false; });
}

// Where a text longer than a sink's stack buffer is formatted: no
// configuration line and no message is ever cut.
constexpr const zprintf_heap &kTextHeap = mfh_zprintf_heap<MTYPE_HOST_CONFIG_TEXT>;

// A line that is no command of the current mode is one of the configure
// mode, where the file goes on.
constexpr cli_exec_opts kReaderOpts = {0, CLI_MODE_CONFIG, nullptr};

// Output of the temporary reading session: the informational log.
int log_out(void *arg, const char *format, ...) {
    // out_arg is the context itself, as host_config_read_file sets it.
    auto *ctx = static_cast<struct cli_ctx *>(arg);
    // The text is formatted whole, on the heap when it is longer than ZLOG_BUF_SIZE, and logged
    // only when non-empty; the formatted length is returned.
    zprintf_whole<ZLOG_BUF_SIZE> text(&kTextHeap);
    va_list ap;
    va_start(ap, format);
    int n = text.vformat(format, ap);
    va_end(ap);
    if (n > 0) {
        zlog_info(ctx->lg, "%s", text.str());
    }
    return n;
}

bool is_default_banner(struct host *host) {
    // Without globals or a global banner, nothing counts as the default.
    struct lib_globals *lg = host->vr != nullptr ? host->vr->lg : nullptr;
    if (lg == nullptr || lg->motd == nullptr) {
        return false;
    }
    // Pointer equality catches "banner motd default", and equal text catches a custom banner that
    // matches the default, so neither is written. host->motd must not be nullptr;
    // host_config_encode checks it before the call.
    return host->motd == lg->motd || std::strcmp(host->motd, lg->motd) == 0;
}

char *join_path(const char *dir, const char *name) {
    // Measures with a null buffer first, then allocates exactly: "/etc" and "r.conf" give n = 11
    // and a 12-byte buffer holding "/etc/r.conf". The caller frees it with MTYPE_HOST_CONFIG_PATH.
    int n = zsnprintf(nullptr, 0, "%s%c%s", dir, '/', name);
    auto *path =
        static_cast<char *>(mfh_malloc(MTYPE_HOST_CONFIG_PATH, static_cast<size_t>(n) + 1));
    zsnprintf(path, static_cast<size_t>(n) + 1, "%s%c%s", dir, '/', name);
    return path;
}

void replace_cwd(struct lib_globals *lg, char *cwd) {
    // Takes ownership of cwd and frees the old one first.
    if (lg->cwd != nullptr) {
        kva_cwd_free(lg->cwd);
    }
    lg->cwd = cwd;
}

// The virtual router's configuration directory (the working directory, or
// a directory of its own below it), made when missing, and the path of the
// file there, which replaces the host record's old one.
int build_config_path(struct kva_vr *vr, const char *file) {
    struct lib_globals *lg = vr->lg;
    // Needs the globals' working directory and the host record; without them the old path stays.
    if (lg == nullptr || lg->cwd == nullptr || vr->host == nullptr) {
        return -1;
    }
    char *dir = nullptr;
    if (vr->name != nullptr && vr->name[0] != '\0') {
        // The name becomes a path component: one that could climb out of the
        // working directory is refused.
        if (!kva_vr_name_valid(vr->name)) {
            return -1;
        }
        // A named router gets its own directory below the working one, for example cwd/R/file,
        // while an unnamed one uses the working directory itself.
        dir = join_path(lg->cwd, vr->name);
    } else {
        dir = mfh_strdup(MTYPE_HOST_CONFIG_PATH, lg->cwd);
    }
    // An existing directory makes mkdir fail, and the path is built all the same; a missing
    // directory is made with kConfigDirMode.
    mkdir(dir, kConfigDirMode);
    char *path = join_path(dir, file);
    pal_mem_free(MTYPE_HOST_CONFIG_PATH, dir);
    // The new path replaces the host's old one, which is freed.
    pal_mem_free(MTYPE_HOST_CONFIG_PATH, vr->host->config_file);
    vr->host->config_file = path;
    return 0;
}

char *config_name(const char *prefix) {
    // Uses the same measure-then-format steps as join_path, and the result is freed with
    // MTYPE_HOST_CONFIG_TEXT.
    int n = zsnprintf(nullptr, 0, "%s.%s", prefix, kConfigSuffix);
    auto *name =
        static_cast<char *>(mfh_malloc(MTYPE_HOST_CONFIG_TEXT, static_cast<size_t>(n) + 1));
    zsnprintf(name, static_cast<size_t>(n) + 1, "%s.%s", prefix, kConfigSuffix);
    return name;
}

// The directory part of a path, for the temporary file and the sync of the
// directory entry after the rename.
char *dir_of(const char *path) {
    // Examples: "a/b/c.conf" gives "a/b", "/c.conf" gives "/" and "c.conf" gives "."; each branch
    // returns a new allocation under MTYPE_HOST_CONFIG_TEXT.
    const char *slash = std::strrchr(path, '/');
    if (slash == nullptr) {
        return mfh_strdup(MTYPE_HOST_CONFIG_TEXT, ".");
    }
    if (slash == path) {
        return mfh_strdup(MTYPE_HOST_CONFIG_TEXT, "/");
    }
    size_t len = static_cast<size_t>(slash - path);
    auto *dir = static_cast<char *>(mfh_malloc(MTYPE_HOST_CONFIG_TEXT, len + 1));
    std::memcpy(dir, path, len);
    dir[len] = '\0';
    return dir;
}

int sync_dir(const char *path) {
    char *dir = dir_of(path);
    // Syncing the directory makes the rename's new entry durable, not just the file's data.
    int fd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    pal_mem_free(MTYPE_HOST_CONFIG_TEXT, dir);
    if (fd < 0) {
        return -1;
    }
    int r = fsync(fd);
    close(fd);
    return r;
}

// Help strings, one per word of the command's syntax, each array closed by nullptr.
const char *kShowHelp[] = {"Show running system information", "Current Operating configuration",
                           nullptr};
const char *kShowPmHelp[] = {"Show running system information", "Current Operating configuration",
                             "Configuration of the protocol modules", nullptr};
const char *kShowInstanceHelp[] = {"Show running system information",
                                   "Current Operating configuration",
                                   "Configuration of this module's instance", nullptr};
const char *kShowInterfaceHelp[] = {"Show running system information",
                                    "Current Operating configuration", "Interface configuration",
                                    nullptr};
const char *kWriteTerminalHelp[] = {"Write running configuration to memory, file or terminal",
                                    "Write to terminal", nullptr};
const char *kWriteFileHelp[] = {"Write running configuration to memory, file or terminal",
                                "Write to the configuration file", nullptr};
const char *kWriteMemoryHelp[] = {"Write running configuration to memory, file or terminal",
                                  "Write to the configuration file (same as write file)", nullptr};
const char *kCopyHelp[] = {"Copy from one file to another",
                           "Copy from current system configuration",
                           "Copy to startup configuration", nullptr};

}  // namespace

extern "C" {

struct cli_element host_show_running_config_cli =
    CLI_ELEMENT("show running-config", host_show_running_config, kShowHelp);
// write terminal runs the same handler as show running-config.
struct cli_element host_write_terminal_cli =
    CLI_ELEMENT("write terminal", host_show_running_config, kWriteTerminalHelp);
struct cli_element host_show_running_config_pm_cli =
    CLI_ELEMENT("show running-config pm", host_show_running_config_pm, kShowPmHelp);
struct cli_element host_show_running_config_instance_cli = CLI_ELEMENT(
    "show running-config instance", host_show_running_config_instance, kShowInstanceHelp);
struct cli_element host_show_running_config_interface_cli = CLI_ELEMENT(
    "show running-config interface", host_show_running_config_interface, kShowInterfaceHelp);
// write, write file, write memory and copy running-config startup-config all save through
// host_write.
struct cli_element host_write_file_cli = CLI_ELEMENT("write (file|)", host_write, kWriteFileHelp);
struct cli_element host_write_memory_cli =
    CLI_ELEMENT("write memory", host_write, kWriteMemoryHelp);
struct cli_element host_copy_running_config_cli =
    CLI_ELEMENT("copy running-config startup-config", host_write, kCopyHelp);

int host_running_config_init(struct cli_tree *tree) {
    if (tree == nullptr) {
        return -1;
    }
    // Both show forms need CLI_PRIV_VR_ADMIN in the exec mode.
    cli_install_gen(tree, CLI_MODE_EXEC, CLI_PRIV_VR_ADMIN, 0, &host_show_running_config_cli);
    cli_install_gen(tree, CLI_MODE_EXEC, CLI_PRIV_VR_ADMIN, 0, &host_write_terminal_cli);
    // The pm, instance and interface forms are hidden and present in both the exec and the
    // configure mode.
    for (int mode : {CLI_MODE_EXEC, CLI_MODE_CONFIG}) {
        cli_install_gen(tree, mode, CLI_PRIV_VR_ADMIN, CLI_FLAG_HIDDEN,
                        &host_show_running_config_pm_cli);
        cli_install_gen(tree, mode, CLI_PRIV_VR_ADMIN, CLI_FLAG_HIDDEN,
                        &host_show_running_config_instance_cli);
        cli_install_gen(tree, mode, CLI_PRIV_VR_ADMIN, CLI_FLAG_HIDDEN,
                        &host_show_running_config_interface_cli);
    }
    cli_install_gen(tree, CLI_MODE_EXEC, CLI_PRIV_VR_ADMIN, 0, &host_write_file_cli);
    // The visible Exec record comes first: installation writes the hidden
    // flag into the shared record, and nodes built before keep theirs.
    cli_install_gen(tree, CLI_MODE_EXEC, CLI_PRIV_VR_ADMIN, 0, &host_write_memory_cli);
    cli_install_gen(tree, CLI_MODE_EXEC, CLI_PRIV_VR_ADMIN, 0, &host_copy_running_config_cli);
    // write memory is added hidden to every mode below CLI_MODE_MAX - 1 except the two exec modes,
    // so it can be typed from the other modes too.
    for (int mode = 0; mode < CLI_MODE_MAX - 1; mode++) {
        if (mode != CLI_MODE_EXEC && mode != CLI_MODE_EXEC_PRIV) {
            cli_install_hidden(tree, mode, &host_write_memory_cli);
        }
    }
    return 0;
}

int host_show_running_config(struct cli_ctx *ctx, int, char **) {
    // Frees, on return, a vector the writers created.
    CommandLines scope(ctx);
    cli_out(ctx, "%s", kRunningHead);
    run_all_writers(ctx);
    cli_out(ctx, "%s", kEnd);
    return CLI_RESULT_OK;
}

int host_show_running_config_pm(struct cli_ctx *ctx, int, char **) {
    CommandLines scope(ctx);
    // Makes sure the vector exists before the writers run. scope was built first, so a vector made
    // here is freed with it.
    ctx_lines(ctx);
    // The service, host and vty slots are left out, and neither head nor end is printed.
    run_writers(ctx, [](uint32_t slot) {
        return slot == HOST_CONFIG_SLOT_SERVICE || slot == HOST_CONFIG_SLOT_HOST ||
               slot == HOST_CONFIG_SLOT_LINE_VTY;
    });
    return CLI_RESULT_OK;
}

int host_show_running_config_instance(struct cli_ctx *ctx, int, char **) {
    // The module's slot comes from kInstanceSlots; a module without one gets the error and no
    // output.
    int slot = ctx->lg != nullptr ? instance_slot(ctx->lg->module_id) : -1;
    if (slot < 0) {
        return CLI_RESULT_ERROR;
    }
    CommandLines scope(ctx);
    // Runs one writer, followed by "!" when it wrote lines.
    run_writer(ctx, writer_at(tree_of(ctx), static_cast<uint32_t>(slot)));
    return CLI_RESULT_OK;
}

int host_show_running_config_interface(struct cli_ctx *ctx, int, char **) {
    CommandLines scope(ctx);
    run_writer(ctx, writer_at(tree_of(ctx), HOST_CONFIG_SLOT_INTERFACE));
    return CLI_RESULT_OK;
}

int host_show_startup_config(struct cli_ctx *ctx, int, char **) {
    struct host *host = host_of(ctx);
    FILE *f = nullptr;
    // No host, no path or a file that cannot be opened all give the same message.
    if (host != nullptr && host->config_file != nullptr) {
        // The "e" asks for the descriptor to be closed on exec.
        f = std::fopen(host->config_file, "re");
    }
    if (f == nullptr) {
        cli_out(ctx, "%% Can't open startup-config\n");
        return CLI_RESULT_ERROR;
    }
    char buf[HOST_CONFIG_LINE_MAX];
    // A line longer than the buffer is printed in several pieces, each as read, so the output is
    // complete.
    while (std::fgets(buf, sizeof buf, f) != nullptr) {
        cli_out(ctx, "%s", buf);
    }
    std::fclose(f);
    return CLI_RESULT_OK;
}

int host_write(struct cli_ctx *ctx, int, char **) {
    // The path is read before the write, only for the message.
    struct host *host = host_of(ctx);
    struct kva_vr *vr = host != nullptr ? host->vr : nullptr;
    const char *path = host != nullptr ? host->config_file : nullptr;
    // The result is always CLI_RESULT_OK; success or failure shows only in the message.
    if (host_config_write_file(ctx, vr) == 0) {
        cli_out(ctx, "Configuration saved to %s\n", path);
    } else {
        cli_out(ctx, "Error writing configuration to %s\n", path);
    }
    return CLI_RESULT_OK;
}

// The file is written whole under a temporary name in the same directory,
// synced, then renamed over the old one: a crash or a full disk leaves
// either the old file or the new one, never a part.
int host_config_write_file(struct cli_ctx *ctx, struct kva_vr *vr) {
    struct host *host = vr != nullptr ? vr->host : nullptr;
    if (ctx == nullptr || host == nullptr || host->config_file == nullptr) {
        return -1;
    }
    const char *path = host->config_file;
    // The temporary name is the path plus ".XXXXXX". sizeof kTemp counts the terminator, so the
    // buffer is len + 8 bytes. mkostemp replaces the six X with a unique suffix and creates the
    // file in the same directory, which the rename needs.
    size_t len = std::strlen(path);
    static constexpr char kTemp[] = ".XXXXXX";
    auto *temp = static_cast<char *>(mfh_malloc(MTYPE_HOST_CONFIG_TEXT, len + sizeof kTemp));
    std::memcpy(temp, path, len);
    std::memcpy(temp + len, kTemp, sizeof kTemp);

    int fd = mkostemp(temp, O_CLOEXEC);
    if (fd < 0) {
        pal_mem_free(MTYPE_HOST_CONFIG_TEXT, temp);
        return -1;
    }
    FILE *f = fdopen(fd, "w");
    // On failure the created file is removed and the name freed.
    if (f == nullptr) {
        close(fd);
        unlink(temp);
        pal_mem_free(MTYPE_HOST_CONFIG_TEXT, temp);
        return -1;
    }

    // The writers see a copy whose output goes to the file, so the session's own output is
    // untouched.
    struct cli_ctx copy = *ctx;
    copy.out = host_config_out;
    copy.out_arg = f;
    host_config_out(f, "%s", kFileHead);
    run_all_writers(&copy);
    host_config_out(f, "%s", kEnd);
    // A vector the writers made on the copy is freed here; one still shared with the session is
    // left to the session.
    if (copy.cfg != nullptr && copy.cfg != ctx->cfg) {
        cfg_vect_del(copy.cfg);
    }

    // Each step runs even after an earlier one failed, because ok stands on the right of &&, so
    // the stream is always closed. The rename happens only when every step succeeded; otherwise
    // the temporary file is removed and the old file stays.
    bool ok = fchmod(fd, kConfigFileMode) == 0;
    ok = !std::ferror(f) && ok;
    ok = std::fflush(f) == 0 && ok;
    ok = fsync(fd) == 0 && ok;
    ok = std::fclose(f) == 0 && ok;
    ok = ok && std::rename(temp, path) == 0;
    if (!ok) {
        unlink(temp);
        pal_mem_free(MTYPE_HOST_CONFIG_TEXT, temp);
        return -1;
    }
    pal_mem_free(MTYPE_HOST_CONFIG_TEXT, temp);
    // After the rename the new file is in place, but a failed directory sync still reports -1.
    return sync_dir(path) == 0 ? 0 : -1;
}

// The parentheses around the name keep a function-like macro of that name from expanding here. A
// short write returns -1; the error also shows in ferror, which host_config_write_file checks.
int(host_config_out)(void *file, const char *format, ...) {
    auto *f = static_cast<FILE *>(file);
    zprintf_whole<HOST_CONFIG_LINE_MAX> text(&kTextHeap);
    va_list ap;
    va_start(ap, format);
    int n = text.vformat(format, ap);
    va_end(ap);
    if (n > 0 && std::fwrite(text.str(), 1, static_cast<size_t>(n), f) != static_cast<size_t>(n)) {
        n = -1;
    }
    return n;
}

int host_service_encode(struct host *host, struct cfg_vect *lines) {
    // Counting from the vector's size before means the result is only the lines added here,
    // including the closing "!".
    uint32_t before = cfg_vect_count(lines);
    // Two different flags decide this: "no service advanced-vty" is written when
    // HOST_FLAG_ADVANCED_VTY is clear, and "service advanced-vty" when
    // HOST_FLAG_ADVANCED_VTY_WRITE is set.
    if (!(host->flags & HOST_FLAG_ADVANCED_VTY)) {
        cfg_vect_add_cmd(lines, "no service advanced-vty\n");
    }
    if (host->flags & HOST_FLAG_ADVANCED_VTY_WRITE) {
        cfg_vect_add_cmd(lines, "service advanced-vty\n");
    }
    // One of the two encryption lines is always written, so the vector is never empty at the check
    // below and the "!" always follows.
    if (host->flags & HOST_FLAG_PASSWORD_ENCRYPT) {
        cfg_vect_add_cmd(lines, "service password-encryption\n");
    } else {
        cfg_vect_add_cmd(lines, "no service password-encryption\n");
    }
    // -1 means unset; values of 0 and above are written, for example "service terminal-length 24".
    if (host->lines >= 0) {
        cfg_vect_add_cmd(lines, "service terminal-length %d\n", host->lines);
    }
    if (cfg_vect_count(lines) > 0) {
        cfg_vect_add_cmd(lines, "!\n");
    }
    return static_cast<int>(cfg_vect_count(lines) - before);
}

// The service lines close themselves with "!", so the writer reports none.
int host_service_write(struct cli_ctx *ctx) {
    // The service lines already end in "!", and returning 0 keeps run_writer from adding another.
    write_host_lines(ctx, host_service_encode);
    return 0;
}

int host_config_encode(struct host *host, struct cfg_vect *lines) {
    uint32_t before = cfg_vect_count(lines);
    if (host->name != nullptr) {
        // The hostname gets its own "!" right after it.
        cfg_vect_add_cmd(lines, "hostname %s\n", host->name);
        cfg_vect_add_cmd(lines, "!\n");
    }
    // The hash form is preferred; the clear form is written only when no hash is stored.
    if (host->password_encrypt != nullptr) {
        cfg_vect_add_cmd(lines, "password 8 %s\n", host->password_encrypt);
    } else if (host->password != nullptr) {
        cfg_vect_add_cmd(lines, "password %s\n", host->password);
    }
    if (host->enable_encrypt != nullptr) {
        cfg_vect_add_cmd(lines, "enable password 8 %s\n", host->enable_encrypt);
    } else if (host->enable != nullptr) {
        cfg_vect_add_cmd(lines, "enable password %s\n", host->enable);
    }
    // The log settings come from the globals of the host's router.
    if (host->vr != nullptr && host->vr->lg != nullptr) {
        zlog_config_encode(host->vr->lg, lines, nullptr);
    }
    if (host->motd != nullptr && !is_default_banner(host)) {
        cfg_vect_add_cmd(lines, "banner motd %s\n", host->motd);
    }
    // A "!" follows the block whenever anything was added, the hostname included: a host with only
    // a name gives "hostname R", "!", "!".
    if (cfg_vect_count(lines) > before) {
        cfg_vect_add_cmd(lines, "!\n");
    }
    // Users not marked HOST_USER_FLAG_PVR follow, closed by their own "!" when there is at least
    // one.
    if (host_config_encode_user_all(host, lines) > 0) {
        cfg_vect_add_cmd(lines, "!\n");
    }
    return static_cast<int>(cfg_vect_count(lines) - before);
}

// Returns the count of host lines, so run_writer adds a "!" after them whenever there are any.
int host_config_write(struct cli_ctx *ctx) {
    return write_host_lines(ctx, host_config_encode);
}

int host_config_encode_user(struct host_user *user, struct cfg_vect *lines) {
    // The pieces are added in order to make one line, for example "username bob privilege 5
    // password 8 H"; privilege 1 is left out.
    cfg_vect_add_cmd(lines, "username %s", user->name);
    if (user->privilege != 1) {
        cfg_vect_add_cmd(lines, " privilege %d", static_cast<int>(user->privilege));
    }
    if (user->password_encrypt != nullptr) {
        cfg_vect_add_cmd(lines, " password 8 %s", user->password_encrypt);
    } else if (user->password != nullptr) {
        cfg_vect_add_cmd(lines, " password %s", user->password);
    }
    cfg_vect_add_cmd(lines, "\n");
    // Returns 1 for the user, not the number of pieces, so the callers count users.
    return 1;
}

int host_config_encode_user_all(struct host *host, struct cfg_vect *lines) {
    int count = 0;
    if (host->users == nullptr) {
        return 0;
    }
    for (struct listnode *n = host->users->head; n != nullptr; n = n->next) {
        auto *user = static_cast<struct host_user *>(n->data);
        // Users marked HOST_USER_FLAG_PVR are left out here; host_config_encode_user_all_vr writes
        // them inside their router's block.
        if (user != nullptr && !(user->flags & HOST_USER_FLAG_PVR)) {
            count += host_config_encode_user(user, lines);
        }
    }
    return count;
}

// The privileged router's users made from another router's mode, written
// inside that router's block.
int host_config_encode_user_all_vr(struct host *host, struct cfg_vect *lines) {
    if (host->users == nullptr) {
        return 0;
    }
    for (struct listnode *n = host->users->head; n != nullptr; n = n->next) {
        auto *user = static_cast<struct host_user *>(n->data);
        if (user != nullptr && (user->flags & HOST_USER_FLAG_PVR)) {
            // A leading space indents the user inside the block.
            cfg_vect_add_cmd(lines, " ");
            host_config_encode_user(user, lines);
        }
    }
    // Always 0, whatever was written.
    return 0;
}

int host_config_write_user(struct cli_ctx *ctx, struct host_user *user) {
    // Resets the session's vector, encodes into it and prints it; the result is what ctx_print
    // counts in the vector.
    host_config_encode_user(user, ctx_lines(ctx));
    return ctx_print(ctx);
}

int host_config_write_user_all(struct cli_ctx *ctx, struct host *host) {
    host_config_encode_user_all(host, ctx_lines(ctx));
    return ctx_print(ctx);
}

int host_config_write_user_all_vr(struct cli_ctx *ctx, struct host *host) {
    host_config_encode_user_all_vr(host, ctx_lines(ctx));
    return ctx_print(ctx);
}

int host_config_file_default_set(struct kva_vr *vr) {
    if (vr == nullptr || vr->lg == nullptr) {
        return -1;
    }
    int module = vr->lg->module_id;
    // The management module's file is Korvi.conf; any other module's file is its module name with
    // .conf.
    char *name = config_name(module == MODULE_ID_OMU ? kOmuConfigName : modname_strs(module));
    int r = build_config_path(vr, name);
    pal_mem_free(MTYPE_HOST_CONFIG_TEXT, name);
    return r;
}

int host_config_file_set(struct kva_vr *vr, const char *name) {
    // Needs the globals' working directory.
    if (vr == nullptr || vr->lg == nullptr || vr->lg->cwd == nullptr) {
        return -1;
    }
    struct lib_globals *lg = vr->lg;
    // The search starts after the first character, so a leading "/" alone does not split the name.
    const char *slash = name != nullptr && name[0] != '\0' ? std::strrchr(name + 1, '/') : nullptr;
    char *file = nullptr;
    // A name with a directory: "/etc/r.conf" makes /etc the working directory, and "conf/r.conf"
    // makes cwd/conf it; the file part is r.conf either way. The new working directory stays in
    // the globals for every later path.
    if (slash != nullptr) {
        size_t len = static_cast<size_t>(slash - name);
        auto *dir = static_cast<char *>(mfh_malloc(MTYPE_HOST_CONFIG_TEXT, len + 1));
        std::memcpy(dir, name, len);
        dir[len] = '\0';
        char *cwd =
            name[0] == '/' ? mfh_strdup(MTYPE_HOST_CONFIG_PATH, dir) : join_path(lg->cwd, dir);
        pal_mem_free(MTYPE_HOST_CONFIG_TEXT, dir);
        replace_cwd(lg, cwd);
        file = mfh_strdup(MTYPE_HOST_CONFIG_TEXT, slash + 1);
    } else if (name != nullptr) {
        file = mfh_strdup(MTYPE_HOST_CONFIG_TEXT, name);
    } else {
        // With no name, Korvi.conf is used in the working directory when it can be opened there;
        // otherwise the working directory becomes kFallbackDir.
        file = config_name(kOmuConfigName);
        char *probe = join_path(lg->cwd, file);
        FILE *f = std::fopen(probe, "re");
        pal_mem_free(MTYPE_HOST_CONFIG_PATH, probe);
        if (f != nullptr) {
            std::fclose(f);
        } else {
            replace_cwd(lg, mfh_strdup(MTYPE_HOST_CONFIG_PATH, kFallbackDir));
        }
    }
    // build_config_path still adds a named router's directory below the working one.
    int r = build_config_path(vr, file);
    pal_mem_free(MTYPE_HOST_CONFIG_TEXT, file);
    return r;
}

int host_config_read_file(struct kva_vr *vr) {
    struct host *host = vr != nullptr ? vr->host : nullptr;
    if (host == nullptr || host->config_file == nullptr || vr->lg == nullptr ||
        vr->lg->cli_tree == nullptr) {
        return -1;
    }
    FILE *f = std::fopen(host->config_file, "re");
    if (f == nullptr) {
        return -1;
    }
    struct lib_globals *lg = vr->lg;
    struct cli_tree *tree = lg->cli_tree;
    // The session is zeroed, so every field not set below is zero or nullptr.
    auto *session = static_cast<struct vty *>(mfh_calloc(MTYPE_VTY, sizeof(struct vty)));
    struct cli_ctx *ctx = &session->ctx;
    // Output goes to the informational log through log_out, with the context as its argument.
    ctx->out = log_out;
    ctx->out_arg = ctx;
    ctx->owner = session;
    ctx->mode = CLI_MODE_CONFIG;
    // The file's commands run at CLI_PRIV_PVR_ADMIN, starting in the configure mode.
    ctx->privilege = CLI_PRIV_PVR_ADMIN;
    ctx->tree = tree;
    ctx->lg = lg;
    ctx->vr = vr;

    char *line = nullptr;
    size_t capacity = 0;
    ssize_t n = 0;
    // Whole lines: a long line cut in two would run its tail as a command.
    while ((n = getline(&line, &capacity, f)) >= 0) {
        // Only the line's end goes: a last line without one keeps its text.
        if (n > 0 && line[n - 1] == '\n') {
            line[n - 1] = '\0';
        }
        // Each line runs in the session's current mode, which earlier lines may have changed. A
        // failing line is not reported to the caller; its output reaches only the log.
        cli_execute(ctx, line, ctx->mode, CLI_PRIV_PVR_ADMIN, &kReaderOpts, nullptr);
    }
    // getline allocates its buffer with malloc, so std::free releases it.
    std::free(line);
    // A vector made by the commands during the read is freed with the session.
    if (ctx->cfg != nullptr) {
        cfg_vect_del(ctx->cfg);
    }
    pal_mem_free(MTYPE_VTY, session);
    std::fclose(f);
    // The host is marked received once the file was read, whatever its commands did; the result is
    // 0 whenever the file could be opened.
    host->flags |= HOST_FLAG_CONFIG_RECEIVED;
    return 0;
}

int host_config_read_event(struct thread *t) {
    auto *vr = static_cast<struct kva_vr *>(THREAD_ARG(t));
    // The timer has fired, so the router's timer field is cleared first.
    vr->config_read_timer = nullptr;
    struct lib_globals *lg = vr->lg;
    if (lg == nullptr) {
        return 0;
    }
    // vr_current lets host_of find this router, for sessions without one, during the callback.
    lg->vr_current = vr;
    if (lg->vr_callbacks[VR_CALLBACK_CONFIG_READ] != nullptr) {
        // In a module other than the management module this is omu_client_send_config_request, set
        // by host_config_start.
        lg->vr_callbacks[VR_CALLBACK_CONFIG_READ](vr);
    }
    return 0;
}

}  // extern "C"
