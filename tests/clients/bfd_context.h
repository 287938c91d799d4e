// A started library context for the BFD tests whose log records go to a
// file at informational priority, so a test can read what was logged.
#pragma once

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "lib/core/lib.h"
#include "lib/ctx/lib_ctx.h"
#include "lib/log/pal_log.h"
#include "lib/log/zlog.h"
#include "tests/support/files.h"
#include "tests/support/sandbox.h"

namespace bfdtest {

class BfdContext : public ::testing::Test {
  protected:
    void SetUp() override {
        TEST_REQUIRE_SANDBOX();
        lg = lib_create("bfdtest");
        ASSERT_NE(lg, nullptr);
        lib_start(lg);
        lg->module_id = kModule;
        lg->zlog = openzlog(lg, 0, kModule, 1);
        ASSERT_NE(lg->zlog, nullptr);
        lg->zlog->flags = 0;
        ASSERT_EQ(pal_syslog_set_file(lg->zlog, kLog, 4194304), 0);
        lg->zlog->logfile_on = 1;
        lg->zlog->logfile_level = 7;
        lg->log_level = 7;
    }
    void TearDown() override {
        if (lg != nullptr) {
            lib_stop(lg);
        }
    }
    // The logged texts, each without the time and priority in front.
    std::vector<std::string> logged() const {
        std::vector<std::string> out;
        std::stringstream ss(test_files::slurp(kLog));
        for (std::string l; std::getline(ss, l);) {
            out.push_back(l);
        }
        return out;
    }
    bool logged_line_ending(const std::string &tail) const {
        for (const auto &l : logged()) {
            if (l.ends_with(tail)) {
                return true;
            }
        }
        return false;
    }

    static constexpr int kModule = 4;
    static constexpr const char *kLog = "/tmp/bfd.log";
    lib_globals *lg = nullptr;
};

}  // namespace bfdtest
