/* The logging commands every daemon shares, the management module's
 * installer of the same records, and the logging lines of the running
 * configuration. */
#ifndef KORVI_LIB_CLI_ZLOG_CLI_H
#define KORVI_LIB_CLI_ZLOG_CLI_H

#include <stdint.h>

#include "lib/cli/cli.h"

#ifdef __cplusplus
extern "C" {
#endif

struct lib_globals;
struct cfg_vect;
struct zlog_handle;

/* Log files of the logging commands live under this directory. */
#define ZLOG_CLI_LOG_DIR "/log/"
/* Longest name the log-file commands take. */
#define ZLOG_CLI_NAME_MAX 200
/* Size limits of the log-file commands, in bytes. */
#define ZLOG_CLI_SIZE_MIN 4096
#define ZLOG_CLI_SIZE_MAX 4194304
/* Lines "show debug logfile last" shows when no count is given. */
#define ZLOG_CLI_LAST_DEFAULT 10
/* Management code of the forwarded logging commands. */
#define ZLOG_CLI_OMU_CODE 203
/* Keywords of the module group of "logging level": "all" and 23 modules. */
#define ZLOG_CLI_MODULE_COUNT 24

/* One (key, text) pair of a lookup table; a table ends with key 0. */
struct zlog_key_text {
    int32_t key;
    const char *text;
};

/* Installers: 0. */
int zlog_cli_init(struct cli_tree *tree);
int zlog_cli_init_omu(struct cli_tree *tree);

/* Appends the logging lines of the main handle (else the fallback; one of
 * them must exist) to `vect`; returns the number of lines added. */
int zlog_config_encode(struct lib_globals *lg, struct cfg_vect *vect, void *ignored);
/* Writer of the management module's privileged session: the lines added,
 * 0 elsewhere. */
int zlog_config_write(struct cli_ctx *ctx);

/* Switches the debug log file of `handle` (else the fallback) off; `path`
 * NULL or the stored path. 0, or -1 when none is set or it fails. */
int zlog_unset_debug_file(struct lib_globals *lg, struct zlog_handle *handle, const char *path);
/* Prints the backups .2, .1, .0 that exist, then the file: 0, or 1 after
 * "Error while reading the file\n". */
int show_logfile_contents(struct cli_ctx *ctx, const char *path);
/* Prints the last `n` non-empty lines of the file and its backups, oldest
 * first (ZLOG_CLI_LAST_DEFAULT when n is 0 or less): 0. */
int show_logfile_last(struct cli_ctx *ctx, const char *path, int n);
/* time_set by "microseconds", "milliseconds" or "seconds": 0, or -1 for
 * any other word (time_set unchanged). */
int logging_timestamp_set(const char *word);
/* time_set back to seconds: 0. */
int logging_timestamp_unset(void);
/* Text of `key` in `pairs` (ended by key 0), "" when absent. */
const char *zlog_key_lookup(const struct zlog_key_text *pairs, int32_t key);
/* Text at `index` of `count` pairs, "invalid" outside 0 to count - 1. */
const char *zlog_index_lookup(const struct zlog_key_text *pairs, int32_t count, int32_t index);

/* Handlers. */
int config_log_stdout(struct cli_ctx *ctx, int argc, char **argv);
int no_config_log_stdout(struct cli_ctx *ctx, int argc, char **argv);
int logging_timestamp(struct cli_ctx *ctx, int argc, char **argv);
int no_logging_timestamp(struct cli_ctx *ctx, int argc, char **argv);
int config_log_monitor(struct cli_ctx *ctx, int argc, char **argv);
int no_config_log_monitor(struct cli_ctx *ctx, int argc, char **argv);
int config_tesk_log_file(struct cli_ctx *ctx, int argc, char **argv);
int no_config_tesk_log_file(struct cli_ctx *ctx, int argc, char **argv);
int config_log_syslog(struct cli_ctx *ctx, int argc, char **argv);
int no_config_log_syslog(struct cli_ctx *ctx, int argc, char **argv);
int show_logging_level(struct cli_ctx *ctx, int argc, char **argv);
int config_log_file(struct cli_ctx *ctx, int argc, char **argv);
int no_config_log_file(struct cli_ctx *ctx, int argc, char **argv);
int config_syslog_file(struct cli_ctx *ctx, int argc, char **argv);
int no_config_syslog_file(struct cli_ctx *ctx, int argc, char **argv);
int config_logging_level(struct cli_ctx *ctx, int argc, char **argv);
int no_config_logging_level(struct cli_ctx *ctx, int argc, char **argv);
int clear_config_log_file(struct cli_ctx *ctx, int argc, char **argv);
int clear_config_syslog_file(struct cli_ctx *ctx, int argc, char **argv);
int logfile_show_file(struct cli_ctx *ctx, int argc, char **argv);
int logfile_last_file(struct cli_ctx *ctx, int argc, char **argv);
int logfile_show_file_internal(struct cli_ctx *ctx, int argc, char **argv);

/* Command records (static; installation writes into them). */
extern struct cli_element config_log_stdout_cli;
extern struct cli_element no_config_log_stdout_cli;
extern struct cli_element logging_timestamp_cli;
extern struct cli_element no_logging_timestamp_cli;
extern struct cli_element config_log_monitor_cli;
extern struct cli_element no_config_log_monitor_cli;
extern struct cli_element config_tesk_log_file_cli;
extern struct cli_element no_config_tesk_log_file_cli;
extern struct cli_element config_log_syslog_cli;
extern struct cli_element no_config_log_syslog_cli;
extern struct cli_element show_logging_level_cli;
extern struct cli_element config_log_file_cli;
extern struct cli_element no_config_log_file_cli;
extern struct cli_element config_syslog_file_cli;
extern struct cli_element no_config_syslog_file_cli;
extern struct cli_element config_logging_level_cli;
extern struct cli_element no_config_logging_level_cli;
extern struct cli_element clear_config_log_file_cli;
extern struct cli_element clear_config_syslog_file_cli;
extern struct cli_element logfile_show_file_cli;
extern struct cli_element logfile_last_file_cli;
extern struct cli_element logfile_show_file_internal_cli;

#ifdef __cplusplus
}
#endif

#endif
