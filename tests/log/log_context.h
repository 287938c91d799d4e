// A started library context with a main log handle of module 30 whose
// outputs are all off: each logging test switches on the ones it reads.
#pragma once

#include <gtest/gtest.h>

#include "lib/core/lib.h"
#include "lib/core/modbmap.h"
#include "lib/ctx/lib_ctx.h"
#include "lib/log/zlog.h"
#include "tests/support/sandbox.h"

namespace logtest {

class LogContext : public ::testing::Test {
  protected:
    void SetUp() override {
        TEST_REQUIRE_SANDBOX();
        lg = lib_create("logtest");
        ASSERT_NE(lg, nullptr);
        lib_start(lg);
        lg->module_id = MODULE_ID_TESK;
        zl = openzlog(lg, 0, 30, 1);
        ASSERT_NE(zl, nullptr);
        lg->zlog = zl;
        zl->flags = 0;
    }
    void TearDown() override {
        if (lg != nullptr) {
            lib_stop(lg);
        }
    }

    lib_globals *lg = nullptr;
    zlog_handle *zl = nullptr;
};

}  // namespace logtest
