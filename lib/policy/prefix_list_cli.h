/* The prefix-list commands: the records of the configuration, show and
 * clear commands with their handlers, the worker of the entry commands,
 * and the installers that put them into a daemon's command tree, as a
 * daemon that holds the lists or as the management module. */
#ifndef KORVI_LIB_POLICY_PREFIX_LIST_CLI_H
#define KORVI_LIB_POLICY_PREFIX_LIST_CLI_H

#include <stdint.h>

#include "lib/cli/cli.h"

#ifdef __cplusplus
extern "C" {
#endif

struct lib_globals;

/* The worker of every entry command. Texts that are NULL were not given.
 * With none of seq, type, prefix, ge, le and eq given it deletes the whole
 * list (set 0) or gives 1 (set 1). Otherwise it returns the code of the
 * configuration call it makes, or POLICY_ERR_BAD_TYPE. */
int vty_prefix_list_entry_modify(struct cli_ctx *ctx, uint16_t afi, const char *name,
                                 const char *seq, const char *type, const char *prefix_str,
                                 const char *ge, const char *le, const char *eq, int set);
int vty_invalid_prefix_range(struct cli_ctx *ctx, const char *name);

/* Installers. The daemon form registers the configuration writers of
 * modes 56 and 61; the management module's form registers none. */
void prefix_list_init_ipv4(struct lib_globals *lg);
void prefix_list_init_ipv6(struct lib_globals *lg);
void prefix_list_init(struct lib_globals *lg);
void prefix_list_cli_init_omu(struct lib_globals *lg);

/* Command records. */
extern struct cli_element ip_prefix_list_cli;
extern struct cli_element ip_prefix_list_ge_cli;
extern struct cli_element ip_prefix_list_ge_le_cli;
extern struct cli_element ip_prefix_list_le_cli;
extern struct cli_element ip_prefix_list_le_ge_cli;
extern struct cli_element ip_prefix_list_seq_cli;
extern struct cli_element ip_prefix_list_seq_ge_cli;
extern struct cli_element ip_prefix_list_seq_ge_le_cli;
extern struct cli_element ip_prefix_list_seq_le_cli;
extern struct cli_element ip_prefix_list_seq_le_ge_cli;
extern struct cli_element no_ip_prefix_list_cli;
extern struct cli_element no_ip_prefix_list_prefix_cli;
extern struct cli_element no_ip_prefix_list_ge_cli;
extern struct cli_element no_ip_prefix_list_ge_le_cli;
extern struct cli_element no_ip_prefix_list_le_cli;
extern struct cli_element no_ip_prefix_list_le_ge_cli;
extern struct cli_element no_ip_prefix_list_seq_cli;
extern struct cli_element no_ip_prefix_list_seq_ge_cli;
extern struct cli_element no_ip_prefix_list_seq_ge_le_cli;
extern struct cli_element no_ip_prefix_list_seq_le_cli;
extern struct cli_element no_ip_prefix_list_seq_le_ge_cli;
extern struct cli_element ip_prefix_list_description_cli;
extern struct cli_element no_ip_prefix_list_description_cli;
extern struct cli_element no_ip_prefix_list_description_arg_cli;
extern struct cli_element ip_prefix_list_sequence_number_cli;
extern struct cli_element no_ip_prefix_list_sequence_number_cli;
extern struct cli_element show_ip_prefix_list_cli;
extern struct cli_element show_ip_prefix_list_name_cli;
extern struct cli_element show_ip_prefix_list_name_seq_cli;
extern struct cli_element show_ip_prefix_list_prefix_cli;
extern struct cli_element show_ip_prefix_list_prefix_longer_cli;
extern struct cli_element show_ip_prefix_list_prefix_first_match_cli;
extern struct cli_element show_ip_prefix_list_summary_cli;
extern struct cli_element show_ip_prefix_list_summary_name_cli;
extern struct cli_element show_ip_prefix_list_detail_cli;
extern struct cli_element show_ip_prefix_list_detail_name_cli;
extern struct cli_element clear_ip_prefix_list_cli;
extern struct cli_element clear_ip_prefix_list_name_cli;
extern struct cli_element clear_ip_prefix_list_name_prefix_cli;
extern struct cli_element ipv6_prefix_list_cli;
extern struct cli_element ipv6_prefix_list_ge_cli;
extern struct cli_element ipv6_prefix_list_ge_le_cli;
extern struct cli_element ipv6_prefix_list_le_cli;
extern struct cli_element ipv6_prefix_list_le_ge_cli;
extern struct cli_element ipv6_prefix_list_seq_cli;
extern struct cli_element ipv6_prefix_list_seq_ge_cli;
extern struct cli_element ipv6_prefix_list_seq_ge_le_cli;
extern struct cli_element ipv6_prefix_list_seq_le_cli;
extern struct cli_element ipv6_prefix_list_seq_le_ge_cli;
extern struct cli_element no_ipv6_prefix_list_cli;
extern struct cli_element no_ipv6_prefix_list_prefix_cli;
extern struct cli_element no_ipv6_prefix_list_ge_cli;
extern struct cli_element no_ipv6_prefix_list_ge_le_cli;
extern struct cli_element no_ipv6_prefix_list_le_cli;
extern struct cli_element no_ipv6_prefix_list_le_ge_cli;
extern struct cli_element no_ipv6_prefix_list_seq_cli;
extern struct cli_element no_ipv6_prefix_list_seq_ge_cli;
extern struct cli_element no_ipv6_prefix_list_seq_ge_le_cli;
extern struct cli_element no_ipv6_prefix_list_seq_le_cli;
extern struct cli_element no_ipv6_prefix_list_seq_le_ge_cli;
extern struct cli_element ipv6_prefix_list_description_cli;
extern struct cli_element no_ipv6_prefix_list_description_cli;
extern struct cli_element no_ipv6_prefix_list_description_arg_cli;
extern struct cli_element ipv6_prefix_list_sequence_number_cli;
extern struct cli_element no_ipv6_prefix_list_sequence_number_cli;
extern struct cli_element show_ipv6_prefix_list_cli;
extern struct cli_element show_ipv6_prefix_list_name_cli;
extern struct cli_element show_ipv6_prefix_list_name_seq_cli;
extern struct cli_element show_ipv6_prefix_list_prefix_cli;
extern struct cli_element show_ipv6_prefix_list_prefix_longer_cli;
extern struct cli_element show_ipv6_prefix_list_prefix_first_match_cli;
extern struct cli_element show_ipv6_prefix_list_summary_cli;
extern struct cli_element show_ipv6_prefix_list_summary_name_cli;
extern struct cli_element show_ipv6_prefix_list_detail_cli;
extern struct cli_element show_ipv6_prefix_list_detail_name_cli;
extern struct cli_element clear_ipv6_prefix_list_cli;
extern struct cli_element clear_ipv6_prefix_list_name_cli;
extern struct cli_element clear_ipv6_prefix_list_name_prefix_cli;

#ifdef __cplusplus
}
#endif

#endif
