/*
 * Tests the platform clock and the time-value helpers, mostly against a fake clock. Readings are
 * seconds counted from boot, paired with the wall clock's microseconds. A wall-clock offset more
 * than 2 seconds from that count is ignored, and an uptime that goes backwards adds a fixed count
 * of seconds to every later reading. Failures return an error and leave outputs unwritten. The
 * helpers normalise microseconds into 0..999999, turn negative results into 10 microseconds, and
 * cap seconds at 1000000.
 */
#include "pal/pal_time.h"

#include <gtest/gtest.h>
#include <sys/sysinfo.h>

#include <cstdlib>
#include <cstring>

#include "tests/support/fake_clock.h"

namespace {

// Uses EXPECT rather than ASSERT because gtest's ASSERT macros only work in functions returning
// void.
int32_t boot_seconds() {
    pal_timeval tv{};
    EXPECT_EQ(pal_time_tzcurrent(&tv, nullptr), 0);
    return tv.sec;
}

TEST(PalClock, WallStepsDoNotMoveTheBootRelativeSeconds) {
    FakeClock clock;
    clock.set_wall(1700000000, 250000);
    pal_timeval tv{};
    ASSERT_EQ(pal_time_tzcurrent(&tv, nullptr), 0);
    EXPECT_EQ(tv.sec, 1000);
    EXPECT_EQ(tv.usec, 250000);  // the wall clock's microseconds stay

    clock.step_wall(3600);
    EXPECT_EQ(boot_seconds(), 1000);
    clock.step_wall(-7200);
    EXPECT_EQ(boot_seconds(), 1000);
    // Adjustments within 2 seconds of the boot-relative count pass through.
    clock.step_wall(1);
    EXPECT_EQ(boot_seconds(), 1001);
    clock.step_wall(1);
    EXPECT_EQ(boot_seconds(), 1002);
    clock.step_wall(1);
    // This third step puts the wall clock 3 seconds ahead of the boot count, outside the 2-second
    // window, so the reading falls back to 1000.
    EXPECT_EQ(boot_seconds(), 1000);
    clock.advance(13);
    EXPECT_EQ(boot_seconds(), 1013);
    time_t out = 0;
    EXPECT_EQ(pal_time_current(&out), 1013);
    EXPECT_EQ(out, 1013);
    EXPECT_EQ(pal_time_current(nullptr), 1013);
}

TEST(PalClock, UptimeWrapAddsItsSecondsToLaterReadings) {
    FakeClock clock;
    clock.set_uptime(4000);
    EXPECT_EQ(boot_seconds(), 4000);
    EXPECT_EQ(pal_time_uptime(), 4000);
    clock.set_uptime(5);
    // Uptime dropping from 4000 to 5 counts as a wrap: 42949673 is added, and the addition stays
    // for later readings such as 6.
    EXPECT_EQ(boot_seconds(), 5 + 42949673);
    EXPECT_EQ(pal_time_uptime(), 5 + 42949673);
    clock.set_uptime(6);
    EXPECT_EQ(pal_time_uptime(), 6 + 42949673);
}

TEST(PalClock, OffsetSurvives2038) {
    FakeClock clock;
    clock.set_wall(2208988800, 0);  // 2040-01-01
    // Wall times past INT32_MAX still yield the boot count, and small steps still pass through.
    EXPECT_EQ(boot_seconds(), 1000);
    clock.step_wall(1);
    EXPECT_EQ(boot_seconds(), 1001);
    clock.set_wall(4102444800, 0);  // 2100-01-01
    EXPECT_EQ(boot_seconds(), 1000);
    clock.step_wall(2);
    EXPECT_EQ(boot_seconds(), 1002);
}

TEST(PalClock, FailureLeavesTheValueAlone) {
    FakeClock clock;
    clock.fail(true);
    pal_timeval tv{7, 8};
    // Under failure, tzcurrent and uptime return -1931 and pal_time_current returns -1, and no
    // output is written.
    EXPECT_EQ(pal_time_tzcurrent(&tv, nullptr), -1931);
    EXPECT_EQ(tv.sec, 7);
    EXPECT_EQ(tv.usec, 8);
    time_t out = 5;
    EXPECT_EQ(pal_time_current(&out), -1);
    EXPECT_EQ(out, 5);
    EXPECT_EQ(pal_time_uptime(), -1931);
}

// The machine's clock reads the same seconds as sysinfo's uptime.
TEST(PalClock, SystemUptimeMatchesSysinfo) {
    pal_time_source_set(nullptr);
    struct sysinfo before {};
    struct sysinfo after {};
    ASSERT_EQ(sysinfo(&before), 0);
    int64_t ours = pal_time_uptime();
    ASSERT_EQ(sysinfo(&after), 0);
    EXPECT_GE(ours, before.uptime);
    EXPECT_LE(ours, after.uptime);
    EXPECT_EQ(pal_time_start(nullptr), 1);
    EXPECT_EQ(pal_time_stop(), 0);
}

TEST(PalTimeval, Adjust) {
    struct {
        int64_t sec, usec;
        int32_t want_sec, want_usec;
    } cases[] = {
        {5, -1, 4, 999999},
        {-1, 0, 0, 10},
        {2000000, 0, 1000000, 0},
        {1, 2500000, 3, 500000},
        {0, -2000001, 0, 10},
        {3, -1000000, 2, 0},
        {1000000, 999999, 1000000, 999999},
        {0, 0, 0, 0},
    };
    // {5,-1} borrows a second to give 4 s 999999 us. {1,2500000} carries to 3 s 500000 us.
    // Negative results such as {-1,0} or {0,-2000001} become 0 s 10 us. {2000000,0} is capped at
    // 1000000 s.
    for (auto c : cases) {
        pal_timeval out{};
        timeval_adjust(&out, c.sec, c.usec);
        EXPECT_EQ(out.sec, c.want_sec) << c.sec << "," << c.usec;
        EXPECT_EQ(out.usec, c.want_usec) << c.sec << "," << c.usec;
    }
}

TEST(PalTimeval, Arithmetic) {
    pal_timeval out{};
    timeval_subtract(&out, 10, 100, 3, 200);
    EXPECT_EQ(out.sec, 6);
    EXPECT_EQ(out.usec, 999900);
    timeval_sub(&out, 3, 0, 10, 0);  // negative reads as 10 microseconds
    EXPECT_EQ(out.sec, 0);
    EXPECT_EQ(out.usec, 10);
    timeval_subtract(&out, INT32_MAX, 0, INT32_MIN, 0);  // no overflow
    EXPECT_EQ(out.sec, 1000000);
    timeval_add(&out, 1, 600000, 2, 700000);
    EXPECT_EQ(out.sec, 4);
    EXPECT_EQ(out.usec, 300000);

    // The result is the seconds difference when seconds differ, otherwise the microseconds
    // difference (5-3=2, 1-9=-8). At the 32-bit extremes only the sign is checked.
    EXPECT_EQ(timeval_cmp(5, 1, 3, 9), 2);
    EXPECT_EQ(timeval_cmp(5, 1, 5, 9), -8);
    EXPECT_EQ(timeval_cmp(5, 1, 5, 1), 0);
    EXPECT_GT(timeval_cmp(INT32_MAX, 0, -5, 0), 0);
    EXPECT_LT(timeval_cmp(-5, 0, INT32_MAX, 0), 0);

    EXPECT_EQ(timeval_ceil_sec(4, 0), 4);
    EXPECT_EQ(timeval_ceil_sec(4, 1), 5);
    EXPECT_EQ(timeval_ceil_sec(4, 1000000), 5);
    EXPECT_EQ(timeval_to_sec(4, 1999999), 5);
    EXPECT_EQ(timeval_to_sec(-4, 0), 0);

    timeval_from_sec(&out, 42);
    EXPECT_EQ(out.sec, 42);
    EXPECT_EQ(out.usec, 0);
    // 4294967295 ms splits into 4294967 s and 295000 us, so the largest 32-bit count fits.
    timeval_from_msec(&out, 4294967295u);
    EXPECT_EQ(out.sec, 4294967);
    EXPECT_EQ(out.usec, 295000);

    struct {
        uint32_t ms, sec;
    } rounds[] = {{1500, 1}, {1501, 2}, {499, 0}, {999, 1}, {0, 0}, {4294967295u, 4294967}};
    // A remainder of exactly 500 ms rounds down: 1500 gives 1 and 1501 gives 2.
    for (auto r : rounds) {
        EXPECT_EQ(msec_to_sec_round(r.ms), r.sec) << r.ms;
    }
}

TEST(PalTimeval, DurationText) {
    struct {
        time_t sec;
        const char *arith;
        const char *gmt;
    } cases[] = {
        {59, "00:00:59", "00:00:59"},
        {86400 + 3600 + 60 + 1, "01d01h01m", "01d01h01m"},
        {604800 + 86400 + 7200, "01w01d02h", "01w01d02h"},
        {86399, "23:59:59", "23:59:59"},
        {604799, "06d23h59m", "06d23h59m"},
        // A year and a day: the broken-down form counts days of the year.
        {366 * 86400, "52w02d00h", "00w01d00h"},
    };
    // 366 days is 52 weeks 2 days by arithmetic. 1970 has 365 days, so the broken-down time falls
    // on day 1 of the next year, giving 00w01d.
    for (auto c : cases) {
        char buf[32];
        EXPECT_STREQ(timeval_duration_str(buf, sizeof buf, c.sec), c.arith);
        EXPECT_STREQ(timeval_duration_str_gmt(buf, sizeof buf, c.sec), c.gmt);
    }
}

TEST(PalTime, Delay) {
    FakeClock clock;
    uint32_t asks[] = {0, 2500000, 1000000, 500, 1000001};
    for (uint32_t us : asks) {
        pal_delay(us);
    }
    // 0 becomes a 1-microsecond sleep, and exactly 1000000 stays in microseconds. Longer requests
    // sleep whole seconds and drop the remainder: 2500000 sleeps 2 s, and 1000001 sleeps 1 s.
    std::vector<std::pair<uint32_t, uint32_t>> want = {
        {0, 1}, {2, 0}, {0, 1000000}, {0, 500}, {1, 0}};
    EXPECT_EQ(clock.sleeps(), want);
}

TEST(PalTime, BrokenDownAndCalendar) {
    struct tm tm {};
    ASSERT_EQ(pal_time_gmt(86400 + 3723, &tm), 0);
    EXPECT_EQ(tm.tm_year, 70);
    EXPECT_EQ(tm.tm_mday, 2);
    EXPECT_EQ(tm.tm_hour, 1);
    EXPECT_EQ(tm.tm_min, 2);
    EXPECT_EQ(tm.tm_sec, 3);

    // CET-1 is one hour east of UTC, so the epoch reads 01:00 local time; tzset makes the C
    // library reread TZ.
    setenv("TZ", "CET-1", 1);
    tzset();
    ASSERT_EQ(pal_time_loc(0, &tm), 0);
    EXPECT_EQ(tm.tm_hour, 1);

    char text[64];
    std::memset(text, 'x', sizeof text);
    ASSERT_EQ(pal_time_calendar(0, text), 0);
    EXPECT_STREQ(text, "Thu Jan  1 01:00:00 1970\n");
    unsetenv("TZ");
    tzset();

    // Out of range: 11, and the output is left as it was.
    struct tm keep {};
    keep.tm_year = 123;
    EXPECT_EQ(pal_time_gmt(INT64_MAX, &keep), 11);
    EXPECT_EQ(pal_time_loc(INT64_MAX, &keep), 11);
    EXPECT_EQ(keep.tm_year, 123);
    std::strcpy(text, "kept");
    EXPECT_EQ(pal_time_calendar(1000000000000LL, text), 11);  // year 33658
    EXPECT_STREQ(text, "kept");
}

TEST(PalTime, TimeOfDay) {
    struct timeval tv {};
    EXPECT_EQ(pal_time_get_tod(&tv), 0);
    EXPECT_GT(tv.tv_sec, 1600000000);
    // An invalid value is refused before the machine's clock is touched.
    tv.tv_usec = 2000000;
    EXPECT_EQ(pal_time_set_tod(&tv), -1);
}

}  // namespace
