// access_list_apply at 10, 1,000 and 100,000 entries of each kind (standard,
// extended, korvi prefix and korvi-extended), for a prefix that no entry
// matches (a whole walk); and building 100,000 standard entries through the
// configuration call, which looks for a duplicate before every addition.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "lib/core/prefix.h"
#include "lib/core/vr.h"
#include "lib/fmt/zprintf.h"
#include "lib/policy/access_list.h"
#include "lib/policy/access_list_api.h"

namespace {

enum Kind { kStandard, kExtended, kKorvi, kKorviExt };

std::string addr_of(size_t i) {
    uint32_t a = 0x10000000u + (static_cast<uint32_t>(i) << 8);
    char buf[32];
    zsnprintf(buf, sizeof buf, "%d.%d.%d.0", static_cast<int>(a >> 24),
              static_cast<int>((a >> 16) & 0xff), static_cast<int>((a >> 8) & 0xff));
    return buf;
}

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

void BM_ApplyNoMatch(benchmark::State &state) {
    kva_vr *vr = kva_vr_new();
    vr->access_ipv4.max = ACCESS_LIST_MAX_UNLIMITED;
    access_list *acl = access_list_insert(vr, AFI_IP, "bench");
    Kind kind = static_cast<Kind>(state.range(0));
    for (int64_t i = 0; i < state.range(1); i++) {
        access_list_filter_add(vr, acl, make(kind, static_cast<size_t>(i)));
    }
    prefix miss{};
    str2prefix("192.0.2.0/24", &miss);
    for (auto _ : state) {
        benchmark::DoNotOptimize(access_list_apply(acl, &miss));
    }
    access_list_finish(vr);
    kva_vr_free(vr);
}
BENCHMARK(BM_ApplyNoMatch)
    ->ArgsProduct({{kStandard, kExtended, kKorvi, kKorviExt}, {10, 1000, 100000}})
    ->ArgNames({"kind", "entries"});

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
BENCHMARK(BM_BuildStandard)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
