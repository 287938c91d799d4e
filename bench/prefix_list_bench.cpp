// prefix_list_apply at 10, 1,000 and 100,000 entries, when no entry
// matches and for a random entry's own prefix, beside the floor of one
// masked compare per entry over a plain array; a list of varied lengths
// and ranges at 100,000; a change followed by the matches that walk the
// list until it compiles again; the counters brought up to date; and
// building 100,000 entries through the configuration calls. After the
// table, each call beside its floor and its goal.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_ratios.h"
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

prefix miss_prefix() {
    prefix miss{};
    str2prefix_ipv4("192.0.2.0/24", reinterpret_cast<prefix_ipv4 *>(&miss));
    return miss;
}

void BM_ApplyNoMatch(benchmark::State &state) {
    Fixture f(static_cast<size_t>(state.range(0)));
    prefix miss = miss_prefix();
    for (auto _ : state) {
        benchmark::DoNotOptimize(prefix_list_apply(f.list, &miss));
    }
}

void BM_ApplyRandomMatch(benchmark::State &state) {
    Fixture f(static_cast<size_t>(state.range(0)));
    std::vector<const prefix *> queries = bench_ratios::random_members(f.members);
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(prefix_list_apply(f.list, queries[i++ & 1023]));
    }
}

// 100,000 entries of lengths 8 to 32 with every kind of range: many masks
// for the index to probe. Queries: entries' own prefixes (random match) or
// addresses outside them (no match).
struct Varied {
    kva_vr *vr;
    prefix_list *list;
    std::vector<prefix> hits;
    std::vector<prefix> misses;
    explicit Varied(size_t n) {
        vr = kva_vr_new();
        std::mt19937 rng(11);
        list = prefix_list_get(vr, AFI_IP, "varied");
        for (size_t i = 0; i < n; i++) {
            prefix p{};
            p.family = AF_INET;
            p.prefixlen = static_cast<uint8_t>(8 + rng() % 25);
            uint32_t a =
                (0x20000000u | (rng() & 0x3fffffffu)) & (0xffffffffu << (32 - p.prefixlen));
            p.u.prefix4.s_addr = htonl(a);
            int shape = static_cast<int>(rng() % 4);
            int ge = shape == 1 || shape == 3 ? p.prefixlen + static_cast<int>(rng() % 4) : 0;
            int le = shape >= 2 ? std::min(32, std::max(ge, int(p.prefixlen)) + 4) : 0;
            prefix_list_install(vr, AFI_IP, "varied", PREFIX_PERMIT, &p,
                                static_cast<uint32_t>(i + 1), ge, le, 0, 0);
            if (hits.size() < 1024 && rng() % 64 == 0) {
                prefix q = p;
                q.prefixlen = static_cast<uint8_t>(ge != 0 ? ge : p.prefixlen);
                hits.push_back(q);
            }
        }
        while (misses.size() < 1024) {
            prefix q{};
            q.family = AF_INET;
            q.prefixlen = static_cast<uint8_t>(8 + rng() % 25);
            q.u.prefix4.s_addr = htonl(0xc0000000u | (rng() & 0x0fffffffu));
            misses.push_back(q);
        }
        prefix_list_apply(list, &misses[0]);
    }
    ~Varied() {
        prefix_list_finish(vr);
        kva_vr_free(vr);
    }
};

void BM_VariedRandomMatch(benchmark::State &state) {
    Varied v(static_cast<size_t>(state.range(0)));
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(prefix_list_apply(v.list, &v.hits[i++ % v.hits.size()]));
    }
}

void BM_VariedNoMatch(benchmark::State &state) {
    Varied v(static_cast<size_t>(state.range(0)));
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(prefix_list_apply(v.list, &v.misses[i++ & 1023]));
    }
}

// One entry replaced, then 33 matches: 32 walk the list, the 33rd
// compiles it again. The worst a list that keeps changing costs.
void BM_ChangeThenMatches(benchmark::State &state) {
    Fixture f(static_cast<size_t>(state.range(0)));
    prefix miss = miss_prefix();
    const prefix &first = f.members[0];
    for (auto _ : state) {
        prefix_list_install(f.vr, AFI_IP, "bench", PREFIX_PERMIT, &first, 5, 0, 28, 0, 0);
        for (int i = 0; i < 33; i++) {
            benchmark::DoNotOptimize(prefix_list_apply(f.list, &miss));
        }
    }
}

// The counts of matches brought into every entry.
void BM_CountersSync(benchmark::State &state) {
    Fixture f(static_cast<size_t>(state.range(0)));
    prefix miss = miss_prefix();
    for (auto _ : state) {
        prefix_list_apply(f.list, &miss);
        prefix_list_counters_sync(f.list);
    }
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

// Short runs are repeated; the fastest of each stands in the ratios.
BENCHMARK(BM_ApplyNoMatch)->Arg(10)->Arg(1000)->Repetitions(5);
BENCHMARK(BM_ApplyNoMatch)->Arg(100000);
BENCHMARK(BM_ApplyRandomMatch)->Arg(10)->Arg(1000)->Repetitions(5);
BENCHMARK(BM_ApplyRandomMatch)->Arg(100000);
BENCHMARK(bench_ratios::floor_bench)
    ->Name("BM_Floor")
    ->Arg(10)
    ->Arg(1000)
    ->Arg(100000)
    ->Repetitions(5);
BENCHMARK(BM_VariedRandomMatch)->Arg(100000);
BENCHMARK(BM_VariedNoMatch)->Arg(100000);
BENCHMARK(BM_ChangeThenMatches)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CountersSync)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BuildThroughConfigurationCalls)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
    std::vector<bench_ratios::Line> lines;
    for (int n : {10, 1000, 100000}) {
        std::string arg = "/" + std::to_string(n);
        std::string floor = "BM_Floor" + arg;
        // No match: against the floor at 10 and 1,000; in nanoseconds
        // from 1,000 on, matched or not.
        double max_ns = n == 1000 ? 50 : n == 100000 ? 200 : 0;
        lines.push_back({"prefix_list_apply, no match", "BM_ApplyNoMatch" + arg, floor, n,
                         n <= 1000 ? 1.5 : 0, max_ns});
        lines.push_back({"prefix_list_apply, random entry matches", "BM_ApplyRandomMatch" + arg,
                         floor, n, 0, max_ns});
    }
    lines.push_back({"varied lengths, random entry matches", "BM_VariedRandomMatch/100000",
                     "BM_Floor/100000", 100000, 0, 200});
    lines.push_back(
        {"varied lengths, no match", "BM_VariedNoMatch/100000", "BM_Floor/100000", 100000, 0, 200});
    for (int n : {1000, 100000}) {
        std::string arg = "/" + std::to_string(n);
        lines.push_back({"a change, then 33 matches (one compiles)", "BM_ChangeThenMatches" + arg,
                         "BM_Floor" + arg, n, 0, 0});
        lines.push_back({"a match, then the counters synced", "BM_CountersSync" + arg,
                         "BM_Floor" + arg, n, 0, 0});
        lines.push_back({"building through the configuration calls",
                         "BM_BuildThroughConfigurationCalls" + arg, "", n, 0, 0});
    }
    return bench_ratios::run(argc, argv, lines);
}
