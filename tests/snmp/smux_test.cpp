// The SMUX association: connecting (or not) to a listener on the loopback
// smux port in the test's own network, reading requests through the read
// task, and the sockets it makes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "lib/cli/cli.h"
#include "lib/core/lib.h"
#include "lib/core/thread.h"
#include "lib/ctx/lib_ctx.h"
#include "lib/snmp/asn1.h"
#include "lib/snmp/smux.h"
#include "lib/snmp/snmp.h"
#include "tests/snmp/fixture.h"
#include "tests/support/loop_until.h"
#include "tests/support/sandbox.h"

namespace {

using namespace smux_test;

// Counts occurrences, overlapping ones included, because each search resumes one character past
// the last hit: "aaa" holds "aa" twice.
size_t count_of(const std::string &text, const std::string &what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        n++;
    }
    return n;
}

// The sub-agent identity given to snmp_agent_init; identify passes the same OID to
// smux_peer_oid_set in dotted form.
const Oid kIdentity = {1, 3, 6, 1, 4, 1, 99999, 1};

// The identity and password the agent knows the sub-agent by; setting them
// schedules a connect.
void identify(lib_globals *lg) {
    snmp_agent_init(lg, kIdentity.data(), kIdentity.size());
    cli_ctx ctx{};
    ctx.lg = lg;
    // A failed ASSERT here returns only from identify, not from the calling test, so the test's
    // later checks still run.
    ASSERT_EQ(smux_peer_oid_set(&ctx, ".1.3.6.1.4.1.99999.1", "s3cret"), 0);
}

// A listener on the loopback smux port in the test's own network.
int smux_listener() {
    // Binding the fixed port on loopback only works in the test's own network, so callers set that
    // up first.
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sin.sin_port = htons(SMUX_PORT_DEFAULT);
    // A failed socket skips bind and listen; any failure is recorded without ending the test, and
    // the descriptor is returned either way.
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr *>(&sin), sizeof sin) != 0 ||
        listen(listener, 4) != 0) {
        ADD_FAILURE() << "no listener: " << strerror(errno);
    }
    return listener;
}

// A listening socket polls readable when a connection waits to be accepted; the zero timeout makes
// this a check, not a wait.
bool pending_connection(int listener) {
    pollfd pfd{listener, POLLIN, 0};
    return poll(&pfd, 1, 0) == 1;
}

TEST_F(SmuxTest, NoAgentNoSocket) {
    // Starts from a stopped sub-agent, so the connect task seen below is only the one identify
    // schedules.
    snmp_stop(lg);
    smux_agent_probe_set([] { return 0; });
    identify(lg);
    // Setting the peer schedules the connect as an immediate event, not as a timer.
    ASSERT_NE(lg->smux_connect_task, nullptr);
    EXPECT_EQ(lg->smux_connect_task->type, THREAD_EVENT);
    // The task turning into a timer means the attempt found no agent and a retry now waits.
    ASSERT_TRUE(loop_until(
        lg,
        [&] {
            return lg->smux_connect_task != nullptr && lg->smux_connect_task->type == THREAD_TIMER;
        },
        10));
    EXPECT_EQ(lg->smux_sock, -1);
    // The retry, in 10 seconds.
    EXPECT_GE(thread_timer_remain_second(lg->smux_connect_task), SMUX_RETRY_SECONDS - 1);
    snmp_stop(lg);
    // Stopping also cancels the pending retry.
    EXPECT_EQ(lg->smux_connect_task, nullptr);
}

// Without a password the agent would take the sub-agent for a peer it has
// no line for: no connection, no Open, and one warning.
TEST_F(SmuxTest, NoPasswordNoAssociation) {
    TEST_REQUIRE_SANDBOX();
    ASSERT_EQ(test_sandbox_net(), 0);
    snmp_stop(lg);
    int listener = smux_listener();
    // Only the identity is set, so the password stays the empty default.
    snmp_agent_init(lg, kIdentity.data(), kIdentity.size());
    smux_agent_probe_set([] { return 1; });
    // The log is captured around the start so the warning can be counted; one copy means the
    // sub-agent did not retry and warn again.
    std::string log = stderr_of([&] {
        snmp_start(lg);
        // A cleared connect task, with no retry timer, means the sub-agent gave up.
        ASSERT_TRUE(loop_until(
            lg, [&] { return lg->smux_connect_task == nullptr; }, 10));
    });
    EXPECT_EQ(count_of(log, "SMUX password not set"), 1u) << log;
    EXPECT_EQ(lg->smux_sock, -1);
    EXPECT_EQ(lg->smux_read_task, nullptr);
    // Nothing waits on the listener: no TCP connection was even attempted.
    EXPECT_FALSE(pending_connection(listener));
    close(listener);
}

TEST_F(SmuxTest, ConnectsToTheLoopbackAgent) {
    TEST_REQUIRE_SANDBOX();
    ASSERT_EQ(test_sandbox_net(), 0);
    snmp_stop(lg);
    int listener = smux_listener();
    smux_agent_probe_set([] { return 1; });
    identify(lg);
    // The read task exists only once the connection is made.
    ASSERT_TRUE(loop_until(
        lg, [&] { return lg->smux_read_task != nullptr; }, 10));
    ASSERT_GE(lg->smux_sock, 0);
    EXPECT_NE(fcntl(lg->smux_sock, F_GETFL) & O_NONBLOCK, 0);
    // The other end becomes the accepted connection, so drain and send below talk to the sub-agent
    // over the real socket.
    close(agent);
    agent = accept(listener, nullptr, nullptr);
    ASSERT_GE(agent, 0);
    Bytes first = drain();
    // At least a tag, a length and some content.
    ASSERT_GT(first.size(), 2u);
    EXPECT_EQ(first[0], SMUX_OPEN);
    // Starting what stands changes nothing.
    const int sock = lg->smux_sock;
    // With the association up, starting again schedules no connect and keeps the same socket.
    snmp_start(lg);
    EXPECT_EQ(lg->smux_connect_task, nullptr);
    EXPECT_EQ(lg->smux_sock, sock);
    EXPECT_FALSE(pending_connection(listener));

    // A request cut in two is answered through the read task once whole;
    // a Close ends the association and the sub-agent tries again in 10
    // seconds.
    Bytes get = request(SMUX_GET, 3, {in_tree({1, 0})});
    // Only the first five bytes go, leaving the request incomplete.
    ASSERT_EQ(send(agent, get.data(), 5, 0), 5);
    ASSERT_TRUE(loop_until(
        lg,
        [&] {
            // Nothing left unread while the read task is still scheduled means the sub-agent took
            // the partial bytes and kept waiting instead of failing.
            int unread = -1;
            return ioctl(lg->smux_sock, FIONREAD, &unread) == 0 && unread == 0 &&
                   lg->smux_read_task != nullptr;
        },
        10));
    EXPECT_TRUE(drain().empty());
    Bytes got;
    ASSERT_EQ(send(agent, get.data() + 5, get.size() - 5, 0), static_cast<ssize_t>(get.size() - 5));
    ASSERT_TRUE(loop_until(
        lg,
        [&] {
            // The answer is gathered across rounds, since it may arrive in pieces.
            got = cat({got, drain()});
            return !got.empty();
        },
        10));
    EXPECT_EQ(parse_response(got).reqid, 3);
    // A Close of one content byte, sent whole.
    Bytes close_pdu = {0x41, 0x01, 0x00};
    ASSERT_EQ(send(agent, close_pdu.data(), close_pdu.size(), 0), 3);
    ASSERT_TRUE(loop_until(
        lg, [&] { return lg->smux_sock < 0; }, 10));
    ASSERT_NE(lg->smux_connect_task, nullptr);
    // The retry is scheduled as a timer, not as an immediate event.
    EXPECT_EQ(lg->smux_connect_task->type, THREAD_TIMER);
    close(listener);
}

TEST_F(SmuxTest, SocketReachesEitherLoopbackAddress) {
    TEST_REQUIRE_SANDBOX();
    ASSERT_EQ(test_sandbox_net(), 0);
    for (int family : {AF_INET6, AF_INET}) {
        SCOPED_TRACE(family);
        int listener = socket(family, SOCK_STREAM, 0);
        ASSERT_GE(listener, 0);
        int on = 1;
        // Lets the second round bind the same port while the first round's connection may still
        // hold it.
        setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_storage ss{};
        socklen_t len;
        if (family == AF_INET6) {
            auto *sin6 = reinterpret_cast<sockaddr_in6 *>(&ss);
            sin6->sin6_family = AF_INET6;
            sin6->sin6_addr = in6addr_loopback;
            sin6->sin6_port = htons(SMUX_PORT_DEFAULT);
            // Keeps the IPv6 listener from also taking IPv4 connections, so the IPv4-only variant
            // really finds nothing in that round.
            setsockopt(listener, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
            len = sizeof *sin6;
        } else {
            auto *sin = reinterpret_cast<sockaddr_in *>(&ss);
            sin->sin_family = AF_INET;
            sin->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            sin->sin_port = htons(SMUX_PORT_DEFAULT);
            len = sizeof *sin;
        }
        ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr *>(&ss), len), 0);
        // The connections are never accepted; a backlog of two covers the two connects each round
        // makes.
        ASSERT_EQ(listen(listener, 2), 0);
        int sock = smux_socket(lg);
        EXPECT_GE(sock, 0);
        close(sock);
        // The IPv4-only variant reaches only 127.0.0.1.
        sock = smux_socket_inet(lg);
        EXPECT_EQ(sock >= 0, family == AF_INET);
        if (sock >= 0) {
            close(sock);
        }
        close(listener);
    }
}

}  // namespace
