/* Modes and their texts, leaving a mode, the built-in commands of every
 * mode, listings of a mode's commands, '?' help and word completion, and
 * the small text helpers of the command plane. */
#ifndef KORVI_LIB_CLI_CLI_MODE_H
#define KORVI_LIB_CLI_CLI_MODE_H

#include <stddef.h>
#include <stdint.h>

#include "lib/cli/cli.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Results of the range-list helpers. */
#define CLI_RANGE_ERR_BOUNDS (-1457)
#define CLI_RANGE_ERR_SYNTAX (-1458)
#define CLI_RANGE_ERR_FULL (-1) /* the caller's buffer is too small */

/* Longest name in a range list. */
#define CLI_RANGE_NAME_MAX 15
/* Room for the values of one word of the argv forms. */
#define CLI_RANGE_WORD_BYTES 100

/* Turns a name of a range list into its value; 1 or -1 refuse the name. */
typedef int32_t (*cli_range_name_fn)(const char *name);

extern struct cli_element cli_help_cli;
extern struct cli_element cli_show_list_cli;
extern struct cli_element cli_show_tree_cli;
extern struct cli_element cli_config_exit_cli;
extern struct cli_element cli_config_quit_cli;
extern struct cli_element cli_config_end_cli;

/* Releases the configuration lock of a session that leaves the configure
 * mode ("exit", "end"). The host record keeps the lock and lies above the
 * modes: it installs the release when it first takes a lock. */
typedef void (*cli_config_release_fn)(struct cli_ctx *ctx);
void cli_config_release_set(cli_config_release_fn fn);

const char *cli_mode_str(int mode);
const char *cli_prompt_str(int mode);

void cli_mode_exit(struct cli_ctx *ctx);
int cli_config_exit(struct cli_ctx *ctx, int argc, char **argv);
int cli_config_end(struct cli_ctx *ctx, int argc, char **argv);
int cli_help(struct cli_ctx *ctx, int argc, char **argv);
int cli_show_list(struct cli_ctx *ctx, int argc, char **argv);
int cli_show_tree(struct cli_ctx *ctx, int argc, char **argv);

void cli_install_default(struct cli_tree *tree, int mode);
void cli_install_default_noexit(struct cli_tree *tree, int mode);

void cli_sort(struct cli_tree *tree);
void cli_command_dump(struct cli_ctx *ctx, struct cli_tree *tree, int mode, uint8_t privilege);
/* Prints the help for a partial line (the line is not changed); returns
 * the parse result it is based on. */
int cli_describe(struct cli_ctx *ctx, struct cli_tree *tree, int mode, uint8_t privilege,
                 const char *line, int width);
/* NULL-ended array of new strings (memory type 0, as is the array), or NULL. */
char **cli_complete(struct cli_tree *tree, int mode, uint8_t privilege, const char *line);
const char *cli_skip_white_space(const char *text);

/* Range lists in arguments ("1-5,7,gold"): each fills at most `capacity`
 * values and fails with CLI_RANGE_ERR_FULL rather than write past them. */
int cli_parse_int32_range(const char *text, uint32_t *values, int capacity, uint32_t min,
                          uint32_t max, cli_range_name_fn name_to_value);
int cli_parse_int16_range(const char *text, uint16_t *values, int capacity, uint16_t min,
                          uint16_t max, cli_range_name_fn name_to_value);
int cli_parse_int8_range(const char *text, uint8_t *values, int capacity, uint8_t min, uint8_t max,
                         cli_range_name_fn name_to_value);
int cli_parse_int32_range_argv(char **argv, int argc, uint32_t *values, int capacity, uint32_t min,
                               uint32_t max, cli_range_name_fn name_to_value);
int cli_parse_int8_range_argv(char **argv, int argc, uint8_t *values, int capacity, uint8_t min,
                              uint8_t max, cli_range_name_fn name_to_value);

char *cli_ifname_abbrev_expand(char *buffer, size_t size, const char *abbreviation,
                               const char *number);
void cli_hex_encode(const uint8_t *bytes, size_t length, char *out);
/* 0, or -1 when the bytes would not fit in `capacity`. */
int cli_hex_decode(const char *text, uint8_t *out, size_t capacity, size_t *count);

#ifdef __cplusplus
}
#endif

#endif
