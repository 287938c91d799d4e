// Ratios after the table: a reporter that keeps each run's time per
// iteration, and the lines that set a call beside its floor measured in
// the same run, with the goal it is held to; and the floor of the policy
// lists' matching, one masked compare per entry over a plain array.
#ifndef KORVI_BENCH_BENCH_RATIOS_H
#define KORVI_BENCH_BENCH_RATIOS_H

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace bench_ratios {

// n rules, the /24s from 16.0.0.0 on (the lists' entries in the benches),
// asked for an address none of them takes. The scan is a call of its own,
// as a list's match is, aligned so that the rest of the program does not
// move its loop.
struct FloorRule {
    uint32_t addr, mask;
};

__attribute__((noinline, aligned(64))) inline int floor_scan(const FloorRule *rules, size_t n,
                                                             uint32_t a) {
    for (size_t i = 0; i < n; i++) {
        if (((a ^ rules[i].addr) & rules[i].mask) == 0) {
            return 1;
        }
    }
    return 0;
}

class Floor {
  public:
    explicit Floor(size_t n) {
        for (size_t i = 0; i < n; i++) {
            rules_.push_back({0x10000000u + (static_cast<uint32_t>(i) << 8), 0xffffff00u});
        }
    }
    int miss() const { return floor_scan(rules_.data(), rules_.size(), 0xc0000200u); }

  private:
    std::vector<FloorRule> rules_;
};

// The floor at state.range(0) entries.
inline void floor_bench(benchmark::State &state) {
    Floor floor(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(floor.miss());
    }
}

// 1,024 of a list's members drawn at random, for the runs where a random
// entry matches.
template <typename T>
std::vector<const T *> random_members(const std::vector<T> &members) {
    std::mt19937 rng(7);
    std::vector<const T *> out;
    for (int i = 0; i < 1024; i++) {
        out.push_back(&members[rng() % members.size()]);
    }
    return out;
}

class Reporter : public benchmark::ConsoleReporter {
  public:
    // The fastest repetition of each run stands for it: on a shared
    // machine the others mostly measure the neighbours.
    void ReportRuns(const std::vector<Run> &runs) override {
        for (const Run &r : runs) {
            if (r.run_type == Run::RT_Iteration && r.iterations > 0) {
                double ns =
                    r.GetAdjustedRealTime() * 1e9 / benchmark::GetTimeUnitMultiplier(r.time_unit);
                std::string name = r.run_name.function_name;
                if (!r.run_name.args.empty()) {
                    name += "/" + r.run_name.args;
                }
                auto it = ns_.find(name);
                if (it == ns_.end() || ns < it->second) {
                    ns_[name] = ns;
                }
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    // Nanoseconds per iteration of a run, or a negative value.
    double ns(const std::string &name) const {
        auto it = ns_.find(name);
        return it != ns_.end() ? it->second : -1;
    }

  private:
    std::map<std::string, double> ns_;
};

// One call at one size: held to at most `max_ratio` times its floor (0: no
// such goal) and to at most `max_ns` (0: none).
struct Line {
    std::string label;
    std::string call;   // run names
    std::string floor;  // "" when it has none
    int entries;
    double max_ratio;
    double max_ns;
};

// Prints each line: the call, its floor, the ratio and the goal; returns
// how many lines miss their goal (runs left out by a filter are skipped).
inline int print(const Reporter &rep, const std::vector<Line> &lines) {
    int missed = 0;
    std::printf("\n%-40s %8s %12s %12s %8s  %s\n", "call", "entries", "ns", "floor ns", "ratio",
                "goal");
    for (const Line &l : lines) {
        double call = rep.ns(l.call);
        double floor = l.floor.empty() ? -1 : rep.ns(l.floor);
        if (call < 0 || (!l.floor.empty() && floor <= 0)) {
            continue;
        }
        double ratio = floor > 0 ? call / floor : 0;
        std::string goal;
        bool met = true;
        if (l.max_ratio > 0) {
            char buf[32];
            std::snprintf(buf, sizeof buf, "<= %.1fx floor", l.max_ratio);
            goal = buf;
            met = met && ratio <= l.max_ratio;
        }
        if (l.max_ns > 0) {
            char buf[32];
            std::snprintf(buf, sizeof buf, "%s<= %.0f ns", goal.empty() ? "" : ", ", l.max_ns);
            goal += buf;
            met = met && call <= l.max_ns;
        }
        if (goal.empty()) {
            goal = "(none)";
        } else {
            goal += met ? ": met" : ": MISSED";
            missed += met ? 0 : 1;
        }
        if (floor > 0) {
            std::printf("%-40s %8d %12.1f %12.1f %8.3f  %s\n", l.label.c_str(), l.entries, call,
                        floor, ratio, goal.c_str());
        } else {
            std::printf("%-40s %8d %12.1f %12s %8s  %s\n", l.label.c_str(), l.entries, call, "-",
                        "-", goal.c_str());
        }
    }
    return missed;
}

// A benchmark program's main: runs what the command line selects, then
// prints the lines.
inline int run(int argc, char **argv, const std::vector<Line> &lines) {
    benchmark::Initialize(&argc, argv);
    Reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    print(reporter, lines);
    benchmark::Shutdown();
    return 0;
}

}  // namespace bench_ratios

#endif
