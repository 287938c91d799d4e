// Cost of entering and checking a password: the strong hash made at entry
// and its check at login, beside the traditional DES check that hashes of
// old stored files still take. A login pays one check; the strong method
// is meant to cost far more than DES, which is what slows a guesser down.
#include <benchmark/benchmark.h>

#include "lib/cli/host.h"

namespace {

void BM_ZencryptStrong(benchmark::State &state) {
    char out[ZENCRYPT_OUT_SIZE];
    for (auto _ : state) {
        benchmark::DoNotOptimize(zencrypt("secret12", out));
    }
}
BENCHMARK(BM_ZencryptStrong)->Unit(benchmark::kMillisecond);

void BM_CheckStrong(benchmark::State &state) {
    char hash[ZENCRYPT_OUT_SIZE];
    zencrypt("secret12", hash);
    for (auto _ : state) {
        benchmark::DoNotOptimize(host_password_check(nullptr, hash, "secret12"));
    }
}
BENCHMARK(BM_CheckStrong)->Unit(benchmark::kMillisecond);

void BM_CheckDes(benchmark::State &state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(host_password_check(nullptr, "abhv/ZnAzL36k", "secret12"));
    }
}
BENCHMARK(BM_CheckDes)->Unit(benchmark::kMicrosecond);

void BM_HashValid(benchmark::State &state) {
    char hash[ZENCRYPT_OUT_SIZE];
    zencrypt("secret12", hash);
    for (auto _ : state) {
        benchmark::DoNotOptimize(host_password_hash_valid(hash));
    }
}
BENCHMARK(BM_HashValid)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
