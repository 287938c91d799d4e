/*
 * Exercises the CPM client: the 16-byte header codec, the framing helpers that find whole
 * messages, compose headers and copy pending messages, the owner-id map, creation and service
 * setup, and the client's behaviour on a live connection. The connected tests build a Loop, a
 * Server or RawServer and a Client from the fixture headers, write frames, then run the loop until
 * a predicate holds. They then check what the client dispatched into its got list, what is left in
 * its input buffer and whether it is still connected. ServedClient hands each test a client that
 * is already connected, with its service request drained.
 */
#include "lib/clients/cpm_client.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>

#include "tests/clients/cpm_fixture.h"
#include "tests/clients/stall_peer.h"
#include "tests/support/sandbox.h"

using namespace cpmtest;

namespace {

struct HeaderCase {
    cpm_msg_header header;
    const char *wire;  // 16 bytes as hex
};

// All-zero, small, distinct-byte and all-ones headers: the distinct bytes show where each field
// lands, and the all-ones row shows that no field is cut short.
constexpr HeaderCase kHeaderCases[] = {
    {{0, 0, 0, 16, 0}, "00000000 00000000 0000 0010 00000000"},
    {{1, 2, 3, 20, 1}, "00000001 00000002 0003 0014 00000001"},
    {{0x01020304, 0xa0b0c0d0, 0x1122, 0x1000, 0xfffffffe}, "01020304 a0b0c0d0 1122 1000 fffffffe"},
    {{0xffffffff, 0xffffffff, 0xffff, 0xffff, 0xffffffff}, "ffffffff ffffffff ffff ffff ffffffff"},
};

std::string hex(const uint8_t *p, size_t n) {
    static const char *digits = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; i++) {
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}

std::string strip(const char *s) {
    std::string out;
    for (; *s; s++) {
        if (*s != ' ') {
            out += *s;
        }
    }
    return out;
}

// A client of protocol 2 connected to a raw peer that has read its service
// request.
class ServedClient : public ::testing::Test {
  protected:
    // Members are built in declared order, so loop and raw exist before the client and are
    // destroyed after it.
    struct World {
        Loop loop;
        RawServer raw;
        Client c{loop, 2};
    };
    void SetUp() override {
        TEST_REQUIRE_SANDBOX();
        // Built in SetUp, not as members, so nothing is constructed before the sandbox check.
        world_ = std::make_unique<World>();
        ASSERT_EQ(cpm_client_start(c().cl), 0);
        ASSERT_TRUE(raw().accept_one());
        // Drops the service request the client sent on connecting, so each test reads only its own
        // bytes.
        raw().drain();
    }
    Loop &loop() { return world_->loop; }
    RawServer &raw() { return world_->raw; }
    Client &c() { return world_->c; }

  private:
    std::unique_ptr<World> world_;
};

TEST(CpmHeader, EncodesAndDecodesBigEndian) {
    for (const auto &c : kHeaderCases) {
        uint8_t buf[20];
        // Filled with 0xee: a 16-byte header leaves room 4 and byte 16 untouched.
        memset(buf, 0xee, sizeof buf);
        uint8_t *p = buf;
        uint16_t room = sizeof buf;
        EXPECT_EQ(cpm_encode_header(&p, &room, &c.header), 16);
        EXPECT_EQ(p, buf + 16);
        EXPECT_EQ(room, 4);
        EXPECT_EQ(hex(buf, 16), strip(c.wire));
        EXPECT_EQ(buf[16], 0xee);

        cpm_msg_header out{};
        p = buf;
        uint16_t left = 16;
        EXPECT_EQ(cpm_decode_header(&p, &left, &out), 16);
        EXPECT_EQ(p, buf + 16);
        EXPECT_EQ(left, 0);
        EXPECT_EQ(out.vr_id, c.header.vr_id);
        EXPECT_EQ(out.vrf_id, c.header.vrf_id);
        EXPECT_EQ(out.type, c.header.type);
        EXPECT_EQ(out.length, c.header.length);
        EXPECT_EQ(out.msg_id, c.header.msg_id);
    }
}

TEST(CpmHeader, ShortBufferLeavesCursorAndCount) {
    uint8_t buf[16] = {};
    cpm_msg_header h{1, 2, 3, 16, 4};
    // Every room below 16, 0 included, fails both ways with cursor and count unchanged; h keeps
    // its vr_id 1 because the failed decodes wrote nothing into it.
    for (uint16_t n : {0, 1, 15}) {
        uint8_t *p = buf;
        uint16_t room = n;
        EXPECT_EQ(cpm_encode_header(&p, &room, &h), CPM_ERR_SHORT_HEADER);
        EXPECT_EQ(cpm_decode_header(&p, &room, &h), CPM_ERR_SHORT_HEADER);
        EXPECT_EQ(p, buf);
        EXPECT_EQ(room, n);
    }
    EXPECT_EQ(h.vr_id, 1u);
}

// The frame: what cpm_msg_get makes of the bytes that have arrived.
TEST(CpmFrame, GetTakesOnlyWholeMessagesOfALengthInRange) {
    struct Case {
        const char *what;
        uint16_t length;  // in the header
        size_t have;      // bytes that have arrived
        uint32_t max;
        int want;
    };
    // A whole message gives its length, an unfinished one gives 0, and a header length below 16 or
    // above max gives -1 as soon as the header is in, as "past the largest" shows with only 16
    // bytes. Bytes behind a message are left alone: of the 40 that arrived, 20 are taken.
    const Case cases[] = {
        {"nothing", 20, 0, 4096, 0},
        {"part of the header", 20, 15, 4096, 0},
        {"header, body missing", 20, 16, 4096, 0},
        {"all but one byte", 20, 19, 4096, 0},
        {"whole", 20, 20, 4096, 20},
        {"whole, more behind", 20, 40, 4096, 20},
        {"header alone", 16, 16, 4096, 16},
        {"the largest", 4096, 4096, 4096, 4096},
        {"past the largest", 4097, 16, 4096, -1},
        {"the server's largest", 4112, 4112, 4112, 4112},
        {"below a header", 15, 16, 4096, -1},
        {"zero", 0, 16, 4096, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A 4200-byte body covers every length tested; substr keeps only the bytes that have
        // arrived.
        std::string bytes = frame(3, 9, c.length, 7, std::string(4200, 'b')).substr(0, c.have);
        cpm_msg_header h{};
        EXPECT_EQ(cpm_msg_get(reinterpret_cast<const uint8_t *>(bytes.data()),
                              static_cast<uint32_t>(bytes.size()), c.max, &h),
                  c.want);
        if (c.want > 0) {
            EXPECT_EQ(h.vr_id, 3u);
            EXPECT_EQ(h.type, 9);
            EXPECT_EQ(h.length, c.length);
            EXPECT_EQ(h.msg_id, 7u);
        }
    }
}

TEST(CpmFrame, ComposeWritesTheHeaderOfTheBodyBehindIt) {
    uint8_t buf[64];
    memset(buf, 0xee, sizeof buf);
    // A body length of 4 gives 16 + 4 = 20 in the length field; only the 16 header bytes are
    // written.
    EXPECT_EQ(cpm_msg_compose(buf, sizeof buf, 1, 2, 3, 0xfffffffe, 4), 20);
    EXPECT_EQ(hex(buf, 21), strip("00000001 00000002 0003 0014 fffffffe eeeeeeee ee"));
    // The whole message must fit the buffer and a 16-bit length.
    EXPECT_EQ(cpm_msg_compose(buf, 20, 1, 2, 3, 4, 5), -1);
    // 16 + 0xffff - 15 = 0x10000 does not fit 16 bits, even though the buffer is larger.
    EXPECT_EQ(cpm_msg_compose(buf, 0x20000, 1, 2, 3, 4, 0xffff - 15), -1);
    // Byte 16, where a body would start, still holds the fill after all three calls.
    EXPECT_EQ(buf[16], 0xee);
}

// A pending copy carries the header it is given and the body behind the
// message's header.
TEST(CpmFrame, PendingCopies) {
    list *pending = list_new();
    // Length 19 is the header plus the three body bytes "abc".
    const std::string msg = frame(1, kTypeData, 19, 5, "abc");
    cpm_msg_header h{1, 0, kTypeData, 19, 5};
    ASSERT_NE(cpm_msg_pending_add(pending, MTYPE_CPM_PENDING_MSG, &h,
                                  reinterpret_cast<const uint8_t *>(msg.data()), 19),
              nullptr);
    // h is reused, yet the first entry keeps msg_id 5 and length 19, so each entry holds its own
    // copy of the header.
    h.msg_id = 6;
    // Length 16 is a header alone; that entry's buffer then starts with 0.
    h.length = 16;
    ASSERT_NE(cpm_msg_pending_add(pending, MTYPE_CPM_PENDING_MSG, &h,
                                  reinterpret_cast<const uint8_t *>(msg.data()), 16),
              nullptr);
    ASSERT_EQ(pending->count, 2);
    auto *first = static_cast<cpm_pending_msg *>(pending->head->data);
    EXPECT_EQ(first->header.msg_id, 5u);
    EXPECT_EQ(first->header.length, 19);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(first->buf), 3), "abc");
    auto *second = static_cast<cpm_pending_msg *>(pending->tail->data);
    EXPECT_EQ(second->header.msg_id, 6u);
    EXPECT_EQ(second->buf[0], 0);
    cpm_msg_pending_free(pending, MTYPE_CPM_PENDING_MSG);
    EXPECT_EQ(pending->count, 0);
    list_free(pending);
}

TEST(CpmClient, OwnerIdsMapToModules) {
    // Expected modules for owner ids 0 to 12; ids without one map to 0, and so does 0xffff.
    const int expect[] = {0, 42, 4, 44, 11, 5, 2, 3, 6, 0, 0, 36, 0};
    for (uint16_t id = 0; id < 13; id++) {
        EXPECT_EQ(cpm_owner_id_to_proto_id(id), expect[id]) << id;
    }
    EXPECT_EQ(cpm_owner_id_to_proto_id(0xffff), 0);
}

TEST(CpmClient, ServicesAndHandlerCreation) {
    Loop loop;
    EXPECT_EQ(cpm_client_create(&loop.lg, 1, nullptr, 0, 0, 0, 1, nullptr, nullptr, nullptr, 0),
              nullptr);
    cpm_client *cl =
        cpm_client_create(&loop.lg, 1, kPath, 0, 400, 0, 1, nullptr, nullptr, nullptr, 1);
    ASSERT_NE(cl, nullptr);
    // From these arguments the test expects a size of 400, a reconnect interval of 5 and debug 1.
    EXPECT_EQ(cl->size, 400);
    EXPECT_EQ(cl->reconnect_interval, 5u);
    EXPECT_EQ(cl->debug, 1);
    EXPECT_EQ(cpm_client_set_service(cl, 0), CPM_ERR_UNKNOWN_SERVICE);
    // Pairs of a service and a flag; service 3 is not in the table.
    static constexpr cpm_client_service table[] = {{0, 0}, {1, 1}, {2, 0}};
    cpm_client_set_service_table(cl, table, 3);
    cpm_client_set_version(cl, 7);
    cpm_client_set_protocol(cl, 4);
    EXPECT_EQ(cpm_client_set_service(cl, 3), CPM_ERR_UNKNOWN_SERVICE);
    // A flagged service needs no connection.
    EXPECT_EQ(cpm_client_set_service(cl, 1), 0);
    EXPECT_EQ(cl->handler, nullptr);
    EXPECT_EQ(cpm_client_start(cl), 0);
    EXPECT_EQ(cpm_client_set_service(cl, 2), 0);
    ASSERT_NE(cl->handler, nullptr);
    // service_bits holds bits 1 and 2 for both services set, while the handler carries only bit 2,
    // the unflagged one.
    EXPECT_EQ(cl->service_bits, 0x6u);
    EXPECT_EQ(cl->handler->service.bits, 0x4u);
    EXPECT_EQ(cl->handler->service.version, 7);
    EXPECT_EQ(cl->handler->service.protocol, 4u);
    EXPECT_EQ(cl->handler->connected, 0);
    // The handler is not connected, so a send fails.
    EXPECT_EQ(cpm_client_send_message(cl->handler, 0, 0, 0, 0, nullptr), -1);
    cpm_client_delete(cl);
    cpm_client_delete(nullptr);
}

// No server yet: the client retries every five seconds and connects once
// one listens.
TEST(CpmClient, ReconnectsUntilServed) {
    TEST_REQUIRE_SANDBOX();
    Loop loop;
    Client c(loop, 4);
    EXPECT_EQ(cpm_client_start(c.cl), 0);
    EXPECT_FALSE(c.connected());
    ASSERT_NE(c.cl->t_reconnect, nullptr);
    // The 5-second retry timer was just armed, so at least 4 seconds remain.
    EXPECT_GE(thread_timer_remain_second(c.cl->t_reconnect), 4);
    Server s(loop);
    ASSERT_NE(s.srv, nullptr);
    // The server's reply sets client_id to the 4 the client was built with, and the retry timer is
    // then gone.
    ASSERT_TRUE(loop.run_until([&] { return c.client_id != 0; }));
    EXPECT_EQ(c.cl->t_reconnect, nullptr);
    EXPECT_EQ(c.client_id, 4u);
    EXPECT_EQ(c.h()->service.client_id, 4u);
}

TEST(CpmClient, MessageIdsSkipZeroAndRepliesDispatch) {
    TEST_REQUIRE_SANDBOX();
    Loop loop;
    Server s(loop);
    Client c(loop, 2);
    ASSERT_EQ(cpm_client_start(c.cl), 0);
    ASSERT_TRUE(loop.run_until([&] { return c.got.size() == 1; }));
    // The service request took id 1; the reply carries it.
    EXPECT_EQ(s.got.at(0).msg_id, 1u);
    EXPECT_EQ(c.got.at(0).msg_id, 1u);

    uint32_t id = 0;
    EXPECT_EQ(c.send(kTypeData, "abc", &id), 0);
    EXPECT_EQ(id, 2u);
    // After the largest id, the next one wraps past 0 to 1.
    c.h()->msg_id = 0xffffffff;
    EXPECT_EQ(c.send(kTypeData, "", &id), 0);
    EXPECT_EQ(id, 1u);
    ASSERT_TRUE(loop.run_until([&] { return s.got.size() == 3; }));
    EXPECT_EQ(s.got[1].body, "abc");
    EXPECT_EQ(s.got[1].msg_id, 2u);
    EXPECT_EQ(s.got[2].body, "");
    EXPECT_EQ(s.got[2].msg_id, 1u);
    // A body that cannot fit the send buffer is refused.
    EXPECT_EQ(cpm_client_send_message(c.h(), 0, 0, kTypeData, 4096 - 15, nullptr), -1);
}

// What the client does with each message a server may send.
TEST(CpmClient, IncomingMessages) {
    TEST_REQUIRE_SANDBOX();
    Loop loop;
    RawServer raw;
    Client c(loop, 2);
    ASSERT_EQ(cpm_client_start(c.cl), 0);
    ASSERT_TRUE(c.connected());
    ASSERT_TRUE(raw.accept_one());
    // Type service, length 24, id 1, and an 8-byte body whose first four bytes carry the 2 given
    // to Client.
    EXPECT_EQ(raw.drain(), frame(0, kTypeService, 24, 1, std::string("\0\0\0\2\0\0\0\0", 8)));

    raw.send(frame(0, kTypeData, 16, 9, ""));      // no body: dropped
    raw.send(frame(7, kTypeData, 17, 9, "x"));     // unknown VR: dropped
    raw.send(frame(0, 2, 17, 9, "x"));             // no parser: dropped
    raw.send(frame(0, kTypeCount, 17, 9, "x"));    // beyond the types: dropped
    raw.send(frame(0, kTypeData, 20, 9, "fail"));  // parser fails: logged
    // 16 + 4080 = 4096 fills the input buffer exactly and is still taken.
    raw.send(frame(0, kTypeData, 16 + 4080, 10, std::string(4080, 'b')));  // whole buffer
    raw.send(frame(0, kTypeData, 18, 11, "ok"));
    // Only ids 10 and 11 reach got, and none of the dropped messages cost the connection.
    ASSERT_TRUE(loop.run_until([&] { return c.got.size() == 2; }));
    EXPECT_EQ(c.got[0].msg_id, 10u);
    EXPECT_EQ(c.got[0].body.size(), 4080u);
    EXPECT_EQ(c.got[1].body, "ok");
    EXPECT_TRUE(c.connected());
}

TEST(CpmClient, BadLengthsDropTheConnection) {
    TEST_REQUIRE_SANDBOX();
    // Lengths below the 16-byte header or above the 4096-byte buffer drop the connection, reset
    // client_id and arm the retry timer; each length gets a fresh loop and peer.
    for (uint16_t length : {0, 15, 4097, 0xffff}) {
        Loop loop;
        RawServer raw;
        Client c(loop, 2);
        ASSERT_EQ(cpm_client_start(c.cl), 0);
        ASSERT_TRUE(raw.accept_one());
        raw.send(frame(0, kTypeData, length, 1, std::string(32, 'z')));
        ASSERT_TRUE(loop.run_until([&] { return !c.connected(); })) << length;
        EXPECT_EQ(c.h()->service.client_id, 0u);
        EXPECT_NE(c.cl->t_reconnect, nullptr);
    }
}

TEST_F(ServedClient, ServerShutdownSendsNothingUntilDisconnect) {
    c().cl->flags |= CPM_CLIENT_FLAG_SERVER_SHUTDOWN;
    uint32_t id = 77;
    // The send reports success but writes nothing and leaves the id as it was.
    EXPECT_EQ(c().send(kTypeData, "lost", &id), 0);
    EXPECT_EQ(id, 77u);
    EXPECT_EQ(raw().drain(), "");
    // A synchronous read would wait for a reply that was never asked for.
    cpm_msg_header h;
    uint16_t type;
    EXPECT_EQ(cpm_client_read_sync(c().h()->mc, nullptr, c().h()->mc->fd, &h, &type), -1);

    close(raw().fd);
    raw().fd = -1;
    ASSERT_TRUE(loop().run_until([&] { return !c().connected(); }));
    // Losing the connection clears the flag.
    EXPECT_EQ(c().cl->flags & CPM_CLIENT_FLAG_SERVER_SHUTDOWN, 0);
}

TEST(CpmClient, WithoutConnectedCallbackNothingIsRead) {
    TEST_REQUIRE_SANDBOX();
    Loop loop;
    RawServer raw;
    // With false, the expectations below show that the connected callback never ran and no read
    // task was scheduled.
    Client c(loop, 2, false);
    ASSERT_EQ(cpm_client_start(c.cl), 0);
    ASSERT_TRUE(raw.accept_one());
    EXPECT_EQ(c.connected_calls, 0);
    EXPECT_EQ(c.h()->mc->t_read, nullptr);
    EXPECT_EQ(cpm_client_connect_cb(c.h()->mc, nullptr, c.h()->mc->fd), -1);
}

int owner_disconnects = 0;
int on_owner_disconnect() {
    return ++owner_disconnects;
}

TEST(CpmClient, OwnerDisconnectCallbackTakesOverReconnection) {
    TEST_REQUIRE_SANDBOX();
    Loop loop;
    RawServer raw;
    Client c(loop, 2);
    cpm_client_set_disconnect_callback(c.cl, on_owner_disconnect);
    ASSERT_EQ(cpm_client_start(c.cl), 0);
    ASSERT_TRUE(raw.accept_one());
    close(raw.fd);
    raw.fd = -1;
    // Once the owner's callback has run, the client arms no retry timer of its own.
    ASSERT_TRUE(loop.run_until([&] { return owner_disconnects == 1; }));
    EXPECT_FALSE(c.connected());
    EXPECT_EQ(c.cl->t_reconnect, nullptr);
}

// A synchronous exchange: what arrives before the reply waits on the
// pending list and is dispatched afterwards from the read-pending event.
TEST_F(ServedClient, SyncReadKeepsOtherMessagesPending) {
    uint32_t id = 0;
    ASSERT_EQ(c().send(kTypeService, std::string(8, '\0'), &id), 0);
    // Two data messages arrive ahead of the reply, which answers the request id with an 8-byte
    // body of 0x01 bytes.
    raw().send(frame(0, kTypeData, 19, 50, "one") + frame(0, kTypeData, 16, 51, "") +
               frame(0, kTypeService, 24, id, std::string(8, '\1')));

    cpm_msg_header h{};
    uint16_t type = 0;
    int fd = c().h()->mc->fd;
    for (;;) {
        // Each read returns one message; any that is not the reply is copied to the pending list
        // before the next read.
        ASSERT_GT(cpm_client_read_sync(c().h()->mc, nullptr, fd, &h, &type), 0);
        if (type == kTypeService && h.msg_id == id) {
            break;
        }
        ASSERT_NE(cpm_client_pending_message(c().h(), &h), nullptr);
    }
    EXPECT_EQ(std::string(reinterpret_cast<char *>(c().h()->pnt_in), 8), std::string(8, '\1'));
    EXPECT_EQ(c().h()->pend_msg->count, 2);
    // Schedules replay of the pending list, which the test expects to dispatch both messages in
    // order and to clear pend_task afterwards.
    loop().lg.pend_task =
        thread_add_read_pend(&loop().lg, cpm_client_process_pending_msg, c().h(), 0);
    ASSERT_TRUE(loop().run_until([&] { return c().got.size() == 2; }));
    EXPECT_EQ(c().got[0].body, "one");
    // Replayed from the pending list, the header-only message 51 is dispatched with an empty body.
    EXPECT_EQ(c().got[1].msg_id, 51u);
    EXPECT_EQ(c().got[1].body, "");
    EXPECT_EQ(c().h()->pend_msg->count, 0);
    EXPECT_EQ(loop().lg.pend_task, nullptr);
}

TEST(CpmClient, DisconnectDropsPendingAndLeavesOthersReadPendingTask) {
    TEST_REQUIRE_SANDBOX();
    Loop loop;
    RawServer raw;
    Client c(loop, 2);
    ASSERT_EQ(cpm_client_start(c.cl), 0);
    ASSERT_TRUE(raw.accept_one());
    cpm_msg_header h{0, 0, kTypeData, 16, 3};
    // With len_in 16, the pending copy is a header alone.
    c.h()->len_in = 16;
    ASSERT_NE(cpm_client_pending_message(c.h(), &h), nullptr);
    // Another client's replay task holds the slot.
    static int other_runs = 0;
    int other = 0;
    loop.lg.pend_task = thread_add_read_pend(
        &loop.lg, [](thread *) { return ++other_runs; }, &other, 0);
    close(raw.fd);
    raw.fd = -1;
    ASSERT_TRUE(loop.run_until([&] { return !c.connected(); }));
    EXPECT_EQ(c.h()->pend_msg->count, 0);
    // The disconnect emptied this client's pending list, yet the task held in lg.pend_task still
    // ran once.
    EXPECT_EQ(other_runs, 1);
}

// A server that sends a message one byte a second holds up nothing: while
// the bytes collect, the loop serves its timers and its signal pipe and the
// connection stays; the message is dispatched once it is whole.
TEST_F(ServedClient, AServerStalledMidMessageFreezesNothing) {
    // As the predicate below shows, the trickler writes three bytes of msg, one per second, and
    // signals once, while work counts the loop's ticks and signals.
    stalltest::DaemonWork work(&loop().lg);
    const std::string msg = frame(0, kTypeData, 20, 7, "slow");
    {
        stalltest::Trickler stall(raw().fd, msg.substr(0, 3), std::chrono::seconds(1),
                                  work.signal_fd());
        ASSERT_TRUE(loop().run_until([&] { return stall.done() && work.signals == 1; }));
        // At least 20 ticks over those seconds show that the loop kept serving its timers.
        EXPECT_GE(work.ticks, 20);
    }
    EXPECT_TRUE(c().connected());
    EXPECT_TRUE(c().got.empty());
    // The three bytes wait in the input, and nothing has been dispatched.
    EXPECT_EQ(c().h()->in.end - c().h()->in.start, 3);
    raw().send(msg.substr(3));
    ASSERT_TRUE(loop().run_until([&] { return c().got.size() == 1; }));
    EXPECT_EQ(c().got[0].body, "slow");
    EXPECT_EQ(c().got[0].msg_id, 7u);
}

// Messages that arrive together are all dispatched from one read; one cut
// anywhere waits for its rest.
TEST_F(ServedClient, TakesEveryWholeMessageAndKeepsTheRest) {
    // Frames of 17, 16, 18 and 19 bytes start at 0, 17, 33 and 51, 70 bytes in all; the
    // header-only one is dropped, so only three bodies ever arrive.
    const std::string bytes = frame(0, kTypeData, 17, 1, "a") + frame(0, kTypeData, 16, 2, "") +
                              frame(0, kTypeData, 18, 3, "bc") + frame(0, kTypeData, 19, 4, "def");
    // Cuts, with the messages dispatched before the cut and the bytes that
    // then wait in the input.
    struct Cut {
        size_t at;
        size_t before;
        uint32_t pending;
    };
    // At 5 and 16 the first message is unfinished and every byte waits; at 33 "a" is taken, the
    // empty one is dropped and nothing waits; at 40 seven bytes of the third wait; at 69 "a" and
    // "bc" are taken and 18 bytes of the last wait.
    for (const Cut &cut : {Cut{5, 0, 5}, Cut{16, 0, 16}, Cut{33, 1, 0}, Cut{40, 1, 7},
                           Cut{bytes.size() - 1, 2, 18}}) {
        SCOPED_TRACE(cut.at);
        c().got.clear();
        raw().send(bytes.substr(0, cut.at));
        ASSERT_TRUE(loop().run_until([&] {
            return c().got.size() == cut.before &&
                   c().h()->in.end - c().h()->in.start == cut.pending;
        }));
        raw().send(bytes.substr(cut.at));
        ASSERT_TRUE(loop().run_until([&] { return c().got.size() == 3; }));
        EXPECT_EQ(c().got[0].body, "a");
        EXPECT_EQ(c().got[1].body, "bc");
        EXPECT_EQ(c().got[2].body, "def");
        EXPECT_EQ(c().h()->in.start, c().h()->in.end);
    }
}

// cpm_client_recv takes one whole message at a time and never waits: a
// part gives 0, a header alone is a message of 16 bytes, and a server that
// hangs up with a part sent gives -1.
TEST_F(ServedClient, RecvTakesOneWholeMessageWithoutWaiting) {
    cpm_client_handler *h = c().h();
    const std::string two = frame(0, kTypeData, 19, 1, "abc") + frame(0, kTypeData, 16, 2, "");
    raw().send(two.substr(0, 10));
    EXPECT_EQ(cpm_client_recv(h, h->mc->fd), 0);
    // The rest of the first two messages, plus a third whose header says 20 but which carries only
    // 18 bytes.
    raw().send(two.substr(10) + frame(0, kTypeData, 20, 3, "de"));
    EXPECT_EQ(cpm_client_recv(h, h->mc->fd), 19);
    // The body follows the 16-byte header in buf_in.
    EXPECT_EQ(std::string(reinterpret_cast<char *>(h->buf_in) + 16, 3), "abc");
    EXPECT_EQ(cpm_client_recv(h, h->mc->fd), 16);
    EXPECT_EQ(h->len_in, 16);
    // The third message is still two bytes short.
    EXPECT_EQ(cpm_client_recv(h, h->mc->fd), 0);
    close(raw().fd);
    raw().fd = -1;
    // The peer hangs up with those 18 bytes sent.
    EXPECT_EQ(cpm_client_recv(h, h->mc->fd), -1);
}

// A server that stops reading is dropped once a send has waited the
// client's bound, rather than holding the daemon in the send.
TEST(CpmClient, AServerThatStopsReadingIsDroppedNotWaitedFor) {
    TEST_REQUIRE_SANDBOX();
    Loop loop;
    RawServer raw;
    Client c(loop, 2);
    c.cl->timeout_ms = 200;
    ASSERT_EQ(cpm_client_start(c.cl), 0);
    ASSERT_TRUE(raw.accept_one());
    const std::string body(4000, 's');
    int rc = 0;
    // The socket buffers fill after some hundred kilobytes.
    for (int i = 0; i < 100000 && rc == 0; i++) {
        rc = c.send(kTypeData, body);
    }
    EXPECT_EQ(rc, -1);
    EXPECT_FALSE(c.connected());
    EXPECT_NE(c.cl->t_reconnect, nullptr);
    EXPECT_EQ(c.send(kTypeData, "x"), -1);
}

// A socket file on the path that someone else owns is not trusted.
TEST(CpmClient, RefusesASocketOwnedByAnotherUser) {
    TEST_REQUIRE_SANDBOX();
    Loop loop;
    RawServer raw;
    // The socket file goes to another uid before the client starts.
    ASSERT_EQ(chown(kPath, 65534, 65534), 0);
    Client c(loop, 2);
    // Start still succeeds, but the client stays unconnected with a retry armed.
    EXPECT_EQ(cpm_client_start(c.cl), 0);
    EXPECT_FALSE(c.connected());
    EXPECT_NE(c.cl->t_reconnect, nullptr);
}

}  // namespace
