// The interface tables on the hot paths of a routing daemon:
// - lookup by name in the global master at 4k and 16k interfaces named
//   "eth0.N", whose byte-sum key crowds them into few of the 1024 buckets,
//   beside std::unordered_map on the same names;
// - best-matching interface for an IPv4 address at 4k interfaces x 4
//   subnets (a walk of every interface and address), beside a route-table
//   longest-prefix match over the same 16k prefixes.
// After the runs it prints the ratios and the bucket use of the name hash.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>

#include <cstdio>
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
    state.SetItemsProcessed(state.iterations());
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
    state.SetItemsProcessed(state.iterations());
}

// Interface i holds 10.x.y.1/24 for the four /24s numbered 4i..4i+3.
in_addr subnet(int i, int j) {
    return in_addr{htonl(0x0a000000u | static_cast<uint32_t>(i * kAddrsPerInterface + j) << 8)};
}

std::vector<in_addr> hosts(int interfaces) {
    std::mt19937 rng(static_cast<uint32_t>(interfaces));
    std::vector<in_addr> out(kProbes);
    for (in_addr &a : out) {
        in_addr s = subnet(static_cast<int>(rng() % interfaces),
                           static_cast<int>(rng() % kAddrsPerInterface));
        a.s_addr = htonl(ntohl(s.s_addr) | (rng() & 0xff));
    }
    return out;
}

void BM_IfMatchByIpv4Address(benchmark::State &state) {
    auto n = static_cast<int>(state.range(0));
    Master m;
    for (int i = 0; i < n; i++) {
        interface *ifp = ifg_get_by_name(&m.lg.ifg, ("e" + std::to_string(i)).c_str());
        if_set_ifindex(&m.lg.ifg, ifp, i + 1);
        for (int j = 0; j < kAddrsPerInterface; j++) {
            in_addr s = subnet(i, j);
            s.s_addr = htonl(ntohl(s.s_addr) | 1);
            if_add_ifc_ipv4(ifp, ifc_new_ipv4(&s, 24, ifp));
        }
    }
    std::vector<in_addr> qs = hosts(n);
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(if_match_by_ipv4_address(&m.lg.ifg, &qs[i], 0));
        i = (i + 1) & (kProbes - 1);
    }
    state.SetItemsProcessed(state.iterations());
}

int mark;

void BM_RouteTableMatch(benchmark::State &state) {
    auto n = static_cast<int>(state.range(0));
    route_table *t = route_table_init();
    for (int i = 0; i < n; i++) {
        for (int j = 0; j < kAddrsPerInterface; j++) {
            in_addr s = subnet(i, j);
            prefix p{};
            p.family = AF_INET;
            p.prefixlen = 24;
            p.u.prefix4 = s;
            route_node_get(t, &p)->info = &mark;
        }
    }
    std::vector<in_addr> qs = hosts(n);
    size_t i = 0;
    for (auto _ : state) {
        route_node *rn = route_node_match_ipv4(t, &qs[i]);
        benchmark::DoNotOptimize(rn);
        if (rn != nullptr) {
            route_unlock_node(rn);
        }
        i = (i + 1) & (kProbes - 1);
    }
    state.SetItemsProcessed(state.iterations());
    route_table_free(t);
}

BENCHMARK(BM_IfgLookupByName)->Arg(4096)->Arg(16384);
BENCHMARK(BM_StdUnorderedMapByName)->Arg(4096)->Arg(16384);
BENCHMARK(BM_IfMatchByIpv4Address)->Arg(4096);
BENCHMARK(BM_RouteTableMatch)->Arg(4096);

// Keeps each run's time per iteration (the median when runs repeat) for
// the ratios printed at the end.
class Collector : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run> &runs) override {
        for (const Run &r : runs) {
            if (r.run_type == Run::RT_Iteration && medians.count(r.run_name.str()) == 0) {
                ns[r.run_name.str()] = r.GetAdjustedRealTime();
            } else if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median") {
                ns[r.run_name.str()] = r.GetAdjustedRealTime();
                medians.insert(r.run_name.str());
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> ns;
    std::set<std::string> medians;
};

void print_ratio(const Collector &c, const char *what, const std::string &a, const std::string &b) {
    auto ia = c.ns.find(a);
    auto ib = c.ns.find(b);
    if (ia != c.ns.end() && ib != c.ns.end() && ib->second > 0) {
        std::printf("%-52s %8.1f ns / %8.1f ns = x%.1f\n", what, ia->second, ib->second,
                    ia->second / ib->second);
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
    Collector c;
    benchmark::RunSpecifiedBenchmarks(&c);
    std::printf("\n");
    for (const char *n : {"4096", "16384"}) {
        print_ratio(c, (std::string("by name, ") + n + ": name hash / unordered_map").c_str(),
                    std::string("BM_IfgLookupByName/") + n,
                    std::string("BM_StdUnorderedMapByName/") + n);
    }
    print_ratio(c, "best match, 4096 x 4: interface walk / route table",
                "BM_IfMatchByIpv4Address/4096", "BM_RouteTableMatch/4096");
    print_buckets(4096);
    print_buckets(16384);
    benchmark::Shutdown();
    return 0;
}
