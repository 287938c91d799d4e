/*
 * Tests the netlink layer: the receive loop, requests that wait for their own answer, building and
 * walking attributes, the table-to-fib mapping and per-fib sockets in network namespaces. Most
 * tests use FakeSock, which points a netlink_sock record at a FakeKernel descriptor; queued
 * datagrams come back from reads, and sent bytes are collected for comparison. Each receive-loop
 * case queues datagrams and may send a dump request to set the awaited sequence number. It then
 * runs netlink_parse_info with a recording filter and checks the result, the filter calls, the
 * rescan flag and that nothing still waits. The NetlinkKernel tests use the real kernel and named
 * namespace handles per fib.
 */
#include "lib/kernel/netlink.h"

#include <gtest/gtest.h>
#include <net/if.h>
#include <netinet/in.h>

#include <string>
#include <vector>

#include "lib/kernel/kernel_fib.h"
#include "tests/kernel/kernel_fixture.h"

namespace {

using ktest::ack;
using ktest::Datagram;
using ktest::done_msg;
using ktest::FakeKernel;
using ktest::join;
using ktest::Msg;

// Port id of every fake socket record; the acknowledgements and end messages built for the cases
// carry it too.
constexpr uint32_t kPid = 4242;

// A route message as a dump answer part or an event.
std::vector<uint8_t> part(uint32_t seq, uint32_t pid = kPid, uint16_t flags = NLM_F_MULTI,
                          uint16_t type = RTM_NEWROUTE) {
    // The default NLM_F_MULTI with kPid makes a dump part; a pid of 0 and flags of 0 make an event
    // instead.
    Msg m(type, flags, seq, pid);
    // The body bytes are the 12-byte rtmsg: family AF_INET, destination length 24, source length
    // 0, tos 0, main table, protocol 3, scope 0, type 1, then 32-bit flags 0. RTM_NEWROUTE is type
    // 24, so the filter records a part with sequence 7 as "24/7".
    m.put8(AF_INET).put8(24).put8(0).put8(0).put8(RT_TABLE_MAIN).put8(3).put8(0).put8(1).put32(0);
    return m.done();
}

// A socket record on the fake kernel; listening for events when asked.
struct FakeSock {
    FakeKernel k;
    netlink_sock nl{};
    char name[16] = "fake";
    explicit FakeSock(bool listens = false) {
        nl.sock = k.fd();
        nl.name = name;
        nl.snl.nl_family = AF_NETLINK;
        // snl is the record's own address: nl_pid is the port id the answers must carry, and
        // nl_groups holds NETLINK_LISTEN_GROUPS only when listens is true.
        nl.snl.nl_pid = kPid;
        nl.snl.nl_groups = listens ? NETLINK_LISTEN_GROUPS : 0;
    }
    ~FakeSock() {
        // The descriptor is the fake kernel's; what the record kept goes.
        nl.sock = -1;
        // Members are destroyed after this body, so the fake kernel still exists while the record
        // is closed.
        netlink_sock_close(&nl);
    }
};

struct Seen {
    // One "type/sequence" string per message the filter received, in arrival order.
    std::vector<std::string> calls;
    int result_for_type = -1;  // this type's messages give -5
};

int record_filter(sockaddr_nl *, nlmsghdr *h, void *arg) {
    auto *seen = static_cast<Seen *>(arg);
    seen->calls.push_back(std::to_string(h->nlmsg_type) + "/" + std::to_string(h->nlmsg_seq));
    // The loop test sets result_for_type to RTM_NEWLINK (16), so a link message is recorded as
    // "16/7" and refused with -5.
    return h->nlmsg_type == seen->result_for_type ? -5 : 0;
}

// The receive loop over crafted datagrams: a dump request outstanding
// (sequence 7) or none, what the loop gives and which messages reach the
// filter.
struct LoopCase {
    const char *name;
    bool dump;
    std::vector<Datagram> datagrams;
    int result;
    std::vector<std::string> calls;
    // Whether netlink_rescan_pending must report 1 afterwards, as after a truncated datagram or an
    // ENOBUFS read.
    bool rescan;
};

TEST(NetlinkLoop, CraftedDatagrams) {
    const uint32_t s = 7;
    // Going by the cases, a Datagram holds bytes, a sender value (77 for a foreign one), an
    // address length, receive flags (MSG_TRUNC here) and a read errno.
    Datagram trunc_cut{join({part(s), part(s)}), 0, sizeof(sockaddr_nl), MSG_TRUNC};
    // Cutting 10 bytes leaves the first part whole and the second short, so only one "24/7"
    // reaches the filter.
    trunc_cut.bytes.resize(trunc_cut.bytes.size() - 10);
    // Declares a total length of 8, below the 16 bytes of an nlmsghdr.
    Datagram short_len{Msg(RTM_NEWROUTE, NLM_F_MULTI, s, kPid).done(8)};
    // 12 zero bytes under a declared length of 200.
    Datagram past_end{Msg(RTM_NEWROUTE, NLM_F_MULTI, s, kPid).zeros(12).done(200)};
    Datagram tail_bytes{join({part(s)})};
    // 8 trailing zero bytes are fewer than a header: the message before them is still delivered,
    // then the loop gives -1.
    tail_bytes.bytes.insert(tail_bytes.bytes.end(), 8, 0);
    // Every dump case awaits sequence 7; end and refusal messages numbered 6 (s - 1) belong to
    // another request and are passed over.
    const std::vector<LoopCase> cases = {
        {"dump over two datagrams, to its end",
         true,
         {{join({part(s), part(s)})}, {join({part(s), done_msg(s, kPid)})}},
         0,
         {"24/7", "24/7", "24/7"},
         false},
        {"a datagram of a foreign sender is dropped",
         true,
         {{part(s), 77}, {join({part(s), done_msg(s, kPid)})}},
         0,
         {"24/7"},
         false},
        {"a truncated datagram is read past, its loss noted",
         true,
         {trunc_cut, {done_msg(s, kPid)}},
         0,
         {"24/7"},
         true},
        {"a header shorter than a header", true, {short_len}, -1, {}, false},
        {"a length past the datagram", true, {past_end}, -1, {}, false},
        {"bytes after the last message that are no message",
         true,
         {tail_bytes},
         -1,
         {"24/7"},
         false},
        {"a sender address of another size", true, {{part(s), 0, 6}}, -1, {}, false},
        {"an empty datagram", true, {{{}}}, -1, {}, false},
        {"a refusal gives the kernel's errno", true, {{ack(s, kPid, -17)}}, -17, {}, false},
        {"a refusal too short to carry the request",
         true,
         {{ack(s, kPid, -17, 0, 20)}},
         -1,
         {},
         false},
        {"an acknowledgement inside a multi-part answer ends nothing",
         true,
         {{join({part(s), ack(s, kPid, 0, NLM_F_MULTI), part(s)})}, {done_msg(s, kPid)}},
         0,
         {"24/7", "24/7"},
         false},
        {"the end and the refusal of another request are not this one's",
         true,
         {{join({done_msg(s - 1, kPid), ack(s - 1, kPid, -22), part(s)})}, {done_msg(s, kPid)}},
         0,
         {"24/7"},
         false},
        {"an answer that never comes", true, {{part(s)}}, -1, {"24/7"}, false},
        {"a filter's refusal is the loop's result",
         true,
         {{join({part(s, kPid, NLM_F_MULTI, RTM_NEWLINK), part(s), done_msg(s, kPid)})}},
         -5,
         {"16/7", "24/7"},
         false},
        {"the kernel dropped messages: the loop goes on",
         true,
         {{{}, 0, sizeof(sockaddr_nl), 0, ENOBUFS}, {join({part(s), done_msg(s, kPid)})}},
         0,
         {"24/7"},
         true},
        {"a descriptor that failed for good",
         true,
         {{{}, 0, sizeof(sockaddr_nl), 0, EBADF}},
         -1,
         {},
         false},
        {"events without a request: every event, no stale answer",
         false,
         {{join({part(0, 0, 0), done_msg(3, kPid), ack(4, kPid, -1), part(0, 0, 0)})}},
         0,
         {"24/0", "24/0"},
         false},
    };
    // Each case gets a fresh FakeSock and ends with netlink_close_all, so no socket state carries
    // into the next case.
    for (const LoopCase &c : cases) {
        SCOPED_TRACE(c.name);
        FakeSock f;
        for (const Datagram &d : c.datagrams) {
            f.k.queue(d);
        }
        if (c.dump) {
            // netlink_request takes the next number, so 6 becomes 7, just as 41 becomes 42 in the
            // next test.
            f.nl.seq = s - 1;
            ASSERT_EQ(netlink_request(AF_INET, RTM_GETROUTE, &f.nl), 0);
        }
        Seen seen;
        seen.result_for_type = RTM_NEWLINK;
        EXPECT_EQ(netlink_parse_info(record_filter, &f.nl, &seen), c.result);
        EXPECT_EQ(seen.calls, c.calls);
        EXPECT_EQ(netlink_rescan_pending(), c.rescan ? 1 : 0);
        // However the loop ends, the record is left not waiting for an answer.
        EXPECT_EQ(f.nl.waiting, 0);
        netlink_close_all();
    }
}

TEST(NetlinkLoop, DumpRequestIsTwentyBytes) {
    FakeSock f;
    f.nl.seq = 41;
    ASSERT_EQ(netlink_request(AF_INET6, RTM_GETROUTE, &f.nl), 0);
    auto sent = f.k.sent();
    ASSERT_EQ(sent.size(), 1u);
    // length 20, type 26, flags 0x301, sequence 42, port id 0, family 10.
    const std::vector<uint8_t> want = {20, 0, 0, 0, 26, 0, 0x01, 0x03, 42, 0,
                                       0,  0, 0, 0, 0,  0, 10,   0,    0,  0};
    // Length 20 is the 16-byte header plus the family byte padded to 4; 0x301 is NLM_F_REQUEST (1)
    // with NLM_F_DUMP (0x300); the sequence is 41 + 1.
    EXPECT_EQ(sent[0], want);
    netlink_sock closed{};
    closed.sock = -1;
    // A record with descriptor -1 and a null record are both refused with -1.
    EXPECT_EQ(netlink_request(AF_INET, RTM_GETROUTE, &closed), -1);
    EXPECT_EQ(netlink_request(AF_INET, RTM_GETROUTE, nullptr), -1);
}

// A request takes its own answer only: a stale acknowledgement, or one of
// another request, never ends it; events that come meanwhile are kept and
// reach the dispatcher afterwards, in order.
class NetlinkTalk : public ktest::KernelContext {
  protected:
    NetlinkTalk() { net_ = false; }
};

TEST_F(NetlinkTalk, TakesItsOwnAnswerAndKeepsTheEvents) {
    add_if("eth9", 9);
    add_if("eth8", 8);
    FakeSock f(true);
    f.nl.fib = 0;
    // netlink_talk will number its request 11, so the acknowledgement of 10 in the first datagram
    // is stale.
    f.nl.seq = 10;
    auto link_del = [](const char *name, int32_t index) {
        return ktest::link_msg(RTM_DELLINK, index, 1).attr_str(IFLA_IFNAME, name).done();
    };
    // The kernel's notice of our own change carries our number: an event.
    f.k.queue(join({ack(10, kPid, -22), link_del("eth9", 9)}));
    // In the second datagram ack(11, kPid, 0) is the answer, so netlink_talk returns 0; the
    // messages on either side of it are kept as events.
    f.k.queue(join({part(11, kPid, 0, RTM_DELLINK), ack(11, kPid, 0), link_del("eth8", 8)}));
    alignas(nlmsghdr) uint8_t req[64] = {};
    auto *n = reinterpret_cast<nlmsghdr *>(req);
    // 28 is the 16-byte header plus a zeroed 12-byte rtmsg.
    n->nlmsg_len = 28;
    n->nlmsg_type = RTM_NEWROUTE;
    n->nlmsg_flags = NLM_F_REQUEST;
    EXPECT_EQ(netlink_talk(n, &f.nl), 0);
    EXPECT_EQ(n->nlmsg_seq, 11u);
    // netlink_talk stamps 10 + 1 and adds NLM_F_ACK, and the sent bytes equal the buffer after
    // both changes.
    EXPECT_EQ(n->nlmsg_flags, NLM_F_REQUEST | NLM_F_ACK);
    auto sent = f.k.sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], std::vector<uint8_t>(req, req + 28));

    // Nothing was dispatched while the request waited.
    EXPECT_TRUE(ktest::Recorder::lines().empty());
    // until waits until the dispatcher has handled both kept link deletions, which must arrive in
    // queue order.
    EXPECT_TRUE(until([] { return ktest::Recorder::lines().size() >= 2; }));
    EXPECT_EQ(ktest::Recorder::lines(), (std::vector<std::string>{"link- eth9", "link- eth8"}));
    netlink_close_all();
}

TEST_F(NetlinkTalk, RefusalAndLostAnswer) {
    FakeSock f;
    alignas(nlmsghdr) uint8_t req[64] = {};
    auto *n = reinterpret_cast<nlmsghdr *>(req);
    n->nlmsg_len = 28;
    n->nlmsg_type = RTM_DELROUTE;
    f.k.queue(ack(1, kPid, -3));
    // A fresh record starts at sequence 0, so this request is numbered 1 and returns the
    // acknowledgement's errno, -3.
    EXPECT_EQ(netlink_talk(n, &f.nl), -3);
    // The kernel answers before the send returns: nothing to read, no answer.
    EXPECT_EQ(netlink_talk(n, &f.nl), -1);
    // A ready buffer goes as it is and waits for its own number.
    n->nlmsg_seq = 99;
    n->nlmsg_flags = NLM_F_REQUEST;
    // Drains the earlier sends so the next check sees only this request.
    f.k.sent();
    f.k.queue(join({ack(98, kPid, 0), ack(99, kPid, -95)}));
    // The acknowledgement of 98 is passed over and 99's -95 is returned; the bytes go out as
    // given, with no NLM_F_ACK added.
    EXPECT_EQ(netlink_send_and_wait(req, &f.nl, 28), -95);
    auto sent = f.k.sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], std::vector<uint8_t>(req, req + 28));
    EXPECT_EQ(netlink_talk(n, nullptr), -1);
}

// From inside a filter: a request on the socket being read goes out
// without a wait (the loop would lose its place; it drops the answer); a
// request on another socket waits for its answer.
struct Inner {
    netlink_sock *same;
    netlink_sock *other;
    int on_same = 0;
    int on_other = 0;
    int flags_before = 0;
    int flags_after = 0;
};

// Sends a 28-byte request first on the socket being read, then on the other one, and records both
// results and the status flags around the first.
int talk_inside(sockaddr_nl *, nlmsghdr *, void *arg) {
    auto *in = static_cast<Inner *>(arg);
    alignas(nlmsghdr) uint8_t req[32] = {};
    auto *n = reinterpret_cast<nlmsghdr *>(req);
    n->nlmsg_len = 28;
    n->nlmsg_type = RTM_NEWROUTE;
    in->flags_before = fcntl(in->same->sock, F_GETFL);
    in->on_same = netlink_talk(n, in->same);
    in->flags_after = fcntl(in->same->sock, F_GETFL);
    n->nlmsg_len = 28;
    in->on_other = netlink_talk(n, in->other);
    return 0;
}

TEST(NetlinkLoop, TalkFromInsideAFilter) {
    FakeSock a;
    FakeSock b;
    // The dump is numbered 7, matching the queued part and end message.
    a.nl.seq = 6;
    a.k.queue(join({part(7), done_msg(7, kPid)}));
    // b's record starts at 0, so its request is numbered 1 and takes this -13.
    b.k.queue(ack(1, kPid, -13));
    ASSERT_EQ(netlink_request(AF_INET, RTM_GETROUTE, &a.nl), 0);
    Inner in{&a.nl, &b.nl};
    EXPECT_EQ(netlink_parse_info(talk_inside, &a.nl, &in), 0);
    // On the socket being read, netlink_talk returns 28, the request's length, instead of an
    // answer; its status flags come back as they were.
    EXPECT_EQ(in.on_same, 28);
    EXPECT_EQ(in.flags_after, in.flags_before);
    EXPECT_EQ(in.on_other, -13);
    // After the outer loop returns, with a request made inside its filter, the counter is back to
    // 0.
    EXPECT_EQ(netlink_parse_info_filter_ref_cnt, 0);
}

TEST(NetlinkAttr, AppendAndParse) {
    alignas(nlmsghdr) uint8_t buf[64] = {};
    auto *n = reinterpret_cast<nlmsghdr *>(buf);
    n->nlmsg_len = 17;  // an unaligned end: the attribute starts at 20
    const uint8_t three[3] = {1, 2, 3};
    ASSERT_EQ(addattr_l(n, 64, 5, three, 3), 0);
    EXPECT_EQ(n->nlmsg_len, 27u);  // 20 + 4 + 3: the new end is not rounded
    EXPECT_EQ(addattr32(n, 64, 6, 0x01020304), 0);
    // addattr32 starts at 27 rounded up to 28, and 28 + 8 = 36.
    EXPECT_EQ(n->nlmsg_len, 36u);
    const std::vector<uint8_t> attrs(buf + 20, buf + 36);
    // Each attribute is a 2-byte length and a 2-byte type; the 7-byte one is padded with one zero,
    // and 0x01020304 shows as 4, 3, 2, 1 in little-endian order.
    const std::vector<uint8_t> want = {7, 0, 5, 0, 1, 2, 3, 0, 8, 0, 6, 0, 4, 3, 2, 1};
    EXPECT_EQ(attrs, want);
    // Room: 36 + 4 + 24 fits 64 exactly; one byte more does not.
    uint8_t big[25] = {};
    EXPECT_EQ(addattr_l(n, 64, 7, big, 25), -1);
    // The failed call (36 + 4 + 25 = 65) leaves nlmsg_len as it was.
    EXPECT_EQ(n->nlmsg_len, 36u);
    EXPECT_EQ(addattr(n, 64, 7, big, 24), 0);
    EXPECT_EQ(n->nlmsg_len, 64u);

    // An attribute inside another grows the outer one.
    alignas(rtattr) uint8_t nest[32] = {};
    auto *outer = reinterpret_cast<rtattr *>(nest);
    outer->rta_len = 4;
    outer->rta_type = 9;
    EXPECT_EQ(rta_addattr_l(outer, 32, 5, three, 3), 0);
    // 4 for the outer header, plus 4 + 3 for the new attribute.
    EXPECT_EQ(outer->rta_len, 11);
    // The outer length is now 11, which rounds to 12; 12 + 7 = 19 exceeds the limit of 16.
    EXPECT_EQ(rta_addattr_l(outer, 16, 5, three, 3), -1);

    // The walk: later attributes of a type replace earlier ones, types
    // above the highest are passed over, and a length of 0 to 3 or past
    // the rest ends it.
    struct WalkCase {
        const char *name;
        std::vector<uint8_t> bytes;
        std::vector<int> found;  // type -> offset of the attribute kept, -1 none
    };
    // With 2 as the highest type: in the first case type 1 sits at 0, type 9 at 8 is passed over
    // and type 1 at 16 is kept. In the third, a length of 12 at offset 8 exceeds the 8 bytes left.
    // In the fourth, only 2 bytes follow type 2 at 0.
    const std::vector<WalkCase> walks = {
        {"replace and pass over",
         {8, 0, 1, 0, 1, 1, 1, 1, 8, 0, 9, 0, 0, 0, 0, 0, 8, 0, 1, 0, 2, 2, 2, 2},
         {-1, 16, -1}},
        {"length below a header", {3, 0, 1, 0, 8, 0, 2, 0, 0, 0, 0, 0}, {-1, -1, -1}},
        {"length past the rest", {8, 0, 1, 0, 0, 0, 0, 0, 12, 0, 2, 0, 0, 0, 0, 0}, {-1, 0, -1}},
        {"a short rest", {8, 0, 2, 0, 0, 0, 0, 0, 4, 0}, {-1, -1, 0}},
    };
    for (const WalkCase &w : walks) {
        SCOPED_TRACE(w.name);
        std::vector<uint8_t> bytes = w.bytes;
        rtattr *tb[3] = {};
        auto *first = reinterpret_cast<rtattr *>(bytes.data());
        // The walk returns 0 even when it stops early on a bad length.
        EXPECT_EQ(netlink_parse_rtattr(tb, 2, first, static_cast<int>(bytes.size())), 0);
        for (int t = 0; t < 3; t++) {
            int at = tb[t] == nullptr
                         ? -1
                         : static_cast<int>(reinterpret_cast<uint8_t *>(tb[t]) - bytes.data());
            EXPECT_EQ(at, w.found[static_cast<size_t>(t)]) << "type " << t;
        }
    }
}

TEST(NetlinkMisc, FibOfTableAndSequenceNumbers) {
    const std::vector<std::pair<int, int>> tables = {
        {0, 0}, {3, 3}, {253, 253}, {254, 0}, {255, 0}};
    for (auto [table, fib] : tables) {
        rtmsg rtm{};
        rtm.rtm_table = static_cast<uint8_t>(table);
        EXPECT_EQ(netlink_rtmsg_fib_get(&rtm), fib) << table;
    }
    rtmsg rtm{};
    EXPECT_EQ(netlink_rtmsg_fib_set(&rtm, 7), 0);
    EXPECT_EQ(rtm.rtm_table, 7);
    // The counter goes up by one per call; these values assume no earlier call in the process.
    EXPECT_EQ(pal_get_seq_num(), 1);
    EXPECT_EQ(pal_get_seq_num(), 2);
    EXPECT_EQ(pal_get_seq_num(), 3);
}

// The real kernel, in the test's own network namespace.
class NetlinkKernel : public ktest::KernelContext {};

TEST_F(NetlinkKernel, SocketsPerFib) {
    ino_t start = ktest::self_ns();
    ASSERT_EQ(netlink_cmd_sock_init(0), 0);
    netlink_sock *cmd = netlink_cmd[0];
    ASSERT_NE(cmd, nullptr);
    // A second init of the same fib returns 0 and keeps the same record.
    EXPECT_EQ(netlink_cmd_sock_init(0), 0);
    EXPECT_EQ(netlink_cmd[0], cmd);
    EXPECT_STREQ(cmd->name, "netlink-cmd-0");
    // The command socket has a nonzero port id and joins no multicast group.
    EXPECT_NE(cmd->snl.nl_pid, 0u);
    EXPECT_EQ(cmd->snl.nl_groups, 0u);
    EXPECT_NE(fcntl(cmd->sock, F_GETFD) & FD_CLOEXEC, 0);
    EXPECT_NE(fcntl(cmd->sock, F_GETFL) & O_NONBLOCK, 0);
    // No handle was made for fib 252, so it gets no socket.
    EXPECT_EQ(netlink_cmd_sock_init(252), -1);

    ASSERT_TRUE(ktest::make_handle(3, true));
    ASSERT_EQ(netlink_listen_sock_init(3), 0);
    netlink_sock *l3 = netlink_listen[3];
    ASSERT_NE(l3, nullptr);
    EXPECT_STREQ(l3->name, "netlink-listen-3");
    EXPECT_EQ(l3->snl.nl_groups, static_cast<uint32_t>(NETLINK_LISTEN_GROUPS_IPV6));
    EXPECT_EQ(ktest::sock_ns(l3->sock), ktest::ns_inode(ktest::handle(3)));
    EXPECT_NE(l3->t_read, nullptr);
    int rcvbuf = 0;
    socklen_t len = sizeof rcvbuf;
    getsockopt(l3->sock, SOL_SOCKET, SO_RCVBUF, &rcvbuf, &len);
    EXPECT_GE(rcvbuf, NETLINK_LISTEN_RCVBUF);
    EXPECT_EQ(ktest::self_ns(), start);

    EXPECT_EQ(netlink_cmd_sock_uninit(0), 0);
    EXPECT_EQ(netlink_cmd[0], nullptr);
    // Uninit of a fib with no socket returns -1.
    EXPECT_EQ(netlink_cmd_sock_uninit(0), -1);
    EXPECT_EQ(netlink_listen_sock_uninit(3), 0);
    EXPECT_EQ(netlink_listen_sock_uninit(3), -1);
}

TEST_F(NetlinkKernel, FibWithoutNamespaceGetsNoSocket) {
    ino_t start = ktest::self_ns();
    // Handle 9 is a plain file rather than a namespace, and fib 5 has no handle at all; both fail
    // the same way.
    int plain = open(ktest::handle(9).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0444);
    ASSERT_GE(plain, 0);
    close(plain);
    for (uint32_t fib : {5u, 9u}) {
        EXPECT_EQ(netlink_cmd_sock_init(fib), -1) << fib;
        EXPECT_EQ(netlink_listen_sock_init(fib), -1) << fib;
        EXPECT_EQ(netlink_cmd[fib], nullptr);
        EXPECT_EQ(netlink_listen[fib], nullptr);
        EXPECT_EQ(ktest::self_ns(), start);
        // A failed switch also leaves the thread in its starting namespace.
        EXPECT_EQ(pal_set_ns(static_cast<int>(fib)), -1);
        EXPECT_EQ(ktest::self_ns(), start);
    }
}

TEST_F(NetlinkKernel, SetNsEntersAndComesBack) {
    ino_t start = ktest::self_ns();
    ASSERT_TRUE(ktest::make_handle(3, true));
    ASSERT_TRUE(ktest::make_handle(4, true));
    ASSERT_EQ(pal_set_ns(3), 0);
    EXPECT_EQ(ktest::self_ns(), ktest::ns_inode(ktest::handle(3)));
    // On to another fib: the way back is still fib 0.
    ASSERT_EQ(pal_set_ns(4 + 256), 0);
    EXPECT_EQ(ktest::self_ns(), ktest::ns_inode(ktest::handle(4)));
    ASSERT_EQ(pal_set_ns(0), 0);
    EXPECT_EQ(ktest::self_ns(), start);
    EXPECT_EQ(pal_file_exists(ktest::handle(3).c_str()), 1);
    EXPECT_EQ(pal_file_exists("/var/run/netns"), 1);
    EXPECT_EQ(pal_file_exists("/var/run/netns/none"), 0);
}

TEST_F(NetlinkKernel, TalkGetsTheKernelsAnswer) {
    ASSERT_TRUE(
        ktest::run("ip link add t0a type veth peer name t0b && ip link set t0a up && "
                   "ip addr add 10.9.0.1/24 dev t0a"));
    ASSERT_EQ(netlink_cmd_sock_init(0), 0);
    int ifindex = static_cast<int>(if_nametoindex("t0a"));
    auto route = [&]() {
        // Protocol 11 is what the final check finds in the output of "ip route show" as "proto
        // 11".
        return ktest::route_msg(RTM_NEWROUTE, AF_INET, 24, RT_TABLE_MAIN, 11, RTN_UNICAST)
            .attr_ip4(RTA_DST, "10.77.0.0")
            .attr_ip4(RTA_GATEWAY, "10.9.0.2")
            .attr32(RTA_OIF, static_cast<uint32_t>(ifindex))
            .done();
    };
    // The first add creates the route; the same add with NLM_F_EXCL then meets it and returns the
    // kernel's negative errno, -EEXIST.
    for (auto [flags, want] : std::vector<std::pair<uint16_t, int>>{
             {NLM_F_REQUEST | NLM_F_CREATE, 0},
             {NLM_F_REQUEST | NLM_F_CREATE | NLM_F_EXCL, -EEXIST}}) {
        std::vector<uint8_t> m = route();
        auto *n = reinterpret_cast<nlmsghdr *>(m.data());
        n->nlmsg_flags = flags;
        EXPECT_EQ(netlink_talk(n, netlink_cmd[0]), want);
    }
    EXPECT_NE(ktest::sh("ip -N route show 10.77.0.0/24").find("via 10.9.0.2 dev t0a proto 11"),
              std::string::npos);
}

}  // namespace
