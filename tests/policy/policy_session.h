// A management-module session for the policy tests: a library context of
// module 18 (the one whose configuration writers write), the policy
// commands installed, and a context in virtual router 0 that runs command
// lines as the configuration reader does and collects their output.
#ifndef KORVI_TESTS_POLICY_POLICY_SESSION_H
#define KORVI_TESTS_POLICY_POLICY_SESSION_H

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>

#include "lib/cli/cli.h"
#include "lib/cli/cli_mode.h"
#include "lib/cli/cli_parse.h"
#include "lib/cli/host_config.h"
#include "lib/core/cfg_vect.h"
#include "lib/core/lib.h"
#include "lib/core/vr.h"
#include "lib/ctx/lib_ctx.h"
#include "lib/policy/access_list_cli.h"
#include "lib/policy/keychain_cli.h"
#include "lib/policy/prefix_list_cli.h"
#include "lib/policy/route_map_cli.h"
#include "lib/snmp/snmp.h"
#include "tests/support/capture.h"
#include "tests/support/sandbox.h"

namespace policy_test {

constexpr int kOmuModule = 18;

// Every installer the round trips need: the policy objects and the SNMP
// lines. Another owner of configuration adds its installer here.
inline void install_policy_commands(lib_globals *lg) {
    prefix_list_init(lg);
    keychain_cli_init(lg);
    access_list_init(lg);
    route_map_cli_init(lg);
    snmp_debug_cli_init(lg);
    snmp_community_cli_init(lg);
}

struct Reply {
    int parse;  // a cli_parse_result
    int code;   // the handler's result (-1 when it did not run)
    std::string out;
};

class Session {
  public:
    explicit Session(int module_id = kOmuModule) {
        lg_ = lib_create("policy");
        if (lg_ == nullptr || lib_start(lg_) < 0) {
            ADD_FAILURE() << "no library context";
            return;
        }
        lg_->module_id = module_id;
        install_policy_commands(lg_);
        cli_sort(lg_->cli_tree);
        ctx_.out = capture;
        ctx_.out_arg = &out_;
        ctx_.tree = lg_->cli_tree;
        ctx_.lg = lg_;
        ctx_.vr = kva_vr_get_privileged(lg_);
        ctx_.mode = CLI_MODE_CONFIG;
        ctx_.privilege = CLI_PRIV_PVR_ADMIN;
        lg_->vr_current = ctx_.vr;
    }
    ~Session() {
        if (ctx_.cfg != nullptr) {
            cfg_vect_del(ctx_.cfg);
        }
        if (lg_ != nullptr) {
            lib_stop(lg_);
        }
    }
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    lib_globals *lg() { return lg_; }
    kva_vr *vr() { return ctx_.vr; }
    cli_ctx *ctx() { return &ctx_; }

    // One line as the configuration reader runs it: in the current mode,
    // else in Configure mode (a line that leaves a nested mode).
    Reply run(const std::string &line) {
        out_.clear();
        cli_tree *tree = lg_->cli_tree;
        std::string copy = line;
        int r = cli_parse(tree, ctx_.mode, ctx_.privilege, copy.data(), 1);
        if (r != CLI_PARSE_SUCCESS && r != CLI_PARSE_EMPTY_LINE && r != CLI_PARSE_COMMENT) {
            cli_free_arguments(tree);
            copy = line;
            r = cli_parse(tree, CLI_MODE_CONFIG, ctx_.privilege, copy.data(), 1);
            if (r == CLI_PARSE_SUCCESS) {
                ctx_.mode = CLI_MODE_CONFIG;
            }
        }
        int code = -1;
        if (r == CLI_PARSE_SUCCESS && tree->leaf != nullptr && tree->leaf->cel != nullptr &&
            tree->leaf->cel->func != nullptr) {
            ctx_.line = copy.data();
            ctx_.cmd = tree->leaf->cel;
            code = tree->leaf->cel->func(&ctx_, tree->argc, tree->argv);
            ctx_.line = nullptr;
        }
        cli_free_arguments(tree);
        return {r, code, out_};
    }

    // Runs a line in a given mode (Exec for show and clear).
    Reply run_in(int mode, const std::string &line) {
        int saved = ctx_.mode;
        ctx_.mode = mode;
        Reply r = run(line);
        ctx_.mode = saved;
        return r;
    }

    // The configuration text of every writer, framed as the running
    // configuration frames it.
    std::string config() {
        out_.clear();
        host_show_running_config_pm(&ctx_, 0, nullptr);
        return out_;
    }

  private:
    lib_globals *lg_ = nullptr;
    cli_ctx ctx_{};
    std::string out_;
};

// A test with a management-module session and its virtual router 0.
class SessionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        TEST_REQUIRE_SANDBOX();
        session = std::make_unique<Session>();
        vr = session->vr();
    }
    // Lines the handlers must all take.
    void run_all(std::initializer_list<const char *> lines) {
        for (const char *line : lines) {
            Reply r = session->run(line);
            ASSERT_EQ(r.code, 0) << line << "\n" << r.out;
        }
    }
    std::unique_ptr<Session> session;
    kva_vr *vr = nullptr;
};

}  // namespace policy_test

#endif
