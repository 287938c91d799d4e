// access_list_apply at 10, 1,000 and 100,000 entries of each kind
// (standard, extended, korvi prefix and korvi-extended), for a prefix that
// no entry matches and for a random entry's own prefix, beside the floor
// of one masked compare per entry over a plain array; a change followed by
// the matches that walk the list until it compiles again; and building
// 100,000 standard entries through the configuration call, which looks for
// a duplicate before every addition. After the table, each call beside its
// floor and its goal.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_ratios.h"
#include "lib/core/prefix.h"
#include "lib/core/vr.h"
#include "lib/fmt/zprintf.h"
#include "lib/policy/access_list.h"
#include "lib/policy/access_list_api.h"

namespace {

enum Kind { kStandard, kExtended, kKorvi, kKorviExt };
const char *const kKindNames[] = {"standard", "extended", "korvi prefix", "korvi-extended"};

std::string addr_of(size_t i) {
    uint32_t a = 0x10000000u + (static_cast<uint32_t>(i) << 8);
    char buf[32];
    zsnprintf(buf, sizeof buf, "%d.%d.%d.0", static_cast<int>(a >> 24),
              static_cast<int>((a >> 16) & 0xff), static_cast<int>((a >> 8) & 0xff));
    return buf;
}

// Entry i takes the /24 at 16.0.0.0 + i * 256: an extended entry as its
// source and, under the route's own netmask, as its destination; a
// korvi-extended one with any destination.
filter *make(Kind kind, size_t i) {
    filter *f = filter_new();
    f->type = FILTER_PERMIT;
    f->acl_type = ACL_TYPE_IP;
    std::string a = addr_of(i);
    switch (kind) {
        case kStandard:
        case kExtended:
            f->kind = FILTER_COMMON;
            inet_pton(AF_INET, a.c_str(), &f->u.cfilter.addr);
            inet_pton(AF_INET, "0.0.0.255", &f->u.cfilter.addr_mask);
            f->u.cfilter.extended = kind == kExtended;
            f->u.cfilter.mask_mask.s_addr = 0xffffffffu;
            if (kind == kExtended) {
                f->u.cfilter.mask = f->u.cfilter.addr;
                f->u.cfilter.mask_mask = f->u.cfilter.addr_mask;
            }
            break;
        case kKorvi:
            f->kind = FILTER_KORVI;
            str2prefix((a + "/24").c_str(), &f->u.kfilter.prefix);
            break;
        case kKorviExt:
            f->kind = FILTER_KORVI_EXTENDED;
            str2prefix_am4((a + "/24").c_str(), nullptr, &f->u.kefilter.src);
            prefix_am4_init(&f->u.kefilter.dst);
            break;
    }
    return f;
}

struct Fixture {
    kva_vr *vr;
    access_list *acl;
    std::vector<prefix> members;
    Fixture(Kind kind, size_t n) {
        vr = kva_vr_new();
        vr->access_ipv4.max = ACCESS_LIST_MAX_UNLIMITED;
        acl = access_list_insert(vr, AFI_IP, "bench");
        for (size_t i = 0; i < n; i++) {
            access_list_filter_add(vr, acl, make(kind, i));
            prefix p{};
            str2prefix((addr_of(i) + "/24").c_str(), &p);
            members.push_back(p);
        }
    }
    ~Fixture() {
        access_list_finish(vr);
        kva_vr_free(vr);
    }
};

prefix miss_prefix() {
    prefix miss{};
    str2prefix("192.0.2.0/24", &miss);
    return miss;
}

void BM_ApplyNoMatch(benchmark::State &state) {
    Fixture f(static_cast<Kind>(state.range(0)), static_cast<size_t>(state.range(1)));
    prefix miss = miss_prefix();
    for (auto _ : state) {
        benchmark::DoNotOptimize(access_list_apply(f.acl, &miss));
    }
}

void BM_ApplyRandomMatch(benchmark::State &state) {
    Fixture f(static_cast<Kind>(state.range(0)), static_cast<size_t>(state.range(1)));
    std::vector<const prefix *> queries = bench_ratios::random_members(f.members);
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(access_list_apply(f.acl, queries[i++ & 1023]));
    }
}

// The last entry deleted and added again, then 33 matches: 32 walk the
// list, the 33rd compiles it again. The worst a list that keeps changing
// costs.
void BM_ChangeThenMatches(benchmark::State &state) {
    const auto n = static_cast<size_t>(state.range(0));
    Fixture f(kStandard, n);
    prefix miss = miss_prefix();
    for (auto _ : state) {
        access_list_filter_delete(f.vr, f.acl, f.acl->tail);
        access_list_filter_add(f.vr, f.acl, make(kStandard, n - 1));
        for (int i = 0; i < 33; i++) {
            benchmark::DoNotOptimize(access_list_apply(f.acl, &miss));
        }
    }
}

void BM_BuildStandard(benchmark::State &state) {
    for (auto _ : state) {
        kva_vr *vr = kva_vr_new();
        vr->access_ipv4.max = ACCESS_LIST_MAX_UNLIMITED;
        for (int64_t i = 0; i < state.range(0); i++) {
            access_list_standard_set(vr, "1", FILTER_PERMIT,
                                     addr_of(static_cast<size_t>(i)).c_str(), "0.0.0.255");
        }
        access_list_finish(vr);
        kva_vr_free(vr);
    }
}

// Short runs are repeated; the fastest of each stands in the ratios.
BENCHMARK(BM_ApplyNoMatch)
    ->ArgsProduct({{kStandard, kExtended, kKorvi, kKorviExt}, {10, 1000}})
    ->ArgNames({"kind", "entries"})
    ->Repetitions(5);
BENCHMARK(BM_ApplyNoMatch)
    ->ArgsProduct({{kStandard, kExtended, kKorvi, kKorviExt}, {100000}})
    ->ArgNames({"kind", "entries"});
BENCHMARK(BM_ApplyRandomMatch)
    ->ArgsProduct({{kStandard, kExtended, kKorvi, kKorviExt}, {10, 1000, 100000}})
    ->ArgNames({"kind", "entries"});
BENCHMARK(bench_ratios::floor_bench)
    ->Name("BM_Floor")
    ->Arg(10)
    ->Arg(1000)
    ->Arg(100000)
    ->Repetitions(5);
BENCHMARK(BM_ChangeThenMatches)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BuildStandard)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
    std::vector<bench_ratios::Line> lines;
    for (int n : {10, 1000, 100000}) {
        std::string floor = "BM_Floor/" + std::to_string(n);
        for (int k = kStandard; k <= kKorviExt; k++) {
            std::string args = "/kind:" + std::to_string(k) + "/entries:" + std::to_string(n);
            // Every kind within 2x the floor at 10 and 1,000 entries;
            // standard and korvi prefix lists in nanoseconds at 100,000.
            double max_ns = n == 100000 && (k == kStandard || k == kKorvi) ? 200 : 0;
            lines.push_back({std::string(kKindNames[k]) + ", no match", "BM_ApplyNoMatch" + args,
                             floor, n, n <= 1000 ? 2.0 : 0, max_ns});
            lines.push_back({std::string(kKindNames[k]) + ", random entry matches",
                             "BM_ApplyRandomMatch" + args, floor, n, 0, max_ns});
        }
    }
    for (int n : {1000, 100000}) {
        std::string arg = "/" + std::to_string(n);
        lines.push_back({"standard: a change, then 33 matches", "BM_ChangeThenMatches" + arg,
                         "BM_Floor" + arg, n, 0, 0});
        lines.push_back({"building standard entries", "BM_BuildStandard" + arg, "", n, 0, 0});
    }
    return bench_ratios::run(argc, argv, lines);
}
