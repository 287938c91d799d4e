/* What the policy objects' commands, writers and installers share: the
 * management module (module 18) is the one whose writers write the policy
 * text and whose installers take the commands for the daemons of a module
 * set; a handler or writer works in the context's virtual router, and a
 * writer builds its text in the context's vector. */
#ifndef KORVI_LIB_POLICY_POLICY_CONF_H
#define KORVI_LIB_POLICY_POLICY_CONF_H

#ifdef __cplusplus
extern "C" {
#endif

struct cfg_vect;
struct cli_ctx;
struct kva_vr;
struct lib_globals;

/* 1 when lg is the management module's library context, else 0. */
int policy_omu(const struct lib_globals *lg);
/* 1 when a name, written in a configuration line with more words after
 * it, reads back as the same one word: not empty, no blank outside double
 * quotes, no quote left open, no escape at its end. The policy objects
 * whose names stand before other words (prefix lists, route maps, access
 * lists) refuse any other name, as the text could not give it back. */
int policy_name_writable(const char *name);
/* The virtual router of the context, else the library's current one. */
struct kva_vr *policy_vr(const struct cli_ctx *ctx);
/* The context's configuration-text vector, emptied; made when it has
 * none (the context keeps it). */
struct cfg_vect *policy_conf_lines(struct cli_ctx *ctx);

#ifdef __cplusplus
}
#endif

#endif
