// prefix_list_apply at 10, 1,000 and 100,000 entries, when no entry
// matches (a whole walk) and for a random entry's own prefix (half a walk
// on average), beside the floor of one masked compare per entry over a
// plain array; and building 100,000 entries through the configuration
// calls.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "lib/core/prefix.h"
#include "lib/core/vr.h"
#include "lib/fmt/zprintf.h"
#include "lib/policy/prefix_list.h"
#include "lib/policy/prefix_list_api.h"

namespace {

// Distinct /24s from 16.0.0.0 on, permitted up to /28.
std::vector<std::string> entry_texts(size_t n) {
    std::vector<std::string> out;
    out.reserve(n);
    for (size_t i = 0; i < n; i++) {
        uint32_t a = 0x10000000u + (static_cast<uint32_t>(i) << 8);
        char buf[32];
        zsnprintf(buf, sizeof buf, "%d.%d.%d.0/24", static_cast<int>(a >> 24),
                  static_cast<int>((a >> 16) & 0xff), static_cast<int>((a >> 8) & 0xff));
        out.emplace_back(buf);
    }
    return out;
}

struct Fixture {
    kva_vr *vr;
    prefix_list *list;
    std::vector<prefix> members;
    explicit Fixture(size_t n) {
        vr = kva_vr_new();
        vr->prefix_ipv4.seqnum = 1;
        for (const std::string &t : entry_texts(n)) {
            prefix_list_entry_set(vr, AFI_IP, "bench", 0, PREFIX_PERMIT, t.c_str(), 0, 28, 0);
            prefix p{};
            str2prefix_ipv4(t.c_str(), reinterpret_cast<prefix_ipv4 *>(&p));
            members.push_back(p);
        }
        list = prefix_list_lookup(vr, AFI_IP, "bench");
    }
    ~Fixture() {
        prefix_list_finish(vr);
        kva_vr_free(vr);
    }
};

void BM_ApplyNoMatch(benchmark::State &state) {
    Fixture f(static_cast<size_t>(state.range(0)));
    prefix miss{};
    str2prefix_ipv4("192.0.2.0/24", reinterpret_cast<prefix_ipv4 *>(&miss));
    for (auto _ : state) {
        benchmark::DoNotOptimize(prefix_list_apply(f.list, &miss));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_ApplyRandomMatch(benchmark::State &state) {
    Fixture f(static_cast<size_t>(state.range(0)));
    std::mt19937 rng(7);
    std::vector<const prefix *> queries;
    for (int i = 0; i < 1024; i++) {
        queries.push_back(&f.members[rng() % f.members.size()]);
    }
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(prefix_list_apply(f.list, queries[i++ & 1023]));
    }
}

// The floor: one masked compare per entry, entries in a plain array.
void BM_FloorOneComparePerEntry(benchmark::State &state) {
    struct Rule {
        uint32_t addr, mask;
    };
    std::vector<Rule> rules;
    for (const std::string &t : entry_texts(static_cast<size_t>(state.range(0)))) {
        prefix p{};
        str2prefix_ipv4(t.c_str(), reinterpret_cast<prefix_ipv4 *>(&p));
        rules.push_back({ntohl(p.u.prefix4.s_addr), 0xffffff00u});
    }
    uint32_t miss = 0xc0000200u;
    for (auto _ : state) {
        int hit = 0;
        for (const Rule &r : rules) {
            if (((miss ^ r.addr) & r.mask) == 0) {
                hit = 1;
                break;
            }
        }
        benchmark::DoNotOptimize(hit);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_BuildThroughConfigurationCalls(benchmark::State &state) {
    std::vector<std::string> texts = entry_texts(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        kva_vr *vr = kva_vr_new();
        vr->prefix_ipv4.seqnum = 1;
        for (const std::string &t : texts) {
            prefix_list_entry_set(vr, AFI_IP, "bench", 0, PREFIX_PERMIT, t.c_str(), 0, 28, 0);
        }
        state.PauseTiming();
        prefix_list_finish(vr);
        kva_vr_free(vr);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_ApplyNoMatch)->Arg(10)->Arg(1000)->Arg(100000);
BENCHMARK(BM_ApplyRandomMatch)->Arg(10)->Arg(1000)->Arg(100000);
BENCHMARK(BM_FloorOneComparePerEntry)->Arg(10)->Arg(1000)->Arg(100000);
BENCHMARK(BM_BuildThroughConfigurationCalls)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
