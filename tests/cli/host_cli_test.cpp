/*
 * Drives the host configuration commands through the fixture. start(module) brings up the library,
 * session() opens a context on a router with a mode and privilege that prints into a string, and
 * run() returns the parse code, the handler result and the printed text. The tests check handler
 * messages and host fields, the configuration lock of each router, and the marking of users
 * created from the privileged router. They also check that passwords are kept as hashes, that
 * written configuration reads back, and how a hostname is removed against the name list and lease
 * files.
 */
#include "lib/cli/host_cli.h"
#include "lib/ctx/lib_ctx.h"
#include "lib/ctx/vr_ctx.h"

#include <gtest/gtest.h>

#include <string>

#include "lib/cli/cli_mode.h"
#include "lib/cli/cli_parse.h"
#include "lib/cli/host.h"
#include "lib/cli/host_config.h"
#include "lib/cli/vty.h"
#include "lib/core/cfg_vect.h"
#include "lib/core/lib.h"
#include "lib/core/vector.h"
#include "lib/core/vr.h"
#include "tests/cli/host_fixture.h"

namespace {

using host_fixture::Host;
using host_fixture::HostName;

TEST_F(Host, MessagesOfTheConfigureCommands) {
    start(18);
    cli_ctx ctx = session(pvr, CLI_MODE_CONFIG, 16, &out);
    // One character over the 64-character limit that the handler reports.
    std::string long_name(65, 'h');
    struct {
        const char *line;
        int result;
        const char *out;
    } cases[] = {
        {"hostname edge", 0, ""},
        {"no hostname core", 1, "% Hostname not found.\n"},
        {"enable password 1abc", 1, "% Please specify string starting with alphabetic character\n"},
        {"enable password abcdefghi", 1, "Password exceeds Max of 8 characters\n"},
        {"enable password 8 not-a-hash", 1, "% Invalid encrypted password.\n"},
        {"username bob password abcdefghi", 1, "Password exceeds Max of 8 characters\n"},
        {"username bob password 8 abhv/ZnAzL36", 1, "% Invalid encrypted password.\n"},
        {"service terminal-length 512", 0, ""},
        {"banner motd Authorised use only", 0, ""},
    };
    // Every line here parses; a result of 1 means the handler itself refused the line and printed
    // the message.
    for (const auto &c : cases) {
        host_fixture::Outcome r = run(ctx, c.line);
        EXPECT_EQ(r.parse, 0) << c.line;
        EXPECT_EQ(r.result, c.result) << c.line;
        EXPECT_EQ(r.out, c.out) << c.line;
    }
    host_fixture::Outcome r = run(ctx, "hostname " + long_name);
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(r.out, "Hostname text size should not be greater than 64 characters\n");

    host *h = pvr->host;
    EXPECT_STREQ(h->name, "edge");  // the other name was not removed
    EXPECT_EQ(h->lines, 512);
    EXPECT_EQ(h->enable, nullptr);
    EXPECT_EQ(h->enable_encrypt, nullptr);
    EXPECT_EQ(host_user_lookup(h, "bob"), nullptr);  // refused before it was made
    // Out of range never reaches the handlers: the parser refuses it.
    EXPECT_EQ(run(ctx, "service terminal-length 513").parse, CLI_PARSE_NO_MATCH);
    EXPECT_EQ(run(ctx, "username bob privilege 16").parse, CLI_PARSE_NO_MATCH);
    // Removing the setting stores -1.
    EXPECT_EQ(run(ctx, "no service terminal-length").result, 0);
    EXPECT_EQ(h->lines, -1);

    EXPECT_EQ(h->flags, HOST_FLAG_ADVANCED_VTY);  // as created
    EXPECT_EQ(run(ctx, "no service advanced-vty").result, 0);
    EXPECT_EQ(h->flags, 0);
    EXPECT_EQ(run(ctx, "service advanced-vty").result, 0);
    EXPECT_EQ(h->flags, HOST_FLAG_ADVANCED_VTY);
}

TEST_F(Host, Banner) {
    start(18);
    cli_ctx cfg = session(pvr, CLI_MODE_CONFIG, 16, &out);
    std::string out4;
    cli_ctx exec = session(pvr, CLI_MODE_EXEC, 16, &out4);
    host *h = pvr->host;
    // The host starts out pointing at the library's default text itself, so pointer equality shows
    // which text is in use.
    EXPECT_EQ(h->motd, lg->motd);
    EXPECT_EQ(run(exec, "show banner motd").out, std::string(lg->motd) + "\n");
    run(cfg, "banner motd Welcome to edge");
    EXPECT_EQ(run(exec, "show banner motd").out, "Welcome to edge\n");
    run(cfg, "banner motd Second");  // the first custom banner is freed
    EXPECT_EQ(run(exec, "show banner motd").out, "Second\n");
    // "default" puts the library's pointer back rather than copying the text.
    run(cfg, "banner motd default");
    EXPECT_EQ(h->motd, lg->motd);
    run(cfg, "no banner motd");
    EXPECT_EQ(h->motd, nullptr);
    // With no banner, show prints nothing, not even a newline.
    EXPECT_EQ(run(exec, "show banner motd").out, "");
    run(cfg, "no banner motd");    // the default is never freed
    run(cfg, "banner motd Last");  // freed with the record at teardown
}

TEST_F(Host, EnableAndDisable) {
    start(18);
    // Without a password, enable raises a session to 16 on the privileged router but only to 15 on
    // router 3. With a password set and a lower privilege, the session moves to the password mode
    // and keeps privilege 1.
    struct {
        kva_vr *vr;
        uint8_t privilege;
        bool password;
        int mode;
        uint8_t privilege_after;
    } cases[] = {
        {pvr, 1, false, CLI_MODE_EXEC, 16},
        {vr3, 1, false, CLI_MODE_EXEC, 15},
        {pvr, 15, false, CLI_MODE_EXEC, 16},
        {vr3, 1, true, CLI_MODE_AUTH_ENABLE, 1},
        {pvr, 1, true, CLI_MODE_AUTH_ENABLE, 1},
        {pvr, 16, true, CLI_MODE_EXEC, 16},  // already there: nothing asked
        {vr3, 15, true, CLI_MODE_EXEC, 15},
    };
    for (const auto &c : cases) {
        cli_ctx cfg = session(c.vr, CLI_MODE_CONFIG, 16, &out);
        // Each case first sets or clears the enable password through a configure session on the
        // same router, then runs enable from a fresh exec session.
        run(cfg, c.password ? "enable password secret" : "no enable password");
        cli_ctx ctx = session(c.vr, CLI_MODE_EXEC, c.privilege, &out);
        host_fixture::Outcome r = run(ctx, "enable");
        EXPECT_EQ(r.result, 0);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(ctx.mode, c.mode) << c.vr->id << " " << int(c.privilege);
        EXPECT_EQ(ctx.privilege, c.privilege_after) << c.vr->id << " " << int(c.privilege);
    }
    cli_ctx ctx = session(pvr, CLI_MODE_EXEC, 16, &out);
    // disable drops the session from 16 to 1.
    EXPECT_EQ(run(ctx, "disable").result, 0);
    EXPECT_EQ(ctx.privilege, 1);
}

// The configure command takes the lock; leaving the mode gives it back.
TEST_F(Host, ConfigurationLock) {
    start(18);
    host *h = pvr->host;
    std::string out_b;
    cli_ctx a = session(pvr, CLI_MODE_EXEC, 16, &out);
    cli_ctx b = session(pvr, CLI_MODE_EXEC, 16, &out_b);

    EXPECT_EQ(run(a, "configure terminal").result, 0);
    EXPECT_EQ(a.mode, CLI_MODE_CONFIG);
    EXPECT_EQ(h->lock, &a);
    EXPECT_EQ(host_config_lock(h, &a), -1);  // held, by the caller too
    host_fixture::Outcome r = run(b, "configure terminal");
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(r.out, "VTY configuration is locked by other VTY\n");
    EXPECT_EQ(b.mode, CLI_MODE_EXEC);
    // Unlocking from a session that does not hold the lock fails and leaves a's lock in place.
    EXPECT_EQ(host_config_unlock(h, &b), -1);
    EXPECT_EQ(h->lock, &a);

    EXPECT_EQ(run(a, "end").result, 0);  // "end" gives the lock back
    EXPECT_EQ(a.mode, CLI_MODE_EXEC);
    EXPECT_EQ(h->lock, nullptr);
    EXPECT_EQ(run(b, "configure terminal").result, 0);
    EXPECT_EQ(h->lock, &b);
    EXPECT_EQ(run(b, "exit").result, 0);  // so does leaving mode 5
    EXPECT_EQ(b.mode, CLI_MODE_EXEC);
    EXPECT_EQ(h->lock, nullptr);

    // A lock is per virtual router.
    cli_ctx c = session(vr3, CLI_MODE_EXEC, 15, &out);
    EXPECT_EQ(run(a, "configure terminal").result, 0);
    // Both locks are held at once because c's lock is on router 3's host; a's end then releases
    // only the privileged router's lock.
    EXPECT_EQ(run(c, "configure terminal").result, 0);
    EXPECT_EQ(vr3->host->lock, &c);
    EXPECT_EQ(run(a, "end").result, 0);
}

TEST_F(Host, ConfigureTerminalOnlyInTheManagementModule) {
    // Module 30 keeps enable and hostname but lacks configure terminal, the show commands and the
    // password, service and banner commands, so those lines fail to parse rather than fail in a
    // handler.
    start(30);
    cli_ctx ctx = session(pvr, CLI_MODE_EXEC, 16, &out);
    EXPECT_EQ(run(ctx, "configure terminal").parse, CLI_PARSE_NO_MATCH);
    EXPECT_EQ(run(ctx, "enable").parse, CLI_PARSE_SUCCESS);
    EXPECT_EQ(run(ctx, "show startup-config").parse, CLI_PARSE_NO_MATCH);
    EXPECT_EQ(run(ctx, "show banner motd").parse, CLI_PARSE_NO_MATCH);
    cli_ctx cfg = session(pvr, CLI_MODE_CONFIG, 16, &out);
    EXPECT_EQ(run(cfg, "hostname edge").parse, CLI_PARSE_SUCCESS);
    EXPECT_EQ(run(cfg, "enable password secret").parse, CLI_PARSE_NO_MATCH);
    EXPECT_EQ(run(cfg, "service advanced-vty").parse, CLI_PARSE_NO_MATCH);
    EXPECT_EQ(run(cfg, "banner motd x").parse, CLI_PARSE_NO_MATCH);
}

TEST_F(Host, StartUpInstallsWritersAndCodes) {
    start(18);
    ASSERT_NE(lg->vty_server, nullptr);
    // The vty server works on the library's own tree, and writers for modes 3 and 5 are installed.
    EXPECT_EQ(lg->vty_server->tree, lg->cli_tree);
    EXPECT_NE(lg->show_server, nullptr);
    vector *w = lg->cli_tree->writers;
    ASSERT_GT(w->active, 5u);
    EXPECT_NE(w->slots[3], nullptr);
    EXPECT_NE(w->slots[5], nullptr);

    cli_ctx cfg = session(pvr, CLI_MODE_CONFIG, 16, &out);
    struct {
        int mode;
        const char *line;
        uint16_t omu_mode;
        uint16_t omu_code;
    } cases[] = {
        {CLI_MODE_CONFIG, "hostname edge", 5, 203},
        {CLI_MODE_CONFIG, "service password-encryption", 5, 201},
        {CLI_MODE_CONFIG, "service terminal-length 4", 5, 201},
        {CLI_MODE_CONFIG, "banner motd x", 5, 203},
        {CLI_MODE_EXEC, "show banner motd", 4, 203},
        {CLI_MODE_CONFIG, "username eve", 5, 203},
        {CLI_MODE_VR, "username eve", 14, 209},
    };
    for (const auto &c : cases) {
        // One context is reused, switched for each case to the case's mode and to router 3.
        // cfg.cmd is the matched record, and its omu fields show that the username command has
        // separate records in configure and router modes.
        cfg.mode = c.mode;
        cfg.index = vr3;
        host_fixture::Outcome r = run(cfg, c.line);
        ASSERT_EQ(r.parse, 0) << c.line;
        EXPECT_EQ(cfg.cmd->omu_mode, c.omu_mode) << c.line;
        EXPECT_EQ(cfg.cmd->omu_code, c.omu_code) << c.line;
    }
    // The management module's virtual-router mode has the built-in commands.
    cfg.mode = CLI_MODE_VR;
    EXPECT_EQ(run(cfg, "exit").parse, CLI_PARSE_SUCCESS);
}

TEST_F(Host, WithoutAShowServerNothingIsInstalled) {
    lg = lib_create("korvi");
    ASSERT_EQ(lib_start(lg), 0);
    lg->module_id = 19;  // a module with no show socket
    // Module 19 has no show server, so host_vty_init fails, leaves both servers unset and leaves
    // the tree without enable.
    EXPECT_EQ(host_vty_init(lg), -1);
    EXPECT_EQ(lg->vty_server, nullptr);
    EXPECT_EQ(lg->show_server, nullptr);
    char line[] = "enable";
    EXPECT_NE(cli_parse(lg->cli_tree, CLI_MODE_EXEC, 16, line, 1), CLI_PARSE_SUCCESS);
    // Releases what cli_parse collected on the tree before teardown.
    cli_free_arguments(lg->cli_tree);
}

TEST_F(Host, UsersAndTheVirtualRouterMark) {
    start(18);
    // Slots 0 and 1 take the callbacks and return 1; slot 2 is refused with 0.
    EXPECT_EQ(host_user_callback_set(lg, 0, count_add), 1);
    EXPECT_EQ(host_user_callback_set(lg, 1, count_delete), 1);
    EXPECT_EQ(host_user_callback_set(lg, 2, count_add), 0);

    // From the privileged router, configuring virtual router 3.
    cli_ctx pvr_vr = session(pvr, CLI_MODE_VR, 16, &out);
    // The privileged router in router mode edits router 3 through index. The user lands in vr3's
    // host with the PVR mark, and not in pvr's host.
    pvr_vr.index = vr3;
    // From virtual router 3 itself.
    std::string out3;
    cli_ctx own = session(vr3, CLI_MODE_CONFIG, 15, &out3);

    EXPECT_EQ(run(pvr_vr, "username admin privilege 15 password secret").result, 0);
    host_user *admin = host_user_lookup(vr3->host, "admin");
    ASSERT_NE(admin, nullptr);
    EXPECT_EQ(admin->flags, HOST_USER_FLAG_PVR);
    EXPECT_EQ(admin->privilege, 15);
    EXPECT_EQ(host_user_lookup(pvr->host, "admin"), nullptr);
    EXPECT_EQ(users_added, 2);  // made, then updated

    // Router 3's own session can neither overwrite nor remove a marked user. The update reports
    // that the name exists, and the removal returns 0 but keeps the user.
    host_fixture::Outcome r = run(own, "username admin password other");
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(r.out, "% `admin' already exists\n");
    EXPECT_EQ(run(own, "no username admin").result, 0);
    EXPECT_NE(host_user_lookup(vr3->host, "admin"), nullptr);  // not its own to remove

    EXPECT_EQ(run(own, "username local").result, 0);
    host_user *local = host_user_lookup(vr3->host, "local");
    ASSERT_NE(local, nullptr);
    EXPECT_EQ(local->flags, 0);
    EXPECT_EQ(local->privilege, 1);
    EXPECT_EQ(local->password_encrypt, nullptr);
    // The reverse holds too: the privileged router cannot change or remove router 3's unmarked
    // user.
    r = run(pvr_vr, "username local privilege 3");
    EXPECT_EQ(r.out, "% `local' already exists\n");
    EXPECT_EQ(run(pvr_vr, "no username local").result, 0);
    EXPECT_NE(host_user_lookup(vr3->host, "local"), nullptr);

    // Privilege 0 is accepted, and changing it does not count as a delete, so users_deleted stays
    // 0.
    EXPECT_EQ(run(own, "username local privilege 0").result, 0);
    EXPECT_EQ(local->privilege, 0);
    EXPECT_EQ(users_deleted, 0);
    EXPECT_EQ(run(own, "no username local").result, 0);
    EXPECT_EQ(host_user_lookup(vr3->host, "local"), nullptr);
    EXPECT_EQ(run(pvr_vr, "no username admin").result, 0);
    EXPECT_EQ(host_user_lookup(vr3->host, "admin"), nullptr);
    // Both removals ran the delete callback, and removing an unknown name still returns 0.
    EXPECT_EQ(users_deleted, 2);
    EXPECT_EQ(run(own, "no username nobody").result, 0);

    // In the privileged router's own configure mode the users are unmarked.
    cli_ctx pvr_cfg = session(pvr, CLI_MODE_CONFIG, 16, &out);
    EXPECT_EQ(run(pvr_cfg, "username root").result, 0);
    EXPECT_EQ(host_user_lookup(pvr->host, "root")->flags, 0);
}

TEST_F(Host, PasswordsAreKeptOnlyAsHashes) {
    start(18);
    cli_ctx cfg = session(pvr, CLI_MODE_CONFIG, 16, &out);
    host *h = pvr->host;

    // Nine characters exceed the eight-character limit. Seven are taken, and only the hash is
    // kept, starting with "$y$".
    EXPECT_EQ(run(cfg, "enable password secret123").result, 1);
    EXPECT_EQ(run(cfg, "enable password secret1").result, 0);
    EXPECT_EQ(h->enable, nullptr);
    ASSERT_NE(h->enable_encrypt, nullptr);
    EXPECT_EQ(std::string(h->enable_encrypt).substr(0, 3), "$y$");
    EXPECT_TRUE(host_password_check(h->enable, h->enable_encrypt, "secret1"));
    EXPECT_FALSE(host_password_check(h->enable, h->enable_encrypt, "secret2"));
    // A null candidate never matches a stored hash.
    EXPECT_FALSE(host_password_check(h->enable, h->enable_encrypt, nullptr));

    // Old stored files carry DES hashes: "8" keeps them as given.
    EXPECT_EQ(run(cfg, "enable password 8 abhv/ZnAzL36k").result, 0);
    EXPECT_STREQ(h->enable_encrypt, "abhv/ZnAzL36k");
    EXPECT_EQ(h->enable, nullptr);
    EXPECT_TRUE(host_password_check(h->enable, h->enable_encrypt, "secret12"));
    EXPECT_FALSE(host_password_check(h->enable, h->enable_encrypt, "secret13"));

    // The switch only sets the flag: nothing is re-hashed.
    std::string before = h->enable_encrypt;
    run(cfg, "service password-encryption");
    run(cfg, "service password-encryption");
    EXPECT_TRUE(h->flags & HOST_FLAG_PASSWORD_ENCRYPT);
    EXPECT_EQ(before, h->enable_encrypt);
    run(cfg, "no service password-encryption");
    EXPECT_FALSE(h->flags & HOST_FLAG_PASSWORD_ENCRYPT);
    EXPECT_EQ(before, h->enable_encrypt);

    EXPECT_EQ(run(cfg, "no enable password").result, 0);
    EXPECT_EQ(h->enable_encrypt, nullptr);

    EXPECT_EQ(run(cfg, "username ann password 8 abhv/ZnAzL36k").result, 0);
    host_user *ann = host_user_lookup(h, "ann");
    EXPECT_EQ(ann->password, nullptr);
    EXPECT_STREQ(ann->password_encrypt, "abhv/ZnAzL36k");
    EXPECT_EQ(run(cfg, "username ann password pass word").result, 1);  // 9 with the blank
    EXPECT_EQ(run(cfg, "username ann password passw").result, 0);
    EXPECT_EQ(ann->password, nullptr);
    EXPECT_TRUE(host_password_check(ann->password, ann->password_encrypt, "passw"));
    // A refused hash leaves the stored one as it was.
    std::string kept = ann->password_encrypt;
    // Passing 1 as the last argument treats "passw" as an already-encrypted value, which is
    // refused, so neither the hash nor privilege 5 is applied.
    EXPECT_EQ(host_user_update(h, "ann", 5, "passw", 1), -1);
    EXPECT_EQ(kept, ann->password_encrypt);
    EXPECT_EQ(ann->privilege, 1);
    // An unknown user cannot be updated.
    EXPECT_EQ(host_user_update(h, "nobody", 5, nullptr, 0), -1);
    EXPECT_EQ(run(cfg, "username ann").result, 0);  // no password any more
    EXPECT_EQ(ann->password_encrypt, nullptr);
}

TEST_F(Host, LinePassword) {
    start(18);
    // The test installs the line-password records in the vty line mode with privilege 1.
    cli_install_gen(lg->cli_tree, CLI_MODE_LINE_VTY, 1, 0, &host_password_cli);
    cli_install_gen(lg->cli_tree, CLI_MODE_LINE_VTY, 1, 0, &no_host_password_cli);
    cli_ctx line = session(pvr, CLI_MODE_LINE_VTY, 16, &out);
    host *h = pvr->host;
    // In line mode the eight-character limit does not apply.
    EXPECT_EQ(run(line, "password longerthaneight").result, 0);  // no limit here
    EXPECT_EQ(h->password, nullptr);
    EXPECT_TRUE(host_password_check(h->password, h->password_encrypt, "longerthaneight"));
    EXPECT_EQ(run(line, "password 9lives").out,
              "% Please specify string starting with alphabetic character\n");
    // "$6$" on its own is not accepted as a hash.
    EXPECT_EQ(run(line, "password 8 $6$").out, "% Invalid encrypted password.\n");
    EXPECT_EQ(run(line, "password 8 abhv/ZnAzL36k").result, 0);
    EXPECT_TRUE(host_password_check(h->password, h->password_encrypt, "secret12"));
    EXPECT_EQ(run(line, "no password").result, 0);
    EXPECT_EQ(h->password_encrypt, nullptr);
    // With no password stored, a null candidate checks true.
    EXPECT_TRUE(host_password_check(h->password, h->password_encrypt, nullptr));
}

// The configuration text carries only hashes, and reading it back gives
// passwords that still check.
TEST_F(Host, ConfigurationTextRoundTrip) {
    start(18);
    cli_ctx cfg = session(pvr, CLI_MODE_CONFIG, 16, &out);
    for (const char *line :
         {"hostname edge", "enable password secret1", "username ann privilege 5 password passw",
          "service password-encryption"}) {
        ASSERT_EQ(run(cfg, line).result, 0) << line;
    }
    out.clear();
    // host_config_write prints the host's lines into out through cfg and returns a positive count.
    // cfg.cfg is then freed and cleared so teardown does not free it again.
    EXPECT_GT(host_config_write(&cfg), 0);
    cfg_vect_free(cfg.cfg);
    cfg.cfg = nullptr;
    std::string text = out;
    // Neither plain password appears; both are written as "8" followed by a hash.
    EXPECT_EQ(text.find("secret1"), std::string::npos) << text;
    EXPECT_EQ(text.find("passw\n"), std::string::npos) << text;
    EXPECT_NE(text.find("enable password 8 $y$"), std::string::npos) << text;
    EXPECT_NE(text.find("username ann privilege 5 password 8 $y$"), std::string::npos) << text;

    kva_vr *vr5 = kva_vr_get_by_id(lg, 5);
    std::string out5;
    // Router 5 reads the text back in configure mode at privilege 15.
    cli_ctx back = session(vr5, CLI_MODE_CONFIG, 15, &out5);
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        std::string line = text.substr(start, end - start);
        // The logging lines are not the management module's to read here.
        host_fixture::Outcome r = run(back, line);
        if (r.parse == CLI_PARSE_SUCCESS) {
            EXPECT_EQ(r.result, 0) << line << ": " << r.out;
        }
    }
    host *h = vr5->host;
    EXPECT_STREQ(h->name, "edge");
    // The written hashes verify the original passwords on router 5.
    EXPECT_TRUE(host_password_check(h->enable, h->enable_encrypt, "secret1"));
    host_user *ann = host_user_lookup(h, "ann");
    ASSERT_NE(ann, nullptr);
    EXPECT_EQ(ann->privilege, 5);
    EXPECT_TRUE(host_password_check(ann->password, ann->password_encrypt, "passw"));
}

TEST_F(HostName, DefaultNameStays) {
    // With only "alpha" in the name list and "mybox" as the system name, "no hostname" is refused
    // and the system name is kept.
    write(HOST_HOSTNAMES_FILE, "alpha\n");
    set_system_name("mybox");
    cli_ctx cfg = session(pvr, CLI_MODE_CONFIG, 16, &out);
    host_fixture::Outcome r = run(cfg, "no hostname");
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(r.out, "% Default Hostname cannot be removed.\n");
    EXPECT_EQ(system_name(), "mybox");
    // A name is only a match as a whole word of the quoted value.
    write(HOST_DHCLIENT_LEASES, "option host-name \"mybox2\";\noption host-name;\n");
    // The quoted "mybox2" and the bare option line do not count as "mybox", so unset still reports
    // the default and no hostname callback runs.
    EXPECT_EQ(host_hostname_unset(pvr, nullptr), HOST_HOSTNAME_DEFAULT);
    EXPECT_EQ(hostname_calls, 0);
}

TEST_F(HostName, MissingNameListFails) {
    set_system_name("mybox");
    // Without the name list file, unset reports a file error, and the command fails without
    // printing anything.
    EXPECT_EQ(host_hostname_unset(pvr, nullptr), HOST_HOSTNAME_FILE_ERROR);
    cli_ctx cfg = session(pvr, CLI_MODE_CONFIG, 16, &out);
    host_fixture::Outcome r = run(cfg, "no hostname mybox");
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(r.out, "");
    // A lease match needs no name list.
    write(HOST_DHCLIENT_LEASES, "option host-name \"mybox\";\n");
    // Once the lease names "mybox", unset succeeds and sets the system name to HOST_NAME_NONE.
    EXPECT_EQ(host_hostname_unset(pvr, nullptr), 0);
    EXPECT_EQ(system_name(), HOST_NAME_NONE);
}

TEST_F(HostName, ConfiguredNameGoesFirst) {
    set_system_name("mybox");
    cli_ctx cfg = session(pvr, CLI_MODE_CONFIG, 16, &out);
    // Setting a configured name runs the hostname callback once. Removing a name that is not the
    // configured one is refused and leaves "edge".
    EXPECT_EQ(run(cfg, "hostname edge").result, 0);
    EXPECT_EQ(hostname_calls, 1);
    EXPECT_EQ(run(cfg, "no hostname core").out, "% Hostname not found.\n");
    EXPECT_STREQ(pvr->host->name, "edge");
    // Removing the configured name clears it and runs the callback again, leaving the system name
    // as it was.
    EXPECT_EQ(run(cfg, "no hostname edge").result, 0);
    EXPECT_EQ(pvr->host->name, nullptr);
    EXPECT_EQ(hostname_calls, 2);
    EXPECT_EQ(system_name(), "mybox");  // the system name is not touched
    EXPECT_EQ(host_hostname_callback_set(pvr, nullptr), 1);
}

}  // namespace
