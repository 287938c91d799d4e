/* Report tables: column-aligned show output. Rows are added one printf-style
 * line at a time, cells separated by tabs; blanks around a cell's text mark
 * its alignment. Errors stay in the table and are printed with it. */
#ifndef KORVI_LIB_CLI_VREP_H
#define KORVI_LIB_CLI_VREP_H

#include <stdarg.h>
#include <stdint.h>

#include "lib/core/memory_types.h"

#ifdef __cplusplus
extern "C" {
#endif

struct vector;

#define VREP_MAX_COLS 16

#define VREP_SUCCESS 0
#define VREP_ERR_COLS_EXCEEDED (-1949)
#define VREP_ERR_ROW_BUF_ALLOC (-1950)
#define VREP_ERR_ROW_ALLOC (-1951)
#define VREP_ERR_NULL_FORMAT (-1952)
#define VREP_ERR_NULL_TABLE (-1953)
#define VREP_ERR_SHOW (-1954)

/* Cell alignments. */
#define VREP_ALIGN_CENTRE 0
#define VREP_ALIGN_LEFT 1
#define VREP_ALIGN_CENTRE_BLANKS 2
#define VREP_ALIGN_RIGHT 3

struct vrep_cell {
    uint8_t align;
    char *text; /* inside the row's buffer; NULL while empty */
};

struct vrep_row {
    char *buf;
    char *wp;
    int16_t err;
    struct vrep_cell *cells[VREP_MAX_COLS];
};

struct vrep {
    uint32_t *widths;
    uint32_t row_count;
    uint32_t col_count;
    uint32_t row_buf_size;
    int16_t err;
    struct vector *rows;
};

/* Prints one piece of text; 0 on success. */
typedef int (*vrep_out_fn)(void *arg, const char *text);

struct vrep *vrep_create(uint32_t columns, uint32_t max_text);
int vrep_add_next_row(struct vrep *table, uint32_t *row_index, const char *format, ...);
int vrep_fill_row_at(struct vrep *table, uint32_t row_index, uint32_t first_col, const char *format,
                     ...);
int vrep_show(struct vrep *table, vrep_out_fn out, void *arg);
void vrep_delete(struct vrep *table);
const char *vrep_err_to_str(int err);

struct vrep_row *vrep_row_get(struct vrep *table, uint32_t row_index);
void vrep_row_free(struct vrep *table, struct vrep_row *row);
int vrep_row_fill(struct vrep *table, struct vrep_row *row, uint32_t first_col, const char *format,
                  va_list args);
/* Sets the cell's alignment from the blanks around [*start, *end) and strips
 * them, always leaving one character. */
void vrep_set_alignment(struct vrep_cell *cell, char **start, char **end);

#ifdef __cplusplus
}

#include "lib/fmt/zprintf.h"

/* C++ callers get their literal row formats checked while compiling, as with
 * zsnprintf; (vrep_add_next_row)(...) skips the check. */
namespace vrep_detail {

template <typename... A>
inline int checked_vrep_add_next_row(struct vrep *table, uint32_t *row_index,
                                     zprintf_detail::checked_format<A...> format, A... args) {
    return (::vrep_add_next_row)(table, row_index, format.str, args...);
}

template <typename... A>
inline int checked_vrep_fill_row_at(struct vrep *table, uint32_t row_index, uint32_t first_col,
                                    zprintf_detail::checked_format<A...> format, A... args) {
    return (::vrep_fill_row_at)(table, row_index, first_col, format.str, args...);
}

}  // namespace vrep_detail

#define vrep_add_next_row(table, row_index, ...) \
    vrep_detail::checked_vrep_add_next_row(table, row_index, __VA_ARGS__)
#define vrep_fill_row_at(table, row_index, first_col, ...) \
    vrep_detail::checked_vrep_fill_row_at(table, row_index, first_col, __VA_ARGS__)

#endif /* __cplusplus */

#endif
