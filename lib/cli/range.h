/* Option-range lists: sets of numbers such as "1-5,7,10-12" kept as sorted
 * lists of closed ranges. */
#ifndef KORVI_LIB_CLI_RANGE_H
#define KORVI_LIB_CLI_RANGE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Lists come from lib/core/list; each node's data points to a parser_utils_range. */
struct list;

/* Several calls return these codes. For parser_utils_opt_handler_cmp, OK means the lists are
   equal. */
#define PARSER_UTILS_OK 0
#define PARSER_UTILS_FAIL (-1931)

/* Longest number text the parser reads. */
#define PARSER_UTILS_NUM_DIGITS_MAX 31

/* Kinds reported by the text-level operations. */
#define PARSER_UTILS_KIND_EMPTY 0
/* SAME_A means the result equals the first list. SAME_B means it equals the second, and only
   intersection reports it. SAME_B takes precedence over SAME_A. */
#define PARSER_UTILS_KIND_SAME_A 1
#define PARSER_UTILS_KIND_SAME_B 2
/* CHANGED is a non-empty result that matches neither input. */
#define PARSER_UTILS_KIND_CHANGED 3

/* Byte-map printing stops once the text passes this length. */
#define PARSER_UTILS_BYTES_TEXT_MAX 430

/* A closed range, both ends included. The parser stores low <= high. */
struct parser_utils_range {
    int32_t low;
    int32_t high;
};

int parser_utils_cmp_opt_buf(void *a, void *b);
int parser_utils_del_opt_buf(void *data);

/* Returns null for null text, bad syntax, or values outside [min, max]. Free the result with
   parser_utils_opt_range_parse_destroy. */
struct list *parser_utils_opt_range_parse(const char *text, uint32_t min, uint32_t max);
void parser_utils_opt_range_parse_destroy(struct list *list);
uint32_t parser_utils_opt_get_val_count(struct list *list);
/* The caller owns *array once this returns a positive count. */
int parser_utils_opt_to_array(struct list *list, int32_t **array);
int parser_utils_opt_is_val_set(struct list *list, int32_t value);
int parser_utils_opt_remove_val(struct list *list, int32_t value);
int parser_utils_opt_get_min_val(struct list *list, int32_t *min);
int parser_utils_opt_get_max_val(struct list *list, int32_t *max);
int parser_utils_opt_get_min_max_val(struct list *list, int32_t *min, int32_t *max);
/* Does not write buf when the list is empty. */
int parser_utils_opt_ranges_to_string(struct list *list, char *buf, size_t size);
int parser_utils_opt_handler_cmp(struct list *a, struct list *b);
int parser_utils_opt_add_ranges(struct list *a, struct list *b, struct list *result);
int parser_utils_opt_subtract_ranges(struct list *a, struct list *b, struct list *result);
int parser_utils_opt_intersect_ranges(struct list *a, struct list *b, struct list *result);

int parser_utils_opt_add_ranges_str(const char *a, const char *b, uint32_t min, uint32_t max,
                                    char *out, size_t size, int *kind);
int parser_utils_opt_subtract_ranges_str(const char *a, const char *b, uint32_t min, uint32_t max,
                                         char *out, size_t size, int *kind);
int parser_utils_opt_intersect_ranges_str(const char *a, const char *b, uint32_t min, uint32_t max,
                                          char *out, size_t size, int *kind);
int parser_utils_opt_normalize_str(const char *text, uint32_t min, uint32_t max, char *out,
                                   size_t size);

/* The fourth argument is not used. */
int parser_utils_opt_bytes_to_string(const uint8_t *map, int count, int base, int ignored,
                                     char *out, size_t size);
/* *position is read and updated so that printing can continue in pages. */
int parser_utils_opt_bytes_to_string_from(const uint8_t *map, int count, int base, int *position,
                                          char *out, size_t size);

/* Internal steps, exported under their names. */
int _parser_utils_opt_range_parse_string(struct list *list, const char *text);
/* high may be null for a single value. */
int _parser_utils_opt_save_buffer(struct list *list, const char *low, const char *high);
struct parser_utils_range *_parser_utils_opt_add_sort_range_node(struct list *list, int32_t low,
                                                                 int32_t high);
void _parser_utils_opt_compress(struct list *list);
int parser_utils_string_to_int(const char *text, int32_t *value);

#ifdef __cplusplus
}
#endif

#endif
