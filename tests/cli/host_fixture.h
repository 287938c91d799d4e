// The host tests' library context: a daemon's context with the host commands
// installed as start-up installs them, and sessions that run lines through
// the real tree; HostName adds a private system name and private /etc and
// /var/lib for the test process.
#ifndef KORVI_TESTS_CLI_HOST_FIXTURE_H
#define KORVI_TESTS_CLI_HOST_FIXTURE_H

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "lib/cli/cli.h"
#include "lib/cli/cli_exec.h"
#include "lib/cli/cli_parse.h"
#include "lib/cli/host.h"
#include "lib/cli/host_cli.h"
#include "lib/core/lib.h"
#include "lib/core/vr.h"
#include "lib/ctx/lib_ctx.h"
#include "lib/ctx/vr_ctx.h"
#include "lib/log/zlog.h"
#include "tests/support/capture.h"
#include "tests/support/sandbox.h"

namespace host_fixture {

// What running one command line gave.
struct Outcome {
    int parse;
    int result;
    std::string out;
};

class Host : public ::testing::Test {
  protected:
    void start(int module_id) {
        lg = lib_create("korvi");
        ASSERT_NE(lg, nullptr);
        ASSERT_EQ(lib_start(lg), 0);
        lg->module_id = module_id;
        lg->zlog = openzlog(lg, 0, static_cast<uint32_t>(module_id), 1);
        ASSERT_EQ(host_vty_init(lg), 0);
        host_username_cli_init(lg->cli_tree);
        host_username_vr_cli_init(lg->cli_tree);
        cli_sort(lg->cli_tree);
        pvr = kva_vr_get_privileged(lg);
        vr3 = kva_vr_get_by_id(lg, 3);
    }
    void SetUp() override {
        TEST_REQUIRE_SANDBOX();
        users_added = users_deleted = 0;
    }
    void TearDown() override {
        if (lg != nullptr) {
            lib_stop(lg);
        }
    }

    // User callbacks that count the additions (and changes) and removals.
    static int count_add(kva_vr *, host_user *) {
        users_added++;
        return 0;
    }
    static int count_delete(kva_vr *, host_user *) {
        users_deleted++;
        return 0;
    }
    static inline int users_added = 0;
    static inline int users_deleted = 0;

    cli_ctx session(kva_vr *vr, int mode, uint8_t privilege, std::string *sink) {
        cli_ctx ctx{};
        ctx.out = capture;
        ctx.out_arg = sink;
        ctx.tree = lg->cli_tree;
        ctx.lg = lg;
        ctx.vr = vr;
        ctx.mode = mode;
        ctx.privilege = privilege;
        return ctx;
    }

    Outcome run(cli_ctx &ctx, const std::string &line) {
        std::string *sink = static_cast<std::string *>(ctx.out_arg);
        sink->clear();
        std::vector<char> buf(line.begin(), line.end());
        buf.push_back('\0');
        ctx.tree = lg->cli_tree;
        int outcome = CLI_EXEC_RAN;
        int r = cli_execute(&ctx, buf.data(), ctx.mode, ctx.privilege, nullptr, &outcome);
        if (outcome == CLI_EXEC_RAN) {
            return {CLI_PARSE_SUCCESS, r, *sink};
        }
        return {r, -1, *sink};
    }

    lib_globals *lg = nullptr;
    kva_vr *pvr = nullptr;
    kva_vr *vr3 = nullptr;
    std::string out;
};

// The system-name paths: a private host name and private /etc and /var/lib
// for this test process only. Every host-name change is counted.
class HostName : public Host {
  protected:
    void SetUp() override {
        Host::SetUp();
        if (IsSkipped()) {
            return;
        }
        if (unshare(CLONE_NEWUTS) != 0) {
            GTEST_SKIP() << "no UTS namespace here";
        }
        ASSERT_EQ(mount("tmpfs", "/etc", "tmpfs", 0, nullptr), 0);
        ASSERT_EQ(mount("tmpfs", "/var/lib", "tmpfs", 0, nullptr), 0);
        ASSERT_EQ(mkdir("/var/lib/dhclient", 0755), 0);
        mounted = true;
        start(18);
        host_hostname_callback_set(pvr, count_hostname);
        hostname_calls = 0;
    }
    void TearDown() override {
        Host::TearDown();
        if (mounted) {
            umount2("/var/lib", MNT_DETACH);
            umount2("/etc", MNT_DETACH);
        }
    }
    static int count_hostname(kva_vr *) {
        hostname_calls++;
        return 0;
    }
    static void write(const char *path, const char *text) { std::ofstream(path) << text; }
    static void set_system_name(const char *name) {
        ASSERT_EQ(sethostname(name, std::strlen(name)), 0);
    }
    static std::string system_name() {
        char buf[65] = {};
        gethostname(buf, 64);
        return buf;
    }
    static inline int hostname_calls = 0;
    bool mounted = false;
};

}  // namespace host_fixture

#endif
