/* The command core: the one road from a line to a handler's run, shared by
 * every front end (the terminal server, the management line, the show
 * server, the configuration-file reader). A front end owns a context, calls
 * cli_execute with the line, the mode and privilege to parse it at and its
 * options, and prints its own texts for what did not run; the core parses,
 * checks the command found, sets the context, runs the handler and frees
 * the arguments.
 *
 * In three parts: for handlers (what a handler may rely on), for front ends
 * (the call), from front ends (what a front end supplies). */
#ifndef KORVI_LIB_CLI_CLI_EXEC_H
#define KORVI_LIB_CLI_CLI_EXEC_H

#include <stdint.h>

#include "lib/cli/cli.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- For handlers ----
 *
 * When a handler runs, the core has set in its context:
 *   cmd        the record found (cli_element of the leaf);
 *   line       the line as the front end gave it;
 *   mode       the mode the line was parsed in (a handler that enters or
 *              leaves a mode writes it back here; front ends carry it on);
 *   privilege  the privilege the line was parsed at;
 *   status     CLI_STATUS_NORMAL;
 * and made the context's virtual router the current one (lg->vr_current).
 * Everything else (out, out_arg, owner, tree, lg, vr, the object pair, hook,
 * cont, cfg) is the front end's and stays as it set it. The handler prints
 * through cli_out (cli.h) and returns CLI_RESULT_OK, CLI_RESULT_ERROR after
 * printing its own message, or a code a front end gives a meaning (the
 * management line answers 2 and 3 with codes of their own). The arguments
 * live until the handler returns. */

/* A show command: its string begins with the word "show". */
int cli_command_is_show(const struct cli_element *cel);

/* ---- For front ends ---- */

/* What sets one front end apart from the others:
 * CLI_EXEC_SHOW_ONLY    only show commands run;
 * CLI_EXEC_ENABLE_RULE  below the administrator's privilege, "enable" is
 *                       refused while no enable password is set;
 * CLI_EXEC_NO_WEB       commands of the web interface only are refused. */
#define CLI_EXEC_SHOW_ONLY 0x01
#define CLI_EXEC_ENABLE_RULE 0x02
#define CLI_EXEC_NO_WEB 0x04

/* No mode to fall back to. */
#define CLI_EXEC_NO_FALLBACK (-1)

struct cli_exec_opts {
    uint32_t flags; /* CLI_EXEC_* */
    /* When the line is no command the front end runs in the given mode (a
     * parse other than complete, empty or comment, or a command the flags
     * refuse), it is parsed once more in this mode, which then becomes the
     * context's mode whatever that parse gives: a configuration file moves
     * on in the configure mode. CLI_EXEC_NO_FALLBACK for none. */
    int32_t fallback_mode;
    /* Called with the prepared context right before the handler runs (a
     * terminal restarts its paging there); NULL for none. */
    void (*prepare)(struct cli_ctx *ctx);
};

/* What became of a line (cli_execute's outcome). */
enum cli_exec_outcome {
    CLI_EXEC_RAN = 0,       /* the handler ran (or the command has none, which counts
                               as CLI_RESULT_OK); the result is the handler's */
    CLI_EXEC_PARSE = 1,     /* no command: the result is the parse's (cli_parse_result);
                               the tree's leaf and furthest fields tell where it stopped */
    CLI_EXEC_NOT_SHOW = 2,  /* a complete command, refused by CLI_EXEC_SHOW_ONLY */
    CLI_EXEC_NO_ENABLE = 3, /* "enable" refused by CLI_EXEC_ENABLE_RULE */
    CLI_EXEC_WEB_ONLY = 4   /* a web-interface command refused by CLI_EXEC_NO_WEB */
};

/* Runs one line in ctx: parses it in the tree ctx->tree at mode and
 * privilege (again in the fallback mode when the options give one), checks
 * the command against the options, sets the context (above), runs the
 * handler and frees the arguments. The line may be changed in place while
 * an output modifier is split off. Returns the handler's result (RAN), the
 * parse result (PARSE) or CLI_RESULT_ERROR (a refusal), and stores the
 * outcome through outcome when it is not NULL. opts NULL: no options. */
int cli_execute(struct cli_ctx *ctx, char *line, int mode, uint8_t privilege,
                const struct cli_exec_opts *opts, int *outcome);

/* ---- From front ends ----
 *
 * A front end sets, before it calls cli_execute, in its context:
 *   tree, lg, vr   the command tree, the library context and the virtual
 *                  router the command acts on;
 *   out, out_arg   its printf-style output (cli_out_fn, cli.h): it formats
 *                  with zformat_whole (lib/fmt/zprintf.h), so that no text
 *                  is cut unless the channel itself has a bound (the
 *                  management line's 625 bytes), and returns the length it
 *                  took or -1;
 *   owner          its session record, and whatever else its handlers read
 *                  (the object pair of a configuration session, the show
 *                  server's hook).
 * It honours what handlers leave in the context afterwards: the mode, the
 * privilege, status CLI_STATUS_CLOSE (close after the output), and a
 * continuation (ctx->cont) that it calls whenever the output written so far
 * has drained and once more with status CLI_STATUS_CLOSE when it closes.
 * The front ends: vty_out (lib/cli/vty_output.h), line_out (lib/cli/line.h),
 * show_out (lib/cli/show_server.h), host_config_out and the configuration
 * reader's log (lib/cli/host_config.h). */

#ifdef __cplusplus
}
#endif

#endif
