// Key-chain configuration text: which module writes it and what the
// encoder counts. The text of each lifetime form, read back through the
// commands, is in keychain_cli_test.cpp.
#include "lib/policy/keychain_conf.h"

#include <gtest/gtest.h>

#include <string>

#include "lib/core/cfg_vect.h"
#include "tests/policy/policy_session.h"

namespace keychain_conf_test {
namespace {

using KeychainConf = policy_test::SessionTest;

TEST_F(KeychainConf, OnlyTheManagementModuleWritesText) {
    run_all({"key chain m"});
    std::string out;
    session->ctx()->out_arg = &out;
    session->lg()->module_id = 5;
    EXPECT_EQ(keychain_config_write(session->ctx()), 0);
    EXPECT_EQ(out, "");
    session->lg()->module_id = policy_test::kOmuModule;
    EXPECT_EQ(keychain_config_write(session->ctx()), 0);
    EXPECT_EQ(out, "key chain m\n!\n");

    cfg_vect *lines = cfg_vect_init(nullptr);
    EXPECT_EQ(keychain_config_encode(vr, lines), 2);
    EXPECT_EQ(cfg_vect_count(lines), 2u);
    cfg_vect_del(lines);
}

}  // namespace
}  // namespace keychain_conf_test
