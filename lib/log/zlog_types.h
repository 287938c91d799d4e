/* The log handle record and the logging library's numbers: the handle's
 * calls (zlog.h) and its local outputs (pal_log.h) both read them. Records
 * only. */
#ifndef KORVI_LIB_LOG_ZLOG_TYPES_H
#define KORVI_LIB_LOG_ZLOG_TYPES_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct pal_log_files;

/* A record with its name prefix and terminator takes at most this. */
#define ZLOG_BUF_SIZE 1024

#define ZLOG_EMERG 0
#define ZLOG_ALERT 1
#define ZLOG_CRIT 2
#define ZLOG_ERR 3
#define ZLOG_WARN 4
#define ZLOG_NOTICE 5
#define ZLOG_INFO 6
#define ZLOG_DEBUG 7

/* zlog_handle.flags: the local outputs. */
#define ZLOG_FLAG_CONSOLE 0x01
#define ZLOG_FLAG_STDERR 0x02
#define ZLOG_FLAG_SYSLOG 0x04
#define ZLOG_FLAG_DEBUG_FILE 0x08

/* time_set: timestamp precision of file and console lines. */
#define ZLOG_TIME_USEC 1
#define ZLOG_TIME_MSEC 2
#define ZLOG_TIME_SEC 3

struct zlog_handle {
    uint32_t open_flags;
    uint32_t instance;
    uint32_t module;
    int32_t max_priority;
    uint32_t record_priority;
    uint8_t flags;
    char *logfile_path;
    uint32_t logfile_on;
    char *debug_path;
    int32_t debug_size;
    int32_t logfile_size;
    struct pal_log_files *files;
    uint32_t console_level;
    uint32_t monitor_level;
    uint32_t monitor_on;
    uint32_t logfile_level;
    char *facility;
};

#ifdef __cplusplus
}
#endif

#endif
