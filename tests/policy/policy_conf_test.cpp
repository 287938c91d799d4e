// What the policy commands and writers share: which module writes, the
// context's text vector they build in, and the names the text can give
// back.
#include "lib/policy/policy_conf.h"
#include "lib/core/modbmap.h"

#include <gtest/gtest.h>

#include <string>

#include "lib/cli/cli.h"
#include "lib/core/cfg_vect.h"
#include "lib/core/lib.h"
#include "lib/core/prefix.h"
#include "lib/policy/access_list.h"
#include "lib/policy/access_list_api.h"
#include "lib/policy/policy_result.h"
#include "lib/policy/prefix_list.h"
#include "lib/policy/prefix_list_api.h"
#include "lib/policy/prefix_list_orf.h"
#include "lib/policy/route_map.h"
#include "lib/policy/route_map_api.h"
#include "tests/policy/policy_session.h"
#include "tests/support/capture.h"

namespace policy_conf_test {
namespace {

using PolicyConfObjects = policy_test::SessionTest;

// policy_omu is 1 only for the management module id. Any other module, or a null context, gives 0.
TEST(PolicyConf, OnlyTheManagementModuleWrites) {
    lib_globals lg{};
    lg.module_id = MODULE_ID_OMU;
    EXPECT_EQ(policy_omu(&lg), 1);
    lg.module_id = MODULE_ID_TESK;
    EXPECT_EQ(policy_omu(&lg), 0);
    EXPECT_EQ(policy_omu(nullptr), 0);
}

// The first call creates the context's vector and stores it in ctx.cfg. Later calls return that
// same vector emptied, so one writer's lines never carry into the next. A bare context has no
// owner to free it, so the test does.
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

// Writable names are those that read back unchanged: a plain word, a quoted part, or an escaped
// quote. A lone quote, a blank outside quotes, a trailing backslash or an empty name gives 0, as
// does null.
TEST(PolicyConf, NamesThatReadBackAsTyped) {
    struct Case {
        const char *name;
        int writable;
    } cases[] = {
        {"A", 1},      {"\"A B\"", 1}, {"a\"b c\"", 1},
        {"A\\\"x", 1}, {"A\"x", 0},    {"QUOTE\"x deny 10", 0},
        {"A B", 0},    {"A\tB", 0},    {"A\\", 0},
        {"", 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(policy_name_writable(c.name), c.writable) << c.name;
    }
    EXPECT_EQ(policy_name_writable(nullptr), 0);
}

// Whatever the way in, a list or map whose name the text could not give
// back is not made; outbound-route-filter lists are never written and take
// any name.
TEST_F(PolicyConfObjects, EveryObjectRefusesANameItCouldNotWriteBack) {
    // The name has an unpaired quote followed by more words, so written out it would not read back
    // as one name.
    const char *bad = "Q\"x deny 10";
    EXPECT_EQ(prefix_list_entry_set(vr, AFI_IP, bad, 0, PREFIX_PERMIT, "10.0.0.0/8", 0, 0, 0),
              POLICY_ERR_INVALID_VALUE);
    EXPECT_EQ(prefix_list_description_set(vr, AFI_IP6, bad, "text"), POLICY_ERR_INVALID_VALUE);
    EXPECT_EQ(prefix_list_lookup(vr, AFI_IP, bad), nullptr);
    EXPECT_EQ(prefix_list_lookup(vr, AFI_IP6, bad), nullptr);
    // The route-map and access-list entry paths refuse with POLICY_ERR_INVALID_COMMAND, where the
    // others give POLICY_ERR_INVALID_VALUE.
    EXPECT_EQ(route_map_index_set(vr, bad, RMAP_PERMIT, 10), POLICY_ERR_INVALID_COMMAND);
    EXPECT_EQ(route_map_lookup_by_name(vr, bad), nullptr);
    ASSERT_EQ(route_map_index_set(vr, "R", RMAP_PERMIT, 10), 0);
    EXPECT_EQ(route_map_index_call_set(vr, "R", RMAP_PERMIT, 10, bad), POLICY_ERR_INVALID_VALUE);
    EXPECT_EQ(access_list_korvi_set(vr, bad, FILTER_PERMIT, AFI_IP, "10.0.0.0/8"),
              POLICY_ERR_INVALID_COMMAND);
    EXPECT_EQ(access_list_remark_set(vr, AFI_IP6, bad, "text"), POLICY_ERR_INVALID_VALUE);
    EXPECT_EQ(access_list_lookup_any_afi(vr, bad), nullptr);
    // No refused object reached the written configuration.
    EXPECT_EQ(session->config().find("Q\""), std::string::npos);

    orf_prefix orf{};
    ASSERT_TRUE(str2prefix("10.0.0.0/8", &orf.p));
    orf.seq = 5;
    // An outbound-route-filter list accepts the same name and returns 0.
    EXPECT_EQ(prefix_list_orf_set(vr, bad, AFI_IP, &orf, 1, 1), 0);
}

}  // namespace
}  // namespace policy_conf_test
