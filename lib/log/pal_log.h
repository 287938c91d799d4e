/* The platform log service behind the logging library: syslog, the system
 * console, standard error, the debug logfile and the logging logfile. */
#ifndef KORVI_LIB_LOG_PAL_LOG_H
#define KORVI_LIB_LOG_PAL_LOG_H

#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

struct lib_globals;
struct zlog_handle;

/* Paths of log files and their backups ("%s.%d") stay below this. */
#define PAL_LOG_PATH_MAX 200
#define PAL_LOG_BACKUPS 2
#define PAL_LOG_CONSOLE "/dev/console"
#define PAL_LOG_REMOTE_FACILITY "local7"

struct pal_log_files {
    FILE *debug;
    FILE *logfile;
    /* Device and inode each stream was opened on: another daemon's rotation
     * renames the file away, and the writer then opens the new one. */
    uint64_t debug_dev;
    uint64_t debug_ino;
    uint64_t logfile_dev;
    uint64_t logfile_ino;
};

/* The priority names, "emergencies" to "debugging" (ZLOG_EMERG to
 * ZLOG_DEBUG) and a NULL: the outputs write them and read them back. */
extern const char *zlog_priority[];
/* Timestamp precision of file and console lines (ZLOG_TIME_*). */
extern int32_t time_set;
/* The name of a priority (its low byte), "" past ZLOG_DEBUG. */
const char *zlog_get_priority_str(int priority);

struct pal_log_files *pal_log_open(struct lib_globals *lg, struct zlog_handle *zl);
void pal_log_close(struct lib_globals *lg, struct zlog_handle *zl);
int pal_log_set_file(struct zlog_handle *zl, const char *name, int32_t size);
int pal_log_unset_file(struct zlog_handle *zl, const char *name);
int pal_syslog_set_file(struct zlog_handle *zl, const char *name, int32_t size);
int pal_syslog_unset_file(struct zlog_handle *zl, const char *name);
int pal_log_rotate(struct zlog_handle *zl);
int pal_backup_log_file(const char *path, int n);
int pal_log_check_remote_logging_enabled(char *buf);
int pal_log_set_facility(struct lib_globals *lg, const char *name);
int pal_log_output(struct lib_globals *lg, struct zlog_handle *zl, const char *priority_name,
                   const char *module_name, const char *text);
int pal_log_start(struct lib_globals *lg);
int pal_log_stop(void);
int pal_log_file_trim_head(const char *path, int n);

#ifdef __cplusplus
}
#endif

#endif
