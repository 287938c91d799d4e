/* Policy result codes: what the configuration calls of prefix lists, route
 * maps and access lists return instead of printing, and the two printers
 * that command handlers hand them to. */
#ifndef KORVI_LIB_POLICY_POLICY_RESULT_H
#define KORVI_LIB_POLICY_POLICY_RESULT_H

#ifdef __cplusplus
extern "C" {
#endif

struct cli_ctx;

#define POLICY_OK 0
#define POLICY_ERR_INVALID_COMMAND (-1998)
#define POLICY_ERR_INVALID_VALUE (-1997)
#define POLICY_ERR_MALFORMED_ADDRESS (-1996)
#define POLICY_ERR_NOT_FOUND (-1995)
#define POLICY_ERR_EXISTS (-1994)
#define POLICY_ERR_BAD_TYPE (-1993)
#define POLICY_ERR_DUPLICATE (-1992)
#define POLICY_ERR_PREFIX_RANGE (-1991)
#define POLICY_ERR_NO_MAP (-1990)
#define POLICY_ERR_NO_INDEX (-1989)
#define POLICY_ERR_NO_RULE (-1988)
#define POLICY_ERR_BAD_ARGUMENT (-1987)
#define POLICY_ERR_NAME_EXISTS (-1986)
#define POLICY_ERR_NO_MEMORY (-1985)
#define POLICY_ERR_LIMIT (-1984)
#define POLICY_ERR_EXT_NAME_EXISTS (-1983)
#define POLICY_ERR_PROCESSING (-1982)
#define POLICY_ERR_CREATE (-1981)
#define POLICY_ERR_STD_NAME_EXISTS (-1980)
#define POLICY_ERR_LIST_NOT_FOUND (-1979)
#define POLICY_ERR_FILTER_NOT_FOUND (-1978)
#define POLICY_ERR_TYPE_CONFLICT (-1977)
#define POLICY_ERR_OPPOSITE_EXISTS (-1976)
#define POLICY_ERR_KERNEL_RULE (-1975)
#define POLICY_ERR_IGNORED_BITS (-1974)
#define POLICY_ERR_ATTACHED (-1973)
#define POLICY_ERR_DUPLICATE_SEQ (-1972)
#define POLICY_ERR_ACL_TYPE (-1971)
#define POLICY_ERR_SEQ_EXCEEDED (-1970)
#define POLICY_ERR_PBR_ONLY (-1962)
#define POLICY_ERR_PREPEND_LIMIT (-1961)
#define POLICY_ERR_NO_SEQ_ENTRY (-1959)
#define POLICY_ERR_STRING_LENGTH (-1957)
#define POLICY_ERR_ENTRY_LIMIT (-1956)
#define POLICY_ERR_HW_UNSUPPORTED (-1603)
#define POLICY_ERR_HW_RESOURCES (-1602)
#define POLICY_ERR_HW_FAILURE (-1601)

/* The message of a code as the prefix-list and route-map handlers print
 * it, and as the access-list handlers do. Never NULL for a non-zero code;
 * NULL for 0. */
const char *policy_result_str(int code);
const char *policy_filter_result_str(int code);

/* Print "% <text>\n" for a non-zero code and give the handler's result:
 * 0 for code 0, else 1. */
int lib_vty_return(struct cli_ctx *ctx, int code);
int _filter_cmd_ret(struct cli_ctx *ctx, int code);

#ifdef __cplusplus
}
#endif

#endif
