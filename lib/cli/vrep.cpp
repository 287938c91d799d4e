// Report tables. The whole report is formatted into one buffer and handed to
// the output function in one call: front ends that keep only the last output
// (the management line) still get the report whole.
#include "lib/cli/vrep.h"

#include <cstring>

#include "lib/core/vector.h"
#include "lib/fmt/zprintf.h"
#include "pal/pal_memory.h"

namespace {

// Size of the stack buffer a row's format is expanded into before it is split into cells, so a
// longer expansion is cut to this bound.
constexpr size_t kFormatBuf = 1024;
constexpr char kNullTable[] = "%% VREP NULL. Memory allocation failed for VREP table\n";
constexpr char kTableError[] = "%% VREP Error : %s\n";
constexpr char kRowError[] = "%% VREP Formattig Error Occured :: Row : %d, ERROR: %s\n";
// A cell with no text prints as this single blank, which is then padded to the column width like
// any other text.
constexpr const char *kEmptyCell = " ";

// Rows sit in the vector by index, and a slot never filled gives NULL, which each caller here
// treats as a row not yet made or an empty row.
struct vrep_row *row_at(struct vrep *t, uint32_t i) {
    return static_cast<struct vrep_row *>(vector_lookup_index(t->rows, i));
}

const char *cell_text(const struct vrep_cell *c) {
    return c->text ? c->text : kEmptyCell;
}

// Growable output text of one report.
struct Text {
    char *buf = nullptr;
    size_t len = 0;
    size_t cap = 0;
    bool failed = false;

    ~Text() { pal_mem_free(MTYPE_VREP, buf); }

    // Makes room for more bytes plus a closing NUL. Capacity starts at 256 and doubles: with len
    // 250 and more 20, 271 bytes are needed, so 256 becomes 512. After one failed realloc the text
    // stays failed, every later add or blanks call is dropped, and buf keeps what it had.
    bool reserve(size_t more) {
        if (failed) {
            return false;
        }
        if (len + more + 1 <= cap) {
            return true;
        }
        size_t want = cap ? cap : 256;
        while (want < len + more + 1) {
            want *= 2;
        }
        char *grown = static_cast<char *>(pal_mem_realloc(MTYPE_VREP, buf, want));
        if (!grown) {
            failed = true;
            return false;
        }
        buf = grown;
        cap = want;
        return true;
    }

    template <typename... A>
    void add(zprintf_detail::checked_format<A...> format, A... args) {
        // The first call only measures. The second writes into the reserved space, and reserve
        // kept a byte for its NUL. A length of zero or less adds nothing.
        int n = (zsnprintf)(nullptr, 0, format.str, args...);
        if (n > 0 && reserve(static_cast<size_t>(n))) {
            (zsnprintf)(buf + len, cap - len, format.str, args...);
            len += static_cast<size_t>(n);
        }
    }

    void blanks(int n) {
        if (n > 0 && reserve(static_cast<size_t>(n))) {
            memset(buf + len, ' ', static_cast<size_t>(n));
            len += static_cast<size_t>(n);
            buf[len] = '\0';
        }
    }
};

}  // namespace

extern "C" {

// VREP_ERR_SHOW and any code not listed fall to the generic text.
const char *vrep_err_to_str(int err) {
    switch (err) {
        case VREP_SUCCESS:
            return "VREP SUCCESS";
        case VREP_ERR_COLS_EXCEEDED:
            return "Number of columns exceeded the MAX num of columns declared";
        case VREP_ERR_ROW_BUF_ALLOC:
            return "Memory allocation failed for the row buffer";
        case VREP_ERR_ROW_ALLOC:
            return "Memory allocation failed for the row";
        case VREP_ERR_NULL_FORMAT:
            return "Null format string";
        case VREP_ERR_NULL_TABLE:
            return "VREP table NULL";
        default:
            return "VREP ERROR";
    }
}

// Returns NULL when columns exceed VREP_MAX_COLS or an allocation fails. A row buffer holds
// max_text bytes of text plus one NUL per column and one more: 3 columns with max_text 20 give 24
// bytes. widths gets at least one slot even for zero columns.
struct vrep *vrep_create(uint32_t columns, uint32_t max_text) {
    if (columns > VREP_MAX_COLS) {
        return nullptr;
    }
    auto *t = static_cast<struct vrep *>(pal_mem_calloc(MTYPE_VREP, sizeof(struct vrep)));
    if (!t) {
        return nullptr;
    }
    t->col_count = columns;
    t->row_buf_size = columns + max_text + 1;
    t->widths = static_cast<uint32_t *>(
        pal_mem_calloc(MTYPE_VREP, sizeof(uint32_t) * (columns ? columns : 1)));
    t->rows = vector_init(4);
    if (!t->widths || !t->rows) {
        // vrep_delete checks rows before walking them, so a partly built table can be handed to
        // it.
        vrep_delete(t);
        return nullptr;
    }
    return t;
}

void vrep_row_free(struct vrep *table, struct vrep_row *row) {
    (void)table;
    if (!row) {
        return;
    }
    // Walks all VREP_MAX_COLS slots; the slots past col_count are NULL from calloc.
    for (struct vrep_cell *c : row->cells) {
        pal_mem_free(MTYPE_VREP, c);
    }
    pal_mem_free(MTYPE_VREP, row->buf);
    pal_mem_free(MTYPE_VREP, row);
}

void vrep_delete(struct vrep *table) {
    if (!table) {
        return;
    }
    if (table->rows) {
        for (uint32_t i = 0; i < table->rows->active; i++) {
            vrep_row_free(table, row_at(table, i));
        }
        vector_free(table->rows);
    }
    pal_mem_free(MTYPE_VREP, table->widths);
    pal_mem_free(MTYPE_VREP, table);
}

// Returns the row at that index, creating it if needed. Rows may be created out of order:
// row_count becomes the highest index plus one, so a skipped index prints as an empty row. An
// index at or past VECTOR_INDEX_LIMIT gives NULL.
struct vrep_row *vrep_row_get(struct vrep *table, uint32_t row_index) {
    if (row_index >= VECTOR_INDEX_LIMIT) {
        return nullptr;
    }
    if (struct vrep_row *r = row_at(table, row_index)) {
        return r;
    }
    auto *r = static_cast<struct vrep_row *>(pal_mem_calloc(MTYPE_VREP, sizeof(struct vrep_row)));
    if (!r) {
        return nullptr;
    }
    r->buf = static_cast<char *>(pal_mem_calloc(MTYPE_VREP, table->row_buf_size));
    bool ok = r->buf != nullptr;
    for (uint32_t c = 0; ok && c < table->col_count; c++) {
        r->cells[c] =
            static_cast<struct vrep_cell *>(pal_mem_calloc(MTYPE_VREP, sizeof(struct vrep_cell)));
        ok = r->cells[c] != nullptr;
    }
    if (!ok) {
        vrep_row_free(table, r);
        return nullptr;
    }
    // wp marks where the next cell's text is appended in buf.
    r->wp = r->buf;
    vector_set_index(table->rows, row_index, r);
    if (row_index + 1 > table->row_count) {
        table->row_count = row_index + 1;
    }
    return r;
}

// Needs at least one character, and vrep_row_fill always passes one. " up" aligns right, " up "
// centre-blanks, "up " left and "up" centre. The strip loops keep one character, so "   " ends as
// a single blank.
void vrep_set_alignment(struct vrep_cell *cell, char **start, char **end) {
    bool lead = **start == ' ';
    bool trail = *(*end - 1) == ' ';
    if (lead && !trail) {
        cell->align = VREP_ALIGN_RIGHT;
    } else if (lead && trail) {
        cell->align = VREP_ALIGN_CENTRE_BLANKS;
    } else if (trail) {
        cell->align = VREP_ALIGN_LEFT;
    } else {
        cell->align = VREP_ALIGN_CENTRE;
    }
    if (lead) {
        while (*end - *start > 1 && **start == ' ') {
            ++*start;
        }
    }
    if (trail) {
        while (*end - *start > 1 && *(*end - 1) == ' ') {
            --*end;
        }
    }
}

// Splits the expanded text at runs of tabs into successive cells starting at first_col. Leading
// tabs and repeated tabs skip no columns, so "a\t\tb" fills just two cells. A field past col_count
// sets the row's error and stops, and the cells already filled stay.
int vrep_row_fill(struct vrep *table, struct vrep_row *row, uint32_t first_col, const char *format,
                  va_list args) {
    char text[kFormatBuf];
    zvsnprintf(text, sizeof text, format, args);
    char *p = text;
    while (*p == '\t') {
        p++;
    }
    char *const limit = row->buf + table->row_buf_size;
    uint32_t col = first_col;
    while (*p) {
        char *next = strchr(p, '\t');
        if (!next) {
            next = p + strlen(p);
        }
        if (col >= table->col_count) {
            row->err = VREP_ERR_COLS_EXCEEDED;
            return VREP_ERR_COLS_EXCEEDED;
        }
        struct vrep_cell *cell = row->cells[col++];
        char *start = p;
        char *end = next;
        vrep_set_alignment(cell, &start, &end);
        // The row's buffer bounds all of its cells: what does not fit is cut.
        size_t room = static_cast<size_t>(limit - row->wp);
        // Once the buffer is used up, the remaining cells keep whatever text they had. With one
        // byte left, a cell gets an empty string.
        if (room > 0) {
            size_t n = static_cast<size_t>(end - start);
            if (n > room - 1) {
                n = room - 1;
            }
            memcpy(row->wp, start, n);
            row->wp[n] = '\0';
            cell->text = row->wp;
            row->wp += n + 1;
        }
        p = next;
        while (*p == '\t') {
            p++;
        }
    }
    return VREP_SUCCESS;
}

// The parentheses keep the C++ format-checking macro of the same name from expanding here.
int(vrep_fill_row_at)(struct vrep *table, uint32_t row_index, uint32_t first_col,
                      const char *format, ...) {
    if (!table) {
        return VREP_ERR_NULL_TABLE;
    }
    if (!format) {
        return VREP_ERR_NULL_FORMAT;
    }
    struct vrep_row *row = vrep_row_get(table, row_index);
    if (!row) {
        table->err = VREP_ERR_ROW_ALLOC;
        return VREP_ERR_ROW_ALLOC;
    }
    va_list ap;
    va_start(ap, format);
    int rc = vrep_row_fill(table, row, first_col, format, ap);
    va_end(ap);
    return rc;
}

int(vrep_add_next_row)(struct vrep *table, uint32_t *row_index, const char *format, ...) {
    if (!table) {
        return VREP_ERR_NULL_TABLE;
    }
    if (!format) {
        return VREP_ERR_NULL_FORMAT;
    }
    // The new row goes at row_count, one past the highest index used so far, even when
    // vrep_fill_row_at made that row.
    uint32_t index = table->row_count;
    struct vrep_row *row = vrep_row_get(table, index);
    if (!row) {
        table->err = VREP_ERR_ROW_ALLOC;
        return VREP_ERR_ROW_ALLOC;
    }
    va_list ap;
    va_start(ap, format);
    int rc = vrep_row_fill(table, row, 0, format, ap);
    va_end(ap);
    if (rc != 0 && row_index) {
        *row_index = index;
    }
    return rc;
}

// Output order is the table error, then the row errors, then two newlines and the rows. Cells in a
// row are separated by two blanks.
int vrep_show(struct vrep *table, vrep_out_fn out, void *arg) {
    Text text;
    if (!table) {
        // The double percent in kNullTable only becomes a single percent sign because the text
        // goes through formatting.
        text.add(kNullTable);
        if (!text.failed) {
            out(arg, text.buf);
        }
        return VREP_ERR_SHOW;
    }
    if (table->err != 0) {
        text.add(kTableError, vrep_err_to_str(table->err));
    }
    for (uint32_t i = 0; i < table->row_count; i++) {
        struct vrep_row *r = row_at(table, i);
        if (r && r->err != 0) {
            text.add(kRowError, static_cast<int>(i), vrep_err_to_str(r->err));
        }
    }
    // Widths are recomputed from the cell text on each call, and an empty cell counts as zero. A
    // column with only empty cells has width 0 but still prints one blank.
    for (uint32_t c = 0; c < table->col_count; c++) {
        uint32_t w = 0;
        for (uint32_t i = 0; i < table->row_count; i++) {
            struct vrep_row *r = row_at(table, i);
            if (r && r->cells[c]->text) {
                uint32_t len = static_cast<uint32_t>(strlen(r->cells[c]->text));
                w = len > w ? len : w;
            }
        }
        table->widths[c] = w;
    }
    text.add("\n\n");
    for (uint32_t i = 0; i < table->row_count; i++) {
        struct vrep_row *r = row_at(table, i);
        for (uint32_t c = 0; c < table->col_count; c++) {
            // A row that was never created prints as centred blanks.
            struct vrep_cell empty = {VREP_ALIGN_CENTRE, nullptr};
            const struct vrep_cell *cell = r ? r->cells[c] : &empty;
            const char *s = cell_text(cell);
            int w = static_cast<int>(table->widths[c]);
            switch (cell->align) {
                case VREP_ALIGN_LEFT:
                    text.add("%-*s", w, s);
                    break;
                case VREP_ALIGN_RIGHT:
                    text.add("%*s", w, s);
                    break;
                default: {
                    // Centring on width 7 with "abc" gives pad 2 and then "%-5s": two blanks, abc,
                    // two blanks. When the spare blanks are odd in number, the extra one goes on
                    // the right.
                    int pad = (w - static_cast<int>(strlen(s))) / 2;
                    text.blanks(pad);
                    text.add("%-*s", w - pad, s);
                    break;
                }
            }
            text.add("  ");
        }
        text.add("\n");
    }
    // The whole report goes to out in one call. After any allocation failure nothing is printed,
    // and VREP_ERR_SHOW is returned, as it is when out returns nonzero.
    if (text.failed || out(arg, text.buf) != 0) {
        return VREP_ERR_SHOW;
    }
    return VREP_SUCCESS;
}

}  // extern "C"
