// route_map_apply on maps of 10 and 1,000 permit entries, each matching
// one prefix list through "ip address prefix-list", for a route that a
// random entry takes (half a walk on average) and for one that none takes
// (a whole walk, then deny); beside a plain loop that asks the same prefix
// lists in order with prefix_list_apply. After the table, each map beside
// the plain loop, its floor.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "bench/bench_ratios.h"
#include "lib/core/prefix.h"
#include "lib/core/vr.h"
#include "lib/fmt/zprintf.h"
#include "lib/policy/prefix_list.h"
#include "lib/policy/prefix_list_api.h"
#include "lib/policy/route_map.h"
#include "lib/policy/route_map_api.h"

namespace {

// The router whose prefix lists the bench's match command compiles against.
kva_vr *compile_vr = nullptr;

void *plist_compile(const char *arg) {
    return prefix_list_lookup(compile_vr, AFI_IP, arg);
}

int plist_apply(void *compiled, const prefix *p, route_map_rule *, void *) {
    return prefix_list_apply(static_cast<prefix_list *>(compiled), p) == PREFIX_PERMIT
               ? RMAP_MATCH
               : RMAP_NOMATCH;
}

route_map_rule_cmd plist_cmd = {"ip address prefix-list", plist_apply, plist_compile, nullptr,
                                nullptr};

std::string list_name(size_t i) {
    return "P" + std::to_string(i);
}

// Entry i permits the /24 at 16.0.0.0 + i * 256 up to /28.
prefix member(size_t i) {
    uint32_t a = 0x10000000u + (static_cast<uint32_t>(i) << 8);
    char buf[32];
    zsnprintf(buf, sizeof buf, "%d.%d.%d.0/24", static_cast<int>(a >> 24),
              static_cast<int>((a >> 16) & 0xff), static_cast<int>((a >> 8) & 0xff));
    prefix p{};
    str2prefix_ipv4(buf, reinterpret_cast<prefix_ipv4 *>(&p));
    return p;
}

struct Fixture {
    kva_vr *vr;
    route_map *map;
    std::vector<prefix_list *> lists;
    std::vector<prefix> queries;
    prefix miss{};

    explicit Fixture(size_t n) {
        vr = kva_vr_new();
        vr->prefix_ipv4.seqnum = 1;
        route_map_init(vr);
        route_map_install_match(vr, &plist_cmd);
        compile_vr = vr;
        for (size_t i = 0; i < n; i++) {
            char buf[32];
            prefix p = member(i);
            prefix2str(&p, buf, sizeof buf);
            prefix_list_entry_set(vr, AFI_IP, list_name(i).c_str(), 5, PREFIX_PERMIT, buf, 0, 28,
                                  0);
            lists.push_back(prefix_list_lookup(vr, AFI_IP, list_name(i).c_str()));
            int32_t pref = static_cast<int32_t>(i + 1);
            route_map_index_set(vr, "bench", RMAP_PERMIT, pref);
            route_map_match_ip_address_prefix_list_set(vr, "bench", RMAP_PERMIT, pref,
                                                       list_name(i).c_str());
        }
        map = route_map_lookup_by_name(vr, "bench");
        std::mt19937 rng(7);
        for (int i = 0; i < 1024; i++) {
            queries.push_back(member(rng() % n));
        }
        str2prefix_ipv4("192.0.2.0/24", reinterpret_cast<prefix_ipv4 *>(&miss));
    }
    ~Fixture() {
        route_map_finish(vr);
        prefix_list_finish(vr);
        kva_vr_free(vr);
    }
};

// The same decision without a map: the first list that permits decides.
int plain_loop(const std::vector<prefix_list *> &lists, const prefix *p) {
    for (prefix_list *l : lists) {
        if (prefix_list_apply(l, p) == PREFIX_PERMIT) {
            return RMAP_RESULT_PERMIT;
        }
    }
    return RMAP_RESULT_DENY;
}

void BM_RouteMapRandomMatch(benchmark::State &state) {
    Fixture f(static_cast<size_t>(state.range(0)));
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(route_map_apply(f.map, &f.queries[i++ & 1023], nullptr));
    }
}

void BM_PlainLoopRandomMatch(benchmark::State &state) {
    Fixture f(static_cast<size_t>(state.range(0)));
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(plain_loop(f.lists, &f.queries[i++ & 1023]));
    }
}

void BM_RouteMapNoMatch(benchmark::State &state) {
    Fixture f(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(route_map_apply(f.map, &f.miss, nullptr));
    }
}

void BM_PlainLoopNoMatch(benchmark::State &state) {
    Fixture f(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(plain_loop(f.lists, &f.miss));
    }
}

BENCHMARK(BM_RouteMapRandomMatch)->Arg(10)->Arg(1000);
BENCHMARK(BM_PlainLoopRandomMatch)->Arg(10)->Arg(1000);
BENCHMARK(BM_RouteMapNoMatch)->Arg(10)->Arg(1000);
BENCHMARK(BM_PlainLoopNoMatch)->Arg(10)->Arg(1000);

}  // namespace

int main(int argc, char **argv) {
    std::vector<bench_ratios::Line> lines;
    for (int n : {10, 1000}) {
        std::string arg = "/" + std::to_string(n);
        lines.push_back({"route_map_apply, random entry matches", "BM_RouteMapRandomMatch" + arg,
                         "BM_PlainLoopRandomMatch" + arg, n, 0, 0});
        lines.push_back({"route_map_apply, no match", "BM_RouteMapNoMatch" + arg,
                         "BM_PlainLoopNoMatch" + arg, n, 0, 0});
    }
    return bench_ratios::run(argc, argv, lines);
}
