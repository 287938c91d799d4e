// The interface tables on the hot paths of a routing daemon, at 1k, 4k and
// 16k interfaces, each beside its floor or peer measured in the same run:
// - lookup by name in the global master (names "eth0.N", which the name
//   hash's byte-sum key crowds into few of its 1024 buckets) beside
//   std::unordered_map on the same names; goal: within x2 at 4k and 16k;
// - best-matching interface for an IPv4 and for an IPv6 address, each
//   interface holding 4 subnets, beside the route table's own longest-prefix
//   match over the same prefixes (the floor); goals: within x3 at 4k, and
//   from 1k to 16k growing at most x1.5 as much as the floor grows;
// - for reference, the walk of every interface and address that the
//   searches used to make, at 4k.
// After the runs it prints, per size, the call, the floor or peer, the
// ratio and its goal, then the bucket use of the name hash.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <map>
#include <random>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "lib/core/hash.h"
#include "lib/core/lib.h"
#include "lib/core/table.h"
#include "lib/if/if.h"
#include "lib/if/if_addr.h"

namespace {

constexpr int kAddrsPerInterface = 4;
constexpr int kProbes = 1 << 16;
constexpr int kSizes[] = {1024, 4096, 16384};

std::vector<std::string> names(size_t n) {
    std::vector<std::string> out;
    for (size_t i = 1; i <= n; i++) {
        out.push_back("eth0." + std::to_string(i));
    }
    return out;
}

// A bare context holding only the global interface master.
struct Master {
    lib_globals lg{};
    Master() { if_master_init(&lg.ifg, &lg); }
    ~Master() { if_master_finish(&lg.ifg); }
    Master(const Master &) = delete;
    Master &operator=(const Master &) = delete;
};

std::vector<size_t> probe_order(size_t n) {
    std::mt19937 rng(static_cast<uint32_t>(n));
    std::vector<size_t> out(kProbes);
    for (size_t &i : out) {
        i = rng() % n;
    }
    return out;
}

void BM_IfgLookupByName(benchmark::State &state) {
    auto n = static_cast<size_t>(state.range(0));
    std::vector<std::string> ns = names(n);
    Master m;
    for (const std::string &s : ns) {
        ifg_get_by_name(&m.lg.ifg, s.c_str());
    }
    std::vector<size_t> order = probe_order(n);
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(ifg_lookup_by_name(&m.lg.ifg, ns[order[i]].data()));
        i = (i + 1) & (kProbes - 1);
    }
}

void BM_StdUnorderedMapByName(benchmark::State &state) {
    auto n = static_cast<size_t>(state.range(0));
    std::vector<std::string> ns = names(n);
    std::vector<interface> records(n);
    std::unordered_map<std::string, interface *> map;
    for (size_t k = 0; k < n; k++) {
        map.emplace(ns[k], &records[k]);
    }
    std::vector<size_t> order = probe_order(n);
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(map.find(ns[order[i]]));
        i = (i + 1) & (kProbes - 1);
    }
}

// Interface i holds the four subnets 4i..4i+3: 10.x.y.1/24 for IPv4 and
// 2001:db8:s::1/64 for IPv6 (s the subnet's number).
prefix subnet(int family, int i, int j) {
    auto s = static_cast<uint32_t>(i * kAddrsPerInterface + j);
    prefix p{};
    p.family = static_cast<uint8_t>(family);
    if (family == AF_INET) {
        p.prefixlen = 24;
        p.u.prefix4.s_addr = htonl(0x0a000000u | s << 8);
    } else {
        p.prefixlen = 64;
        const uint8_t head[6] = {
            0x20, 0x01, 0x0d, 0xb8, static_cast<uint8_t>(s >> 8), static_cast<uint8_t>(s)};
        std::copy(std::begin(head), std::end(head), p.u.prefix6.s6_addr);
    }
    return p;
}

// Random hosts of the stored subnets.
std::vector<prefix> hosts(int family, int interfaces) {
    std::mt19937 rng(static_cast<uint32_t>(interfaces * family));
    std::vector<prefix> out(kProbes);
    for (prefix &p : out) {
        p = subnet(family, static_cast<int>(rng() % interfaces),
                   static_cast<int>(rng() % kAddrsPerInterface));
        if (family == AF_INET) {
            p.u.prefix4.s_addr |= htonl(rng() & 0xff);
            p.prefixlen = 32;
        } else {
            for (int b = 8; b < 16; b++) {
                p.u.prefix6.s6_addr[b] = static_cast<uint8_t>(rng());
            }
            p.prefixlen = 128;
        }
    }
    return out;
}

// n interfaces with their subnets, in the global master and, when asked, in
// a master made by hand (whose searches walk it).
struct Populated {
    Master m;
    if_vr_master walked{};
    Populated(int family, int n, bool walk) {
        if (walk) {
            walked.ifindex_table = route_table_init();
        }
        for (int i = 0; i < n; i++) {
            interface *ifp = ifg_get_by_name(&m.lg.ifg, ("e" + std::to_string(i)).c_str());
            if_set_ifindex(&m.lg.ifg, ifp, i + 1);
            if (walk) {
                if_table_index_add(walked.ifindex_table, i + 1, ifp);
            }
            for (int j = 0; j < kAddrsPerInterface; j++) {
                prefix p = subnet(family, i, j);
                if (family == AF_INET) {
                    p.u.prefix4.s_addr |= htonl(1);
                    if_add_ifc_ipv4(ifp, ifc_new_ipv4(&p.u.prefix4, p.prefixlen, ifp));
                } else {
                    p.u.prefix6.s6_addr[15] = 1;
                    if_add_ifc_ipv6(ifp, ifc_new_ipv6(&p.u.prefix6, p.prefixlen, ifp));
                }
            }
        }
    }
    ~Populated() {
        for (route_node *n = route_top(walked.ifindex_table); n != nullptr; n = route_next(n)) {
            n->info = nullptr;
        }
        route_table_free(walked.ifindex_table);
    }
    Populated(const Populated &) = delete;
    Populated &operator=(const Populated &) = delete;
};

interface *best(void *m, const prefix &q) {
    return q.family == AF_INET ? if_match_by_ipv4_address(m, &q.u.prefix4, 0)
                               : if_match_by_ipv6_address(m, &q.u.prefix6, 0);
}

void run_best(benchmark::State &state, int family, bool walk) {
    auto n = static_cast<int>(state.range(0));
    Populated p(family, n, walk);
    void *m = walk ? static_cast<void *>(&p.walked) : static_cast<void *>(&p.m.lg.ifg);
    std::vector<prefix> qs = hosts(family, n);
    best(m, qs[0]);  // the first search reads what was added
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(best(m, qs[i]));
        i = (i + 1) & (kProbes - 1);
    }
}

void BM_IfMatchByIpv4Address(benchmark::State &state) {
    run_best(state, AF_INET, false);
}

void BM_IfMatchByIpv6Address(benchmark::State &state) {
    run_best(state, AF_INET6, false);
}

void BM_IfMatchByIpv4AddressWalk(benchmark::State &state) {
    run_best(state, AF_INET, true);
}

int mark;

void run_floor(benchmark::State &state, int family) {
    auto n = static_cast<int>(state.range(0));
    route_table *t = route_table_init();
    for (int i = 0; i < n; i++) {
        for (int j = 0; j < kAddrsPerInterface; j++) {
            prefix p = subnet(family, i, j);
            route_node_get(t, &p)->info = &mark;
        }
    }
    std::vector<prefix> qs = hosts(family, n);
    size_t i = 0;
    for (auto _ : state) {
        route_node *rn = route_node_match(t, &qs[i]);
        benchmark::DoNotOptimize(rn);
        if (rn != nullptr) {
            route_unlock_node(rn);
        }
        i = (i + 1) & (kProbes - 1);
    }
    route_table_free(t);
}

void BM_RouteTableMatch4(benchmark::State &state) {
    run_floor(state, AF_INET);
}

void BM_RouteTableMatch6(benchmark::State &state) {
    run_floor(state, AF_INET6);
}

// Each call runs next to its floor or peer, size by size, five times; the
// ratios take the fastest run of each, the one least disturbed on a busy
// machine.
void register_all() {
    auto add = [](const char *name, void (*fn)(benchmark::State &), int size) {
        benchmark::RegisterBenchmark(name, fn)
            ->Arg(size)
            ->Repetitions(5)
            ->MinTime(0.1)
            ->ReportAggregatesOnly(true)
            ->ComputeStatistics("min", [](const std::vector<double> &v) {
                return *std::min_element(v.begin(), v.end());
            });
    };
    for (int size : kSizes) {
        add("BM_IfgLookupByName", BM_IfgLookupByName, size);
        add("BM_StdUnorderedMapByName", BM_StdUnorderedMapByName, size);
        add("BM_IfMatchByIpv4Address", BM_IfMatchByIpv4Address, size);
        add("BM_RouteTableMatch4", BM_RouteTableMatch4, size);
        add("BM_IfMatchByIpv6Address", BM_IfMatchByIpv6Address, size);
        add("BM_RouteTableMatch6", BM_RouteTableMatch6, size);
    }
    benchmark::RegisterBenchmark("BM_IfMatchByIpv4AddressWalk", BM_IfMatchByIpv4AddressWalk)
        ->Arg(4096);
}

// Keeps each run's CPU time per iteration (the fastest when runs repeat)
// for the ratios printed at the end.
class Collector : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run> &runs) override {
        for (const Run &r : runs) {
            std::string name = r.run_name.function_name + "/" + r.run_name.args;
            if (r.run_type == Run::RT_Iteration && fastest.count(name) == 0) {
                ns[name] = r.GetAdjustedCPUTime();
            } else if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "min") {
                ns[name] = r.GetAdjustedCPUTime();
                fastest.insert(name);
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    double get(const std::string &name, int size) const {
        auto it = ns.find(name + "/" + std::to_string(size));
        return it != ns.end() ? it->second : -1;
    }
    std::map<std::string, double> ns;
    std::set<std::string> fastest;
};

// A call beside its floor or peer; its goal is the highest ratio allowed at
// the sizes it names, and growth says whether it also has the growth goal.
struct Pair {
    const char *call;
    const char *bench;
    const char *peer;
    const char *peer_bench;
    double goal;
    std::initializer_list<int> goal_sizes;
    bool growth;
};

const Pair kPairs[] = {
    {"ifg_lookup_by_name",
     "BM_IfgLookupByName",
     "std::unordered_map",
     "BM_StdUnorderedMapByName",
     2.0,
     {4096, 16384},
     false},
    {"if_match_by_ipv4_address",
     "BM_IfMatchByIpv4Address",
     "route table match",
     "BM_RouteTableMatch4",
     3.0,
     {4096},
     true},
    {"if_match_by_ipv6_address",
     "BM_IfMatchByIpv6Address",
     "route table match",
     "BM_RouteTableMatch6",
     3.0,
     {4096},
     true},
};

const char *verdict(bool met) {
    return met ? "met" : "MISSED";
}

void print_ratios(const Collector &c) {
    std::printf("\n%-6s %-26s %9s   %-20s %9s   %7s  %s\n", "size", "call", "ns", "floor or peer",
                "ns", "ratio", "goal");
    for (int size : kSizes) {
        for (const Pair &p : kPairs) {
            double a = c.get(p.bench, size);
            double b = c.get(p.peer_bench, size);
            if (a < 0 || b <= 0) {
                continue;
            }
            double r = a / b;
            char goal[48] = "-";
            if (std::find(p.goal_sizes.begin(), p.goal_sizes.end(), size) != p.goal_sizes.end()) {
                std::snprintf(goal, sizeof goal, "<= x%.1f: %s", p.goal, verdict(r <= p.goal));
            }
            std::printf("%-6d %-26s %9.1f   %-20s %9.1f   x%6.2f  %s\n", size, p.call, a, p.peer, b,
                        r, goal);
        }
    }
    // Growth from 1k to 16k interfaces, as a factor, beside the floor's.
    for (const Pair &p : kPairs) {
        double a1 = c.get(p.bench, 1024);
        double a16 = c.get(p.bench, 16384);
        double b1 = c.get(p.peer_bench, 1024);
        double b16 = c.get(p.peer_bench, 16384);
        if (!p.growth || a1 <= 0 || a16 < 0 || b1 <= 0 || b16 <= 0) {
            continue;
        }
        double ga = a16 / a1;
        double gb = b16 / b1;
        std::printf("growth 1k -> 16k: %-26s x%.2f, route table x%.2f: x%.2f (<= x1.5: %s)\n",
                    p.call, ga, gb, ga / gb, verdict(ga / gb <= 1.5));
    }
    double walk = c.get("BM_IfMatchByIpv4AddressWalk", 4096);
    double indexed = c.get("BM_IfMatchByIpv4Address", 4096);
    if (walk > 0 && indexed > 0) {
        std::printf("the walk of every interface and address, 4096: %.1f ns (x%.0f the search)\n",
                    walk, walk / indexed);
    }
}

// How the byte-sum key spreads the names over the 1024 buckets.
void print_buckets(size_t n) {
    Master m;
    for (const std::string &s : names(n)) {
        ifg_get_by_name(&m.lg.ifg, s.c_str());
    }
    hash *h = m.lg.ifg.name_hash;
    uint32_t used = 0;
    uint32_t longest = 0;
    for (uint32_t b = 0; b < h->size; b++) {
        uint32_t len = 0;
        for (hash_bucket *e = h->buckets[b]; e != nullptr; e = e->next) {
            len++;
        }
        used += len > 0;
        longest = len > longest ? len : longest;
    }
    std::printf("name hash, %5zu names \"eth0.N\": %u of %u buckets used, longest chain %u\n", n,
                used, h->size, longest);
}

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    register_all();
    Collector c;
    benchmark::RunSpecifiedBenchmarks(&c);
    print_ratios(c);
    for (int size : kSizes) {
        print_buckets(static_cast<size_t>(size));
    }
    benchmark::Shutdown();
    return 0;
}
