/* The korvi-extended access-list commands ("access-list korvi",
 * "ipv6 access-list korvi" and the plain IPv6 forms): the table-driven
 * word decoder that turns their words into a rule, its small decoders, the
 * handlers and the command records. */
#ifndef KORVI_LIB_POLICY_ACCESS_LIST_KORVI_CLI_H
#define KORVI_LIB_POLICY_ACCESS_LIST_KORVI_CLI_H

#include <stdint.h>

#include "lib/cli/cli.h"
#include "lib/policy/access_list.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Word kinds of the decoder's tables. */
#define KORVI_WORD_NAME 0
/* The decoder's switch compares these only for equality, so each must differ from the others; the
   gaps between values are never read. */
#define KORVI_WORD_TYPE 2
#define KORVI_WORD_PROTOCOL 3
/* A kind that consumes no word and only forces the protocol to any. */
#define KORVI_WORD_PROTOCOL_ANY 4
#define KORVI_WORD_SRC 5
#define KORVI_WORD_SRC_PORT 6
#define KORVI_WORD_DST 9
#define KORVI_WORD_DST_PORT 10
/* The decoder stays on this kind for every word that remains. */
#define KORVI_WORD_OPTIONS 13
/* Reaching this kind ends the decode with failure. */
#define KORVI_WORD_END 14

/* Returns 0 on success, or 1 after printing a message (except at END). *name points into argv, and
   the rule is zeroed before any word is read. */
int filter_korvi_ext_decode(struct cli_ctx *ctx, uint16_t afi, int argc, char **argv,
                            const int *kinds, char **name, int *type,
                            struct filter_korvi_ext_rule *rule);
/* Returns the number of words used, or POLICY_ERR_MALFORMED_ADDRESS or POLICY_ERR_IGNORED_BITS. */
int _filter_decode_prefix(uint16_t afi, char **words, int left, struct prefix_am *out);
int _filter_decode_icmp_type(char **words, int *type);
int _filter_decode_tos(int argc, char **words, int *op, int *value, int *low);
int _filter_decode_pkt_size(int argc, char **words, int *op, int *size, int *low);
/* name must hold FILTER_IFNAME_MAX + 1 bytes; returns 2, or -1 when the words are missing or the
   name is too long. */
int _filter_decode_interface(int argc, char **words, uint8_t *dir, char *name);

/* Command records. */
extern struct cli_element access_list_korvi_tcp_cmd;
/* Each record has a "no_" twin with the same syntax, whose handler deletes instead of adding. */
extern struct cli_element no_access_list_korvi_tcp_cmd;
extern struct cli_element access_list_korvi_udp_cmd;
extern struct cli_element no_access_list_korvi_udp_cmd;
extern struct cli_element access_list_korvi_icmp_cmd;
extern struct cli_element no_access_list_korvi_icmp_cmd;
extern struct cli_element access_list_korvi_ip_any_cmd;
extern struct cli_element no_access_list_korvi_ip_any_cmd;
extern struct cli_element ipv6_access_list_korvi_tcp_cmd;
extern struct cli_element no_ipv6_access_list_korvi_tcp_cmd;
extern struct cli_element ipv6_access_list_korvi_udp_cmd;
extern struct cli_element no_ipv6_access_list_korvi_udp_cmd;
extern struct cli_element ipv6_access_list_korvi_icmp_cmd;
extern struct cli_element no_ipv6_access_list_korvi_icmp_cmd;
extern struct cli_element ipv6_access_list_korvi_ip_any_cmd;
extern struct cli_element no_ipv6_access_list_korvi_ip_any_cmd;
extern struct cli_element ipv6_access_list_extended_tcp_cli;
extern struct cli_element no_ipv6_access_list_extended_tcp_cli;
extern struct cli_element ipv6_access_list_extended_udp_cli;
extern struct cli_element no_ipv6_access_list_extended_udp_cli;
extern struct cli_element ipv6_access_list_extended_cli;
extern struct cli_element no_ipv6_access_list_extended_cli;

#ifdef __cplusplus
}
#endif

#endif
