// What the policy writers share: which module writes, and the context's
// text vector they build in.
#include "lib/policy/policy_conf.h"

#include <gtest/gtest.h>

#include <string>

#include "lib/cli/cli.h"
#include "lib/core/cfg_vect.h"
#include "lib/core/lib.h"
#include "tests/support/capture.h"

namespace policy_conf_test {
namespace {

TEST(PolicyConf, OnlyTheManagementModuleWrites) {
    lib_globals lg{};
    lg.module_id = POLICY_OMU_MODULE;
    EXPECT_EQ(policy_omu(&lg), 1);
    lg.module_id = 30;
    EXPECT_EQ(policy_omu(&lg), 0);
    EXPECT_EQ(policy_omu(nullptr), 0);
}

TEST(PolicyConf, TheContextKeepsOneEmptiedVector) {
    cli_ctx ctx{};
    cfg_vect *lines = policy_conf_lines(&ctx);
    ASSERT_NE(lines, nullptr);
    EXPECT_EQ(ctx.cfg, lines);
    cfg_vect_add_cmd(lines, "old line\n");
    EXPECT_EQ(policy_conf_lines(&ctx), lines);
    EXPECT_EQ(cfg_vect_count(lines), 0u);
    cfg_vect_add_cmd(lines, "new line\n");
    std::string out;
    cfg_vect_out(lines, capture, &out);
    EXPECT_EQ(out, "new line\n");
    cfg_vect_del(ctx.cfg);
}

}  // namespace
}  // namespace policy_conf_test
