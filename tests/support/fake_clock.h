// A replaceable clock for tests: the boot-relative uptime and the wall clock
// move only when the test moves them, and sleeps are recorded, not slept.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "pal/pal_time.h"

class FakeClock {
  public:
    // Starts at uptime 1000 s and a wall clock in 2023.
    FakeClock() {
        state() = State{};
        pal_time_source_set(&kSource);
    }
    ~FakeClock() { pal_time_source_set(nullptr); }
    FakeClock(const FakeClock &) = delete;
    FakeClock &operator=(const FakeClock &) = delete;

    // Moves both clocks forward together, as time passes.
    void advance_usec(int64_t usec) {
        State &s = state();
        s.boot_usec += usec;
        s.wall_usec += usec;
        s.uptime = static_cast<uint32_t>((s.boot_usec + 999999) / 1000000);
    }
    void advance(int64_t sec) { advance_usec(sec * 1000000); }
    // Steps only the wall clock (someone set the date).
    void step_wall(int64_t sec) { state().wall_usec += sec * 1000000; }
    void set_wall(int64_t sec, int32_t usec) { state().wall_usec = sec * 1000000 + usec; }
    // Sets the uptime reading alone (a wrap makes it fall).
    void set_uptime(uint32_t sec) { state().uptime = sec; }
    void fail(bool on) { state().fail = on; }
    const std::vector<std::pair<uint32_t, uint32_t>> &sleeps() const { return state().sleeps; }

  private:
    struct State {
        int64_t boot_usec = 1000LL * 1000000;
        int64_t wall_usec = 1700000000LL * 1000000;
        uint32_t uptime = 1000;
        bool fail = false;
        std::vector<std::pair<uint32_t, uint32_t>> sleeps;
    };
    static State &state() {
        static State s;
        return s;
    }
    static int uptime(uint32_t *sec) {
        if (state().fail) {
            return -1;
        }
        *sec = state().uptime;
        return 0;
    }
    static int wall(int64_t *sec, int32_t *usec, void *) {
        int64_t w = state().wall_usec;
        *sec = w / 1000000;
        *usec = static_cast<int32_t>(w % 1000000);
        return 0;
    }
    static void sleep(uint32_t sec, uint32_t usec) { state().sleeps.emplace_back(sec, usec); }
    static constexpr pal_time_source kSource = {uptime, wall, sleep};
};
