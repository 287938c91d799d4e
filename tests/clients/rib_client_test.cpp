/*
 * Tests the RIB client library against a hand-made peer by comparing the exact bytes it writes
 * with frames rebuilt here. The tests cover creation and its tables, single messages, route
 * bundles and when they flush, the send queue and its limit, reconnects, lookups that hold back
 * other messages for replay, server shutdown, and the library-wide graceful-restart calls.
 * Connected starts a client, accepts it on a RawServer and drains its service request, which takes
 * message id 1. Each later frame's expected id therefore counts up from 2.
 */
#include "lib/clients/rib_client.h"

#include "lib/clients/bfd_client.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "lib/core/lib.h"
#include "lib/core/list.h"
#include "lib/core/thread.h"
#include "tests/clients/cpm_fixture.h"
#include "tests/clients/stall_peer.h"
#include "tests/support/sandbox.h"

// A namespace of its own: the folder's test files compile together.
namespace rib_client_test {
namespace {

using cpmtest::kPath;
using cpmtest::Loop;
using cpmtest::RawServer;

// Spaces are skipped and every two hex digits become one byte, so "0a 0b" gives two bytes.
std::string unhex(const std::string &text) {
    std::string out;
    for (size_t i = 0; i < text.size();) {
        if (text[i] == ' ') {
            i++;
            continue;
        }
        out.push_back(static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16)));
        i += 2;
    }
    return out;
}

// Unlike cpmtest::frame, this takes a VRF and sets the length to the body size plus 16. A one-byte
// body, for example, gets length 17.
std::string wire_frame(uint32_t vr, uint32_t vrf, uint16_t type, uint32_t id,
                       const std::string &body) {
    uint8_t h[CPM_MSG_HEADER_SIZE];
    uint8_t *p = h;
    uint16_t room = sizeof h;
    cpm_msg_header hdr{vr, vrf, type, static_cast<uint16_t>(body.size() + 16), id};
    cpm_encode_header(&p, &room, &hdr);
    return std::string(reinterpret_cast<char *>(h), sizeof h) + body;
}

// A route of the given size: 17 bytes, 12 per nexthop, 8 for a tag and 18
// for the TLV-4 values.
struct Route {
    // heap holds every nexthop. The first RIB_ROUTE_IPV4_INLINE_NEXTHOPS are also copied inline,
    // and r.nexthops points at heap, so heap must live as long as r.
    rib_route_ipv4 r{};
    std::vector<rib_nexthop_ipv4> heap;
    explicit Route(uint32_t metric, int nexthops = 0, bool tag_and_value4 = false) {
        r.flags = RIB_ROUTE_FLAG_ADD;
        r.prefixlen = 24;
        r.metric = metric;
        inet_pton(AF_INET, "10.9.8.0", &r.prefix);
        if (nexthops > 0) {
            r.cindex |= RIB_ROUTE_IPV4_CTYPE_NEXTHOP;
            r.num_nexthops = static_cast<uint8_t>(nexthops);
            heap.assign(static_cast<size_t>(nexthops), rib_nexthop_ipv4{7, {htonl(0x0a000001)}});
            for (int i = 0; i < nexthops && i < RIB_ROUTE_IPV4_INLINE_NEXTHOPS; i++) {
                r.nexthop[i] = heap[static_cast<size_t>(i)];
            }
            r.nexthops = heap.data();
        }
        if (tag_and_value4) {
            r.cindex |= RIB_ROUTE_IPV4_CTYPE_TAG | RIB_ROUTE_IPV4_CTYPE_VALUE4;
        }
    }
    // Returns an empty string if encoding fails, so the tests' size checks fail rather than
    // comparing garbage.
    std::string bytes() {
        uint8_t buf[4096];
        uint8_t *p = buf;
        uint16_t room = sizeof buf;
        int n = rib_encode_route_ipv4(&p, &room, &r);
        return n < 0 ? std::string() : std::string(reinterpret_cast<char *>(buf), n);
    }
};

// A RIB client of owner 2 (module 4) connected to a raw peer that has
// already read the service request.
struct Connected {
    // The destructor body runs before members are destroyed, so rc is deleted while raw and loop
    // still exist.
    Loop loop;
    RawServer raw;
    rib_client *rc = nullptr;
    std::string service_request;

    Connected() {
        // On failure rc stays null and the constructor stops; every test asserts rc before using
        // it.
        rc = rib_client_create(&loop.lg, 2, kPath, 0, 0);
        if (rc == nullptr) {
            return;
        }
        rib_client_set_service(rc, RIB_SERVICE_ROUTE);
        rib_client_start(rc);
        // Draining here keeps the service request out of later drains, so each one sees only what
        // the test caused.
        if (raw.accept_one()) {
            service_request = raw.drain();
        }
    }
    ~Connected() { rib_client_delete(rc); }
    rib_client_handler *h() const { return rib_client_get_rch(rc->cpm.handler); }
    // The queue is circular with a sentinel head, so the walk stops on returning to it.
    int queued() const {
        int n = 0;
        for (auto *q = h()->queue.next; q != &h()->queue; q = q->next) {
            n++;
        }
        return n;
    }
};

TEST(RibClient, CreationFillsTheContextSlotAndTheTables) {
    Loop loop;
    // A null path creates nothing.
    EXPECT_EQ(rib_client_create(&loop.lg, 2, nullptr, 0, 0), nullptr);
    rib_client *rc = rib_client_create(&loop.lg, 3, kPath, 0, 1);
    ASSERT_NE(rc, nullptr);
    EXPECT_EQ(loop.lg.rib_client, rc);
    EXPECT_EQ(rc->cpm.protocol, 44u);
    EXPECT_EQ(rc->cpm.version, RIB_CLIENT_VERSION);
    EXPECT_EQ(rc->cpm.max_msg_type, RIB_MSG_MAX);
    EXPECT_EQ(rc->cpm.parser, rc->parser);
    EXPECT_EQ(rc->parser[RIB_MSG_ROUTE_IPV4], rib_parse_route_ipv4);
    EXPECT_EQ(rc->parser[RIB_MSG_ROUTE_STALE_MARK], rib_parse_route_manage);
    EXPECT_EQ(rc->callback[RIB_MSG_SERVER_STATUS], rib_util_server_status_notify);
    // The route callback stays empty until a user sets one, as lookup_behind_a_stray_route does.
    EXPECT_EQ(rc->callback[RIB_MSG_ROUTE_IPV4], nullptr);
    EXPECT_EQ(rib_client_get_rc(&rc->cpm), rc);

    // The handler appears with the first service, with idle bundles.
    EXPECT_EQ(rib_client_set_service(nullptr, 0), -1);
    // Service 3 is outside the RIB's table; a known service creates the handler with empty IPv4
    // and IPv6 bundles and an empty queue.
    EXPECT_EQ(rib_client_set_service(rc, 3), CPM_ERR_UNKNOWN_SERVICE);
    ASSERT_EQ(rib_client_set_service(rc, RIB_SERVICE_NEXTHOP_LOOKUP), 0);
    rib_client_handler *h = rib_client_get_rch(rc->cpm.handler);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->ipv4.size, CPM_MSG_BUF_SIZE);
    EXPECT_EQ(h->ipv6.pnt, nullptr);
    EXPECT_EQ(h->queue.next, &h->queue);

    // Records of other owners are not taken for the RIB's.
    cpm_client *plain =
        cpm_client_create(&loop.lg, 3, kPath, 0, sizeof(cpm_client), sizeof(cpm_client_handler), 2,
                          nullptr, nullptr, nullptr, 0);
    static constexpr cpm_client_service kOne[1] = {{0, 0}};
    cpm_client_set_service_table(plain, kOne, 1);
    cpm_client_set_service(plain, 0);
    EXPECT_EQ(rib_client_get_rc(plain), nullptr);
    EXPECT_EQ(rib_client_get_rch(plain->handler), nullptr);
    cpm_client_delete(plain);

    rib_client_delete(rc);
    // Deleting the client clears the lib_globals slot set at creation.
    EXPECT_EQ(loop.lg.rib_client, nullptr);
}

// Without a connection every send returns -1 and flush returns 0, which means no bundle went out;
// after a real flush it returns 1.
TEST(RibClient, NothingIsSentWithoutAConnection) {
    Loop loop;
    rib_client *rc = rib_client_create(&loop.lg, 2, kPath, 0, 0);
    ASSERT_NE(rc, nullptr);
    Route route(1);
    rib_redistribute redist{};
    uint8_t flags = 1;
    EXPECT_EQ(rib_client_send_route_ipv4(0, 0, rc, &route.r), -1);
    rib_client_set_service(rc, RIB_SERVICE_ROUTE);
    EXPECT_EQ(rib_client_send_route_ipv4(0, 0, rc, &route.r), -1);
    EXPECT_EQ(rib_client_send_redistribute_set(0, 0, rc, &redist), -1);
    EXPECT_EQ(rib_client_send_nexthop_tracking(0, 0, rc, &flags), -1);
    EXPECT_EQ(rib_client_bundle_route_ipv4(0, 0, rc, &route.r), -1);
    EXPECT_EQ(rib_client_flush_route_ipv4(rc), 0);
    EXPECT_EQ(rib_client_send_preserve(nullptr, 5), -1);
    EXPECT_EQ(rib_client_send_message_bundle(nullptr, 0, 0, 4, 0), -1);
    rib_client_delete(rc);
}

TEST(RibClient, AnnouncesItsServicesOnConnect) {
    TEST_REQUIRE_SANDBOX();
    Connected c;
    ASSERT_NE(c.rc, nullptr);
    ASSERT_TRUE(c.h()->cpm.connected);
    // Version 1, owner left 0, module 4, no client id yet, service bit 0.
    EXPECT_EQ(c.service_request, wire_frame(0, 0, RIB_MSG_SERVICE_REQUEST, 1,
                                            unhex("0001 0000 00000004 00000000 00000001 00")));
}

TEST(RibClient, SingleMessagesOnTheWire) {
    TEST_REQUIRE_SANDBOX();
    Connected c;
    ASSERT_NE(c.rc, nullptr);
    rib_client *rc = c.rc;
    rib_redistribute redist{RIB_REDIST_CTYPE_VALUE3, 9, 0x55, 1, 1};
    rib_nexthop_lookup_ipv4 nh4{RIB_LOOKUP_CTYPE_PREFIXLEN, {htonl(0x0a000001)}, 32};
    rib_nexthop_lookup_ipv6 nh6{};
    uint8_t flags = 3;
    uint8_t opts[2] = {0xab, 0xcd};
    Route route(20);
    const std::string v6zero(16, '\0');
    struct Case {
        const char *what;
        std::function<int()> call;
        uint32_t vr;
        uint32_t vrf;
        uint16_t type;
        std::string body;
    } cases[] = {
        {"redistribute set", [&] { return rib_client_send_redistribute_set(2, 3, rc, &redist); }, 2,
         3, 2, unhex("09 0003 0008 00000055 0001 01")},
        {"redistribute unset",
         [&] { return rib_client_send_redistribute_unset(0, 0, rc, &redist); }, 0, 0, 3,
         unhex("09 0003 0008 00000055 0001 01")},
        {"route", [&] { return rib_client_send_route_ipv4(1, 0, rc, &route.r); }, 1, 0, 4,
         route.bytes()},
        {"best register", [&] { return rib_client_send_ipv4_nexthop_register(0, 0, rc, &nh4, 0); },
         0, 0, 14, unhex("0a000001 0000 0005 20")},
        {"exact deregister",
         [&] { return rib_client_send_ipv4_nexthop_deregister(0, 0, rc, &nh4, 1); }, 0, 0, 17,
         unhex("0a000001 0000 0005 20")},
        {"IPv6 exact register",
         [&] { return rib_client_send_ipv6_nexthop_register(0, 0, rc, &nh6, 1); }, 0, 0, 20,
         v6zero},
        {"IPv6 best deregister",
         [&] { return rib_client_send_ipv6_nexthop_deregister(0, 0, rc, &nh6, 0); }, 0, 0, 19,
         v6zero},
        {"preserve", [&] { return rib_client_send_preserve(rc, 120); }, 0, 0, 7,
         unhex("0000 0008 00000078")},
        {"preserve with options",
         [&] { return rib_client_send_preserve_with_val(rc, 120, opts, 2); }, 0, 0, 7,
         unhex("0000 0008 00000078 0002 0006 abcd")},
        {"preserve without options",
         [&] { return rib_client_send_preserve_with_val(rc, 120, nullptr, 2); }, 0, 0, 7,
         unhex("0000 0008 00000078")},
        {"preserve flag", [&] { return rib_client_send_preserve_flag(rc); }, 0, 0, 7,
         unhex("0006 0008")},
        {"stale remove", [&] { return rib_client_send_stale_remove(rc, 2, 1); }, 0, 0, 8,
         unhex("0001 0008 0002 01 00")},
        {"stale mark", [&] { return rib_client_send_stale_mark(rc, 1, 2, 6); }, 6, 0, 9,
         unhex("0001 0008 0001 02 00")},
        {"nexthop tracking", [&] { return rib_client_send_nexthop_tracking(4, 5, rc, &flags); }, 4,
         5, 22, unhex("03")},
    };
    // The service request took id 1, so each case expects the next id, from 2 up, and one drained
    // frame per call.
    uint32_t id = 1;
    for (Case &k : cases) {
        ASSERT_EQ(k.call(), 0) << k.what;
        EXPECT_EQ(c.raw.drain(), wire_frame(k.vr, k.vrf, k.type, ++id, k.body)) << k.what;
    }

    // Unknown modes and a missing flags byte send nothing.
    EXPECT_EQ(rib_client_send_ipv4_nexthop_register(0, 0, rc, &nh4, 2), -1);
    EXPECT_EQ(rib_client_send_ipv6_nexthop_deregister(0, 0, rc, &nh6, 2), -1);
    EXPECT_EQ(rib_client_send_nexthop_tracking(0, 0, rc, nullptr), -1);
    EXPECT_EQ(c.raw.drain(), "");
    uint32_t out = 0;
    // A null id pointer and a null handler are each refused.
    EXPECT_EQ(rib_client_send_message(&c.h()->cpm, 0, 0, 22, 1, nullptr), -1);
    EXPECT_EQ(rib_client_send_message(nullptr, 0, 0, 22, 1, &out), -1);
}

TEST(RibClient, BundlesFlushOnRequestOnAnotherVrfAndOnTheTimer) {
    TEST_REQUIRE_SANDBOX();
    Connected c;
    ASSERT_NE(c.rc, nullptr);
    Route a(1);
    Route b(2);
    // Two routes with the same VR and VRF share one open bundle. Nothing is written yet, but the
    // flush timer is armed.
    ASSERT_EQ(rib_client_bundle_route_ipv4(3, 7, c.rc, &a.r), 0);
    ASSERT_EQ(rib_client_bundle_route_ipv4(3, 7, c.rc, &b.r), 0);
    EXPECT_NE(c.h()->ipv4.t_flush, nullptr);
    EXPECT_EQ(c.raw.drain(), "");
    // The flush sends one type-4 frame whose body is both encoded routes back to back. It then
    // resets the room to CPM_MSG_BUF_SIZE and clears the timer, so a second flush has nothing to
    // send.
    EXPECT_EQ(rib_client_flush_route_ipv4(c.rc), 1);
    EXPECT_EQ(c.raw.drain(), wire_frame(3, 7, 4, 2, a.bytes() + b.bytes()));
    EXPECT_EQ(c.h()->ipv4.t_flush, nullptr);
    EXPECT_EQ(c.h()->ipv4.size, CPM_MSG_BUF_SIZE);
    EXPECT_EQ(rib_client_flush_route_ipv4(c.rc), 0);

    // Another VRF sends the open bundle before the route joins a new one.
    ASSERT_EQ(rib_client_bundle_route_ipv4(3, 7, c.rc, &a.r), 0);
    // VRF 8 differs from the open bundle's 7, so that bundle goes out alone, with id 3, and b
    // starts a new one.
    ASSERT_EQ(rib_client_bundle_route_ipv4(3, 8, c.rc, &b.r), 0);
    EXPECT_EQ(c.raw.drain(), wire_frame(3, 7, 4, 3, a.bytes()));

    // The timer sends the rest about a second after the bundle's first
    // route; bundle ids follow the counter through 0.
    c.h()->cpm.msg_id = 0xffffffff;
    // The timer's flush empties the bundle, leaving pnt null.
    ASSERT_TRUE(c.loop.run_until([&] { return c.h()->ipv4.pnt == nullptr; }));
    EXPECT_EQ(c.raw.drain(), wire_frame(3, 8, 4, 0, b.bytes()));

    // IPv6 has its own bundle; stopping the client flushes it.
    rib_route_ipv6 r6{};
    r6.metric = 9;
    ASSERT_EQ(rib_client_bundle_route_ipv6(0, 0, c.rc, &r6), 0);
    EXPECT_EQ(c.h()->ipv4.pnt, nullptr);
    rib_client_stop(c.rc);
    std::string got = c.raw.drain();
    // One header of 16 bytes plus the 29 encoded bytes of r6, sent by stop.
    ASSERT_EQ(got.size(), 16u + 29);
    EXPECT_EQ(got.substr(8, 4), unhex("0005 002d"));
}

TEST(RibClient, ARouteThatFillsTheRoomLeftStartsANewBundle) {
    TEST_REQUIRE_SANDBOX();
    Connected c;
    ASSERT_NE(c.rc, nullptr);
    // 3077 bytes, then exactly the 1003 left of the 4080 a bundle holds.
    Route big(1, 255);
    Route rest(2, 80, true);
    ASSERT_EQ(big.bytes().size(), 3077u);
    ASSERT_EQ(rest.bytes().size(), 1003u);
    ASSERT_EQ(rib_client_bundle_route_ipv4(0, 0, c.rc, &big.r), 0);
    ASSERT_EQ(rib_client_bundle_route_ipv4(0, 0, c.rc, &rest.r), 0);
    EXPECT_EQ(c.raw.drain(), wire_frame(0, 0, 4, 2, big.bytes()));
    EXPECT_EQ(c.h()->ipv4.size, 4080 - 1003);

    // The next route joins the new bundle.
    Route small(3);
    // small joins rest's bundle, and the flush sends both with id 3.
    ASSERT_EQ(rib_client_bundle_route_ipv4(0, 0, c.rc, &small.r), 0);
    EXPECT_EQ(rib_client_flush_route_ipv4(c.rc), 1);
    EXPECT_EQ(c.raw.drain(), wire_frame(0, 0, 4, 3, rest.bytes() + small.bytes()));
}

// Leaves the client with a bundle of 3077 + 991 bytes written in part
// (something else was in flight and the socket takes little), and a second
// bundle queued whole behind it; returns what the peer has read so far.
std::string queue_behind_a_part_written_bundle(Connected &c, std::string &whole) {
    // A small send buffer filled with 4000 raw bytes keeps the bundle's write from finishing.
    // Those bytes come first in the expected stream.
    int fd = c.h()->cpm.mc->fd;
    int small = 4096;
    EXPECT_EQ(setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &small, sizeof small), 0);
    std::string before(4000, 'x');
    EXPECT_EQ(write(fd, before.data(), before.size()), 4000);

    Route big(1, 255);
    Route mid(2, 79, true);
    // 17 + 12 × 79 + 26 = 991, and 3077 + 991 = 4068 fits in one bundle, whose frame is 16 bytes
    // longer.
    EXPECT_EQ(mid.bytes().size(), 991u);
    EXPECT_EQ(rib_client_bundle_route_ipv4(0, 0, c.rc, &big.r), 0);
    EXPECT_EQ(rib_client_bundle_route_ipv4(0, 0, c.rc, &mid.r), 0);
    EXPECT_EQ(rib_client_flush_route_ipv4(c.rc), 1);
    EXPECT_EQ(c.queued(), 1);
    cpm_msg_queue_node *head = c.h()->queue.next;
    EXPECT_EQ(head->length, 16 + 3077 + 991);
    EXPECT_GT(head->written, 0);
    EXPECT_LT(head->written, head->length);
    EXPECT_NE(c.h()->t_write, nullptr);

    // The next bundle goes whole behind it, even once the socket has room.
    std::string got = c.raw.drain();
    EXPECT_FALSE(got.empty());
    Route after(3);
    EXPECT_EQ(rib_client_bundle_route_ipv4(0, 0, c.rc, &after.r), 0);
    EXPECT_EQ(rib_client_flush_route_ipv4(c.rc), 1);
    EXPECT_EQ(c.queued(), 2);
    EXPECT_EQ(c.h()->queue.prev->written, 0);
    // The order the peer must see: the raw filler, then bundle 2, then bundle 3.
    whole = before + wire_frame(0, 0, 4, 2, big.bytes() + mid.bytes()) +
            wire_frame(0, 0, 4, 3, after.bytes());
    return got;
}

TEST(RibClient, APartWrittenBundleQueuesItsTailAndNothingOvertakesTheQueue) {
    TEST_REQUIRE_SANDBOX();
    Connected c;
    ASSERT_NE(c.rc, nullptr);
    std::string whole;
    std::string got = queue_behind_a_part_written_bundle(c, whole);
    // The helper reports with EXPECT, so its failures surface here rather than stopping it.
    ASSERT_FALSE(HasFailure());
    // Running the loop lets the write task empty the queue.
    ASSERT_TRUE(c.loop.run_until([&] { return c.queued() == 0; }));
    got += c.raw.drain();
    EXPECT_EQ(got, whole);
}

// A single message goes out by the blocking path: the queue ahead of it is
// written out first, so it never lands inside a queued bundle.
TEST(RibClient, ASingleMessageWaitsForTheQueueAhead) {
    TEST_REQUIRE_SANDBOX();
    Connected c;
    ASSERT_NE(c.rc, nullptr);
    std::string whole;
    std::string got = queue_behind_a_part_written_bundle(c, whole);
    ASSERT_FALSE(HasFailure());
    // Writing out the queue first means preserve lands after bundles 2 and 3 and takes id 4, with
    // no write task left.
    ASSERT_EQ(rib_client_send_preserve(c.rc, 5), 0);
    EXPECT_EQ(c.queued(), 0);
    EXPECT_EQ(c.h()->t_write, nullptr);
    got += c.raw.drain();
    EXPECT_EQ(got, whole + wire_frame(0, 0, 7, 4, unhex("0000 0008 00000005")));
}

// A server that stops reading cannot make the queue grow without bound: a
// message past the limit is refused and the send reports it.
TEST(RibClient, AFullQueueRefusesMore) {
    TEST_REQUIRE_SANDBOX();
    Connected c;
    ASSERT_NE(c.rc, nullptr);
    // The 4-byte node makes the count real before it is overwritten. The bundle is 17 bytes, 16 of
    // header and the flags byte set at 1019. From MAX−16 it would reach MAX+1 and is refused; from
    // MAX−17 it reaches exactly MAX and is queued, so the limit itself is allowed.
    uint8_t head[4] = {9, 9, 9, 9};
    rib_client_enqueue(&c.h()->cpm, head, sizeof head, 0);
    ASSERT_EQ(c.queued(), 1);
    EXPECT_EQ(c.h()->queue_bytes, 4u);
    c.h()->queue_bytes = MESSAGE_QUEUE_MAX_BYTES - 16;
    c.h()->cpm.buf[CPM_MSG_HEADER_SIZE] = 1;
    EXPECT_EQ(rib_client_send_message_bundle(&c.h()->cpm, 0, 0, RIB_MSG_NEXTHOP_TRACKING, 1), -1);
    EXPECT_EQ(c.queued(), 1);
    c.h()->queue_bytes = MESSAGE_QUEUE_MAX_BYTES - 17;
    EXPECT_EQ(rib_client_send_message_bundle(&c.h()->cpm, 0, 0, RIB_MSG_NEXTHOP_TRACKING, 1), 0);
    EXPECT_EQ(c.queued(), 2);
    // Puts the count back to what the two nodes really hold, 4 + 17, before teardown.
    c.h()->queue_bytes = 4 + 17;
}

TEST(RibClient, AReconnectDropsWhatWasQueuedForTheOldConnection) {
    TEST_REQUIRE_SANDBOX();
    Connected c;
    ASSERT_NE(c.rc, nullptr);
    uint8_t stale[5] = {1, 2, 3, 4, 5};
    rib_client_enqueue(&c.h()->cpm, stale, sizeof stale, 2);
    ASSERT_EQ(c.queued(), 1);
    ASSERT_NE(c.h()->t_write, nullptr);
    // The connect callback drops the queued bytes and stops the write task before announcing
    // again.
    ASSERT_EQ(rib_client_connect_cb(&c.h()->cpm), 0);
    EXPECT_EQ(c.queued(), 0);
    EXPECT_EQ(c.h()->t_write, nullptr);
    // Only the new service request reaches the peer.
    std::string got = c.raw.drain();
    // 33 bytes are one service request: a 16-byte header and the same 17-byte body that
    // AnnouncesItsServicesOnConnect expects.
    ASSERT_EQ(got.size(), 33u);
    EXPECT_EQ(got.substr(8, 2), unhex("0000"));
}

// What the route callback saw.
std::vector<uint32_t> g_routes;

// Records the metric, then releases the route's nexthops through rib_route_ipv4_nexthop_free
// before returning.
int on_route(cpm_msg_header *, void *, void *msg) {
    auto *r = static_cast<rib_route_ipv4 *>(msg);
    g_routes.push_back(r->metric);
    rib_route_ipv4_nexthop_free(r);
    return 0;
}

// An exact lookup of 10.9.8.1 (the request takes id 2) that the server
// answers with a route of another id first (metric 11), then the reply
// (metric 22, two nexthops); the route callback notes metrics.
int lookup_behind_a_stray_route(Connected &c, rib_route_ipv4 *reply) {
    g_routes.clear();
    rib_client_set_callback(c.rc, RIB_MSG_ROUTE_IPV4, on_route);
    Route other(11);
    Route answer(22, 2);
    // Both frames wait in the socket before the lookup starts. The stray route carries id 9 and
    // the answer carries id 2, the request's id.
    c.raw.send(wire_frame(0, 0, 4, 9, other.bytes()) + wire_frame(0, 0, 4, 2, answer.bytes()));
    rib_nexthop_lookup_ipv4 q{0, {htonl(0x0a090801)}, 0};
    return rib_client_lookup_ipv4_nexthop(0, 0, c.rc, &q, RIB_NEXTHOP_MODE_EXACT, reply);
}

TEST(RibClient, LookupWaitsForItsReplyAndReplaysWhatCameBefore) {
    TEST_REQUIRE_SANDBOX();
    Connected c;
    ASSERT_NE(c.rc, nullptr);
    rib_route_ipv4 reply;
    ASSERT_EQ(lookup_behind_a_stray_route(c, &reply), 0);
    // The request goes out as type 12 with the queried address as its body.
    EXPECT_EQ(c.raw.drain(), wire_frame(0, 0, 12, 2, unhex("0a090801")));
    EXPECT_EQ(reply.metric, 22u);
    EXPECT_EQ(reply.num_nexthops, 2);
    // The stray route is not delivered during the lookup; it is held and a pending task is
    // scheduled, so running the loop delivers metric 11 once.
    EXPECT_TRUE(g_routes.empty());
    ASSERT_NE(c.loop.lg.pend_task, nullptr);
    ASSERT_TRUE(c.loop.run_until([&] { return !g_routes.empty(); }));
    EXPECT_EQ(g_routes, std::vector<uint32_t>{11});

    rib_nexthop_lookup_ipv4 q{0, {htonl(0x0a090801)}, 0};
    // Mode 2 is neither best nor exact, so nothing is sent.
    EXPECT_EQ(rib_client_lookup_ipv4_nexthop(0, 0, c.rc, &q, 2, &reply), -1);
    EXPECT_EQ(c.raw.drain(), "");
}

// A reply trickled a byte at a time never completes the lookup: one bound
// covers the whole wait, after which the connection is dropped and made
// again.
TEST(RibClient, ALookupWhoseReplyTricklesIsCutOffAndTheConnectionMadeAgain) {
    TEST_REQUIRE_SANDBOX();
    Connected c;
    ASSERT_NE(c.rc, nullptr);
    // A 33-byte reply at one byte per 100 ms would need 3.3 s, well past the 500 ms bound.
    c.rc->cpm.timeout_ms = 500;
    c.rc->cpm.reconnect_interval = 1;
    Route answer(22);
    // The request takes id 2; its whole reply would take 3.3 seconds.
    stalltest::Trickler stall(c.raw.fd, wire_frame(0, 0, 4, 2, answer.bytes()),
                              std::chrono::milliseconds(100));
    rib_nexthop_lookup_ipv4 q{0, {htonl(0x0a090801)}, 0};
    rib_route_ipv4 reply;
    EXPECT_EQ(rib_client_lookup_ipv4_nexthop(0, 0, c.rc, &q, RIB_NEXTHOP_MODE_BEST, &reply), -1);
    EXPECT_FALSE(stall.done());
    // The failed lookup leaves the client disconnected with a reconnect timer armed.
    EXPECT_FALSE(c.h()->cpm.connected);
    EXPECT_NE(c.rc->cpm.t_reconnect, nullptr);
    stall.stop();

    // Closing the old peer connection lets the reconnect be accepted as a new one; the first bytes
    // on it are again a service request.
    close(c.raw.fd);
    c.raw.fd = -1;
    ASSERT_TRUE(c.loop.run_until([&] { return c.h()->cpm.connected != 0; }));
    ASSERT_TRUE(c.raw.accept_one());
    std::string again = c.raw.drain();
    ASSERT_GE(again.size(), 16u);
    EXPECT_EQ(again.substr(8, 2), unhex("0000"));
}

// The replay of what arrived during a lookup belongs to the RIB client:
// renewing the BFD client before the loop runs leaves it alone, and the
// stray route is delivered, once.
TEST(RibClient, ALookupsStrayRouteSurvivesTheBfdClientsRenewal) {
    TEST_REQUIRE_SANDBOX();
    Connected c;
    ASSERT_NE(c.rc, nullptr);
    ASSERT_EQ(bfd_client_api_client_new(&c.loop.lg, nullptr), 0);
    rib_route_ipv4 reply;
    ASSERT_EQ(lookup_behind_a_stray_route(c, &reply), 0);
    ASSERT_NE(c.loop.lg.pend_task, nullptr);

    // The BFD client is renewed while the replay task is pending. The stray route still arrives
    // once, and nothing is left pending afterwards.
    ASSERT_EQ(bfd_client_api_client_new(&c.loop.lg, nullptr), 0);
    ASSERT_TRUE(c.loop.run_until([&] { return !g_routes.empty(); }));
    EXPECT_EQ(g_routes, std::vector<uint32_t>{11});
    // Nothing is left that could deliver it again.
    EXPECT_EQ(c.h()->cpm.pend_msg->count, 0);
    EXPECT_EQ(c.loop.lg.pend_task, nullptr);
    EXPECT_EQ(bfd_client_api_client_delete(&c.loop.lg), 0);
}

TEST(RibClient, ServerShutdownStopsSendsAndLookups) {
    TEST_REQUIRE_SANDBOX();
    Connected c;
    ASSERT_NE(c.rc, nullptr);
    // After this status frame the client flags the server as shutting down.
    c.raw.send(wire_frame(0, 0, RIB_MSG_SERVER_STATUS, 5, unhex("01")));
    ASSERT_TRUE(
        c.loop.run_until([&] { return (c.rc->cpm.flags & CPM_CLIENT_FLAG_SERVER_SHUTDOWN) != 0; }));
    // The preserve call returns 0, yet the empty drain at the end shows nothing was written.
    EXPECT_EQ(rib_client_send_preserve(c.rc, 3), 0);
    // No reply would come to a lookup that is never sent.
    rib_nexthop_lookup_ipv6 q{};
    rib_route_ipv6 reply;
    EXPECT_EQ(rib_client_lookup_ipv6_nexthop(0, 0, c.rc, &q, 0, &reply), -1);
    EXPECT_EQ(c.raw.drain(), "");
}

TEST(RibClient, LibraryGracefulRestartCallsReachTheRibClient) {
    TEST_REQUIRE_SANDBOX();
    Loop bare;
    // With no RIB client in the globals, both calls return 0.
    EXPECT_EQ(lib_client_send_preserve(&bare.lg, 10), 0);
    EXPECT_EQ(rib_lib_client_send_stale_remove(&bare.lg, 1, 1), 0);

    Connected c;
    ASSERT_NE(c.rc, nullptr);
    ASSERT_EQ(c.loop.lg.rib_client, c.rc);
    // The three calls take ids 2, 3 and 4 in order.
    ASSERT_EQ(lib_client_send_preserve(&c.loop.lg, 10), 0);
    ASSERT_EQ(rib_lib_client_send_preserve_with_val(&c.loop.lg, 10, nullptr, 0), 0);
    ASSERT_EQ(lib_client_send_stale_remove(&c.loop.lg, 2, 1), 0);
    EXPECT_EQ(c.raw.drain(), wire_frame(0, 0, 7, 2, unhex("0000 0008 0000000a")) +
                                 wire_frame(0, 0, 7, 3, unhex("0000 0008 0000000a")) +
                                 wire_frame(0, 0, 8, 4, unhex("0001 0008 0002 01 00")));
    // A failing RIB client is reported.
    c.h()->cpm.connected = 0;
    EXPECT_EQ(lib_client_send_preserve(&c.loop.lg, 10), -1);
    c.h()->cpm.connected = 1;
}

}  // namespace
}  // namespace rib_client_test
