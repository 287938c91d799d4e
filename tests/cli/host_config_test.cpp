/*
 * Tests the host configuration layer: how the running configuration is assembled from writers
 * installed by slot, the service, host and user lines, saving to a file, reading a file back,
 * choosing its path, and the read event. SetUp creates and starts a library, takes router 0's host
 * record, resets it to its creation state, installs the running-config commands and both host
 * writers, and sorts the tree. Command output goes into `out` through `capture`. Tests make
 * directories under /tmp and mount a tmpfs, so each one first requires the sandbox. TearDown
 * detaches the strings the test owns before the library stops.
 */
#include "lib/cli/host_config.h"
#include "lib/core/modbmap.h"
#include "lib/ctx/lib_ctx.h"
#include "lib/ctx/vr_ctx.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "lib/cli/cli_exec.h"
#include "lib/cli/cli_mode.h"
#include "lib/cli/cli_parse.h"
#include "lib/cli/host.h"
#include "lib/core/cfg_vect.h"
#include "lib/core/lib.h"
#include "lib/core/list.h"
#include "lib/core/thread.h"
#include "lib/core/vr.h"
#include "lib/fmt/zprintf.h"
#include "lib/log/zlog.h"
#include "pal/pal_memory.h"
#include "tests/support/capture.h"
#include "tests/support/files.h"
#include "tests/support/sandbox.h"

namespace {

using test_files::slurp;

// Truncates or creates the file; the temporary stream closes at the end of the statement, so the
// text is on disk before the next call.
void spit(const std::string &path, const std::string &text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Returns names in readdir order, without "." and "..". An unopenable directory gives an empty
// list, which lets tests check that no temporary file was left beside the target.
std::vector<std::string> dir_entries(const std::string &dir) {
    std::vector<std::string> names;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d)) {
            std::string name = e->d_name;
            if (name != "." && name != "..") {
                names.push_back(name);
            }
        }
        closedir(d);
    }
    return names;
}

// Writers with a fixed text, by slot; a writer with no text returns 0.
std::vector<std::pair<int, std::string>> fake_texts;

// Writers are plain function pointers taking only the context, so the template argument picks the
// entry in `fake_texts`. The first matching entry wins. An empty text still goes through
// `cli_out`, but the writer returns 0, and the running config then adds no "!" after it.
template <int Slot>
int fake_writer(cli_ctx *ctx) {
    for (auto &[slot, text] : fake_texts) {
        if (slot == Slot) {
            cli_out(ctx, "%s", text.c_str());
            return text.empty() ? 0 : 1;
        }
    }
    return 0;
}

// A tiny command set for reading a file back: a nested mode 12 and a
// command in each mode that records what ran where.
std::vector<std::string> ran;
// Records the first argument and the mode current at the time of the call. That shows which mode
// the file reader was in for each line.
int tc_top(cli_ctx *ctx, int argc, char **argv) {
    ran.push_back("top " + std::string(argc ? argv[0] : "") + " @" + std::to_string(ctx->mode));
    return 0;
}
int tc_set(cli_ctx *ctx, int argc, char **argv) {
    ran.push_back("set " + std::string(argc ? argv[0] : "") + " @" + std::to_string(ctx->mode));
    cli_out(ctx, "set done\n");
    return 0;
}
// Moves the context into mode 12, and the reader keeps that mode for the lines that follow.
int tc_enter(cli_ctx *ctx, int, char **) {
    ctx->mode = CLI_MODE_KEYCHAIN;
    return 0;
}
// One help string for each word of the three-word commands, ended by a null pointer.
const char *kHelp3[] = {"a", "b", "c", nullptr};
cli_element tc_top_cli = CLI_ELEMENT("tc top WORD", tc_top, kHelp3);
cli_element tc_set_cli = CLI_ELEMENT("tc set WORD", tc_set, kHelp3);
cli_element tc_enter_cli = CLI_ELEMENT("tc enter", tc_enter, kHelp3);

class HostConfig : public ::testing::Test {
  protected:
    // Every test starts from a fresh library, so installed writers, `fake_texts` and `ran` do not
    // leak between tests.
    void SetUp() override {
        TEST_REQUIRE_SANDBOX();
        fake_texts.clear();
        ran.clear();
        // The name given here becomes the base of the default file name, as in teskd.conf.
        lg = lib_create("teskd");
        lg->module_id = MODULE_ID_TESK;
        ASSERT_EQ(lib_start(lg), 0);
        lg->zlog = openzlog(lg, 0, 30, 1);
        ASSERT_NE(lg->zlog, nullptr);
        tree = lg->cli_tree;
        vr = kva_vr_lookup_by_id(lg, 0);
        ASSERT_NE(vr, nullptr);
        host = vr->host;
        // A host record as it is at creation.
        host->flags = HOST_FLAG_ADVANCED_VTY;
        // With -1 the service block writes no terminal-length line, while 0 and 24 are both
        // written (see ServiceLines).
        host->lines = -1;
        // This points at the library's own banner, which the host block never writes.
        host->motd = lg->motd;
        // Commands and writers must be installed before `cli_sort`, or the tree is not sorted for
        // parsing.
        ASSERT_EQ(host_running_config_init(tree), 0);
        cli_install_config(tree, HOST_CONFIG_SLOT_SERVICE, host_service_write);
        cli_install_config(tree, HOST_CONFIG_SLOT_HOST, host_config_write);
        cli_sort(tree);
        // `capture` collects everything `cli_out` prints into `out`, so `run` clears `out` before
        // each line.
        ctx.out = capture;
        ctx.out_arg = &out;
        ctx.tree = tree;
        ctx.lg = lg;
        ctx.vr = vr;
        ctx.privilege = CLI_PRIV_PVR_ADMIN;
    }
    // `lg` is null only if SetUp returned before `lib_create`, and then there is nothing to stop.
    void TearDown() override {
        if (lg == nullptr) {
            return;
        }
        // The test's own strings go before the record is freed.
        host->name = nullptr;
        host->motd = nullptr;
        // Frees a configuration vector left on the context, so `lib_stop` does not meet it.
        if (ctx.cfg != nullptr) {
            cfg_vect_del(ctx.cfg);
        }
        lib_stop(lg);
    }

    // Runs a line through the command core; the handler's result, or -1
    // when the line does not parse to a command.
    int run(const std::string &line, int mode = CLI_MODE_EXEC,
            uint8_t privilege = CLI_PRIV_PVR_ADMIN) {
        out.clear();
        // `cli_execute` takes a writable `char *`, so the line is copied into a buffer it may
        // change.
        std::string buf = line;
        // Only a RAN outcome makes the handler's return value meaningful; any other outcome is
        // reported as -1.
        int outcome = CLI_EXEC_RAN;
        int r = cli_execute(&ctx, buf.data(), mode, privilege, nullptr, &outcome);
        return outcome == CLI_EXEC_RAN ? r : -1;
    }

    // Uses the same memory type for both the free and the copy, so the host record owns a path it
    // can release later.
    void set_path(const std::string &path) {
        pal_mem_free(MTYPE_HOST_CONFIG_PATH, host->config_file);
        host->config_file = pal_strdup(MTYPE_HOST_CONFIG_PATH, path.c_str());
    }

    // The working directory is replaced through the library's own free, because the path functions
    // read and change `lg->cwd`.
    void set_cwd(const std::string &dir) {
        kva_cwd_free(lg->cwd);
        lg->cwd = pal_strdup(MTYPE_LIB_CWD, dir.c_str());
    }

    lib_globals *lg = nullptr;
    cli_tree *tree = nullptr;
    kva_vr *vr = nullptr;
    struct host *host = nullptr;
    std::string out;
    cli_ctx ctx{};
};

// The frame that `show running-config` and `write terminal` put around the writers. In a saved
// file a different header replaces `kHead`, but it still ends with `kEnd`.
constexpr const char *kHead = "\nCurrent configuration:\n!\n";
constexpr const char *kEnd = "end\n\n";

TEST_F(HostConfig, RunningConfigWithOnlyTheHostWriters) {
    char name[] = "R1";
    host->name = name;
    const std::string want = std::string(kHead) +
                             "no service password-encryption\n!\n"  // closed by the service block
                             "hostname R1\n!\n"
                             "!\n"  // the host block's own close
                             "!\n"  // after a writer that wrote lines
                             + kEnd;
    // Both commands produce identical text.
    EXPECT_EQ(run("show running-config"), 0);
    EXPECT_EQ(out, want);
    EXPECT_EQ(run("write terminal"), 0);
    EXPECT_EQ(out, want);

    // Without a host name the host block writes nothing, so no "!" follows it.
    host->name = nullptr;
    EXPECT_EQ(run("show running-config"), 0);
    EXPECT_EQ(out, std::string(kHead) + "no service password-encryption\n!\n" + kEnd);
}

// Writers are installed out of slot order on purpose. The output still follows slot order: s0, the
// service block, the interface writer, the line-vty writer, then s200. Slot 7's empty text leaves
// no "!".
TEST_F(HostConfig, WritersRunInSlotOrder) {
    cli_install_config(tree, 200, fake_writer<200>);
    cli_install_config(tree, 7, fake_writer<7>);
    cli_install_config(tree, 0, fake_writer<0>);
    cli_install_config(tree, HOST_CONFIG_SLOT_INTERFACE, fake_writer<16>);
    cli_install_config(tree, HOST_CONFIG_SLOT_LINE_VTY, fake_writer<76>);
    fake_texts = {{200, "s200\n"}, {7, ""}, {0, "s0\n"}, {16, "interface eth0\n"}, {76, "s76\n"}};
    const std::string services = "no service password-encryption\n!\n";

    EXPECT_EQ(run("show running-config"), 0);
    EXPECT_EQ(out, std::string(kHead) + "s0\n!\n" + services +
                       "interface eth0\n!\ns76\n!\ns200\n!\n" + kEnd);

    // Neither head nor end, and no host, service or terminal-line writer.
    EXPECT_EQ(run("show running-config pm"), 0);
    EXPECT_EQ(out, "s0\n!\ninterface eth0\n!\ns200\n!\n");
    // After the partial listing the context holds no vector, so `run` can be called again without
    // a leak.
    EXPECT_EQ(ctx.cfg, nullptr);  // the vector it made is gone
    // The same listing is produced from configuration mode.
    EXPECT_EQ(run("show running-config pm", CLI_MODE_CONFIG), 0);
    EXPECT_EQ(out, "s0\n!\ninterface eth0\n!\ns200\n!\n");

    // Only the interface slot is written, closed by its "!".
    EXPECT_EQ(run("show running-config interface", CLI_MODE_CONFIG), 0);
    EXPECT_EQ(out, "interface eth0\n!\n");
    fake_texts = {};
    // An interface writer with nothing to say gives empty output and still succeeds.
    EXPECT_EQ(run("show running-config interface"), 0);
    EXPECT_EQ(out, "");
}

TEST_F(HostConfig, InstanceSlotOfTheModule) {
    cli_install_config(tree, 51, fake_writer<51>);
    fake_texts = {{51, "router x\n"}};

    // The log daemon has no instance slot.
    EXPECT_EQ(run("show running-config instance"), 1);
    EXPECT_EQ(out, "");

    lg->module_id = 9;
    // With module_id 9 the command reaches the writer at slot 51, as its text shows.
    EXPECT_EQ(run("show running-config instance", CLI_MODE_CONFIG), 0);
    EXPECT_EQ(out, "router x\n!\n");
    // An empty writer gives no "!" and status 0.
    fake_texts = {{51, ""}};
    EXPECT_EQ(run("show running-config instance"), 0);
    EXPECT_EQ(out, "");

    lg->module_id = 2;  // slot 32 has no writer
    EXPECT_EQ(run("show running-config instance"), 0);
    EXPECT_EQ(out, "");
}

TEST_F(HostConfig, CommandsByModeAndPrivilege) {
    // `cli_parse` leaves parsed arguments in the tree, so they are freed after every attempt. Only
    // a full success counts.
    auto parses = [&](const char *line, int mode, uint8_t privilege) {
        std::string buf = line;
        int r = cli_parse(tree, mode, privilege, buf.data(), 1);
        cli_free_arguments(tree);
        return r == CLI_PARSE_SUCCESS;
    };
    for (const char *line : {"show running-config", "write terminal", "write", "write file",
                             "write memory", "copy running-config startup-config"}) {
        EXPECT_TRUE(parses(line, CLI_MODE_EXEC, 15)) << line;
        // These commands need a high privilege in Exec; privilege 1 does not parse.
        EXPECT_FALSE(parses(line, CLI_MODE_EXEC, 1)) << line;
    }
    for (const char *line : {"show running-config pm", "show running-config instance",
                             "show running-config interface"}) {
        EXPECT_TRUE(parses(line, CLI_MODE_EXEC, 15)) << line;
        EXPECT_TRUE(parses(line, CLI_MODE_CONFIG, 15)) << line;
        EXPECT_FALSE(parses(line, CLI_MODE_CONFIG, 1)) << line;
    }
    // "write memory" at privilege 1 in every other mode.
    for (int mode : {0, 1, 5, 12, 63, 77, 79, 254}) {
        EXPECT_TRUE(parses("write memory", mode, 1)) << mode;
    }
    // Mode 255 rejects the command even at privilege 15.
    EXPECT_FALSE(parses("write memory", 255, 15));
    // This line does not parse in Exec, even at privilege 16.
    EXPECT_FALSE(parses("show startup-config", CLI_MODE_EXEC, 16));

    // Hidden where they are not Exec commands; visible in Exec.
    std::string help;
    // Help text is redirected into `help` so it can be searched.
    ctx.out_arg = &help;
    cli_describe(&ctx, tree, CLI_MODE_EXEC, 15, "w", 0);
    EXPECT_NE(help.find("write"), std::string::npos) << help;
    help.clear();
    cli_describe(&ctx, tree, CLI_MODE_CONFIG, 15, "w", 0);
    EXPECT_EQ(help.find("write"), std::string::npos) << help;
    help.clear();
    // Listing the words after "show running-config " does not offer "pm".
    cli_describe(&ctx, tree, CLI_MODE_EXEC, 15, "show running-config ", 0);
    EXPECT_EQ(help.find("pm"), std::string::npos) << help;
}

TEST_F(HostConfig, ServiceLines) {
    struct {
        uint8_t flags;
        int32_t lines;
        const char *text;
    } cases[] = {
        {HOST_FLAG_ADVANCED_VTY, -1, "no service password-encryption\n!\n"},
        {0, -1, "no service advanced-vty\nno service password-encryption\n!\n"},
        {HOST_FLAG_ADVANCED_VTY | HOST_FLAG_ADVANCED_VTY_WRITE | HOST_FLAG_PASSWORD_ENCRYPT, 0,
         "service advanced-vty\nservice password-encryption\nservice terminal-length 0\n!\n"},
        {HOST_FLAG_ADVANCED_VTY, 24,
         "no service password-encryption\nservice terminal-length 24\n!\n"},
    };
    // Calls the writer directly. Its return is 0 although it wrote lines, because its own "!"
    // closes the block. The cases show that the advanced-vty flag alone writes nothing for
    // advanced-vty, its absence writes the "no" form, and adding the write flag writes "service
    // advanced-vty".
    for (auto &c : cases) {
        host->flags = c.flags;
        host->lines = c.lines;
        out.clear();
        EXPECT_EQ(host_service_write(&ctx), 0);  // its own "!" closes it
        EXPECT_EQ(out, c.text);
    }
}

TEST_F(HostConfig, HostBlock) {
    // The two hashes are used only as opaque strings to compare against the output.
    const std::string hash = "$6$salt$0123456789abcdef";
    char pw_hash[] = "abhv/ZnAzL36k";
    char en_hash[] = "$6$salt$0123456789abcdef";
    char clear[] = "secret";
    char banner[] = "Welcome";
    char default_copy[] = "\r\n";
    struct {
        char *password;
        char *password_encrypt;
        char *enable;
        char *enable_encrypt;
        char *motd;
        const char *text;
    } cases[] = {
        {nullptr, nullptr, nullptr, nullptr, nullptr, ""},
        // The stored hash is what is written, the "8" form.
        {nullptr, pw_hash, nullptr, en_hash, nullptr,
         "password 8 abhv/ZnAzL36k\nenable password 8 $6$salt$0123456789abcdef\n!\n"},
        {clear, pw_hash, clear, en_hash, nullptr,
         "password 8 abhv/ZnAzL36k\nenable password 8 $6$salt$0123456789abcdef\n!\n"},
        {clear, nullptr, clear, nullptr, nullptr, "password secret\nenable password secret\n!\n"},
        {nullptr, nullptr, nullptr, nullptr, banner, "banner motd Welcome\n!\n"},
        // The library's default banner, even as a copy, is not written.
        {nullptr, nullptr, nullptr, nullptr, lg->motd, ""},
        {nullptr, nullptr, nullptr, nullptr, default_copy, ""},
    };
    for (auto &c : cases) {
        host->password = c.password;
        host->password_encrypt = c.password_encrypt;
        host->enable = c.enable;
        host->enable_encrypt = c.enable_encrypt;
        host->motd = c.motd;
        out.clear();
        int n = host_config_write(&ctx);
        EXPECT_EQ(out, c.text);
        // The return value equals the number of lines written, counting the closing "!".
        EXPECT_EQ(n, static_cast<int>(std::count(out.begin(), out.end(), '\n')));
    }
    // The logging lines sit between the passwords and the banner.
    host->enable_encrypt = en_hash;
    host->motd = banner;
    // A set record priority adds one logging line after the passwords. The total is 4 lines:
    // enable password, the log line, the banner and "!".
    lg->zlog->record_priority = 1;
    out.clear();
    EXPECT_EQ(host_config_write(&ctx), 4);
    EXPECT_EQ(out,
              "enable password 8 $6$salt$0123456789abcdef\n"
              "log record-priority\n"
              "banner motd Welcome\n!\n");
    // TearDown clears only `name` and `motd`. The password fields point at this test's locals, so
    // they are cleared here.
    lg->zlog->record_priority = 0;
    host->password = host->password_encrypt = host->enable = host->enable_encrypt = nullptr;
}

TEST_F(HostConfig, UserLines) {
    char n_bob[] = "bob", n_amy[] = "amy", n_eve[] = "eve", n_pvr[] = "root";
    char h1[] = "$6$ab$hash1", clear[] = "plain";
    // Fields in order: name, flags, privilege, clear password, hash. Privilege 1 is left out of
    // the line, but 0 and 5 are written. A hash is written in the "8" form in place of the clear
    // password.
    host_user bob{n_bob, 0, 1, nullptr, nullptr};  // name only
    host_user amy{n_amy, 0, 5, clear, h1};         // the hash wins
    host_user eve{n_eve, 0, 0, clear, nullptr};    // privilege 0 is written
    host_user pvr{n_pvr, HOST_USER_FLAG_PVR, 15, nullptr, h1};
    struct list *users = list_new();
    for (host_user *u : {&bob, &amy, &eve, &pvr}) {
        listnode_add(users, u);
    }
    // The host's own list is kept so it can be restored before the test's list is freed.
    struct list *saved = host->users;
    host->users = users;

    out.clear();
    EXPECT_EQ(host_config_write_user(&ctx, &bob), 1);
    EXPECT_EQ(out, "username bob\n");

    out.clear();
    // The PVR-marked user is skipped, so three of the four are written.
    EXPECT_EQ(host_config_write_user_all(&ctx, host), 3);
    EXPECT_EQ(out,
              "username bob\n"
              "username amy privilege 5 password 8 $6$ab$hash1\n"
              "username eve privilege 0 password plain\n");

    out.clear();
    // Only the PVR-marked user is written here, with a leading space.
    EXPECT_EQ(host_config_write_user_all_vr(&ctx, host), 1);
    EXPECT_EQ(out, " username root privilege 15 password 8 $6$ab$hash1\n");
    cfg_vect *lines = cfg_vect_init(nullptr);
    // The encoder puts that one user into the vector as a single entry.
    EXPECT_EQ(host_config_encode_user_all_vr(host, lines), 0);
    EXPECT_EQ(cfg_vect_count(lines), 1u);
    cfg_vect_del(lines);

    // In the host block the unmarked users follow, closed by their own "!".
    out.clear();
    // Three user lines plus their "!" give 4.
    EXPECT_EQ(host_config_write(&ctx), 4);
    EXPECT_EQ(out,
              "username bob\n"
              "username amy privilege 5 password 8 $6$ab$hash1\n"
              "username eve privilege 0 password plain\n!\n");

    // Restored first, so the host never points at the list freed next.
    host->users = saved;
    list_delete_all_node(users);
    list_free(users);
}

TEST_F(HostConfig, WriteWithoutPath) {
    EXPECT_EQ(host->config_file, nullptr);
    // The command still returns 0 and reports the failure in its text, while the file function
    // itself returns -1.
    EXPECT_EQ(run("write memory"), 0);
    EXPECT_EQ(out, "Error writing configuration to (null)\n");
    EXPECT_EQ(host_config_write_file(&ctx, vr), -1);
    EXPECT_EQ(run("show startup-config", CLI_MODE_EXEC), -1);  // not installed here
    out.clear();
    // Returns 1 and prints an error when the file cannot be opened.
    EXPECT_EQ(host_show_startup_config(&ctx, 0, nullptr), 1);
    EXPECT_EQ(out, "% Can't open startup-config\n");
}

TEST_F(HostConfig, WriteFileAndShowItBack) {
    char name[] = "R1";
    host->name = name;
    cli_install_config(tree, 40, fake_writer<40>);
    // Longer than any formatting buffer, in one output call: written whole,
    // and the next line starts on a line of its own.
    const std::string long_line = "description " + std::string(20000, 'x') + "\n";
    fake_texts = {{40, long_line + "next\n"}};
    ASSERT_EQ(mkdir("/tmp/cfg", 0755), 0);
    const std::string path = "/tmp/cfg/teskd.conf";
    spit(path, "old\n");
    // Starts at 0644 to show that saving leaves the file at 0600 whatever its earlier mode.
    chmod(path.c_str(), 0644);
    set_path(path);

    // All four save commands write the same file and print the same message.
    for (const char *line :
         {"write", "write file", "write memory", "copy running-config startup-config"}) {
        EXPECT_EQ(run(line), 0) << line;
        EXPECT_EQ(out, "Configuration saved to /tmp/cfg/teskd.conf\n");
    }
    // A saved file starts with its own header in place of `kHead` but ends the same way.
    const std::string want =
        "!\n! Config\n!\n"
        "no service password-encryption\n!\n"
        "hostname R1\n!\n!\n!\n" +
        long_line + "next\n!\n" + kEnd;
    EXPECT_EQ(slurp(path), want);
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    // Only the target remains, so no temporary file is left after the rename.
    EXPECT_EQ(dir_entries("/tmp/cfg"), std::vector<std::string>{"teskd.conf"});

    // Hidden "write memory" from configuration mode at privilege 1.
    EXPECT_EQ(run("write memory", CLI_MODE_CONFIG, 1), 0);
    EXPECT_EQ(out, "Configuration saved to /tmp/cfg/teskd.conf\n");

    out.clear();
    // Showing the startup config prints the saved file back exactly.
    EXPECT_EQ(host_show_startup_config(&ctx, 0, nullptr), 0);
    EXPECT_EQ(out, want);
}

TEST_F(HostConfig, FullDiskKeepsTheOldFile) {
    ASSERT_EQ(mkdir("/tmp/small", 0755), 0);
    // A 16 KB filesystem. The big text below is about 4000 lines of 19 to 22 bytes, roughly 85 KB,
    // so the save cannot fit.
    ASSERT_EQ(mount("tmpfs", "/tmp/small", "tmpfs", 0, "size=16k"), 0);
    const std::string path = "/tmp/small/teskd.conf";
    const std::string old = "!\n! Config\n!\nhostname old\n!\nend\n\n";
    spit(path, old);
    set_path(path);
    cli_install_config(tree, 40, fake_writer<40>);
    std::string big;
    for (int i = 0; i < 4000; i++) {
        big += "description line " + std::to_string(i) + "\n";
    }
    fake_texts = {{40, big}};

    // The failed save leaves the old file byte for byte and no temporary file.
    EXPECT_EQ(host_config_write_file(&ctx, vr), -1);
    // As elsewhere, the command returns 0 and only its message reports the failure.
    EXPECT_EQ(run("write memory"), 0);
    EXPECT_EQ(out, "Error writing configuration to /tmp/small/teskd.conf\n");
    EXPECT_EQ(slurp(path), old);
    EXPECT_EQ(dir_entries("/tmp/small"), std::vector<std::string>{"teskd.conf"});

    // Room again: the same output is written.
    fake_texts = {{40, "fits\n"}};
    // With a small text the save succeeds on the same filesystem.
    EXPECT_EQ(host_config_write_file(&ctx, vr), 0);
    EXPECT_NE(slurp(path).find("fits\n!\nend\n\n"), std::string::npos);
    // Unmounted so the tmpfs does not outlive the test.
    umount("/tmp/small");
}

TEST_F(HostConfig, UnwritablePathsFail) {
    // The path names a directory: the rename fails, nothing is left behind.
    ASSERT_EQ(mkdir("/tmp/cfg", 0755), 0);
    ASSERT_EQ(mkdir("/tmp/cfg/teskd.conf", 0755), 0);
    set_path("/tmp/cfg/teskd.conf");
    // Saving fails, and the directory holds only the directory named by the path.
    EXPECT_EQ(host_config_write_file(&ctx, vr), -1);
    EXPECT_EQ(dir_entries("/tmp/cfg"), std::vector<std::string>{"teskd.conf"});
    // A directory that does not exist.
    set_path("/tmp/missing/teskd.conf");
    EXPECT_EQ(host_config_write_file(&ctx, vr), -1);
    // The command returns 0 and prints the error with the path.
    EXPECT_EQ(run("write file"), 0);
    EXPECT_EQ(out, "Error writing configuration to /tmp/missing/teskd.conf\n");
}

TEST_F(HostConfig, ReadFileRunsLinesInTheirModes) {
    cli_install_gen(tree, CLI_MODE_CONFIG, 15, 0, &tc_top_cli);
    cli_install_gen(tree, CLI_MODE_CONFIG, 15, 0, &tc_enter_cli);
    cli_install_gen(tree, CLI_MODE_KEYCHAIN, 15, 0, &tc_set_cli);
    cli_sort(tree);
    // A comment longer than any line buffer: its tail is no command.
    std::string comment = "! " + std::string(8189, 'c') + "tc top tail";
    spit("/tmp/r.conf",
         "tc top a\n"
         "tc enter\n"
         "tc set b\n"
         "!\n"
         "\n" +
             comment +
             "\n"
             "tc set c\n"
             "tc top d\n"  // not a mode-12 command: mode 5 again
             "tc set e\n"  // so this one no longer runs
             "bogus\n"
             "tc top last");  // the last line keeps its last character
    set_path("/tmp/r.conf");
    // The flag is cleared first, so the check after reading shows that the read set it.
    host->flags &= static_cast<uint8_t>(~HOST_FLAG_CONFIG_RECEIVED);

    // The read returns 0 even with a line that fails. "tc enter" moves to mode 12. "!" and empty
    // lines are skipped. "tc top d" is not a mode-12 command, so it runs in mode 5, and the mode
    // stays 5. "tc set e" then fails there and is not recorded. "bogus" does not stop reading, and
    // a final line without a newline still runs whole.
    EXPECT_EQ(host_config_read_file(vr), 0);
    EXPECT_EQ(ran, (std::vector<std::string>{"top a @5", "set b @12", "set c @12", "top d @5",
                                             "top last @5"}));
    EXPECT_TRUE(host->flags & HOST_FLAG_CONFIG_RECEIVED);

    set_path("/tmp/none.conf");
    // A missing file gives -1.
    EXPECT_EQ(host_config_read_file(vr), -1);
}

TEST_F(HostConfig, DefaultFilePath) {
    ASSERT_EQ(mkdir("/tmp/wd", 0700), 0);
    set_cwd("/tmp/wd");
    // The umask is fixed, so the mode of the directory created below is known: 0755.
    umask(022);
    // The default path is the working directory plus the library name with ".conf".
    EXPECT_EQ(host_config_file_default_set(vr), 0);
    EXPECT_STREQ(host->config_file, "/tmp/wd/teskd.conf");

    lg->module_id = MODULE_ID_OMU;
    // With this module id the shared file name is used instead of the library name.
    EXPECT_EQ(host_config_file_default_set(vr), 0);
    EXPECT_STREQ(host->config_file, "/tmp/wd/Korvi.conf");

    // A named router has a directory of its own below the working one.
    kva_vr *blue = kva_vr_get_by_name(lg, "blue");
    ASSERT_NE(blue, nullptr);
    ASSERT_NE(blue->host, nullptr);
    lg->module_id = MODULE_ID_TESK;
    // For a named router the directory below the working one is created if missing.
    EXPECT_EQ(host_config_file_default_set(blue), 0);
    EXPECT_STREQ(blue->host->config_file, "/tmp/wd/blue/teskd.conf");
    struct stat st {};
    ASSERT_EQ(stat("/tmp/wd/blue", &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0755u);
}

TEST_F(HostConfig, FilePathFromAName) {
    ASSERT_EQ(mkdir("/tmp/wd", 0755), 0);
    ASSERT_EQ(mkdir("/tmp/wd/sub", 0755), 0);
    set_cwd("/tmp/wd");

    // A relative directory is taken below the working directory, which it
    // then becomes.
    EXPECT_EQ(host_config_file_set(vr, "sub/my.conf"), 0);
    EXPECT_STREQ(lg->cwd, "/tmp/wd/sub");
    EXPECT_STREQ(host->config_file, "/tmp/wd/sub/my.conf");

    // An absolute path moves the working directory to the file's directory.
    EXPECT_EQ(host_config_file_set(vr, "/tmp/wd/abs.conf"), 0);
    EXPECT_STREQ(lg->cwd, "/tmp/wd");
    EXPECT_STREQ(host->config_file, "/tmp/wd/abs.conf");

    // A bare name keeps the working directory.
    EXPECT_EQ(host_config_file_set(vr, "plain.conf"), 0);
    EXPECT_STREQ(lg->cwd, "/tmp/wd");
    EXPECT_STREQ(host->config_file, "/tmp/wd/plain.conf");

    // No name: the working directory's Korvi.conf when it can be read ...
    spit("/tmp/wd/Korvi.conf", "");
    // Without a name, the working directory's file is chosen because it exists and can be read.
    EXPECT_EQ(host_config_file_set(vr, nullptr), 0);
    EXPECT_STREQ(host->config_file, "/tmp/wd/Korvi.conf");
    // ... else the one in the system directory.
    unlink("/tmp/wd/Korvi.conf");
    // Once that file is gone, both the path and the working directory move to /usr/local/etc.
    EXPECT_EQ(host_config_file_set(vr, nullptr), 0);
    EXPECT_STREQ(lg->cwd, "/usr/local/etc");
    EXPECT_STREQ(host->config_file, "/usr/local/etc/Korvi.conf");
}

// Counters filled by the callback, so the test can see how often it ran and with which router.
int config_requested = 0;
kva_vr *config_requested_vr = nullptr;
int record_request(kva_vr *v) {
    config_requested++;
    config_requested_vr = v;
    return 0;
}

TEST_F(HostConfig, ReadEventAsksForTheConfiguration) {
    kva_vr *v3 = kva_vr_get_by_id(lg, 3);
    ASSERT_NE(v3, nullptr);
    lg->vr_callbacks[VR_CALLBACK_CONFIG_READ] = record_request;
    thread t{};
    t.arg = v3;
    v3->config_read_timer = &t;  // any non-NULL handle
    // The event takes its router from `t.arg`, clears that router's timer handle, makes it current
    // and calls the config-read callback exactly once.
    EXPECT_EQ(host_config_read_event(&t), 0);
    EXPECT_EQ(v3->config_read_timer, nullptr);
    EXPECT_EQ(lg->vr_current, v3);
    EXPECT_EQ(config_requested, 1);
    EXPECT_EQ(config_requested_vr, v3);
}

}  // namespace
