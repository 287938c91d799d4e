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
#include <deque>
#include <string>
#include <vector>

#include "bench/kernel_bench_setup.h"
#include "lib/fmt/prefix_types.h"
#include "lib/kernel/kernel_rt_entry.h"

namespace {

using child::Clock;
using namespace kernel_bench_setup;

constexpr const char *kAddBatch = "/tmp/kernel_route_bench.add";
constexpr const char *kDelBatch = "/tmp/kernel_route_bench.del";
// Destinations 20.0.0.1 on.
constexpr int kNet = 20;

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
std::vector<uint8_t> build_messages(int n, int nexthops, int cmd, int ifindex) {
    std::vector<uint8_t> all(static_cast<size_t>(n) * kMsgRoom);
    bool add = cmd == RTM_NEWROUTE;
    for (int i = 0; i < n; i++) {
        rtmsg *rtm = route_request(all, i, static_cast<uint16_t>(cmd),
                                   add ? NLM_F_CREATE | NLM_F_REPLACE : 0, route_dst(kNet, i),
                                   nexthops, ifindex);
        if (add) {
            rtm->rtm_protocol = kOwnProto;
            rtm->rtm_type = RTN_UNICAST;
        }
    }
    return all;
}

// Reads what the listen socket heard outside our timing (iproute2's and
// the floor's route events), so that our requests do not find it queued.
void drain_listen() {
    netlink_sock *nl = netlink_listen[0];
    netlink_parse_info(netlink_information_fetch, nl, &nl->fib);
    netlink_kept_dispatch(nl);
}

// One cell pair (install and delete) of n routes with the nexthops.
void cells(int n, int nexthops, int runs, kva_vrf *vrf, int ifindex) {
    std::string shape = std::to_string(n) + " x " + std::to_string(nexthops) + " nh";
    Cell add, del;
    add.name = "install " + shape;
    del.name = "delete " + shape;
    Entry en(vrf, nexthops, static_cast<uint32_t>(ifindex));
    std::vector<prefix> prefixes(static_cast<size_t>(n));
    for (int i = 0; i < n; i++) {
        prefixes[static_cast<size_t>(i)].family = AF_INET;
        prefixes[static_cast<size_t>(i)].prefixlen = 32;
        prefixes[static_cast<size_t>(i)].u.prefix4.s_addr = route_dst(kNet, i);
    }
    std::vector<uint8_t> add_msgs = build_messages(n, nexthops, RTM_NEWROUTE, ifindex);
    std::vector<uint8_t> del_msgs = build_messages(n, nexthops, RTM_DELROUTE, ifindex);
    write_batch(kAddBatch, "add", kNet, n, nexthops);
    write_batch(kDelBatch, "del", kNet, n, nexthops);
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
        note(add, "floor refused", bare_talk(add_msgs, n));
        rates[4].push_back(n / seconds_since(t0));
        t0 = Clock::now();
        note(del, "floor refused", bare_talk(del_msgs, n));
        rates[5].push_back(n / seconds_since(t0));
    }
    add.ours = median(rates[0]);
    del.ours = median(rates[1]);
    add.peer = median(rates[2]);
    del.peer = median(rates[3]);
    add.floor = median(rates[4]);
    del.floor = median(rates[5]);
    print(add, "routes/s");
    print(del, "routes/s");
}

}  // namespace

int main(int argc, char **argv) {
    Setup b;
    if (!start("kernel_route_bench", argc, argv, nullptr, &b)) {
        return 1;
    }
    print_header("ip -batch");
    for (int n : {10000, 100000}) {
        for (int nexthops : {1, kMaxNexthops}) {
            cells(n, nexthops, b.runs, b.vrf0, b.ifindex);
        }
    }
    lib_stop(b.lg);
    return 0;
}
