/* Platform time service: the boot-relative clock that every timer of the
 * suite runs on, thin wrappers over the system's time calls, and arithmetic
 * on (seconds, microseconds) time values. */
#ifndef KORVI_PAL_PAL_TIME_H
#define KORVI_PAL_PAL_TIME_H

#include <stddef.h>
#include <stdint.h>
#include <sys/time.h>
#include <time.h>

#ifdef __cplusplus
extern "C" {
#endif

struct lib_globals;

/* The library's platform-failure code. */
#define PAL_TIME_ERR_PLATFORM (-1931)
/* Result of a failed broken-down time conversion. */
#define PAL_TIME_ERR_CONVERT 11

/* A time value; normalised means usec in 0..999999. */
struct pal_timeval {
    int32_t sec;
    int32_t usec;
};

/* Where the clock reads the machine's time. Tests replace it to step and
 * wrap the clocks without touching the machine's own. */
struct pal_time_source {
    /* Seconds since boot, counted as sysinfo counts them; 0 or -1. */
    int (*uptime)(uint32_t *seconds);
    /* The wall clock (zone pointer as for gettimeofday); 0 or -1. */
    int (*wall)(int64_t *seconds, int32_t *usec, void *tz);
    /* Sleeps the given time. */
    void (*sleep)(uint32_t seconds, uint32_t usec);
};

/* Installs a time source (NULL: the machine's clocks) and starts the clock
 * afresh: the last uptime, the wrap counts and the offset return to zero. */
void pal_time_source_set(const struct pal_time_source *source);

/* The boot-relative clock: seconds that a wall-clock step does not move,
 * with the wall clock's microseconds. 0, or -1931 (tv unchanged). */
int pal_time_tzcurrent(struct pal_timeval *tv, void *tz);
/* Boot-relative seconds, also stored through seconds when given; -1 on
 * failure. */
time_t pal_time_current(time_t *seconds);
/* Uptime in seconds as sysinfo gives it (wraps counted); -1931 on failure. */
int64_t pal_time_uptime(void);

int pal_time_start(struct lib_globals *lg);
int pal_time_stop(void);

/* Broken-down UTC (gmt) or local (loc) time: 0, or 11 with out untouched. */
int pal_time_gmt(time_t t, struct tm *out);
int pal_time_loc(time_t t, struct tm *out);
/* The ctime text into out (at least 26 bytes): 0, or 11 with out untouched
 * when the year does not fit. */
int pal_time_calendar(time_t t, char *out);
/* 0 waits 1 microsecond; above 1000000 sleeps the whole seconds only. */
void pal_delay(uint32_t usec);
/* The wall clock, without zone. */
int pal_time_set_tod(const struct timeval *tv);
int pal_time_get_tod(struct timeval *tv);

/* Time values pass as two words; results go through out. */
void timeval_adjust(struct pal_timeval *out, int64_t sec, int64_t usec);
void timeval_subtract(struct pal_timeval *out, int32_t a_sec, int32_t a_usec, int32_t b_sec,
                      int32_t b_usec);
void timeval_sub(struct pal_timeval *out, int32_t a_sec, int32_t a_usec, int32_t b_sec,
                 int32_t b_usec);
void timeval_add(struct pal_timeval *out, int32_t a_sec, int32_t a_usec, int32_t b_sec,
                 int32_t b_usec);
int timeval_cmp(int32_t a_sec, int32_t a_usec, int32_t b_sec, int32_t b_usec);
int32_t timeval_ceil_sec(int32_t sec, int32_t usec);
int32_t timeval_to_sec(int32_t sec, int32_t usec);
void timeval_from_sec(struct pal_timeval *out, int32_t sec);
void timeval_from_msec(struct pal_timeval *out, uint32_t msec);
uint32_t msec_to_sec_round(uint32_t msec);
/* Duration text: "hh:mm:ss" below a day, "DDdHHhMMm" below a week, else
 * "WWwDDdHHh". The gmt form takes its fields from the broken-down UTC time,
 * so its days restart after a year. Both return out. */
char *timeval_duration_str_gmt(char *out, size_t size, time_t seconds);
char *timeval_duration_str(char *out, size_t size, time_t seconds);

#ifdef __cplusplus
}
#endif

#endif
