/* Access-list commands of the configuration mode, their handlers, and the
 * installers that put them into a daemon's command tree, as a daemon that
 * holds the lists or as the management module. */
#ifndef KORVI_LIB_POLICY_ACCESS_LIST_CLI_H
#define KORVI_LIB_POLICY_ACCESS_LIST_CLI_H

#include "lib/cli/cli.h"

#ifdef __cplusplus
extern "C" {
#endif

struct lib_globals;

/* An IPv4 address word or words of a numbered extended command: the words
 * used; address and wildcard texts of at least 16 bytes. */
int _acl_decode_prefix4(int argc, char **argv, char *addr, char *wildcard);

void access_list_init_ipv4(struct lib_globals *lg);
void access_list_init_ipv6(struct lib_globals *lg);
void access_list_init_arp(struct lib_globals *lg);
void access_list_init(struct lib_globals *lg);
void access_list_init_omu(struct lib_globals *lg);

/* Command records. */
extern struct cli_element access_list_cli;
extern struct cli_element access_list_exact_cli;
extern struct cli_element access_list_any_cli;
extern struct cli_element no_access_list_cli;
extern struct cli_element no_access_list_exact_cli;
extern struct cli_element no_access_list_any_cli;
extern struct cli_element maximum_access_list_cli;
extern struct cli_element no_maximum_access_list_cli;
extern struct cli_element access_list_standard_cli;
extern struct cli_element access_list_standard_nomask_cli;
extern struct cli_element access_list_standard_host_cli;
extern struct cli_element access_list_standard_any_cli;
extern struct cli_element no_access_list_standard_cli;
extern struct cli_element no_access_list_standard_nomask_cli;
extern struct cli_element no_access_list_standard_host_cli;
extern struct cli_element no_access_list_standard_any_cli;
extern struct cli_element access_list_extended_cli;
extern struct cli_element no_access_list_extended_cli;
extern struct cli_element access_list_extended_udp_cli;
extern struct cli_element no_access_list_extended_udp_cli;
extern struct cli_element access_list_extended_tcp_cli;
extern struct cli_element no_access_list_extended_tcp_cli;
extern struct cli_element no_standard_access_list_all_cli;
extern struct cli_element no_standard_word_access_list_all_cli;
extern struct cli_element no_extended_access_list_all_cli;
extern struct cli_element access_list_remark_cli;
extern struct cli_element no_access_list_remark_cli;
extern struct cli_element no_access_list_remark_arg_cli;
extern struct cli_element ipv6_access_list_remark_cli;
extern struct cli_element no_ipv6_access_list_remark_cli;
extern struct cli_element no_ipv6_access_list_all_cli;
extern struct cli_element ipv6_access_list_cli;
extern struct cli_element ipv6_access_list_exact_cli;
extern struct cli_element ipv6_access_list_any_cli;
extern struct cli_element no_ipv6_access_list_cli;
extern struct cli_element no_ipv6_access_list_exact_cli;
extern struct cli_element no_ipv6_access_list_any_cli;
/* MAC and ethertype entries: no installer installs them. */
extern struct cli_element access_list_ethertype_cli;
extern struct cli_element no_access_list_ethertype_cli;
extern struct cli_element access_list_mac_cli;
extern struct cli_element no_access_list_mac_cli;

#ifdef __cplusplus
}
#endif

#endif
