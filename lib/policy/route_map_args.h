/* The argument texts of route-map clauses as the commands take them, for
 * lib/policy's own units: the word checks of the match and set commands,
 * and the test the configuration calls make before they keep a rule, that
 * the line the configuration text writes for it (" match NAME TEXT", or
 * " set NAME TEXT" and " additive" for an additive rule) is read back by
 * the commands into the same rule. A rule that failed it would be lost at
 * the next restart from the saved configuration.
 * C++ only: nothing here is part of the library's C interface. */
#ifndef KORVI_LIB_POLICY_ROUTE_MAP_ARGS_H
#define KORVI_LIB_POLICY_ROUTE_MAP_ARGS_H

#ifdef __cplusplus

#include <stdint.h>

namespace route_map_args {

// A non-empty leading part of the keyword, compared as typed.
bool leading_part(const char *word, const char *keyword);
// Digits only, at least one.
bool all_digits(const char *text);
// A decimal number that fills its text; false on anything else or past
// 4294967295.
bool read_decimal(const char *text, unsigned long *value);
bool is_ipv4(const char *text);
// The origin word by its leading letters ("ig" igp, "e" egp, "in"
// incomplete); NULL for any other word.
const char *origin_word(const char *word);
// A tag: no sign in front, and a number the command engine reads.
bool tag_word(const char *word);
// A community list given by number lies in 1 to max; a name is any word.
bool community_list_word(const char *word, uint32_t max);
// One community of "set community": a well-known name, "additive", a
// number 1 to 65535, or two numbers below 65535 around a colon.
bool community_word(const char *word);
// An extended community: two unsigned numbers around one character, the
// first below 65535 and the second below 4294967295, in at most 20
// characters.
bool ext_community_word(const char *word);

// Whether a rule of the match (match true) or set command cmd_name with
// this text (NULL: none) and these rule flags is read back as written.
// Names the commands do not know are not.
bool readable(bool match, const char *cmd_name, const char *text, uint8_t flags);

}  // namespace route_map_args

#endif

#endif
