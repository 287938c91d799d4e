/*
 * Drives the BFD client library against a fake service: the fixture listens on the service's
 * socket path, accepts the client's connection as `peer`, and exchanges raw framed messages over
 * it. `message` builds frames as the client's wire format expects them, `receive` reads back
 * whatever the client sent, and `deliver` writes bytes and then runs exactly one task of the event
 * loop so that the client reads them. Callback results accumulate in the global `events`, which
 * `SetUp` and `up` reset, so each test sees only what its own steps caused. Most tests begin with
 * `up`, which completes the service handshake and then clears the events.
 */
#include "lib/clients/bfd_client.h"
#include "lib/clients/rib_client.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include "lib/core/lib.h"
#include "lib/core/message.h"
#include "lib/core/thread.h"
#include "lib/core/vr.h"
#include "lib/core/wire.h"
#include "lib/if/if.h"
#include "lib/if/if_addr.h"
#include "tests/clients/bfd_context.h"
#include "tests/clients/stall_peer.h"
#include "tests/support/loop_until.h"

namespace {

using Bytes = std::vector<uint8_t>;

// What the owner's callbacks saw, in order.
struct Events {
    // Callback names in arrival order; session callbacks push here and into `sessions` together,
    // so index i of `sessions` belongs to the i-th session name.
    std::vector<std::string> names;
    std::vector<bfd_client_session_info> sessions;
};
// Global because the C callbacks carry no user pointer into the fixture; it is reset before each
// test.
Events events;

int on_connected(bfd_client_api_arg *) {
    events.names.push_back("connected");
    return 0;
}
int on_disconnected(bfd_client_api_arg *) {
    events.names.push_back("disconnected");
    return 0;
}
int on_reconnected(bfd_client_api_arg *) {
    events.names.push_back("reconnected");
    return 0;
}
// Copies the info, since the pointer is only known to be valid during the callback.
int session_event(const char *name, bfd_client_session_info *info) {
    events.names.push_back(name);
    events.sessions.push_back(*info);
    return 0;
}
int on_up(bfd_client_session_info *i) {
    return session_event("up", i);
}
int on_down(bfd_client_session_info *i) {
    return session_event("down", i);
}
int on_admin_down(bfd_client_session_info *i) {
    return session_event("admin down", i);
}
int on_error(bfd_client_session_info *i) {
    return session_event("error", i);
}

// Positional initialiser, so the functions must follow the member order of `bfd_client_callbacks`.
constexpr bfd_client_callbacks kCallbacks = {on_connected, on_disconnected, on_reconnected, on_up,
                                             on_down,      on_admin_down,   on_error};

// The header is 16 bytes: vr and vrf (4 each), type and total length (2 each), then the id (4).
// The length counts the header, so a 12-byte body gives 28.
Bytes message(uint32_t vr, uint32_t vrf, uint16_t type, uint32_t id, const Bytes &body) {
    // Sized first so the writer has room for the header and the whole body.
    Bytes b(16 + body.size());
    wire::Writer w(b.data(), b.size());
    w.l(vr);
    w.l(vrf);
    w.w(type);
    w.w(static_cast<uint16_t>(b.size()));
    w.l(id);
    w.bytes(body.data(), body.size());
    return b;
}

// Used both as the request `up` expects from the client and as the service's reply, so it must
// match what the client sends on connect.
const Bytes kReplyBody = {0, 1, 0, 0, 0, 0, 0, 4, 0, 0, 0, 3};
// 10.0.0.1 -> 10.0.0.2 on ifindex 7, single-hop, link-layer type 1.
const Bytes kSessionV4 = {0, 1, 0, 1, 0, 0, 0, 7, 10, 0, 0, 1, 10, 0, 0, 2};

// Parse failure is not checked; it leaves the zeroed address.
in_addr addr4(const char *text) {
    in_addr a{};
    inet_pton(AF_INET, text, &a);
    return a;
}

class BfdClientTest : public bfdtest::BfdContext {
  protected:
    void SetUp() override {
        BfdContext::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        // Ignored so that a write to a peer that has gone away returns an error instead of ending
        // the test process.
        std::signal(SIGPIPE, SIG_IGN);
        events = Events{};
        // The client connects to this path, so the listener must exist before any client is
        // started.
        listener = listen_at(BFD_SERVER_PATH);
        ASSERT_GE(listener, 0);
    }
    void TearDown() override {
        if (peer >= 0) {
            close(peer);
        }
        if (listener >= 0) {
            close(listener);
        }
        BfdContext::TearDown();
    }

    static int listen_at(const char *path) {
        int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un sun{};
        sun.sun_family = AF_UNIX;
        // Copies at most one byte less than the buffer, so the value-initialised last byte stays
        // the terminator.
        std::strncpy(sun.sun_path, path, sizeof sun.sun_path - 1);
        // Removes a socket file left by an earlier run; otherwise bind fails with the address in
        // use.
        unlink(path);
        if (bind(fd, reinterpret_cast<sockaddr *>(&sun), sizeof sun) < 0 || listen(fd, 4) < 0) {
            close(fd);
            return -1;
        }
        return fd;
    }

    bfd_client *client() const { return lg->bfd_client; }

    // Creates and starts the client and takes its connection as the service.
    void connect_client() {
        ASSERT_EQ(bfd_client_api_client_new(lg, &kCallbacks), 0);
        ASSERT_EQ(bfd_client_api_client_start(lg), 0);
        accept_peer();
    }
    // Precondition: the client already reports a connection. A peer left over from before a
    // reconnect is closed first, so only the newest connection is used.
    void accept_peer() {
        ASSERT_TRUE(client()->conn->connected);
        if (peer >= 0) {
            close(peer);
        }
        peer = accept(listener, nullptr, nullptr);
        ASSERT_GE(peer, 0);
    }

    // One whole message the client sent, or nothing after a second.
    Bytes receive() {
        fd_set set;
        FD_ZERO(&set);
        FD_SET(peer, &set);
        timeval tv{1, 0};
        // Returns an empty vector after one second of silence, which tests compare against a frame
        // to show that nothing was sent.
        if (select(peer + 1, &set, nullptr, nullptr, &tv) <= 0) {
            return {};
        }
        Bytes b(16);
        if (recv(peer, b.data(), 16, MSG_WAITALL) != 16) {
            return {};
        }
        // The total length is at offset 10 of the header (after vr, vrf and type); the rest of the
        // frame is then read in full.
        const size_t length = wire::Reader(b.data() + 10, 2).w();
        b.resize(length);
        if (length > 16) {
            recv(peer, b.data() + 16, length - 16, MSG_WAITALL);
        }
        return b;
    }

    // Sends bytes as the service and lets the client's read task run once.
    void deliver(const Bytes &bytes) {
        // A short write would leave the client holding a partial frame, so the whole buffer must
        // go out at once.
        ASSERT_EQ(write(peer, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        run_read();
    }
    // Runs exactly one fetched task. It requires a pending read task on the client, and that task
    // is expected to be the one that runs.
    void run_read() {
        ASSERT_NE(client()->conn->mc->t_read, nullptr);
        thread rec;
        ASSERT_NE(thread_fetch(lg, &rec), nullptr);
        thread_call(&rec);
    }

    // Connected with the service's reply read.
    void up() {
        connect_client();
        // The handshake request is the client's first message, so it carries id 1.
        ASSERT_EQ(receive(), message(0, 0, BFD_MSG_SERVICE_REQUEST, 1, kReplyBody));
        deliver(message(0, 0, BFD_MSG_SERVICE_REPLY, 1, kReplyBody));
        ASSERT_EQ(client()->state, BFD_CLIENT_STATE_UP);
        // Cleared so that later assertions see only the events of the test itself, not
        // "connected".
        events = Events{};
    }

    int listener = -1;
    int peer = -1;
};

TEST_F(BfdClientTest, ConnectAnnouncesTheServicesAndTheReplyReportsConnected) {
    connect_client();
    // Version 1, our module, services session and restart.
    EXPECT_EQ(receive(), message(0, 0, BFD_MSG_SERVICE_REQUEST, 1,
                                 {0, 1, 0, 0, 0, 0, 0, kModule, 0, 0, 0, 3}));
    // The state stays NEW until the reply arrives; a reply with another id (9) is still accepted.
    EXPECT_EQ(client()->state, BFD_CLIENT_STATE_NEW);
    deliver(message(0, 0, BFD_MSG_SERVICE_REPLY, 9, kReplyBody));
    EXPECT_EQ(events.names, std::vector<std::string>{"connected"});
    EXPECT_EQ(client()->state, BFD_CLIENT_STATE_UP);
}

TEST_F(BfdClientTest, EverySessionCallLeavesAtOnceAsOneRecord) {
    up();
    bfd_client_session_info info{};
    info.lg = lg;
    info.vr_id = 0;
    info.vrf_id = 5;
    info.ifindex = 7;
    info.afi = BFD_AFI_IP;
    info.src.ipv4 = addr4("10.0.0.1");
    info.dst.ipv4 = addr4("10.0.0.2");
    ASSERT_EQ(bfd_client_api_session_add(&info), 0);
    // The add call sets 0x4; the link-layer type is the family.
    Bytes add = kSessionV4;
    add[0] = BFD_MSG_SESSION_FLAG_API;
    EXPECT_EQ(receive(), message(0, 5, BFD_MSG_SESSION_ADD, 2, add));
    EXPECT_EQ(client()->conn->add.pnt, nullptr);
    EXPECT_EQ(client()->conn->add.room, BFD_CLIENT_BUF_SIZE);

    info.flags = BFD_MSG_SESSION_FLAG_MH;
    ASSERT_EQ(bfd_client_api_session_delete(&info), 0);
    Bytes del = kSessionV4;
    del[0] = BFD_MSG_SESSION_FLAG_MH;
    EXPECT_EQ(receive(), message(0, 5, BFD_MSG_SESSION_DELETE, 3, del));
    EXPECT_EQ(client()->conn->del.pnt, nullptr);
    // Nothing is pending, so both flushes succeed without sending.
    EXPECT_EQ(bfd_client_flush_session_add_now(client()), 0);
    EXPECT_EQ(bfd_client_flush_session_delete_now(client()), 0);
}

TEST_F(BfdClientTest, SingleHopSessionsWithoutIfindexTakeTheOwnersIndex) {
    up();
    interface *ifp = ifg_get_by_name(&lg->ifg, "eth3");
    ASSERT_NE(ifp, nullptr);
    if_set_ifindex(&lg->ifg, ifp, 42);
    kva_vr *vr0 = kva_vr_lookup_by_id(lg, 0);
    ASSERT_NE(vr0, nullptr);
    if_vr_bind(&vr0->ifm, 42);
    in_addr own = addr4("10.0.0.1");
    if_add_ifc_ipv4(ifp, ifc_new_ipv4(&own, 24, ifp));

    struct Case {
        bool add;
        uint8_t flags;
        const char *src;
        uint32_t want;
    };
    const Case cases[] = {
        {true, 0, "10.0.0.1", 42},
        {false, 0, "10.0.0.1", 42},
        {true, BFD_MSG_SESSION_FLAG_MH, "10.0.0.1", 0},
        {true, 0, "10.9.9.9", 0},
    };
    for (const Case &c : cases) {
        // Value-initialised, so `ifindex` is 0 and the client has to fill it in.
        bfd_msg_session s{};
        s.flags = c.flags;
        s.afi = BFD_AFI_IP;
        s.ll_type = 1;
        s.src.ipv4 = addr4(c.src);
        s.dst.ipv4 = addr4("10.0.0.2");
        ASSERT_EQ(c.add ? bfd_client_send_session_add(client(), 0, 0, &s)
                        : bfd_client_send_session_delete(client(), 0, 0, &s),
                  0);
        Bytes got = receive();
        ASSERT_EQ(got.size(), 32u);
        // A 32-byte frame is the 16-byte header plus a 16-byte IPv4 record. The ifindex follows
        // the record's flags, link-layer type and family, at offset 16 + 4 = 20.
        const uint32_t ifindex = wire::Reader(got.data() + 20, 4).l();
        EXPECT_EQ(ifindex, c.want) << c.src << " flags " << int(c.flags);
    }
}

TEST_F(BfdClientTest, SessionEventsReachTheirCallbacks) {
    up();
    // IPv6 record: multi-hop flag, link-layer type 2, family 2, ifindex 9, then 16 source bytes
    // 0..15 and 16 destination bytes 16..31. So source byte 15 is 15 and destination byte 0 is 16.
    Bytes v6 = {BFD_MSG_SESSION_FLAG_MH, 2, 0, 2, 0, 0, 0, 9};
    for (int i = 0; i < 32; i++) {
        v6.push_back(static_cast<uint8_t>(i));
    }
    Bytes admin = kSessionV4;
    admin[0] = BFD_MSG_SESSION_FLAG_AD;
    Bytes two = kSessionV4;
    // One Session Up frame carrying two records produces two "up" callbacks, one per record.
    two.insert(two.end(), v6.begin(), v6.end());

    deliver(message(0, 3, BFD_MSG_SESSION_UP, 1, two));
    deliver(message(0, 3, BFD_MSG_SESSION_DOWN, 2, kSessionV4));
    // A Down message whose record has the AD flag is reported through the admin-down callback
    // instead of down.
    deliver(message(0, 3, BFD_MSG_SESSION_DOWN, 3, admin));
    deliver(message(0, 3, BFD_MSG_SESSION_ERROR, 4, kSessionV4));
    EXPECT_EQ(events.names, (std::vector<std::string>{"up", "up", "down", "admin down", "error"}));
    ASSERT_EQ(events.sessions.size(), 5u);
    const bfd_client_session_info &first = events.sessions[0];
    EXPECT_EQ(first.lg, lg);
    EXPECT_EQ(first.vr_id, 0u);
    EXPECT_EQ(first.vrf_id, 3u);
    EXPECT_EQ(first.ifindex, 7u);
    EXPECT_EQ(first.afi, BFD_AFI_IP);
    EXPECT_EQ(first.ll_type, 1);
    EXPECT_EQ(first.src.ipv4.s_addr, addr4("10.0.0.1").s_addr);
    EXPECT_EQ(first.dst.ipv4.s_addr, addr4("10.0.0.2").s_addr);
    const bfd_client_session_info &second = events.sessions[1];
    EXPECT_EQ(second.afi, BFD_AFI_IP6);
    EXPECT_EQ(second.flags, BFD_MSG_SESSION_FLAG_MH);
    EXPECT_EQ(second.src.ipv6.s6_addr[15], 15);
    EXPECT_EQ(second.dst.ipv6.s6_addr[0], 16);
    EXPECT_EQ(events.sessions[3].flags, BFD_MSG_SESSION_FLAG_AD);
}

TEST_F(BfdClientTest, UndeliverableMessagesAreDroppedAndBadOnesLogged) {
    up();
    Bytes afi3 = kSessionV4;
    afi3[3] = 3;
    struct Case {
        const char *what;
        Bytes msg;
    };
    // Each case gets no callback and keeps the connection. Only the parse failure on Session Up is
    // expected in the log, which is checked after the loop.
    const Case cases[] = {
        {"unknown virtual router", message(77, 0, BFD_MSG_SESSION_UP, 1, kSessionV4)},
        {"type past the table", message(0, 0, 40, 2, kSessionV4)},
        {"type without parser", message(0, 0, BFD_MSG_SESSION_ATTR_UPDATE, 3, kSessionV4)},
        {"header alone", message(0, 0, BFD_MSG_SESSION_UP, 4, {})},
        {"unknown family", message(0, 0, BFD_MSG_SESSION_UP, 5, afi3)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        deliver(c.msg);
        EXPECT_TRUE(events.names.empty());
        EXPECT_TRUE(client()->conn->connected);
    }
    EXPECT_TRUE(logged_line_ending("Parse error for message BFD Session Up"));
    // The connection still carries messages.
    deliver(message(0, 0, BFD_MSG_SESSION_UP, 6, kSessionV4));
    EXPECT_EQ(events.names, std::vector<std::string>{"up"});
}

// A service that sends a Session Up one byte a second holds up nothing:
// while the bytes collect, the loop serves its timers and its signal pipe;
// the session comes up once the message is whole.
TEST_F(BfdClientTest, AServiceStalledMidMessageFreezesNothing) {
    up();
    // Counts timer ticks and signals of the loop while the trickler sends the first three bytes,
    // one per second.
    stalltest::DaemonWork work(lg);
    const Bytes msg = message(0, 0, BFD_MSG_SESSION_UP, 7, kSessionV4);
    const std::string bytes(msg.begin(), msg.end());
    {
        stalltest::Trickler stall(peer, bytes.substr(0, 3), std::chrono::seconds(1),
                                  work.signal_fd());
        ASSERT_TRUE(loop_until(
            lg, [&] { return stall.done() && work.signals == 1; }, 10));
        EXPECT_GE(work.ticks, 20);
    }
    EXPECT_TRUE(client()->conn->connected);
    EXPECT_TRUE(events.names.empty());
    // The three bytes received so far stay buffered in `in` and wait for the rest of the frame.
    EXPECT_EQ(client()->conn->in.end - client()->conn->in.start, 3);
    ASSERT_EQ(write(peer, bytes.data() + 3, bytes.size() - 3),
              static_cast<ssize_t>(bytes.size() - 3));
    ASSERT_TRUE(loop_until(
        lg, [&] { return !events.names.empty(); }, 10));
    EXPECT_EQ(events.names, std::vector<std::string>{"up"});
}

TEST_F(BfdClientTest, UnframableLengthsDropTheConnection) {
    // 15 is shorter than the 16-byte header and 4097 is past the largest accepted frame. Neither
    // can be framed, so the client drops the connection, enters RECONNECTING and arms a reconnect
    // timer.
    for (uint16_t length : {15, 4097}) {
        SCOPED_TRACE(length);
        up();
        Bytes msg = message(0, 0, BFD_MSG_SESSION_UP, 1, {});
        wire::Writer(msg.data() + 10, 2).w(length);
        deliver(msg);
        EXPECT_EQ(events.names, std::vector<std::string>{"disconnected"});
        EXPECT_FALSE(client()->conn->connected);
        EXPECT_EQ(client()->state, BFD_CLIENT_STATE_RECONNECTING);
        EXPECT_NE(client()->t_reconnect, nullptr);
        // Sends fail with -1 while no connection is up.
        EXPECT_EQ(bfd_client_send_stale_remove(client()), -1);
    }
}

TEST_F(BfdClientTest, ReconnectReportsReconnectedAndRepeatsThePreserve) {
    up();
    ASSERT_EQ(bfd_client_send_preserve(client(), 0x01020304), 0);
    // The preserve value 0x01020304 appears in the last four bytes of the body, and the id is 2,
    // after the handshake's 1.
    EXPECT_EQ(receive(), message(0, 0, BFD_MSG_SESSION_PRESERVE, 2, {0, 0, 0, 8, 1, 2, 3, 4}));
    close(peer);
    peer = -1;
    // The read task sees the closed socket and reports the disconnect.
    run_read();
    EXPECT_EQ(events.names, std::vector<std::string>{"disconnected"});
    ASSERT_NE(client()->t_reconnect, nullptr);

    // The timer's turn, without waiting for it.
    thread_cancel(client()->t_reconnect);
    // Cleared by hand because the timer is cancelled here and runs below through `thread_execute`
    // instead of firing.
    client()->t_reconnect = nullptr;
    thread_execute(lg, bfd_client_reconnect_timer, client(), 0);
    accept_peer();
    // Ids continue across the reconnect (3), and after the reply the client sends the stored
    // preserve again unprompted (id 4).
    EXPECT_EQ(receive(), message(0, 0, BFD_MSG_SERVICE_REQUEST, 3, kReplyBody));
    deliver(message(0, 0, BFD_MSG_SERVICE_REPLY, 3, kReplyBody));
    EXPECT_EQ(events.names, (std::vector<std::string>{"disconnected", "reconnected"}));
    EXPECT_EQ(client()->state, BFD_CLIENT_STATE_UP);
    EXPECT_EQ(receive(), message(0, 0, BFD_MSG_SESSION_PRESERVE, 4, {0, 0, 0, 8, 1, 2, 3, 4}));
}

// The library context's restart calls reach the BFD service when the daemon
// has no RIB client, and when its RIB connection is down (whose failure is
// then the result).
TEST_F(BfdClientTest, LibraryRestartCallsReachTheServiceWhateverTheRib) {
    up();
    uint8_t options[] = {1};
    // Ids continue from the handshake's 1 and are pre-incremented for each expected frame.
    uint32_t id = 1;
    for (bool rib_down : {false, true}) {
        SCOPED_TRACE(rib_down ? "RIB connection down" : "no RIB client");
        rib_client *rc = nullptr;
        if (rib_down) {
            // A RIB client whose socket path has no listener, so its connection is down and the
            // library calls return -1 while the BFD message is still sent.
            rc = rib_client_create(lg, 2, "/tmp/.ribdown", 0, 0);
            ASSERT_NE(rc, nullptr);
            ASSERT_EQ(rib_client_set_service(rc, RIB_SERVICE_ROUTE), 0);
        }
        ASSERT_EQ(lg->rib_client, rc);
        const int want = rib_down ? -1 : 0;
        EXPECT_EQ(lib_client_send_preserve(lg, 0x01020304), want);
        EXPECT_EQ(receive(),
                  message(0, 0, BFD_MSG_SESSION_PRESERVE, ++id, {0, 0, 0, 8, 1, 2, 3, 4}));
        // Only the value 5 reaches the BFD service; the option bytes do not appear in the frame.
        EXPECT_EQ(lib_client_send_preserve_with_val(lg, 5, options, sizeof options), want);
        EXPECT_EQ(receive(),
                  message(0, 0, BFD_MSG_SESSION_PRESERVE, ++id, {0, 0, 0, 8, 0, 0, 0, 5}));
        EXPECT_EQ(lib_client_send_stale_remove(lg, 1, 1), want);
        EXPECT_EQ(receive(), message(0, 0, BFD_MSG_SESSION_STALE_REMOVE, ++id, {}));
        // With `rc` null this runs in the no-RIB case as well.
        rib_client_delete(rc);
    }
}

TEST_F(BfdClientTest, MessageIdsAfterTheLast) {
    up();
    // A single message skips 0; a batch takes it.
    client()->conn->msg_id = 0xffffffff;
    // Wraps from 0xffffffff to 1.
    ASSERT_EQ(bfd_client_send_stale_remove(client()), 0);
    EXPECT_EQ(receive(), message(0, 0, BFD_MSG_SESSION_STALE_REMOVE, 1, {}));
    client()->conn->msg_id = 0xffffffff;
    bfd_msg_session s{};
    s.flags = BFD_MSG_SESSION_FLAG_MH;
    s.ll_type = 1;
    s.afi = BFD_AFI_IP;
    s.ifindex = 7;
    s.src.ipv4 = addr4("10.0.0.1");
    s.dst.ipv4 = addr4("10.0.0.2");
    ASSERT_EQ(bfd_client_send_session_add(client(), 0, 0, &s), 0);
    Bytes add = kSessionV4;
    add[0] = BFD_MSG_SESSION_FLAG_MH;
    // The batched add takes id 0, and the next single message goes on to 1.
    EXPECT_EQ(receive(), message(0, 0, BFD_MSG_SESSION_ADD, 0, add));
    ASSERT_EQ(bfd_client_send_stale_remove(client()), 0);
    EXPECT_EQ(receive(), message(0, 0, BFD_MSG_SESSION_STALE_REMOVE, 1, {}));
}

// Whoever can write /tmp could pose as the service: neither a socket file of
// another user nor a listener running as another user is taken.
TEST_F(BfdClientTest, OnlyAServiceOfOurOwnUserIsTaken) {
    // Either the socket file belongs to this uid, or a child process listens on the path after
    // switching to it.
    constexpr uid_t kOther = 4321;
    enum { kFileOwner, kListener };
    for (int pose : {kFileOwner, kListener}) {
        SCOPED_TRACE(pose == kFileOwner ? "socket file of another user"
                                        : "listener of another user");
        pid_t child = -1;
        if (pose == kFileOwner) {
            ASSERT_EQ(chown(BFD_SERVER_PATH, kOther, kOther), 0);
        } else {
            // The file stays ours; the process that listens drops to another
            // user first, and the peer's credentials are those of listen().
            close(listener);
            unlink(BFD_SERVER_PATH);
            listener = socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un sun{};
            sun.sun_family = AF_UNIX;
            std::strncpy(sun.sun_path, BFD_SERVER_PATH, sizeof sun.sun_path - 1);
            ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr *>(&sun), sizeof sun), 0);
            int ready[2];
            ASSERT_EQ(pipe(ready), 0);
            child = fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                if (setresgid(kOther, kOther, kOther) != 0 ||
                    setresuid(kOther, kOther, kOther) != 0 || listen(listener, 4) != 0) {
                    _exit(1);
                }
                (void)!write(ready[1], "x", 1);
                pause();
                _exit(0);
            }
            char c;
            // Blocks until the child is listening, so the client's start cannot race the child's
            // `listen`.
            ASSERT_EQ(read(ready[0], &c, 1), 1);
            close(ready[0]);
            close(ready[1]);
        }
        ASSERT_EQ(bfd_client_api_client_new(lg, &kCallbacks), 0);
        // Starting still succeeds, but the client refuses the connection: no descriptor is kept
        // and a reconnect timer is armed for a later try.
        EXPECT_EQ(bfd_client_api_client_start(lg), 0);
        EXPECT_FALSE(client()->conn->connected);
        EXPECT_EQ(client()->conn->mc->fd, -1);
        EXPECT_NE(client()->t_reconnect, nullptr);
        if (child > 0) {
            // Killed and reaped inside each round, before the listener is rebuilt or the fixture
            // tears down.
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
        }
    }
}

TEST_F(BfdClientTest, ApiCallsWithoutAClient) {
    bfd_client_session_info info{};
    info.lg = lg;
    EXPECT_EQ(bfd_client_api_client_delete(lg), BFD_ERR_NO_CLIENT);
    EXPECT_EQ(bfd_client_api_client_start(lg), BFD_ERR_NO_CLIENT);
    EXPECT_EQ(bfd_client_api_client_stop(lg), BFD_ERR_NO_CLIENT);
    EXPECT_EQ(bfd_client_api_session_add(&info), BFD_ERR_NO_CLIENT);
    EXPECT_EQ(bfd_client_api_session_delete(&info), BFD_ERR_NO_CLIENT);
    EXPECT_EQ(bfd_client_api_debug_on(lg), BFD_ERR_NO_CLIENT);
    EXPECT_EQ(bfd_client_api_debug_off(lg), BFD_ERR_NO_CLIENT);
    // A null library context gives the same result as a missing client.
    EXPECT_EQ(bfd_client_api_client_new(nullptr, &kCallbacks), BFD_ERR_NO_CLIENT);

    // A client that has not connected sends nothing.
    ASSERT_EQ(bfd_client_api_client_new(lg, &kCallbacks), 0);
    info.afi = BFD_AFI_IP;
    // With a client that was created but never started, session calls report no client and direct
    // sends return -1.
    EXPECT_EQ(bfd_client_api_session_add(&info), BFD_ERR_NO_CLIENT);
    EXPECT_EQ(bfd_client_send_preserve(client(), 30), -1);
    EXPECT_EQ(bfd_client_api_client_delete(lg), 0);
    EXPECT_EQ(lg->bfd_client, nullptr);
}

TEST_F(BfdClientTest, DebugDumpsWhatArrives) {
    up();
    ASSERT_EQ(bfd_client_api_debug_on(lg), 0);
    deliver(message(0, 0, BFD_MSG_SESSION_UP, 0x51, kSessionV4));
    // The message id is logged in hex padded to eight digits, so 0x51 reads 0x00000051.
    EXPECT_TRUE(logged_line_ending(" Message ID: 0x00000051"));
    EXPECT_TRUE(logged_line_ending(" Session destination: 10.0.0.2"));
}

}  // namespace
