/*
 * Checks the host record through the fixture's library context: prompts per router, mode and
 * privilege, the single-owner configuration lock, user records and their callbacks, password
 * hashing and hash recognition, the crypt base-64 helper, and removal of a system name learned
 * from DHCP files or the host-names list. Fixture tests call start() first, which builds the
 * context, installs the host commands and looks up the privileged router and router 3. The
 * HostName tests run in their own UTS namespace over fresh tmpfs mounts of /etc and /var/lib, so
 * they can write the lease and name files and set the system name.
 */
#include "lib/cli/host.h"

#include <crypt.h>
#include <gtest/gtest.h>

#include <string>

#include "lib/cli/cli_mode.h"
#include "lib/core/lib.h"
#include "lib/core/vr.h"
#include "tests/cli/host_fixture.h"

namespace {

using host_fixture::Host;
using host_fixture::HostName;

// Each row pairs a router, mode and privilege with the prompt expected; in the privileged router
// '#' appears only at privilege 16, while router 3 shows it at 15 and '>' at 14.
TEST_F(Host, Prompt) {
    start(30);
    struct {
        kva_vr *vr;
        int mode;
        uint8_t privilege;
        const char *prompt;
    } cases[] = {
        {pvr, CLI_MODE_LOGIN, 16, "Username: "},
        {pvr, CLI_MODE_AUTH, 16, "Password:"},
        {vr3, CLI_MODE_AUTH_ENABLE, 1, "Password:"},
        {pvr, CLI_MODE_EXEC, 16, "router#"},
        {pvr, CLI_MODE_EXEC, 15, "router>"},
        {pvr, CLI_MODE_EXEC, 1, "router>"},
        {vr3, CLI_MODE_EXEC, 15, "router#"},
        {vr3, CLI_MODE_CONFIG, 14, "router(config)>"},
        {pvr, CLI_MODE_CONFIG, 16, "router(config)#"},
        {pvr, CLI_MODE_LINE_VTY, 16, "router(config-line)#"},
    };
    // Each case gets a fresh session; the mode is streamed on failure to tell the rows apart.
    for (const auto &c : cases) {
        cli_ctx ctx = session(c.vr, c.mode, c.privilege, &out);
        EXPECT_STREQ(host_prompt(c.vr->host, &ctx), c.prompt) << c.mode;
    }
    // The longest name with the longest suffix keeps the privilege mark.
    std::string name(64, 'n');
    // A 64-character name is set, so the prompt must hold the whole name, the suffix and the mark
    // together.
    host_hostname_set(pvr, name.c_str());
    // Mode 140 is the one whose prompt suffix is the config-router-targeted-peer text checked
    // below.
    cli_ctx ctx = session(pvr, 140, 16, &out);
    EXPECT_EQ(host_prompt(pvr->host, &ctx), name + "(config-router-targeted-peer)#");
    // Without a host record the prompt falls back to the name router with the same suffix.
    EXPECT_STREQ(host_prompt(nullptr, &ctx), "router(config-router-targeted-peer)#");
}

// Two sessions in one router contend for the lock; h->lock holds the owning session's context
// pointer, or null when free.
TEST_F(Host, ConfigurationLockHasOneOwner) {
    start(18);
    host *h = pvr->host;
    std::string out_b;
    cli_ctx a = session(pvr, CLI_MODE_EXEC, 16, &out);
    cli_ctx b = session(pvr, CLI_MODE_EXEC, 16, &out_b);

    // With a null host, both lock and unlock report success.
    EXPECT_EQ(host_config_lock(nullptr, &a), 0);
    EXPECT_EQ(host_config_unlock(nullptr, &a), 0);
    EXPECT_EQ(host_config_unlock(h, &a), -1);  // not the owner of a free lock

    EXPECT_EQ(host_config_lock(h, &a), 0);
    EXPECT_EQ(host_config_lock(h, &a), -1);  // held, by the caller too
    // A second session can neither take the held lock nor release it; only the owner's unlock
    // frees it, after which the other session can take it.
    EXPECT_EQ(host_config_lock(h, &b), -1);
    EXPECT_EQ(host_config_unlock(h, &b), -1);
    EXPECT_EQ(h->lock, &a);
    EXPECT_EQ(host_config_unlock(h, &a), 0);
    EXPECT_EQ(h->lock, nullptr);
    EXPECT_EQ(host_config_lock(h, &b), 0);
    EXPECT_EQ(h->lock, &b);
}

// The record's own user calls, as other daemons make them: the callbacks see
// every addition and change and each removal; passwords are kept as hashes.
TEST_F(Host, UsersOfTheRecord) {
    start(30);
    host *h = vr3->host;
    // Slot 0 takes the add-or-change callback and slot 1 the delete callback, each answering 1;
    // slot 2 and a null context are refused with 0. The counters are zeroed afterwards so only the
    // calls below count.
    EXPECT_EQ(host_user_callback_set(lg, 0, count_add), 1);
    EXPECT_EQ(host_user_callback_set(lg, 1, count_delete), 1);
    EXPECT_EQ(host_user_callback_set(lg, 2, count_add), 0);
    EXPECT_EQ(host_user_callback_set(nullptr, 0, count_add), 0);
    users_added = users_deleted = 0;

    EXPECT_EQ(host_user_lookup(h, "ann"), nullptr);
    // host_user_get creates the user on first call with privilege 1 and one add callback; a second
    // get returns the same record without another count.
    host_user *ann = host_user_get(h, "ann");
    ASSERT_NE(ann, nullptr);
    EXPECT_EQ(host_user_get(h, "ann"), ann);  // made once
    EXPECT_EQ(host_user_lookup(h, "ann"), ann);
    EXPECT_EQ(users_added, 1);
    EXPECT_EQ(ann->privilege, 1);

    // With the encrypt flag 0 the plain text is stored hashed: password stays null and the check
    // against the hash accepts passw.
    EXPECT_EQ(host_user_update(h, "ann", 7, "passw", 0), 0);
    EXPECT_EQ(ann->privilege, 7);
    EXPECT_EQ(ann->password, nullptr);
    EXPECT_TRUE(host_password_check(ann->password, ann->password_encrypt, "passw"));
    // Privilege -1 keeps the level; flag 1 takes the text as a ready hash and stores it as given.
    // The two updates bring the add count to 3.
    EXPECT_EQ(host_user_update(h, "ann", -1, "abhv/ZnAzL36k", 1), 0);  // privilege kept
    EXPECT_EQ(ann->privilege, 7);
    EXPECT_STREQ(ann->password_encrypt, "abhv/ZnAzL36k");
    EXPECT_EQ(users_added, 3);
    // A text that is not a valid hash is refused under flag 1 and nothing changes; updating an
    // unknown user fails rather than creating it.
    EXPECT_EQ(host_user_update(h, "ann", 5, "not-a-hash", 1), -1);
    EXPECT_EQ(ann->privilege, 7);
    EXPECT_EQ(host_user_update(h, "bob", 5, nullptr, 0), -1);

    // Deleting an absent user fails with no callback; deleting ann runs the delete callback once
    // and unlinks her.
    EXPECT_EQ(host_user_delete(h, "bob"), -1);
    EXPECT_EQ(users_deleted, 0);
    EXPECT_EQ(host_user_delete(h, "ann"), 0);
    EXPECT_EQ(users_deleted, 1);
    EXPECT_EQ(host_user_lookup(h, "ann"), nullptr);
    host_user_get(h, "left");  // freed with the record at teardown
}

// zencrypt writes into the caller's ZENCRYPT_OUT_SIZE buffer and returns it; two hashes of one
// password differ, so each call draws its own salt, yet both verify.
TEST(HostPassword, StrongHashWithFreshSalt) {
    char a[ZENCRYPT_OUT_SIZE];
    char b[ZENCRYPT_OUT_SIZE];
    ASSERT_EQ(zencrypt("secret12", a), a);
    ASSERT_EQ(zencrypt("secret12", b), b);
    EXPECT_EQ(std::string(a).substr(0, 3), "$y$");
    EXPECT_STRNE(a, b);
    EXPECT_TRUE(host_password_hash_valid(a));
    EXPECT_TRUE(host_password_check(nullptr, a, "secret12"));
    EXPECT_TRUE(host_password_check(nullptr, b, "secret12"));
    // Every character counts, not only the first eight.
    EXPECT_FALSE(host_password_check(nullptr, a, "secret123"));
}

// Arguments are stored plain text, stored hash and input: with nothing stored only a null input
// passes, a plain password needs an exact match, and the *0 hash matches nothing.
TEST(HostPassword, CheckWithoutAHash) {
    EXPECT_TRUE(host_password_check(nullptr, nullptr, nullptr));
    EXPECT_FALSE(host_password_check("x", nullptr, nullptr));
    EXPECT_TRUE(host_password_check("x", nullptr, "x"));
    EXPECT_FALSE(host_password_check("x", nullptr, "y"));
    EXPECT_FALSE(host_password_check(nullptr, nullptr, "x"));
    EXPECT_FALSE(host_password_check(nullptr, "*0", "x"));
}

TEST(HostPassword, WhichTextsAreHashes) {
    crypt_data data{};
    // Real SHA-512, SHA-256 and MD5 outputs come from crypt_rn with fixed salts; the cut, blanked
    // and lengthened copies show each form is checked for its exact length and character set.
    std::string sha512 = crypt_rn("secret12", "$6$saltsalt", &data, sizeof data);
    std::string sha256 = crypt_rn("secret12", "$5$saltsalt", &data, sizeof data);
    std::string md5 = crypt_rn("secret12", "$1$saltsalt", &data, sizeof data);
    std::string sha512_cut = sha512.substr(0, sha512.size() - 1);
    std::string sha512_blank = sha512;
    sha512_blank[20] = ' ';
    std::string sha512_longer = sha512 + "x";
    struct {
        std::string text;
        bool valid;
    } cases[] = {
        {"abhv/ZnAzL36k", true},
        {sha512, true},
        {sha256, true},
        {md5, true},
        {"abhv/ZnAzL36", false},
        {"abhv/ZnAzL36kk", false},
        {"abhv/ZnAzL3!k", false},
        {"secret12", false},
        {"", false},
        {"$6$", false},
        {"$6$abc$short", false},
        {"$x$abc$" + std::string(86, 'a'), false},
        {"_J9..rX/IuBEooAZFDmo", false},
        {sha512_cut, false},
        {sha512_blank, false},
        {sha512_longer, false},
    };
    // A 13-character text passes while 12 or 14 characters or one outside the alphabet fail; bare
    // prefixes, short digests, an unknown $x$ scheme and the underscore-led form are refused.
    for (const auto &c : cases) {
        EXPECT_EQ(host_password_hash_valid(c.text.c_str()), c.valid ? 1 : 0) << c.text;
    }
    // A null text is not a hash.
    EXPECT_EQ(host_password_hash_valid(nullptr), 0);
}

// to64 writes n characters of the alphabet ./0-9A-Za-z, six bits at a time from the low end, and
// leaves the rest of the buffer as it was: 75 gives 11, 1, 0, that is '9', '/' and '.'.
TEST(HostPassword, To64) {
    char out[8] = {};
    to64(out, 0, 2);
    EXPECT_STREQ(out, "..");
    to64(out, 63, 1);
    EXPECT_STREQ(out, "z.");
    to64(out, 64 + 11, 3);  // low six bits first
    EXPECT_STREQ(out, "9/.");
}

// The names come from the later and the earlier lease in the dhclient leases file, the DHCP
// host-name file, and a second word and a lone word of the host-names list; unsetting each with a
// null name must reset it to HOST_NAME_NONE and fire the host-name callback once.
TEST_F(HostName, LearnedNamesAreRemoved) {
    write(HOST_DHCLIENT_LEASES,
          "lease {\n  interface \"eth0\";\n  option host-name \"older\";\n}\n"
          "lease {\n  option host-name\t\"leased\";\n}\n");
    write(HOST_DHCP_HOSTNAME_FILE, "option host-name \"fromdhcp\";\n");
    write(HOST_HOSTNAMES_FILE, "alpha listed\nbeta\n");
    for (const char *name : {"leased", "older", "fromdhcp", "listed", "beta"}) {
        set_system_name(name);
        EXPECT_EQ(host_hostname_unset(pvr, nullptr), 0) << name;
        EXPECT_EQ(system_name(), HOST_NAME_NONE) << name;
    }
    EXPECT_EQ(hostname_calls, 5);
    // Already removed: nothing happens, no callback.
    EXPECT_EQ(host_hostname_unset(pvr, nullptr), 0);
    EXPECT_EQ(hostname_calls, 5);
}

}  // namespace
