/* Filter keywords, the one owner of the protocol words of access lists:
 * the parsers that turn protocol, port, operator, DSCP, precedence,
 * TCP-flag and ethertype words into numbers, the printers that turn
 * numbers back into words (also as the configuration text writes them, so
 * that the commands read them back), the help texts of those words, and
 * the MAC-address notation helpers. A keyword row matches when the input's
 * first N characters equal the keyword's; rows are tried in order, then the
 * input is read as a number. */
#ifndef KORVI_LIB_POLICY_FILTER_KEYWORDS_H
#define KORVI_LIB_POLICY_FILTER_KEYWORDS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A printer's buffer holds any number it writes. */
#define FILTER_STR_BUF 24

/* Parsers: -1 for a word that is no keyword and no number. */
int protocol_type(const char *text);
int operation_type(const char *text);
int get_port_keyword(const char *text, int *port);
int get_udp_keyword(const char *text);
int get_tcp_keyword(const char *text);
int get_dscp_keyword(const char *text);
int get_precedence_keyword(const char *text);
int get_tcp_flag_keyword(const char *text);
/* The ethertype, or the number reader's negative error. */
int get_ethertype(const char *text);

/* Port tests over the words that follow an address, a vector that a NULL
 * ends: the number of words used, 0 for no operator, 1 for a range whose
 * high end is below its low end, -1 (UDP and TCP forms) for an unreadable
 * port. The _n forms read at most left words (a handler's arguments). */
int get_port_operation(char **words, int *op, int *port, int *low);
int get_udp_port_operation(char **words, int *op, int *high, int *low);
int get_tcp_port_operation(char **words, int *op, int *high, int *low);
int get_port_operation_n(int left, char **words, int *op, int *port, int *low);
int get_udp_port_operation_n(int left, char **words, int *op, int *high, int *low);
int get_tcp_port_operation_n(int left, char **words, int *op, int *high, int *low);

/* A port operator of the korvi commands: the whole words eq, ne, neq, lt,
 * gt and range only (so that an option word such as "log" is never taken
 * for one); 0 for any other word. */
int filter_port_op_word(const char *word);
/* A korvi port test over the left words that follow an address: the words
 * used (0, 2 or 3), or 1 for a range whose high end is below its low end.
 * Ports are numbers or the words of get_port_keyword. */
int filter_port_test_words(int left, char **words, int32_t *op, int32_t *high, int32_t *low);

/* Printers: a constant word, or the number written into buf (NULL when
 * buf is NULL). */
const char *filter_prot_str(int protocol, char *buf);
const char *filter_ipv6_prot_str(int protocol, char *buf);
const char *filter_udp_port_to_str(int port, char *buf);
const char *filter_tcp_port_to_str(int port, char *buf);
const char *filter_dscp_to_str(int dscp, char *buf);
const char *filter_precedence_to_str(int precedence, char *buf);
/* Code 65535 stands for no code. */
const char *filter_icmp_type_to_str(int type, int code, char *buf);
const char *filter_icmpv6_type_to_str(int type, int code, char *buf);
const char *get_ether_to_ethertype(uint32_t ethertype, char *buf);

/* Words as the configuration text writes them: each one a word the
 * commands read back, else a number. The numbered extended commands read
 * no "icmp", the korvi ones do: icmp says which. buf as above. */
const char *filter_prot_text(uint16_t protocol, int icmp, char *buf);
/* A port operator's word: "eq", "ne" (or "neq" with neq set), "lt", "gt",
 * "range"; "" for no operator. */
const char *filter_port_op_str(int op, int neq);
/* A port of a numbered TCP (protocol 6) or UDP entry: its name where the
 * destination's grammar takes it (named set), else the number. */
const char *filter_port_text(int protocol, uint16_t port, int named, char *buf);

/* The help text of a protocol, port, port-operator or ethertype word of a
 * command string, NULL for any other word. */
const char *filter_keyword_help(const char *word);

/* Helpers. */
int filter_str_not_number(const char *text);
int compare_mac_filter(const uint8_t mac[6], uint8_t value);

/* MAC notation: "XX-XX-XX-XX-XX-XX", "XX:XX:XX:XX:XX:XX" and the library's
 * own "XXXX.XXXX.XXXX". */
#define MAC_TEXT_MAX 18
int _get_mac_addr_token(const char *text, char *sep);
int _convert_mac_address_to_def_format(const char *text, char *out, int ignored, char sep);
/* A source or destination of a MAC entry over a vector that a NULL ends
 * (the _n form: over at most left words): the words used (1 or 2);
 * outputs of MAC_TEXT_MAX bytes, empty when a word's notation is not
 * recognised. */
int _acl_decode_mac_prefix(char **words, char *mac, char *mask);
int _acl_decode_mac_prefix_n(int left, char **words, char *mac, char *mask);

#ifdef __cplusplus
}
#endif

#endif
