// Spawning: the CPU time that closing the inherited descriptors takes in a
// fresh child (as in pal_spawn's first child; load on the machine does not
// count), one close per possible descriptor against one close_range; and a
// whole pal_spawn of /bin/true.
#include <benchmark/benchmark.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "pal/pal_daemon.h"

namespace {

unsigned fd_limit() {
    rlimit rl{};
    getrlimit(RLIMIT_NOFILE, &rl);
    return static_cast<unsigned>(rl.rlim_cur);
}

double now() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// Runs close_all in a new child and returns the seconds it took there.
template <typename F>
double timed_in_child(F close_all) {
    int p[2];
    if (pipe(p) < 0) {
        return 0;
    }
    pid_t pid = fork();
    if (pid == 0) {
        int out = p[1];
        // Keep the result pipe past the closing: move it to the top.
        int top = static_cast<int>(fd_limit()) - 1;
        dup2(out, top);
        double t0 = now();
        close_all(top);
        double dt = now() - t0;
        _exit(write(top, &dt, sizeof dt) == sizeof dt ? 0 : 1);
    }
    close(p[1]);
    double dt = 0;
    if (read(p[0], &dt, sizeof dt) != sizeof dt) {
        dt = 0;
    }
    close(p[0]);
    int st;
    waitpid(pid, &st, 0);
    return dt;
}

void BM_CloseEachDescriptor(benchmark::State &state) {
    for (auto _ : state) {
        state.SetIterationTime(timed_in_child([](int top) {
            for (int fd = 0; fd < top; fd++) {
                close(fd);
            }
        }));
    }
    state.counters["descriptors"] = fd_limit();
}
BENCHMARK(BM_CloseEachDescriptor)->Unit(benchmark::kMicrosecond)->UseManualTime();

void BM_CloseRange(benchmark::State &state) {
    for (auto _ : state) {
        state.SetIterationTime(
            timed_in_child([](int top) { close_range(0, static_cast<unsigned>(top) - 1, 0); }));
    }
    state.counters["descriptors"] = fd_limit();
}
BENCHMARK(BM_CloseRange)->Unit(benchmark::kMicrosecond)->UseManualTime();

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
