// Spawning: what fork alone costs, what closing the inherited descriptors costs, one close per
// possible descriptor against one close_range, each in a fresh child as
// pal_spawn does it; and a whole pal_spawn of /bin/true.
#include <benchmark/benchmark.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "pal/pal_daemon.h"

namespace {

unsigned fd_limit() {
    rlimit rl{};
    getrlimit(RLIMIT_NOFILE, &rl);
    return static_cast<unsigned>(rl.rlim_cur);
}

template <typename F>
void in_child(F close_all) {
    pid_t pid = fork();
    if (pid == 0) {
        close_all();
        _exit(0);
    }
    int st;
    waitpid(pid, &st, 0);
}

void BM_ForkOnly(benchmark::State &state) {
    for (auto _ : state) {
        in_child([] {});
    }
}
BENCHMARK(BM_ForkOnly)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_CloseEachDescriptor(benchmark::State &state) {
    unsigned limit = fd_limit();
    for (auto _ : state) {
        in_child([limit] {
            for (unsigned fd = 0; fd < limit; fd++) {
                close(static_cast<int>(fd));
            }
        });
    }
    state.counters["descriptors"] = limit;
}
BENCHMARK(BM_CloseEachDescriptor)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_CloseRange(benchmark::State &state) {
    unsigned limit = fd_limit();
    for (auto _ : state) {
        in_child([limit] { close_range(0, limit - 1, 0); });
    }
    state.counters["descriptors"] = limit;
}
BENCHMARK(BM_CloseRange)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_SpawnTrue(benchmark::State &state) {
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    char *argv[] = {const_cast<char *>("true"), nullptr};
    for (auto _ : state) {
        pal_spawn("/bin/true", argv, 0, 0);
        int st;
        wait(&st);
    }
}
BENCHMARK(BM_SpawnTrue)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
