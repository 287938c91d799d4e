// teskd whose clock jumps: each SIGUSR2 moves its boot-relative clock 60
// seconds on, as if that time had passed, so whole-process tests reach the
// daemon's long timers at once. The daemon's own code runs unchanged; only
// the time source is the test's. The wall clock stays: the timers follow
// the boot-relative seconds, and a jump read between the two clocks' reads
// would otherwise count as a wall-clock step and be undone.
#include <signal.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <time.h>

#include <atomic>
#include <cerrno>
#include <cstdint>

#include "pal/pal_time.h"
#include "teskd/tesk.h"

namespace {

constexpr int64_t kJumpSeconds = 60;

std::atomic<int64_t> g_offset{0};

void jump(int) {
    g_offset += kJumpSeconds;
}

int uptime(uint32_t *seconds) {
    timespec ts{};
    if (clock_gettime(CLOCK_BOOTTIME, &ts) != 0) {
        return -1;
    }
    *seconds = static_cast<uint32_t>(ts.tv_sec + (ts.tv_nsec != 0 ? 1 : 0) + g_offset);
    return 0;
}

int wall(int64_t *seconds, int32_t *usec, void *tz) {
    timeval tv{};
    if (gettimeofday(&tv, tz) != 0) {
        return -1;
    }
    *seconds = tv.tv_sec;
    *usec = static_cast<int32_t>(tv.tv_usec);
    return 0;
}

void sleep_for(uint32_t seconds, uint32_t usec) {
    timespec ts{static_cast<time_t>(seconds), static_cast<long>(usec) * 1000};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

constexpr pal_time_source kJumpingSource = {uptime, wall, sleep_for};

}  // namespace

int main() {
    umask(027);
    pal_time_source_set(&kJumpingSource);
    signal_init();
    // After the daemon's signals, which ignore SIGUSR2. No SA_RESTART: the jump wakes the loop's
    // wait, which then finds the timers that are due.
    struct sigaction sa {};
    sa.sa_handler = jump;
    sigaction(SIGUSR2, &sa, nullptr);
    return tesk_start(0, 0, 0, "teskd");
}
