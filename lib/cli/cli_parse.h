/* The command parser: walks a line through a mode's tree to a command
 * record and its arguments; the token matchers. */
#ifndef KORVI_LIB_CLI_CLI_PARSE_H
#define KORVI_LIB_CLI_CLI_PARSE_H

#include "lib/cli/cli.h"

#ifdef __cplusplus
extern "C" {
#endif

enum cli_parse_result {
    CLI_PARSE_SUCCESS = 0,
    CLI_PARSE_INCOMPLETE = 1,
    CLI_PARSE_INCOMPLETE_PIPE = 2,
    CLI_PARSE_EMPTY_LINE = 3,
    CLI_PARSE_AMBIGUOUS = 4,
    CLI_PARSE_NO_MATCH = 5,
    CLI_PARSE_NO_MODE = 6,
    CLI_PARSE_ARGV_TOO_LONG = 7,
    CLI_PARSE_COMMENT = 8
};

/* Match levels: the higher wins. */
enum cli_match_level {
    CLI_MATCH_NONE = 0,
    CLI_MATCH_INCOMPLETE = 1,
    CLI_MATCH_LINE = 2,
    CLI_MATCH_WORD = 3,
    CLI_MATCH_IPV6_PREFIX = 4,
    CLI_MATCH_IPV6 = 5,
    CLI_MATCH_IPV4_PREFIX = 6,
    CLI_MATCH_IPV4 = 7,
    CLI_MATCH_TIME = 8,
    CLI_MATCH_RANGE = 10,
    CLI_MATCH_MAC = 11,
    CLI_MATCH_PARTIAL = 12,
    CLI_MATCH_EXACT = 13
};

/* Help and completion walk at most this many words: a repeated node would
 * otherwise take every word of an arbitrarily long line. */
#define CLI_HELP_DEPTH_MAX 512

int cli_parse(struct cli_tree *tree, int mode, uint8_t privilege, char *line, int execute);
int cli_parse_command(struct cli_tree *tree, struct cli_node *node, const char *text, int execute,
                      int depth);
void cli_free_arguments(struct cli_tree *tree);
int cli_set_arg(struct cli_tree *tree, const char *text, int length, int joined);
int cli_set_modifier_arg(struct cli_tree *tree, const char *text, int length);
char *argv_concat(char **argv, int argc, int start);

int vector_lookup_value(struct vector *v, void *item);
int vector_lookup_ipv4token(struct vector *v);

/* Matchers: each returns where the match stopped (NULL: nowhere) and sets
 * the level. */
const char *cli_null_match(const char *input, struct cli_node *node, int *level);
const char *cli_str_match(const char *input, struct cli_node *node, int *level);
const char *cli_pipe_match(const char *input, struct cli_node *node, int *level);
const char *cli_redirect_match(const char *input, struct cli_node *node, int *level);
const char *cli_range_match(const char *input, struct cli_node *node, int *level);
const char *cli_line_match(const char *input, struct cli_node *node, int *level);
const char *cli_word_match(const char *input, struct cli_node *node, int *level);
const char *cli_ipv4_match(const char *input, struct cli_node *node, int *level);
const char *cli_ipv4_prefix_match(const char *input, struct cli_node *node, int *level);
const char *cli_ipv6_match(const char *input, struct cli_node *node, int *level);
const char *cli_ipv6_prefix_match(const char *input, struct cli_node *node, int *level);
const char *cli_time_match(const char *input, struct cli_node *node, int *level);
const char *cli_mac_address_match(const char *input, struct cli_node *node, int *level);
const char *cli_mac_hiphen_match(const char *input, struct cli_node *node, int *level);
const char *cli_mac_dots_match(const char *input, struct cli_node *node, int *level);
const char *cli_vlan_range_match(const char *input, struct cli_node *node, int *level);

/* The parser looks keywords up through a sorted index at nodes with many
 * children; 0 turns that off (plain walk over every child), which tests
 * use to check that both give the same. Returns the previous setting. */
int cli_parse_index_set(int enabled);

/* Drops the index built at a node; the tree calls it (the hook of
 * cli_node_index_free_set) before it frees the node. */
void cli_parse_index_free(struct cli_node *node);

#ifdef __cplusplus
}
#endif

#endif
