#include "pal/pal_time.h"

#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "lib/fmt/zprintf.h"

namespace {

// Seconds in 2^32 ticks of 10 ms, rounded up: what one wrap of a 32-bit
// jiffies uptime loses.
constexpr int64_t kUptimeWrapSeconds = 42949673;
// Wall-clock adjustments up to this many seconds pass through the clock.
constexpr int64_t kWallSlack = 2;
constexpr int64_t kUsecPerSec = 1000000;
// No difference or sum is longer than this, so no wait is either.
constexpr int64_t kMaxSeconds = 1000000;

// sysinfo's uptime is CLOCK_BOOTTIME rounded up to the next whole second;
// reading the clock directly gives the same seconds at a fraction of the
// cost of sysinfo.
int system_uptime(uint32_t *seconds) {
    timespec ts{};
    if (clock_gettime(CLOCK_BOOTTIME, &ts) != 0) {
        return -1;
    }
    *seconds = static_cast<uint32_t>(ts.tv_sec + (ts.tv_nsec != 0 ? 1 : 0));
    return 0;
}

int system_wall(int64_t *seconds, int32_t *usec, void *tz) {
    timeval tv{};
    if (gettimeofday(&tv, tz) != 0) {
        return -1;
    }
    *seconds = tv.tv_sec;
    *usec = static_cast<int32_t>(tv.tv_usec);
    return 0;
}

void system_sleep(uint32_t seconds, uint32_t usec) {
    timespec ts{static_cast<time_t>(seconds), static_cast<long>(usec) * 1000};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

constexpr pal_time_source kSystemSource = {system_uptime, system_wall, system_sleep};

const pal_time_source *source = &kSystemSource;

// The clock's process-wide words. The offset is 64-bit: wall seconds pass
// 2^31 in 2038 while boot-relative seconds stay small.
struct {
    uint32_t last_uptime;
    uint32_t wraps;
    int64_t offset;
} clk;

// pal_time_uptime counts wraps on its own.
struct {
    uint32_t last_uptime;
    uint32_t wraps;
} upt;

}  // namespace

void pal_time_source_set(const struct pal_time_source *src) {
    source = src != nullptr ? src : &kSystemSource;
    clk = {};
    upt = {};
}

int pal_time_tzcurrent(struct pal_timeval *tv, void *tz) {
    uint32_t uptime = 0;
    if (source->uptime(&uptime) != 0) {
        return PAL_TIME_ERR_PLATFORM;
    }
    int64_t wall = 0;
    int32_t usec = 0;
    if (source->wall(&wall, &usec, tz) != 0) {
        return PAL_TIME_ERR_PLATFORM;
    }
    if (uptime < clk.last_uptime) {
        clk.wraps++;
    }
    clk.last_uptime = uptime;

    int64_t boot = uptime + static_cast<int64_t>(clk.wraps) * kUptimeWrapSeconds;
    int64_t sec = wall + clk.offset;
    int64_t diff = sec - boot;
    if (diff < -kWallSlack || diff > kWallSlack) {
        // A step of the wall clock: re-anchor so the seconds stay continuous.
        clk.offset = boot - wall;
        sec = boot;
    }
    tv->sec = static_cast<int32_t>(sec);
    tv->usec = usec;
    return 0;
}

time_t pal_time_current(time_t *seconds) {
    pal_timeval tv{};
    if (pal_time_tzcurrent(&tv, nullptr) != 0) {
        return -1;
    }
    if (seconds != nullptr) {
        *seconds = tv.sec;
    }
    return tv.sec;
}

int64_t pal_time_uptime(void) {
    uint32_t uptime = 0;
    if (source->uptime(&uptime) != 0) {
        return PAL_TIME_ERR_PLATFORM;
    }
    if (uptime < upt.last_uptime) {
        upt.wraps++;
    }
    upt.last_uptime = uptime;
    return uptime + static_cast<int64_t>(upt.wraps) * kUptimeWrapSeconds;
}

int pal_time_start(struct lib_globals *) {
    return 1;
}

int pal_time_stop(void) {
    return 0;
}

int pal_time_gmt(time_t t, struct tm *out) {
    struct tm tm {};
    if (gmtime_r(&t, &tm) == nullptr) {
        return PAL_TIME_ERR_CONVERT;
    }
    *out = tm;
    return 0;
}

int pal_time_loc(time_t t, struct tm *out) {
    struct tm tm {};
    if (localtime_r(&t, &tm) == nullptr) {
        return PAL_TIME_ERR_CONVERT;
    }
    *out = tm;
    return 0;
}

int pal_time_calendar(time_t t, char *out) {
    char text[26];
    // ctime_r refuses years that do not fit its 26 bytes.
    if (ctime_r(&t, text) == nullptr) {
        return PAL_TIME_ERR_CONVERT;
    }
    std::memcpy(out, text, std::strlen(text) + 1);
    return 0;
}

void pal_delay(uint32_t usec) {
    if (usec == 0) {
        source->sleep(0, 1);
    } else if (usec > kUsecPerSec) {
        source->sleep(usec / kUsecPerSec, 0);
    } else {
        source->sleep(0, usec);
    }
}

int pal_time_set_tod(const struct timeval *tv) {
    return settimeofday(tv, nullptr);
}

int pal_time_get_tod(struct timeval *tv) {
    return gettimeofday(tv, nullptr);
}

void timeval_adjust(struct pal_timeval *out, int64_t sec, int64_t usec) {
    // Carry by division: the same result as carrying one second at a time.
    if (usec > kUsecPerSec - 1) {
        sec += usec / kUsecPerSec;
        usec %= kUsecPerSec;
    } else if (usec < 0) {
        int64_t borrow = (-usec + kUsecPerSec - 1) / kUsecPerSec;
        sec -= borrow;
        usec += borrow * kUsecPerSec;
    }
    if (sec < 0) {
        out->sec = 0;
        out->usec = 10;
        return;
    }
    out->sec = static_cast<int32_t>(sec > kMaxSeconds ? kMaxSeconds : sec);
    out->usec = static_cast<int32_t>(usec);
}

void timeval_subtract(struct pal_timeval *out, int32_t a_sec, int32_t a_usec, int32_t b_sec,
                      int32_t b_usec) {
    timeval_adjust(out, int64_t{a_sec} - b_sec, int64_t{a_usec} - b_usec);
}

void timeval_sub(struct pal_timeval *out, int32_t a_sec, int32_t a_usec, int32_t b_sec,
                 int32_t b_usec) {
    timeval_subtract(out, a_sec, a_usec, b_sec, b_usec);
}

void timeval_add(struct pal_timeval *out, int32_t a_sec, int32_t a_usec, int32_t b_sec,
                 int32_t b_usec) {
    timeval_adjust(out, int64_t{a_sec} + b_sec, int64_t{a_usec} + b_usec);
}

int timeval_cmp(int32_t a_sec, int32_t a_usec, int32_t b_sec, int32_t b_usec) {
    // The difference is taken in 64 bits and saturated so its sign is right
    // even for far-apart values.
    int64_t d = a_sec != b_sec ? int64_t{a_sec} - b_sec : int64_t{a_usec} - b_usec;
    if (d > INT32_MAX) {
        return INT32_MAX;
    }
    if (d < INT32_MIN) {
        return INT32_MIN;
    }
    return static_cast<int>(d);
}

int32_t timeval_ceil_sec(int32_t sec, int32_t usec) {
    pal_timeval tv{};
    timeval_adjust(&tv, sec, usec);
    return tv.sec + (tv.usec != 0 ? 1 : 0);
}

int32_t timeval_to_sec(int32_t sec, int32_t usec) {
    pal_timeval tv{};
    timeval_adjust(&tv, sec, usec);
    return tv.sec;
}

void timeval_from_sec(struct pal_timeval *out, int32_t sec) {
    out->sec = sec;
    out->usec = 0;
}

void timeval_from_msec(struct pal_timeval *out, uint32_t msec) {
    out->sec = static_cast<int32_t>(msec / 1000);
    out->usec = static_cast<int32_t>((msec % 1000) * 1000);
}

uint32_t msec_to_sec_round(uint32_t msec) {
    return msec / 1000 + (msec % 1000 > 500 ? 1 : 0);
}

char *timeval_duration_str_gmt(char *out, size_t size, time_t seconds) {
    struct tm tm {};
    if (pal_time_gmt(seconds, &tm) != 0) {
        if (size > 0) {
            out[0] = '\0';
        }
        return out;
    }
    if (seconds < 86400) {
        zsnprintf(out, size, "%02d:%02d:%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
    } else if (seconds < 604800) {
        zsnprintf(out, size, "%02dd%02dh%02dm", tm.tm_yday, tm.tm_hour, tm.tm_min);
    } else {
        zsnprintf(out, size, "%02dw%02dd%02dh", tm.tm_yday / 7, tm.tm_yday % 7, tm.tm_hour);
    }
    return out;
}

char *timeval_duration_str(char *out, size_t size, time_t seconds) {
    long d = static_cast<long>(seconds);
    if (d < 86400) {
        zsnprintf(out, size, "%02ld:%02ld:%02ld", d / 3600, (d % 3600) / 60, d % 60);
    } else if (d < 604800) {
        zsnprintf(out, size, "%02ldd%02ldh%02ldm", d / 86400, (d % 86400) / 3600, (d % 3600) / 60);
    } else {
        zsnprintf(out, size, "%02ldw%02ldd%02ldh", d / 604800, (d % 604800) / 86400,
                  (d % 86400) / 3600);
    }
    return out;
}
