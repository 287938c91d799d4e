// The event loop against libevent on the same work in one run: socket
// ping-pong over 10, 100 and 500 socket pairs with one-shot reads re-armed in
// the callback, and 10,000 pending timers re-armed on firing. libevent runs
// with its select backend and with epoll. Ratios (libevent's time per
// message over ours: above 1 means we are faster) print at the end.
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "lib/core/lib.h"
#include "lib/core/thread.h"

#ifdef HAVE_LIBEVENT
#include <event2/event.h>
#endif

namespace {

// Each measured iteration runs the loop until the shared counter has grown by this many, whether
// the counter counts bounced bytes or timer ticks.
constexpr int kMessagesPerIteration = 10000;
constexpr int kTimers = 10000;

// One ping-pong channel: a byte travels back and forth between the ends.
struct Channel {
    int fd = -1;
    int64_t *count = nullptr;
    void *loop = nullptr;
};

// Owns n socket pairs as 2n descriptors, where fds[2k] and fds[2k+1] are the two ends of one pair;
// non-blocking, so a read with nothing waiting returns at once instead of stalling the loop.
struct Pairs {
    std::vector<int> fds;
    explicit Pairs(int n) {
        for (int i = 0; i < n; i++) {
            int sv[2];
            if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, sv) != 0) {
                std::perror("socketpair");
                std::abort();
            }
            fds.push_back(sv[0]);
            fds.push_back(sv[1]);
        }
    }
    // Runs after thread_master_finish or event_base_free in each benchmark, because the Pairs
    // object is destroyed only at the end of the function.
    ~Pairs() {
        for (int fd : fds) {
            close(fd);
        }
    }
    // One byte in flight on every pair.
    void prime() const {
        // Writes only to even ends, so each pair holds exactly one byte and n pairs keep n
        // messages in flight.
        for (size_t i = 0; i < fds.size(); i += 2) {
            if (write(fds[i], "p", 1) != 1) {
                std::abort();
            }
        }
    }
};

// Reads one byte and writes it back on the same descriptor, which on a socketpair delivers it to
// the other end; returns false when no byte was waiting or the write fails, and then the caller
// counts nothing.
bool bounce(int fd) {
    char c;
    if (read(fd, &c, 1) != 1) {
        return false;
    }
    return write(fd, &c, 1) == 1;
}

// The library's loop.

int korvi_pong(struct thread *t) {
    auto *ch = static_cast<Channel *>(t->arg);
    if (bounce(ch->fd)) {
        (*ch->count)++;
    }
    // Re-armed even when no byte was bounced: the registration is one-shot, so without this the
    // channel would go silent.
    thread_add_read(t->lg, korvi_pong, ch, ch->fd);
    return 0;
}

// Runs the loop until each iteration has handled its messages or ticks.
void run_korvi(benchmark::State &state, lib_globals *lg, const int64_t *count) {
    // One task record, reused to receive each fetched task.
    thread t{};
    for (auto _ : state) {
        // The target is relative because the counter keeps growing across iterations; any
        // overshoot in one iteration shortens the next.
        int64_t target = *count + kMessagesPerIteration;
        // A null fetch ends the iteration early, with fewer messages handled than reported.
        while (*count < target && thread_fetch(lg, &t) != nullptr) {
            thread_call(&t);
        }
    }
    state.SetItemsProcessed(state.iterations() * kMessagesPerIteration);
}

void BM_PingPong_Korvi(benchmark::State &state) {
    int n = static_cast<int>(state.range(0));
    lib_globals lg{};
    lg.master = thread_master_create();
    Pairs pairs(n);
    int64_t count = 0;
    // One channel per descriptor, 2n in all, so both ends of each pair are read; the vector is
    // never resized, so the addresses passed as task arguments stay valid.
    std::vector<Channel> chans(pairs.fds.size());
    for (size_t i = 0; i < chans.size(); i++) {
        chans[i] = {pairs.fds[i], &count, &lg};
        thread_add_read(&lg, korvi_pong, &chans[i], chans[i].fd);
    }
    // Primed after all reads are registered, so the first bytes find a waiting reader.
    pairs.prime();
    run_korvi(state, &lg, &count);
    thread_master_finish(lg.master);
}

struct TimerArg {
    int32_t usec;
    int64_t *count;
};

int korvi_tick(struct thread *t) {
    auto *a = static_cast<TimerArg *>(t->arg);
    (*a->count)++;
    // Re-added with the same delay, so each timer keeps firing about every usec microseconds.
    thread_add_timer_timeval(t->lg, korvi_tick, a, 0, a->usec);
    return 0;
}

// Every timer waits spread ? (1 + i mod 1000) : 1000 microseconds.
std::vector<TimerArg> timer_args(bool spread, int64_t *count) {
    // With spread, i=0 waits 1 us, i=999 waits 1000 us and i=1000 waits 1 us again, so each delay
    // is shared by 10 timers; without spread, all 10,000 wait 1000 us.
    std::vector<TimerArg> args(kTimers);
    for (int i = 0; i < kTimers; i++) {
        args[i] = {spread ? 1 + i % 1000 : 1000, count};
    }
    return args;
}

void BM_Timers_Korvi(benchmark::State &state) {
    bool spread = state.range(0) != 0;
    lib_globals lg{};
    lg.master = thread_master_create();
    int64_t count = 0;
    // The vector must outlive the loop because the timers hold pointers into it.
    std::vector<TimerArg> args = timer_args(spread, &count);
    for (TimerArg &a : args) {
        thread_add_timer_timeval(&lg, korvi_tick, &a, 0, a.usec);
    }
    run_korvi(state, &lg, &count);
    thread_master_finish(lg.master);
}

#ifdef HAVE_LIBEVENT

event_base *make_base(const char *backend) {
    event_config *cfg = event_config_new();
    // Forbids every method but the requested one; event_base_get_method is checked afterwards
    // because libevent may still pick another method or fail.
    for (const char *m : {"select", "poll", "epoll"}) {
        if (std::string(m) != backend) {
            event_config_avoid_method(cfg, m);
        }
    }
    event_base *base = event_base_new_with_config(cfg);
    event_config_free(cfg);
    if (base == nullptr || std::string(event_base_get_method(base)) != backend) {
        std::fprintf(stderr, "libevent backend %s unavailable\n", backend);
        std::abort();
    }
    return base;
}

void run_libevent(benchmark::State &state, event_base *base, const int64_t *count) {
    for (auto _ : state) {
        int64_t target = *count + kMessagesPerIteration;
        while (*count < target) {
            // EVLOOP_ONCE waits for at least one active event and runs the active callbacks before
            // returning.
            event_base_loop(base, EVLOOP_ONCE);
        }
    }
    state.SetItemsProcessed(state.iterations() * kMessagesPerIteration);
}

struct EvChannel {
    int fd = -1;
    int64_t *count = nullptr;
    event *ev = nullptr;
};

void ev_pong(evutil_socket_t fd, short, void *arg) {
    auto *ch = static_cast<EvChannel *>(arg);
    if (bounce(static_cast<int>(fd))) {
        (*ch->count)++;
    }
    // The event was made without EV_PERSIST, so it must be re-added after each firing.
    event_add(ch->ev, nullptr);
}

void BM_PingPong_Libevent(benchmark::State &state, const char *backend) {
    int n = static_cast<int>(state.range(0));
    event_base *base = make_base(backend);
    Pairs pairs(n);
    int64_t count = 0;
    std::vector<EvChannel> chans(pairs.fds.size());
    for (size_t i = 0; i < chans.size(); i++) {
        chans[i].fd = pairs.fds[i];
        chans[i].count = &count;
        // Not persistent: one-shot like the library's registrations.
        chans[i].ev = event_new(base, chans[i].fd, EV_READ, ev_pong, &chans[i]);
        event_add(chans[i].ev, nullptr);
    }
    pairs.prime();
    run_libevent(state, base, &count);
    for (EvChannel &ch : chans) {
        event_free(ch.ev);
    }
    event_base_free(base);
}

struct EvTimer {
    timeval tv;
    int64_t *count;
    event *ev;
};

void ev_tick(evutil_socket_t, short, void *arg) {
    auto *t = static_cast<EvTimer *>(arg);
    (*t->count)++;
    // The timeout is relative, so each firing schedules the next tick tv later.
    evtimer_add(t->ev, &t->tv);
}

void BM_Timers_Libevent(benchmark::State &state, const char *backend) {
    bool spread = state.range(0) != 0;
    event_base *base = make_base(backend);
    int64_t count = 0;
    std::vector<TimerArg> args = timer_args(spread, &count);
    std::vector<EvTimer> timers(kTimers);
    for (int i = 0; i < kTimers; i++) {
        // tv is {0 seconds, usec microseconds}, taken from the same delays the library's timers
        // use.
        timers[i] = {{0, args[i].usec}, &count, nullptr};
        timers[i].ev = evtimer_new(base, ev_tick, &timers[i]);
        evtimer_add(timers[i].ev, &timers[i].tv);
    }
    run_libevent(state, base, &count);
    for (EvTimer &t : timers) {
        event_free(t.ev);
    }
    event_base_free(base);
}

#endif

// Keeps each run's time per item and prints the ratios at the end.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run> &runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &r : runs) {
            // With repetitions, the medians stand for each workload.
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name != "median") {
                continue;
            }
            auto it = r.counters.find("items_per_second");
            // Missing or zero rates are skipped to avoid dividing by zero; for example, 2e6 items
            // per second gives 500 ns per item.
            if (it != r.counters.end() && it->second.value > 0) {
                ns_per_item_[r.benchmark_name()] = 1e9 / it->second.value;
            }
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\n%-28s %12s %14s %14s %10s %10s\n", "workload", "korvi ns", "ev-select ns",
                    "ev-epoll ns", "sel/korvi", "epo/korvi");
        for (const auto &[name, ns] : ns_per_item_) {
            // Rows are driven by the library's runs; libevent figures are found by swapping the
            // name's middle.
            if (name.find("_Korvi") == std::string::npos) {
                continue;
            }
            std::string base = name.substr(0, name.find("_Korvi"));
            // Everything from the first '/' is carried over, so the argument and any suffix the
            // library adds match on both sides; for example, base "BM_PingPong" with "/10..."
            // looks up "BM_PingPong_Libevent/select/10...".
            std::string arg = name.substr(name.find('/'));
            double sel = lookup(base + "_Libevent/select" + arg);
            double epo = lookup(base + "_Libevent/epoll" + arg);
            // A missing libevent run prints 0 ns and a ratio of 0.
            std::printf("%-28s %12.1f %14.1f %14.1f %10.2f %10.2f\n", (base + arg).c_str(), ns, sel,
                        epo, sel > 0 ? sel / ns : 0.0, epo > 0 ? epo / ns : 0.0);
        }
    }

  private:
    double lookup(const std::string &name) const {
        auto it = ns_per_item_.find(name);
        return it != ns_per_item_.end() ? it->second : 0.0;
    }
    // An ordered map, so rows print sorted by benchmark name.
    std::map<std::string, double> ns_per_item_;
};

}  // namespace

int main(int argc, char **argv) {
    // The argument is the number of socket pairs, so there are 2n channels.
    for (int n : {10, 100, 500}) {
        benchmark::RegisterBenchmark("BM_PingPong_Korvi", BM_PingPong_Korvi)->Arg(n)->UseRealTime();
#ifdef HAVE_LIBEVENT
        for (const char *backend : {"select", "epoll"}) {
            // The lambda captures a pointer to a string literal, which lives for the whole
            // program.
            benchmark::RegisterBenchmark(
                (std::string("BM_PingPong_Libevent/") + backend).c_str(),
                [backend](benchmark::State &s) { BM_PingPong_Libevent(s, backend); })
                ->Arg(n)
                ->UseRealTime();
        }
#endif
    }
    // Arg 0: every timer 1 ms; arg 1: 1..1000 microseconds.
    for (int spread : {0, 1}) {
        benchmark::RegisterBenchmark("BM_Timers_Korvi", BM_Timers_Korvi)
            ->Arg(spread)
            ->UseRealTime();
#ifdef HAVE_LIBEVENT
        for (const char *backend : {"select", "epoll"}) {
            benchmark::RegisterBenchmark(
                (std::string("BM_Timers_Libevent/") + backend).c_str(),
                [backend](benchmark::State &s) { BM_Timers_Libevent(s, backend); })
                ->Arg(spread)
                ->UseRealTime();
        }
#endif
    }
    // Registration comes first so that command-line filters apply to these benchmarks.
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
