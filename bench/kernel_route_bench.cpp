// Route entries into the real kernel, side by side with iproute2 on the
// same routes, in a private network namespace whose routes go out over a
// veth pair:
//   install  10,000 and 100,000 /32 routes with 1 and 8 nexthops through
//            kernel_ipv4_route_add (one acknowledged request per route on
//            fib 0's listen socket; the route events that socket hears are
//            dispatched inside the timing), the same routes as text through
//            `ip -batch` (its defaults: "route add"), and the floor: the
//            same requests prebuilt, on a bare socket, one sendmsg and one
//            recv each, nothing checked;
//   delete   the same routes again through kernel_ipv4_route_delete,
//            "route del" lines and the bare socket.
// Printed per cell: the rate of each (median of the runs), ours / iproute2
// (the goal: 1.2 or more in every cell) and ours / floor.
//
// Run as root, from the build tree (not run by CI):
//   build/bench/kernel_route_bench [--runs N]
// It makes its own network and mount namespaces first, so it never touches
// the machine's interfaces or routes. It needs iproute2.
#include <arpa/inet.h>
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
#include <deque>
#include <fstream>
#include <string>
#include <vector>

#include "bench/kernel_bench_setup.h"
#include "lib/core/lib.h"
#include "lib/core/vr.h"
#include "lib/ctx/lib_ctx.h"
#include "lib/ctx/vr_ctx.h"
#include "lib/fmt/prefix_types.h"
#include "lib/kernel/kernel_event.h"
#include "lib/kernel/kernel_fib.h"
#include "lib/kernel/kernel_rt_entry.h"
#include "lib/kernel/netlink.h"
#include "tests/support/child.h"

namespace {

using child::Clock;
using namespace kernel_bench_setup;

constexpr const char *kAddBatch = "/tmp/kernel_route_bench.add";
constexpr const char *kDelBatch = "/tmp/kernel_route_bench.del";

in_addr gateway_addr(int k) {
    in_addr a{};
    inet_pton(AF_INET, gateway(k).c_str(), &a);
    return a;
}

// Destination i: 20.0.0.0 + i + 1, a /32.
uint32_t route_dst(int i) {
    return htonl((20u << 24) | static_cast<uint32_t>(i + 1));
}

std::string dst_text(int i) {
    char buf[INET_ADDRSTRLEN];
    uint32_t a = route_dst(i);
    inet_ntop(AF_INET, &a, buf, sizeof buf);
    return std::string(buf) + "/32";
}

// The entry every route of a cell shares: nexthops via 10.k.0.2 on t0a.
struct Entry {
    raq_route_vrf rvrf{};
    raq_route_entry e{};
    std::deque<raq_nexthop> hops;

    Entry(kva_vrf *vrf, int nexthops, uint32_t ifindex) {
        rvrf.max_paths = kMaxNexthops;
        rvrf.vrf = vrf;
        e.vrf = &rvrf;
        for (int k = 1; k <= nexthops; k++) {
            raq_nexthop &nh = hops.emplace_back();
            nh.type = RAQ_NEXTHOP_IPV4_IFINDEX;
            nh.flags = RAQ_NEXTHOP_FLAG_ACTIVE;
            nh.gateway.ipv4 = gateway_addr(k);
            nh.ifindex = ifindex;
            if (k > 1) {
                hops[hops.size() - 2].next = &nh;
            }
        }
        e.nexthop = &hops.front();
        e.nexthop_num = static_cast<uint8_t>(nexthops);
    }
};

// The floor's requests: the layout kernel_ipv4_route_add sends, prebuilt.
std::vector<uint8_t> build_messages(int n, int nexthops, int cmd, uint32_t ifindex) {
    std::vector<uint8_t> all(static_cast<size_t>(n) * kMsgRoom);
    for (int i = 0; i < n; i++) {
        auto *h = reinterpret_cast<nlmsghdr *>(all.data() + static_cast<size_t>(i) * kMsgRoom);
        h->nlmsg_len = NLMSG_LENGTH(sizeof(rtmsg));
        h->nlmsg_type = static_cast<uint16_t>(cmd);
        h->nlmsg_flags =
            NLM_F_REQUEST | NLM_F_ACK | (cmd == RTM_NEWROUTE ? NLM_F_CREATE | NLM_F_REPLACE : 0);
        h->nlmsg_seq = static_cast<uint32_t>(i + 1);
        auto *rtm = static_cast<rtmsg *>(NLMSG_DATA(h));
        rtm->rtm_family = AF_INET;
        rtm->rtm_dst_len = 32;
        if (cmd == RTM_NEWROUTE) {
            rtm->rtm_protocol = kOwnProto;
            rtm->rtm_type = RTN_UNICAST;
        }
        uint32_t dst = route_dst(i);
        addattr_l(h, kMsgRoom, RTA_DST, &dst, 4);
        if (nexthops == 1) {
            in_addr gw = gateway_addr(1);
            addattr_l(h, kMsgRoom, RTA_GATEWAY, &gw, 4);
            addattr32(h, kMsgRoom, RTA_OIF, ifindex);
            continue;
        }
        alignas(rtattr) uint8_t mp[kMsgRoom] = {};
        auto *outer = reinterpret_cast<rtattr *>(mp);
        outer->rta_type = RTA_MULTIPATH;
        outer->rta_len = RTA_LENGTH(0);
        for (int k = 1; k <= nexthops; k++) {
            auto *nh = reinterpret_cast<rtnexthop *>(mp + outer->rta_len);
            nh->rtnh_len = sizeof(rtnexthop) + RTA_LENGTH(4);
            nh->rtnh_ifindex = static_cast<int>(ifindex);
            outer->rta_len = static_cast<unsigned short>(outer->rta_len + sizeof(rtnexthop));
            in_addr gw = gateway_addr(k);
            rta_addattr_l(outer, kMsgRoom, RTA_GATEWAY, &gw, 4);
        }
        addattr_l(h, kMsgRoom, RTA_MULTIPATH, RTA_DATA(outer),
                  static_cast<int>(RTA_PAYLOAD(outer)));
    }
    return all;
}

void write_batch(const char *path, const char *verb, int n, int nexthops) {
    std::ofstream out(path);
    for (int i = 0; i < n; i++) {
        out << "route " << verb << " " << dst_text(i);
        if (nexthops == 1) {
            out << " via " << gateway(1) << " dev " << kDev;
        }
        out << " proto " << kOwnProto;
        for (int k = 1; nexthops > 1 && k <= nexthops; k++) {
            out << " nexthop via " << gateway(k) << " dev " << kDev;
        }
        out << "\n";
    }
}

// The floor: one sendmsg and one recv per prebuilt request. Counts the
// refusals.
int bare(std::vector<uint8_t> &msgs, int n) {
    int s = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    static uint8_t buf[NETLINK_RECV_SIZE];
    int refused = 0;
    for (int i = 0; i < n; i++) {
        auto *h = reinterpret_cast<nlmsghdr *>(msgs.data() + static_cast<size_t>(i) * kMsgRoom);
        if (sendto(s, h, h->nlmsg_len, 0, reinterpret_cast<sockaddr *>(&kernel), sizeof kernel) <
                0 ||
            recv(s, buf, sizeof buf, 0) <= 0) {
            refused = n - i;
            break;
        }
        auto *err = static_cast<nlmsgerr *>(NLMSG_DATA(reinterpret_cast<nlmsghdr *>(buf)));
        refused += err->error != 0;
    }
    close(s);
    return refused;
}

// Reads what the listen socket heard outside our timing (iproute2's and
// the floor's route events), so that our requests do not find it queued.
void drain_listen() {
    netlink_sock *nl = netlink_listen[0];
    netlink_parse_info(netlink_information_fetch, nl, &nl->fib);
    netlink_kept_dispatch(nl);
}

struct Cell {
    std::string name;
    double ours = 0;
    double peer = 0;
    double floor = 0;
    std::string note;
};

void print(const Cell &c) {
    std::printf("%-24s %12.0f %12.0f %12.0f %8.2f %8.2f  routes/s %s\n", c.name.c_str(), c.ours,
                c.peer, c.floor, c.peer > 0 ? c.ours / c.peer : 0,
                c.floor > 0 ? c.ours / c.floor : 0, c.note.c_str());
    std::fflush(stdout);
}

void note(Cell &c, const std::string &what, int count) {
    if (count > 0) {
        c.note += " " + what + ": " + std::to_string(count);
    }
}

// One cell pair (install and delete) of n routes with the nexthops.
void cells(int n, int nexthops, int runs, kva_vrf *vrf, uint32_t ifindex) {
    std::string shape = std::to_string(n) + " x " + std::to_string(nexthops) + " nh";
    Cell add, del;
    add.name = "install " + shape;
    del.name = "delete " + shape;
    Entry en(vrf, nexthops, ifindex);
    std::vector<prefix> prefixes(static_cast<size_t>(n));
    for (int i = 0; i < n; i++) {
        prefixes[static_cast<size_t>(i)].family = AF_INET;
        prefixes[static_cast<size_t>(i)].prefixlen = 32;
        prefixes[static_cast<size_t>(i)].u.prefix4.s_addr = route_dst(i);
    }
    std::vector<uint8_t> add_msgs = build_messages(n, nexthops, RTM_NEWROUTE, ifindex);
    std::vector<uint8_t> del_msgs = build_messages(n, nexthops, RTM_DELROUTE, ifindex);
    write_batch(kAddBatch, "add", n, nexthops);
    write_batch(kDelBatch, "del", n, nexthops);
    std::vector<double> rates[6];
    for (int r = 0; r < runs; r++) {
        drain_listen();
        int bad = 0;
        auto t0 = Clock::now();
        for (prefix &p : prefixes) {
            bad += kernel_ipv4_route_add(&p, &en.e) <= 0;
        }
        netlink_kept_dispatch(netlink_listen[0]);
        rates[0].push_back(n / seconds_since(t0));
        note(add, "refused", bad);
        bad = 0;
        t0 = Clock::now();
        for (prefix &p : prefixes) {
            bad += kernel_ipv4_route_delete(&p, &en.e) <= 0;
        }
        netlink_kept_dispatch(netlink_listen[0]);
        rates[1].push_back(n / seconds_since(t0));
        note(del, "refused", bad);

        t0 = Clock::now();
        note(add, "ip -batch failed", run({kIp, "-batch", kAddBatch}) != 0);
        rates[2].push_back(n / seconds_since(t0));
        t0 = Clock::now();
        note(del, "ip -batch failed", run({kIp, "-batch", kDelBatch}) != 0);
        rates[3].push_back(n / seconds_since(t0));

        t0 = Clock::now();
        note(add, "floor refused", bare(add_msgs, n));
        rates[4].push_back(n / seconds_since(t0));
        t0 = Clock::now();
        note(del, "floor refused", bare(del_msgs, n));
        rates[5].push_back(n / seconds_since(t0));
    }
    add.ours = median(rates[0]);
    del.ours = median(rates[1]);
    add.peer = median(rates[2]);
    del.peer = median(rates[3]);
    add.floor = median(rates[4]);
    del.floor = median(rates[5]);
    print(add);
    print(del);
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
        std::fprintf(stderr, "kernel_route_bench: needs root and %s\n", kIp);
        return 1;
    }
    for (int k = 1; k <= kMaxNexthops; k++) {
        run({kIp, "addr", "add", "10." + std::to_string(k) + ".0.1/24", "dev", kDev});
    }
    auto ifindex = static_cast<uint32_t>(if_nametoindex(kDev));

    lib_globals *lg = lib_create("kernel_route_bench");
    lib_start(lg);
    lg->module_id = KERNEL_MODULE_NSM;
    kva_vrf *vrf0 = kva_vrf_lookup_by_name(kva_vr_lookup_by_id(lg, 0), nullptr);
    kva_vrf_set_id(vrf0, 0);
    kva_vrf_set_fib_id(vrf0, 0);
    if (lib_kernel_start(lg) != 0 || netlink_listen[0] == nullptr) {
        std::fprintf(stderr, "kernel_route_bench: the kernel interface did not start\n");
        return 1;
    }

    std::printf("%-24s %12s %12s %12s %8s %8s\n", "cell", "ours", "ip -batch", "floor", "ours/ip",
                "ours/fl");
    for (int n : {10000, 100000}) {
        for (int nexthops : {1, kMaxNexthops}) {
            cells(n, nexthops, runs, vrf0, ifindex);
        }
    }
    lib_stop(lg);
    return 0;
}
