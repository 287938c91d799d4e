// The kernel interface's transport against the real kernel, side by side
// with iproute2 on the same work, in a private network namespace whose
// routes go out over a veth pair:
//   install  10,000 and 100,000 /32 routes with 1 and 8 nexthops, each an
//            acknowledged RTM_NEWROUTE: prebuilt messages through
//            netlink_talk on fib 0's command socket, the same routes as
//            text through `ip -batch` (its defaults), and the floor: the
//            same messages on a bare socket, one sendmsg and one recvmsg
//            each, nothing checked;
//   events   20,000 route events queued on fib 0's listen socket, taken by
//            its read task through the event loop to kern_cb, against a
//            bare socket of the same groups that only receives them;
//   dump     a 100,000-route dump to kern_cb (netlink_route_read), against
//            `ip route show` of the same table and a bare dump receive.
// Printed per cell: the rate of each (median of the runs), ours / iproute2
// (the goal for installs: 1.5 or more in every cell) and ours / floor.
//
// Run as root, from the build tree (not run by CI):
//   build/bench/kernel_bench [--runs N]
// It makes its own network and mount namespaces first, so it never touches
// the machine's interfaces or routes. It needs iproute2.
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "bench/kernel_bench_setup.h"
#include "lib/core/thread.h"
#include "tests/support/loop_until.h"

namespace {

using child::Clock;
using namespace kernel_bench_setup;

constexpr const char *kBatch = "/tmp/kernel_bench.batch";
constexpr int kStaticProto = 4;
constexpr int kEvents = 20000;
constexpr int kDumpRoutes = 100000;
constexpr int kListenBuf = NETLINK_LISTEN_RCVBUF;

// The routes of net as prebuilt requests of the main table, back to back,
// kMsgRoom bytes each.
std::vector<uint8_t> build_messages(int net, int n, int nexthops, int proto, int ifindex) {
    std::vector<uint8_t> all(static_cast<size_t>(n) * kMsgRoom);
    for (int i = 0; i < n; i++) {
        rtmsg *rtm = route_request(all, i, RTM_NEWROUTE, NLM_F_CREATE | NLM_F_EXCL,
                                   route_dst(net, i), nexthops, ifindex);
        rtm->rtm_table = RT_TABLE_MAIN;
        rtm->rtm_protocol = static_cast<uint8_t>(proto);
        rtm->rtm_scope = RT_SCOPE_UNIVERSE;
        rtm->rtm_type = RTN_UNICAST;
    }
    return all;
}

void flush(int proto) {
    run({kIp, "route", "flush", "proto", std::to_string(proto)});
}

int bare_socket(uint32_t groups, int rcvbuf) {
    int s = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    sockaddr_nl snl{};
    snl.nl_family = AF_NETLINK;
    snl.nl_groups = groups;
    bind(s, reinterpret_cast<sockaddr *>(&snl), sizeof snl);
    if (rcvbuf > 0) {
        setsockopt(s, SOL_SOCKET, SO_RCVBUFFORCE, &rcvbuf, sizeof rcvbuf);
    }
    return s;
}

// Receives and counts messages until nothing more comes (floor of events)
// or until the dump's end.
long bare_receive(int s, bool until_done) {
    static uint8_t buf[NETLINK_RECV_SIZE];
    long count = 0;
    for (;;) {
        ssize_t n = recv(s, buf, sizeof buf, until_done ? 0 : MSG_DONTWAIT);
        if (n <= 0) {
            return count;
        }
        for (auto *h = reinterpret_cast<nlmsghdr *>(buf); NLMSG_OK(h, static_cast<uint32_t>(n));
             h = NLMSG_NEXT(h, n)) {
            if (h->nlmsg_type == NLMSG_DONE) {
                return count;
            }
            count++;
        }
    }
}

long g_routes_seen = 0;

int count_route(int, prefix *, uint32_t, uint8_t *, uint32_t, uint32_t, uint32_t) {
    g_routes_seen++;
    return 0;
}

Cell install_cell(int n, int nexthops, int runs, int ifindex) {
    Cell c;
    c.name = "install " + std::to_string(n) + " x " + std::to_string(nexthops) + " nh";
    std::vector<uint8_t> msgs = build_messages(20, n, nexthops, kOwnProto, ifindex);
    write_batch(kBatch, "add", 20, n, nexthops);
    std::vector<double> ours, peer, floor;
    for (int r = 0; r < runs; r++) {
        auto t0 = Clock::now();
        int bad = 0;
        for (int i = 0; i < n; i++) {
            nlmsghdr *h = msg_at(msgs, i);
            h->nlmsg_flags = NLM_F_REQUEST | NLM_F_CREATE | NLM_F_EXCL;
            bad += netlink_talk(h, netlink_cmd[0]) != 0;
        }
        ours.push_back(n / seconds_since(t0));
        flush(kOwnProto);
        note(c, "refused", bad);

        t0 = Clock::now();
        note(c, "ip -batch failed", run({kIp, "-batch", kBatch}) != 0);
        peer.push_back(n / seconds_since(t0));
        flush(kOwnProto);

        t0 = Clock::now();
        note(c, "floor refused", bare_talk(msgs, n));
        floor.push_back(n / seconds_since(t0));
        flush(kOwnProto);
    }
    c.ours = median(ours);
    c.peer = median(peer);
    c.floor = median(floor);
    return c;
}

// Reads whatever the earlier work left on the listen socket (a rescan
// included, when the socket overflowed) before anything is counted.
void settle(lib_globals *lg) {
    loop_until(
        lg, [] { return false; }, 1);
}

// Events through fib 0's listen socket and its read task.
Cell events_cell(lib_globals *lg, int runs, int ifindex) {
    Cell c;
    c.name = "events " + std::to_string(kEvents);
    std::vector<uint8_t> msgs = build_messages(30, kEvents, 1, kStaticProto, ifindex);
    std::vector<double> ours, floor;
    for (int r = 0; r < runs; r++) {
        int bare = bare_socket(NETLINK_LISTEN_GROUPS_IPV6, kListenBuf);
        g_routes_seen = 0;
        note(c, "install refused", bare_talk(msgs, kEvents));
        auto t0 = Clock::now();
        loop_until(
            lg, [] { return g_routes_seen >= kEvents; }, 60);
        ours.push_back(static_cast<double>(g_routes_seen) / seconds_since(t0));
        if (g_routes_seen < kEvents || netlink_rescan_pending() != 0) {
            c.note = std::to_string(g_routes_seen) + " seen, rescan " +
                     std::to_string(netlink_rescan_pending());
        }
        t0 = Clock::now();
        long got = bare_receive(bare, false);
        floor.push_back(static_cast<double>(got) / seconds_since(t0));
        close(bare);
        flush(kStaticProto);
        settle(lg);
    }
    c.ours = median(ours);
    c.floor = median(floor);
    c.note += "(iproute2 reads events only as they happen: no figure)";
    return c;
}

Cell dump_cell(int runs, int ifindex) {
    Cell c;
    c.name = "dump " + std::to_string(kDumpRoutes);
    std::vector<uint8_t> msgs = build_messages(40, kDumpRoutes, 1, kStaticProto, ifindex);
    note(c, "install refused", bare_talk(msgs, kDumpRoutes));
    std::vector<double> ours, peer, floor;
    for (int r = 0; r < runs; r++) {
        g_routes_seen = 0;
        auto t0 = Clock::now();
        int rc = netlink_route_read();
        ours.push_back(static_cast<double>(g_routes_seen) / seconds_since(t0));
        if (rc != 0 || g_routes_seen < kDumpRoutes) {
            c.note =
                "result " + std::to_string(rc) + ", " + std::to_string(g_routes_seen) + " seen";
        }
        t0 = Clock::now();
        run({kIp, "route", "show"});
        peer.push_back(kDumpRoutes / seconds_since(t0));

        int s = bare_socket(0, 0);
        uint8_t req[20] = {20, 0, 0, 0, RTM_GETROUTE, 0, 0x01, 0x03, 1, 0, 0, 0,
                           0,  0, 0, 0, AF_INET};
        sockaddr_nl kernel{};
        kernel.nl_family = AF_NETLINK;
        t0 = Clock::now();
        sendto(s, req, sizeof req, 0, reinterpret_cast<sockaddr *>(&kernel), sizeof kernel);
        long got = bare_receive(s, true);
        floor.push_back(static_cast<double>(got) / seconds_since(t0));
        close(s);
    }
    flush(kStaticProto);
    c.ours = median(ours);
    c.peer = median(peer);
    c.floor = median(floor);
    return c;
}

}  // namespace

int main(int argc, char **argv) {
    static kern_cb_table table{};
    table.ipv4_route_add = count_route;
    Setup b;
    if (!start("kernel_bench", argc, argv, &table, &b)) {
        return 1;
    }
    print_header("iproute2");
    for (int n : {10000, 100000}) {
        for (int nexthops : {1, 8}) {
            print(install_cell(n, nexthops, b.runs, b.ifindex), "routes/s");
        }
    }
    settle(b.lg);
    print(events_cell(b.lg, b.runs, b.ifindex), "events/s");
    print(dump_cell(b.runs, b.ifindex), "routes/s");
    lib_stop(b.lg);
    return 0;
}
