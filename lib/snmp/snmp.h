/* SNMP support on the SMUX sub-agent: the sorted subtree list of the
 * library context, the agent set-up with start, stop and restart, the SNMP
 * debug flags and their commands, the enabling command, the per-router
 * community and the configuration text of both. */
#ifndef KORVI_LIB_SNMP_SNMP_H
#define KORVI_LIB_SNMP_SNMP_H

#include <stddef.h>
#include <stdint.h>

#include "lib/core/memory_types.h"
#include "lib/core/vr.h"
#include "lib/snmp/smux.h"

#ifdef __cplusplus
extern "C" {
#endif

struct lib_globals;
struct kva_vr;
struct cli_ctx;
struct cli_element;

/* "debug snmp" sets these bits, "no debug snmp" clears SNMP_DEBUG_CLEAR. */
#define SNMP_DEBUG_ON 0x03
#define SNMP_DEBUG_CLEAR 0x3f
/* The configuration-writer slot of the SNMP lines ("snmp-server enable
 * lib-snmp", "snmp community WORD"). */
#define SNMP_CONFIG_SLOT 240

extern int snmp_server_enabled;

int snmp_tree_cmp(void *a, void *b);
int snmp_scalar_header_match(struct smux_mib_variable *v, uint32_t *oid, size_t *count, int exact,
                             size_t *value_len, smux_write_method *write);
void snmp_xdump(struct lib_globals *lg, const char *prefix, const uint8_t *data, size_t length);

int snmp_make_tree(struct lib_globals *lg);
/* Adds a subtree with its variables (ascending OID order, one entry of
 * `width` bytes each, `width` at least sizeof (struct smux_mib_variable)).
 * 0, or -1 when the OID is longer than the subtree holds. */
int smux_register_subtree(struct lib_globals *lg, const char *unused,
                          struct smux_mib_variable *vars, size_t width, size_t num,
                          const uint32_t *oid, size_t oid_count);
void snmp_agent_init(struct lib_globals *lg, const uint32_t *oid, size_t count);
void snmp_progname_set(void);
void snmp_start(struct lib_globals *lg);
void snmp_restart(struct lib_globals *lg);
void snmp_stop(struct lib_globals *lg);
void snmp_debug_all_on(struct lib_globals *lg);
void snmp_debug_all_off(struct lib_globals *lg);
void snmp_debug_clear(struct cli_ctx *ctx);

extern struct cli_element show_debugging_snmp_cli;
extern struct cli_element debug_snmp_cli;
extern struct cli_element no_debug_snmp_cli;
extern struct cli_element lib_snmp_server_enable_snmp_cli;
extern struct cli_element no_lib_snmp_server_enable_snmp_cli;
int show_debugging_snmp(struct cli_ctx *ctx, int argc, char **argv);
int debug_snmp(struct cli_ctx *ctx, int argc, char **argv);
int no_debug_snmp(struct cli_ctx *ctx, int argc, char **argv);
/* Starts the sub-agent unless it is enabled already. */
int lib_snmp_server_enable_snmp(struct cli_ctx *ctx, int argc, char **argv);
int no_lib_snmp_server_enable_snmp(struct cli_ctx *ctx, int argc, char **argv);
/* The debug commands, the enabling command and its "no" form, and the
 * configuration writer. */
void snmp_debug_cli_init(struct lib_globals *lg);
void snmp_debug_cli_init_omu(struct lib_globals *lg);
/* Writes "snmp-server enable lib-snmp" while enabled and the privileged
 * router's "snmp community WORD", the community only to a session of
 * privilege 16; both only in the privileged router's configuration. */
int snmp_config_write(struct cli_ctx *ctx);

/* "snmp community WORD" and "no snmp community" (Configure mode, privilege
 * 16: the community is the privileged router's), with the writer, for the
 * daemons that serve a community. */
extern struct cli_element snmp_community_cli;
extern struct cli_element no_snmp_community_cli;
void snmp_community_cli_init(struct lib_globals *lg);
int snmp_community_handler(struct cli_ctx *ctx, int argc, char **argv);
int no_snmp_community_handler(struct cli_ctx *ctx, int argc, char **argv);
void snmp_community_set_callback(struct kva_vr *vr, kva_vr_community_cb_fn fn);
void snmp_community_init(struct kva_vr *vr);
/* Frees the community the router holds (router deletion). */
void snmp_community_finish(struct kva_vr *vr);
int snmp_community_stub_zero(void);
void snmp_community_stub(void);

#ifdef __cplusplus
}
#endif

#endif
