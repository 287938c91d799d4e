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
#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "bench/kernel_bench_setup.h"
#include "lib/core/lib.h"
#include "lib/core/thread.h"
#include "lib/core/vr.h"
#include "lib/ctx/lib_ctx.h"
#include "lib/ctx/vr_ctx.h"
#include "lib/kernel/kernel_event.h"
#include "lib/kernel/kernel_fib.h"
#include "lib/kernel/netlink.h"
#include "tests/support/child.h"
#include "tests/support/loop_until.h"

namespace {

using child::Clock;
using namespace kernel_bench_setup;

constexpr const char *kBatch = "/tmp/kernel_bench.batch";
constexpr int kStaticProto = 4;
constexpr int kEvents = 20000;
constexpr int kDumpRoutes = 100000;
constexpr int kListenBuf = NETLINK_LISTEN_RCVBUF;

uint32_t route_dst(int net, int i) {
    return htonl((static_cast<uint32_t>(net) << 24) | static_cast<uint32_t>(i + 1));
}

std::string dst_text(int net, int i) {
    uint32_t a = ntohl(route_dst(net, i));
    return std::to_string(a >> 24) + "." + std::to_string((a >> 16) & 255) + "." +
           std::to_string((a >> 8) & 255) + "." + std::to_string(a & 255) + "/32";
}

// The routes as prebuilt requests, back to back, kMsgRoom bytes each.
std::vector<uint8_t> build_messages(int net, int n, int nexthops, int proto, int ifindex) {
    std::vector<uint8_t> all(static_cast<size_t>(n) * kMsgRoom);
    for (int i = 0; i < n; i++) {
        auto *h = reinterpret_cast<nlmsghdr *>(all.data() + static_cast<size_t>(i) * kMsgRoom);
        h->nlmsg_len = NLMSG_LENGTH(sizeof(rtmsg));
        h->nlmsg_type = RTM_NEWROUTE;
        h->nlmsg_flags = NLM_F_REQUEST | NLM_F_CREATE | NLM_F_EXCL;
        auto *rtm = static_cast<rtmsg *>(NLMSG_DATA(h));
        rtm->rtm_family = AF_INET;
        rtm->rtm_dst_len = 32;
        rtm->rtm_table = RT_TABLE_MAIN;
        rtm->rtm_protocol = static_cast<uint8_t>(proto);
        rtm->rtm_scope = RT_SCOPE_UNIVERSE;
        rtm->rtm_type = RTN_UNICAST;
        uint32_t dst = route_dst(net, i);
        addattr_l(h, kMsgRoom, RTA_DST, &dst, 4);
        if (nexthops == 1) {
            in_addr gw{};
            inet_pton(AF_INET, gateway(1).c_str(), &gw);
            addattr_l(h, kMsgRoom, RTA_GATEWAY, &gw, 4);
            addattr32(h, kMsgRoom, RTA_OIF, static_cast<uint32_t>(ifindex));
            continue;
        }
        alignas(rtattr) uint8_t mp[kMsgRoom] = {};
        auto *outer = reinterpret_cast<rtattr *>(mp);
        outer->rta_type = RTA_MULTIPATH;
        outer->rta_len = RTA_LENGTH(0);
        for (int k = 1; k <= nexthops; k++) {
            auto *nh = reinterpret_cast<rtnexthop *>(mp + outer->rta_len);
            nh->rtnh_len = sizeof(rtnexthop);
            nh->rtnh_ifindex = ifindex;
            outer->rta_len = static_cast<unsigned short>(outer->rta_len + sizeof(rtnexthop));
            in_addr gw{};
            inet_pton(AF_INET, gateway(k).c_str(), &gw);
            rta_addattr_l(outer, kMsgRoom, RTA_GATEWAY, &gw, 4);
            nh->rtnh_len = static_cast<unsigned short>(nh->rtnh_len + RTA_LENGTH(4));
        }
        addattr_l(h, kMsgRoom, RTA_MULTIPATH, RTA_DATA(outer),
                  static_cast<int>(RTA_PAYLOAD(outer)));
    }
    return all;
}

nlmsghdr *msg_at(std::vector<uint8_t> &all, int i) {
    return reinterpret_cast<nlmsghdr *>(all.data() + static_cast<size_t>(i) * kMsgRoom);
}

void write_batch(int net, int n, int nexthops, int proto) {
    std::ofstream out(kBatch);
    for (int i = 0; i < n; i++) {
        out << "route add " << dst_text(net, i);
        if (nexthops == 1) {
            out << " via " << gateway(1) << " dev " << kDev;
        }
        out << " proto " << proto;
        for (int k = 1; nexthops > 1 && k <= nexthops; k++) {
            out << " nexthop via " << gateway(k) << " dev " << kDev;
        }
        out << "\n";
    }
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

// The floor of an install: one sendmsg and one recvmsg per route.
bool bare_install(std::vector<uint8_t> &msgs, int n) {
    int s = bare_socket(0, 0);
    static uint8_t buf[NETLINK_RECV_SIZE];
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    bool ok = true;
    for (int i = 0; i < n; i++) {
        nlmsghdr *h = msg_at(msgs, i);
        h->nlmsg_flags |= NLM_F_ACK;
        h->nlmsg_seq = static_cast<uint32_t>(i + 1);
        if (sendto(s, h, h->nlmsg_len, 0, reinterpret_cast<sockaddr *>(&kernel), sizeof kernel) <
                0 ||
            recv(s, buf, sizeof buf, 0) <= 0) {
            ok = false;
            break;
        }
        ok =
            ok &&
            reinterpret_cast<nlmsgerr *>(NLMSG_DATA(reinterpret_cast<nlmsghdr *>(buf)))->error == 0;
    }
    close(s);
    return ok;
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

struct Cell {
    std::string name;
    double ours = 0;
    double peer = 0;
    double floor = 0;
    std::string note;
};

void print(const Cell &c, const char *unit) {
    char peer[16] = "-";
    char ratio[16] = "-";
    if (c.peer > 0) {
        std::snprintf(peer, sizeof peer, "%.0f", c.peer);
        std::snprintf(ratio, sizeof ratio, "%.2f", c.ours / c.peer);
    }
    std::printf("%-28s %12.0f %12s %12.0f %8s %8.2f  %s %s\n", c.name.c_str(), c.ours, peer,
                c.floor, ratio, c.floor > 0 ? c.ours / c.floor : 0, unit, c.note.c_str());
    std::fflush(stdout);
}

Cell install_cell(int n, int nexthops, int runs, int ifindex) {
    Cell c;
    c.name = "install " + std::to_string(n) + " x " + std::to_string(nexthops) + " nh";
    std::vector<uint8_t> msgs = build_messages(20, n, nexthops, kOwnProto, ifindex);
    write_batch(20, n, nexthops, kOwnProto);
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
        if (bad > 0) {
            c.note = std::to_string(bad) + " refused";
        }

        t0 = Clock::now();
        if (run({kIp, "-batch", kBatch}) != 0) {
            c.note += " ip -batch failed";
        }
        peer.push_back(n / seconds_since(t0));
        flush(kOwnProto);

        t0 = Clock::now();
        if (!bare_install(msgs, n)) {
            c.note += " floor refused";
        }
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
        if (!bare_install(msgs, kEvents)) {
            c.note = "install refused";
        }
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
    if (!bare_install(msgs, kDumpRoutes)) {
        c.note = "install refused";
    }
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
    int runs = 3;
    for (int i = 1; i + 1 < argc; i++) {
        if (std::strcmp(argv[i], "--runs") == 0) {
            runs = std::max(1, std::atoi(argv[++i]));
        }
    }
    if (access(kIp, X_OK) != 0 || !private_namespaces()) {
        std::fprintf(stderr, "kernel_bench: needs root and %s\n", kIp);
        return 1;
    }
    for (int k = 1; k <= kMaxNexthops; k++) {
        run({kIp, "addr", "add", "10." + std::to_string(k) + ".0.1/24", "dev", kDev});
    }
    int ifindex = static_cast<int>(if_nametoindex(kDev));

    lib_globals *lg = lib_create("kernel_bench");
    lib_start(lg);
    lg->module_id = KERNEL_MODULE_NSM;
    kva_vrf *vrf0 = kva_vrf_lookup_by_name(kva_vr_lookup_by_id(lg, 0), nullptr);
    kva_vrf_set_id(vrf0, 0);
    kva_vrf_set_fib_id(vrf0, 0);
    static kern_cb_table table{};
    table.ipv4_route_add = count_route;
    kern_cb = &table;
    if (lib_kernel_start(lg) != 0 || netlink_cmd[0] == nullptr) {
        std::fprintf(stderr, "kernel_bench: the kernel interface did not start\n");
        return 1;
    }

    std::printf("%-28s %12s %12s %12s %8s %8s\n", "cell", "ours", "iproute2", "floor", "ours/ip",
                "ours/fl");
    for (int n : {10000, 100000}) {
        for (int nexthops : {1, 8}) {
            print(install_cell(n, nexthops, runs, ifindex), "routes/s");
        }
    }
    settle(lg);
    print(events_cell(lg, runs, ifindex), "events/s");
    print(dump_cell(runs, ifindex), "routes/s");
    lib_stop(lg);
    return 0;
}
