// The sub-agent behind the host's real SNMP agent: snmpd in a private
// network namespace takes the SMUX association, and the command-line
// clients get, walk and set the subtree through it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "lib/cli/cli.h"
#include "lib/cli/cli_parse.h"
#include "lib/core/lib.h"
#include "lib/core/thread.h"
#include "lib/ctx/lib_ctx.h"
#include "lib/snmp/asn1.h"
#include "lib/snmp/smux.h"
#include "lib/snmp/snmp.h"
#include "tests/snmp/fixture.h"
#include "tests/support/child.h"
#include "tests/support/sandbox.h"

namespace {

constexpr const char *kSnmpd = "/usr/sbin/snmpd";
constexpr const char *kAgentAddress = "127.0.0.1:16161";
constexpr const char *kDir = "/tmp/snmpd-peer";
const uint32_t kPeerTree[] = {1, 3, 6, 1, 4, 1, 99999, 2};
const uint32_t kPeerId[] = {1, 3, 6, 1, 4, 1, 99999, 1};

using smux_test::kBadValue;
using smux_test::make_var;
using smux_test::WriteCall;

int32_t peer_integer = 42;
char peer_string[SMUX_PACKET_MAX] = "hello";
// The writable INTEGERs 3, 5 and 6, by their variable id; a negative value
// is refused when it is checked.
int32_t peer_writable[7] = {0, 0, 0, 5, 0, 0, 0};
std::vector<WriteCall> peer_calls;

int peer_write(int action, uint8_t *value, uint8_t, size_t, uint8_t *, uint32_t *, size_t,
               smux_mib_variable *v, void *) {
    int32_t n = 0;
    std::memcpy(&n, value, sizeof n);
    peer_calls.push_back({v->magic, action, n});
    if (action == SMUX_RESERVE1 && n < 0) {
        return kBadValue;
    }
    if (action == SMUX_COMMIT) {
        peer_writable[v->magic] = n;
    }
    return 0;
}

uint8_t *peer_lookup(smux_mib_variable *v, uint32_t *suffix, size_t *len, int exact,
                     size_t *value_len, smux_write_method *write) {
    if (snmp_scalar_header_match(v, suffix, len, exact, value_len, write) != 0) {
        return nullptr;
    }
    switch (v->magic) {
        case 1:
            return reinterpret_cast<uint8_t *>(&peer_integer);
        case 2:
            *value_len = std::strlen(peer_string);
            return reinterpret_cast<uint8_t *>(peer_string);
        default:
            *write = peer_write;
            return reinterpret_cast<uint8_t *>(&peer_writable[v->magic]);
    }
}

uint8_t *peer_nothing(smux_mib_variable *, uint32_t *, size_t *, int, size_t *,
                      smux_write_method *) {
    return nullptr;
}

smux_mib_variable peer_variables[] = {
    make_var(1, ASN_INTEGER, peer_lookup, {1}), make_var(2, ASN_OCTET_STR, peer_lookup, {2}),
    make_var(3, ASN_INTEGER, peer_lookup, {3}), make_var(4, ASN_INTEGER, peer_nothing, {4, 1}),
    make_var(5, ASN_INTEGER, peer_lookup, {5}), make_var(6, ASN_INTEGER, peer_lookup, {6}),
};

std::string file_text(const std::string &path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Wakes the event loop often, so the test regains control between tasks.
int tick(thread *t) {
    thread_add_timer_timeval(t->lg, tick, nullptr, 0, 20000);
    return 0;
}

class SnmpdPeerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        TEST_REQUIRE_SANDBOX();
        if (access(kSnmpd, X_OK) != 0) {
            GTEST_SKIP() << "snmpd is not installed";
        }
        ASSERT_EQ(test_sandbox_net(), 0);
        std::string dir = kDir;
        ASSERT_EQ(system(("mkdir -p " + dir + "/p").c_str()), 0);
        std::ofstream(dir + "/snmpd.conf") << "smuxsocket 127.0.0.1\n"
                                              "smuxpeer .1.3.6.1.4.1.99999.1 s3cret\n"
                                              "rocommunity testro 127.0.0.1\n"
                                              "rwcommunity testrw 127.0.0.1\n";
        setenv("SNMP_PERSISTENT_DIR", (dir + "/p").c_str(), 1);
        setenv("MIBS", "", 1);
        snmpd = child::spawn({kSnmpd, "-f", "-C", "-c", dir + "/snmpd.conf", "-Lf", dir + "/log",
                              std::string("udp:") + kAgentAddress},
                             nullptr, nullptr);
        ASSERT_GT(snmpd, 0);
        // The smux port listens (state 0A) on 127.0.0.1:199.
        ASSERT_TRUE(child::wait_until(
            [] {
                return file_text("/proc/net/tcp").find("0100007F:00C7 00000000:0000 0A") !=
                       std::string::npos;
            },
            std::chrono::seconds(10)))
            << file_text(dir + "/log");

        lg = lib_create("korvi");
        ASSERT_NE(lg, nullptr);
        ASSERT_EQ(lib_start(lg), 0);
        ASSERT_EQ(smux_register_subtree(lg, nullptr, peer_variables, sizeof peer_variables[0],
                                        std::size(peer_variables), kPeerTree, std::size(kPeerTree)),
                  0);
        snmp_agent_init(lg, kPeerId, std::size(kPeerId));
        cli_ctx ctx{};
        ctx.lg = lg;
        ASSERT_EQ(smux_peer_oid_set(&ctx, ".1.3.6.1.4.1.99999.1", "s3cret"), 0);
        thread_add_timer_timeval(lg, tick, nullptr, 0, 20000);
        // The default probe finds the snmpd process started above; the
        // association stands once the agent answered the registration.
        spin([&] { return lg->smux_read_task != nullptr; });
        ASSERT_GE(lg->smux_sock, 0) << file_text(std::string(kDir) + "/log");
        auto settle = child::Clock::now() + std::chrono::milliseconds(300);
        spin([&] { return child::Clock::now() > settle; });
        ASSERT_GE(lg->smux_sock, 0);
    }

    void TearDown() override {
        if (lg != nullptr) {
            snmp_stop(lg);
            lib_stop(lg);
        }
        if (snmpd > 0) {
            // snmpd may hang on a peer gone mid-request: no second chance.
            kill(snmpd, SIGTERM);
            if (!child::wait_until([&] { return waitpid(snmpd, nullptr, WNOHANG) == snmpd; },
                                   std::chrono::seconds(2))) {
                kill(snmpd, SIGKILL);
                waitpid(snmpd, nullptr, 0);
            }
        }
    }

    // Runs the event loop until `done` holds, for at most 10 seconds.
    template <typename Done>
    void spin(Done done) {
        auto end = child::Clock::now() + std::chrono::seconds(10);
        while (!done() && child::Clock::now() < end) {
            thread rec{};
            if (thread_fetch(lg, &rec) == nullptr) {
                break;
            }
            thread_call(&rec);
        }
    }

    // Runs a client while serving the agent's requests; returns what it
    // printed, its errors after its output.
    std::string client(const std::vector<std::string> &args) {
        const std::string errors = std::string(kDir) + "/client-errors";
        unlink(errors.c_str());
        int out = -1;
        pid_t pid = child::spawn(args, nullptr, &out, errors.c_str());
        EXPECT_GT(pid, 0);
        int status = 0;
        spin([&] { return waitpid(pid, &status, WNOHANG) == pid; });
        std::string text;
        char buf[512];
        ssize_t n;
        while ((n = read(out, buf, sizeof buf)) > 0) {
            text.append(buf, static_cast<size_t>(n));
        }
        close(out);
        return text + file_text(errors);
    }

    std::vector<std::string> command(const char *program, const char *community) {
        return {program, "-v2c", "-c", community, "-On", "-t", "1", "-r", "0", kAgentAddress};
    }

    // snmpset of INTEGER values to the writable objects named by id.
    std::string set(const std::vector<std::pair<int, int32_t>> &values) {
        auto args = command("/usr/bin/snmpset", "testrw");
        for (const auto &[id, value] : values) {
            args.push_back(".1.3.6.1.4.1.99999.2." + std::to_string(id) + ".0");
            args.push_back("i");
            args.push_back(std::to_string(value));
        }
        return client(args);
    }

    lib_globals *lg = nullptr;
    pid_t snmpd = -1;
};

TEST_F(SnmpdPeerTest, GetWalkAndSet) {
    auto get = command("/usr/bin/snmpget", "testro");
    get.push_back(".1.3.6.1.4.1.99999.2.1.0");
    get.push_back(".1.3.6.1.4.1.99999.2.4.1.7");
    EXPECT_EQ(client(get),
              ".1.3.6.1.4.1.99999.2.1.0 = INTEGER: 42\n"
              ".1.3.6.1.4.1.99999.2.4.1.7 = No Such Instance currently exists at "
              "this OID\n");

    auto walk = command("/usr/bin/snmpwalk", "testro");
    walk.push_back(".1.3.6.1.4.1.99999.2");
    EXPECT_EQ(client(walk),
              ".1.3.6.1.4.1.99999.2.1.0 = INTEGER: 42\n"
              ".1.3.6.1.4.1.99999.2.2.0 = STRING: \"hello\"\n"
              ".1.3.6.1.4.1.99999.2.3.0 = INTEGER: 5\n"
              ".1.3.6.1.4.1.99999.2.5.0 = INTEGER: 0\n"
              ".1.3.6.1.4.1.99999.2.6.0 = INTEGER: 0\n");

    peer_calls.clear();
    EXPECT_EQ(set({{3, 7}}), ".1.3.6.1.4.1.99999.2.3.0 = INTEGER: 7\n");
    spin([] { return peer_calls.size() >= 2; });
    EXPECT_EQ(peer_calls, (std::vector<WriteCall>{{3, SMUX_RESERVE1, 7}, {3, SMUX_COMMIT, 7}}));
    EXPECT_EQ(peer_writable[3], 7);
}

// A value too long for a PDU the agent reads whole is refused as tooBig
// (the agent, taking any error as no value, says there is no instance),
// and the association goes on answering.
TEST_F(SnmpdPeerTest, TooLongAValueLeavesTheAssociationWhole) {
    std::memset(peer_string, 'x', sizeof peer_string - 1);
    auto get = command("/usr/bin/snmpget", "testro");
    get.push_back(".1.3.6.1.4.1.99999.2.2.0");
    EXPECT_EQ(client(get),
              ".1.3.6.1.4.1.99999.2.2.0 = No Such Instance currently exists at this OID\n");
    std::strcpy(peer_string, "hello");
    get = command("/usr/bin/snmpget", "testro");
    get.push_back(".1.3.6.1.4.1.99999.2.1.0");
    get.push_back(".1.3.6.1.4.1.99999.2.2.0");
    EXPECT_EQ(client(get),
              ".1.3.6.1.4.1.99999.2.1.0 = INTEGER: 42\n"
              ".1.3.6.1.4.1.99999.2.2.0 = STRING: \"hello\"\n");
}

// "snmp-server enable lib-snmp" again (a configuration replayed) keeps the
// association the agent holds: requests on it are answered, by a loop that
// never waits on a socket.
TEST_F(SnmpdPeerTest, EnablingTwiceKeepsTheAssociation) {
    const int sock = lg->smux_sock;
    snmp_server_enabled = 0;
    for (int i = 0; i < 2; i++) {
        cli_ctx ctx{};
        ctx.lg = lg;
        ctx.tree = lg->cli_tree;
        ctx.mode = CLI_MODE_CONFIG;
        ctx.privilege = CLI_PRIV_PVR_ADMIN;
        std::string line = "snmp-server enable lib-snmp";
        ASSERT_EQ(cli_parse(lg->cli_tree, CLI_MODE_CONFIG, CLI_PRIV_PVR_ADMIN, line.data(), 1),
                  CLI_PARSE_SUCCESS);
        EXPECT_EQ(lg->cli_tree->leaf->cel->func(&ctx, lg->cli_tree->argc, lg->cli_tree->argv), 0);
        cli_free_arguments(lg->cli_tree);
        EXPECT_EQ(lg->smux_connect_task, nullptr);
    }
    EXPECT_EQ(snmp_server_enabled, 1);
    // A timer due long before the client is done must fire meanwhile.
    bool ticked = false;
    thread_add_timer_timeval(
        lg,
        [](thread *t) {
            *static_cast<bool *>(THREAD_ARG(t)) = true;
            return 0;
        },
        &ticked, 0, 1000);
    auto get = command("/usr/bin/snmpget", "testro");
    get.push_back(".1.3.6.1.4.1.99999.2.1.0");
    EXPECT_EQ(client(get), ".1.3.6.1.4.1.99999.2.1.0 = INTEGER: 42\n");
    EXPECT_TRUE(ticked);
    EXPECT_EQ(lg->smux_sock, sock);
    EXPECT_NE(fcntl(sock, F_GETFL) & O_NONBLOCK, 0);
    // One association stands: one connection to the agent's port.
    std::istringstream tcp(file_text("/proc/net/tcp"));
    size_t associations = 0;
    for (std::string line; std::getline(tcp, line);) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        fields >> slot >> local >> remote >> state;
        associations +=
            remote.size() > 5 && remote.substr(remote.size() - 5) == ":00C7" && state == "01";
    }
    EXPECT_EQ(associations, 1u) << file_text("/proc/net/tcp");
}

// The agent sends one Set per object, then one SOut per object: each SOut
// settles the oldest Set still waiting, so every object is committed, or,
// after a refused one, every object rolled back.
TEST_F(SnmpdPeerTest, SetsOfSeveralObjects) {
    constexpr int R = SMUX_RESERVE1, C = SMUX_COMMIT, F = SMUX_FREE;
    const std::string refused =
        "Error in packet.\nReason: (badValue) The value given has the wrong type or length.\n"
        "Failed object: .1.3.6.1.4.1.99999.2.6.0\n\n";
    struct Case {
        std::vector<std::pair<int, int32_t>> values;
        std::vector<WriteCall> calls;
        std::vector<int32_t> after;  // objects 3, 5, 6 once the agent is done
    };
    const Case cases[] = {
        {{{3, 11}, {5, 12}}, {{3, R, 11}, {5, R, 12}, {3, C, 11}, {5, C, 12}}, {11, 12, 0}},
        {{{3, 21}, {5, 22}, {6, 23}},
         {{3, R, 21}, {5, R, 22}, {6, R, 23}, {3, C, 21}, {5, C, 22}, {6, C, 23}},
         {21, 22, 23}},
        {{{3, 31}, {5, 32}, {6, -1}},
         {{3, R, 31}, {5, R, 32}, {6, R, -1}, {3, F, 31}, {5, F, 32}, {6, F, -1}},
         {21, 22, 23}},
        // The agent checks the rest after a refusal and rolls back each one.
        {{{6, -2}, {3, 41}}, {{6, R, -2}, {3, R, 41}, {6, F, -2}, {3, F, 41}}, {21, 22, 23}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.values.size());
        peer_calls.clear();
        std::string expected;
        for (const auto &[id, value] : c.values) {
            expected += ".1.3.6.1.4.1.99999.2." + std::to_string(id) +
                        ".0 = INTEGER: " + std::to_string(value) + "\n";
        }
        bool fails = c.calls.back().action == F;
        EXPECT_EQ(set(c.values), fails ? refused : expected);
        spin([&] { return peer_calls.size() >= c.calls.size(); });
        EXPECT_EQ(peer_calls, c.calls);
        EXPECT_EQ(smux_sets_waiting(lg), 0u);
        EXPECT_EQ((std::vector<int32_t>{peer_writable[3], peer_writable[5], peer_writable[6]}),
                  c.after);
    }
}

}  // namespace
