/* Command records, the command tree of a daemon and its installation, and
 * the context a command handler runs in. */
#ifndef KORVI_LIB_CLI_CLI_H
#define KORVI_LIB_CLI_CLI_H

#include <stdint.h>

#include "lib/core/modbmap.h"

#ifdef __cplusplus
extern "C" {
#endif

struct vector;
struct lib_globals;
struct kva_vr;
struct cfg_vect;
struct cli_ctx;

/* Limits of the arguments handed to a handler. */
#define CLI_ARGC_MAX 128
#define CLI_ARG_LEN_MAX 2100

/* Mode numbers are below this. */
#define CLI_MODE_MAX 256

/* Modes with a meaning to the engine itself. */
#define CLI_MODE_LOGIN 0
#define CLI_MODE_AUTH 1
#define CLI_MODE_AUTH_ENABLE 2
#define CLI_MODE_EXEC 4
#define CLI_MODE_CONFIG 5
#define CLI_MODE_KEYCHAIN 12
#define CLI_MODE_KEYCHAIN_KEY 13
#define CLI_MODE_VR 14
#define CLI_MODE_INTERFACE 16
#define CLI_MODE_ROUTE_MAP 63
#define CLI_MODE_LINE_VTY 76
#define CLI_MODE_EXEC_PRIV 78 /* installation only: mode 4 at privilege 16 */
#define CLI_MODE_MODIFIER 80  /* what follows '|' or '>' */

/* Privileges. */
#define CLI_PRIV_USER 1
#define CLI_PRIV_VR_ADMIN 15
#define CLI_PRIV_PVR_ADMIN 16

/* Flags of a command record. */
#define CLI_FLAG_HIDDEN 0x0001
#define CLI_FLAG_WEB_ONLY 0x0200
#define CLI_FLAG_NO_PLUS_RANGE 0x1000

/* Flags of a node. */
#define CLI_NODE_HIDDEN 0x0001
#define CLI_NODE_PIPE 0x0004
#define CLI_NODE_GROUP 0x0008
#define CLI_NODE_ONCE 0x0010
#define CLI_NODE_REPEAT_GROUP 0x0020
#define CLI_NODE_JOINED 0x0100

/* Handler results. */
#define CLI_RESULT_OK 0
#define CLI_RESULT_ERROR 1

/* Kinds of command-string tokens and of nodes. */
enum cli_token_kind {
    CLI_TOKEN_PAREN_OPEN = 0,
    CLI_TOKEN_PAREN_CLOSE = 1,
    CLI_TOKEN_CBRACE_OPEN = 2,
    CLI_TOKEN_CBRACE_CLOSE = 3,
    CLI_TOKEN_BRACKET_OPEN = 4,
    CLI_TOKEN_BRACKET_CLOSE = 5,
    CLI_TOKEN_JOIN_OPEN = 6,  /* ` */
    CLI_TOKEN_JOIN_CLOSE = 7, /* ' */
    CLI_TOKEN_VBAR = 8,
    CLI_TOKEN_PIPE = 9,
    CLI_TOKEN_REDIRECT = 10,
    CLI_TOKEN_REPEAT = 11,
    CLI_TOKEN_ONCE = 12,
    CLI_TOKEN_RANGE = 13,
    CLI_TOKEN_KEYWORD = 14,
    CLI_TOKEN_ALIAS = 15,
    CLI_TOKEN_LINE = 16,
    CLI_TOKEN_WORD = 17,
    CLI_TOKEN_IPV4 = 18,
    CLI_TOKEN_IPV4_PREFIX = 19,
    CLI_TOKEN_IPV6 = 20,
    CLI_TOKEN_IPV6_PREFIX = 21,
    CLI_TOKEN_TIME = 22,
    CLI_TOKEN_COMMUNITY = 23,
    CLI_TOKEN_MAC_COLON = 24,
    CLI_TOKEN_MAC_HYPHEN = 25,
    CLI_TOKEN_MAC_DOTS = 26,
    CLI_TOKEN_IFNAME = 27,
    CLI_TOKEN_VLAN_RANGE = 28,
    CLI_TOKEN_ERROR = 29
};

/* Status of a context (what the front end does after the output). */
enum cli_status {
    CLI_STATUS_NORMAL = 0,
    CLI_STATUS_CLOSE = 1,
    CLI_STATUS_MORE = 2,
    CLI_STATUS_MORE_START = 3,
    CLI_STATUS_MORE_CONT = 4,
    CLI_STATUS_STOP = 5
};

typedef int (*cli_handler_fn)(struct cli_ctx *ctx, int argc, char **argv);
typedef int (*cli_out_fn)(void *arg, const char *format, ...);
typedef int (*cli_config_write_fn)(struct cli_ctx *ctx);
typedef int (*cli_cont_fn)(struct cli_ctx *ctx);

/* A command record: static, zero-filled but for the first three fields;
 * installation writes the rest, and the record is shared by every mode it
 * is installed in. */
struct cli_element {
    const char *str;
    cli_handler_fn func;
    const char **help;
    uint16_t flags;
    modbmap pm;
    uint16_t omu_code;
    uint16_t omu_mode;
};

/* Initialiser of a command record: command string, handler, help texts. */
#define CLI_ELEMENT(str, func, help) \
    { (str), (func), (help), 0, {{0, 0, 0}}, 0, 0 }

/* One node of a mode's tree. Nodes live as long as the process. */
struct cli_node {
    int32_t kind;
    char *text;
    const char *help;
    int32_t max;
    int32_t min;
    struct cli_element *cel;
    struct vector *children;
    uint8_t privilege;
    uint16_t flags;
    uint32_t count;
    /* Lookup index over the keyword children, built by the parser on
     * demand and rebuilt whenever the tree changed since. */
    void *index;
    uint64_t index_gen;
};

/* The command tree and parse state of one daemon. */
struct cli_tree {
    int32_t mode;
    uint8_t privilege;
    struct vector *roots;
    struct vector *writers;
    struct cli_node *leaf;
    struct vector *candidates;
    struct vector *used;
    int32_t word_complete;
    int32_t pipe_allowed;
    int32_t argc;
    char *argv[CLI_ARGC_MAX];
    struct cli_node *mod_leaf;
    int32_t mod_argc;
    char *mod_argv[CLI_ARGC_MAX];
    char *joined;
    const char *furthest;
    char *mod_text;
    int32_t long_help;
};

/* What a handler runs in; the front end owns it. */
struct cli_ctx {
    struct cli_element *cmd;
    char *line;
    cli_out_fn out;
    void *out_arg;
    void *owner;
    void *index;     /* object the current nested mode edits */
    void *index_sub; /* second word of that pair */
    int32_t mode;
    int32_t status;
    uint8_t flags;
    uint8_t privilege;
    struct cli_tree *tree;
    struct lib_globals *lg;
    struct kva_vr *vr;
    cli_cont_fn cont;
    void *hook;
    int32_t out_format;
    struct cfg_vect *cfg;
};

/* Flag of cli_ctx.flags: the session entered a virtual router from the
 * privileged one. */
#define CLI_CTX_FLAG_VR_ENTERED 0x01

/* Interface-name expansion: NULL unless the daemon sets them. */
extern const char *mrtr_ifname_expand_token;
extern const char *lacp_ifname_expand_token;
extern const char *ifname_expand_token;
extern const char *mrtr_ifname_expand_help;
extern const char *lacp_ifname_expand_help;
extern const char *ifname_expand_help;

struct cli_tree *cli_tree_new(void);
void cli_tree_free(struct cli_tree *tree);
struct cli_node *cli_node_new(void);
void cli_node_free(struct cli_node *node);

/* Building helpers. */
void cli_node_add(struct vector *heads, struct cli_node *node);
void cli_recursive_link(struct vector *ends, struct vector *firsts, uint16_t flag);
void cli_mark_link(struct vector *ends, struct vector *firsts);
void cli_element_set(struct vector *heads, struct cli_element *cel);
void cli_check_help(struct cli_element *cel, int *ifname_index, int *help_count);
void cli_range_install(struct cli_node *node, const char *text);
void cli_ifname_reflect(struct cli_element *cel);
struct cli_node *cli_node_lookup(struct vector *heads, int kind, const char *text);
const char *cli_get_token(const char *text, int *kind, char **token);

/* Installation. */
int cli_install_gen(struct cli_tree *tree, int mode, uint8_t privilege, uint16_t flags,
                    struct cli_element *cel);
int cli_install_hidden(struct cli_tree *tree, int mode, struct cli_element *cel);
int cli_install_plain(struct cli_tree *tree, int mode, struct cli_element *cel);
int cli_install_omu(struct cli_tree *tree, int mode, modbmap pm, uint8_t privilege, uint16_t flags,
                    struct cli_element *cel);
void cli_set_omu_cmd(struct cli_element *cel, uint16_t omu_mode, uint16_t omu_code);
int cli_install_config(struct cli_tree *tree, int slot, cli_config_write_fn writer);
void cli_install_alias(struct cli_tree *tree, int mode, const char *help, const char *alias,
                       const char *keyword);
void cli_node_flags_set(struct cli_tree *tree, int mode, const char *keyword, uint16_t flags);

/* Number helpers. */
const char *cli_str2int(const char *text, uint32_t *value);
uint32_t cmd_str2int(const char *text, int *error);
uint32_t cmd_hexstr2int(const char *text, int *error);
int cli_mask_is_contiguous(uint32_t mask);

/* Bumped by every change to any node's children (cli_tree_changed, called
 * by whatever reorders or links children); the parser's indexes compare
 * against it. */
uint64_t cli_tree_generation(void);
void cli_tree_changed(void);

/* Frees what the parser hangs on a node (its keyword index). The parser,
 * which lies above the tree, installs it before it builds its first index;
 * the tree calls it on every node with an index that it frees. */
typedef void (*cli_node_index_free_fn)(struct cli_node *node);
void cli_node_index_free_set(cli_node_index_free_fn fn);

#ifdef __cplusplus
}

#include "lib/fmt/zprintf.h"

/* Writes command output through the context's output function, the format
 * checked while compiling as zsnprintf's is: handlers write
 * cli_out(ctx, "%s\n", text) rather than ctx->out(ctx->out_arg, ...). */
template <typename... A>
inline int cli_out(struct cli_ctx *ctx, zprintf_detail::checked_format<A...> format, A... args) {
    return ctx->out(ctx->out_arg, format.str, args...);
}

#endif /* __cplusplus */

#endif
