// Option-range lists. The set operations work on whole ranges rather than
// value by value, with the same result: a list may span two billion values.
#include "lib/cli/range.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "lib/core/list.h"
#include "lib/core/memory.h"
#include "lib/fmt/zprintf.h"

namespace {

using Interval = std::pair<int64_t, int64_t>;

// Deleter passed to each list that new_list makes, so deleting the list also frees its range
// nodes.
void del_range(void *data) {
    parser_utils_del_opt_buf(data);
}

// Each list made here orders its ranges by low through parser_utils_cmp_opt_buf and frees them
// with del_range.
struct list *new_list() {
    return list_create(parser_utils_cmp_opt_buf, del_range);
}

// Reads a node's payload as a range. The lists here store parser_utils_range nodes.
struct parser_utils_range *range_of(struct listnode *n) {
    return static_cast<struct parser_utils_range *>(n->data);
}

// The ranges of b sorted and merged, touching ones included.
std::vector<Interval> normalized(struct list *b) {
    // Bounds are widened to int64, so the high + 1 test below cannot overflow when a range ends at
    // 2147483647.
    std::vector<Interval> v;
    for (struct listnode *n = b->head; n; n = n->next) {
        v.emplace_back(range_of(n)->low, range_of(n)->high);
    }
    std::sort(v.begin(), v.end());
    std::vector<Interval> out;
    for (const Interval &i : v) {
        // Touching ranges merge as well as overlapping ones. For example, [1,5] and [6,9] become
        // [1,9] because 6 <= 5 + 1, while [1,5] and [7,9] stay apart.
        if (!out.empty() && i.first <= out.back().second + 1) {
            out.back().second = std::max(out.back().second, i.second);
        } else {
            out.push_back(i);
        }
    }
    return out;
}

// Adds the runs of r that lie inside (inside = true) or outside b.
void add_runs(struct list *result, Interval r, const std::vector<Interval> &b, bool inside) {
    // at is the first value of r not yet handled. Trace for r = [1,10] and b = {[3,4],[8,12]}:
    // outside mode emits [1,2], then [5,7], then returns once at reaches 13. Inside mode emits
    // [3,4] and [8,10].
    int64_t at = r.first;
    for (const Interval &i : b) {
        // b is sorted and merged, so parts ending before at are skipped, and the first part
        // starting past r ends the scan.
        if (i.second < at) {
            continue;
        }
        if (i.first > r.second) {
            break;
        }
        int64_t lo = std::max(i.first, at);
        int64_t hi = std::min(i.second, r.second);
        if (inside) {
            // lo and hi lie inside r, whose bounds came from int32 fields, so narrowing keeps
            // their values.
            _parser_utils_opt_add_sort_range_node(result, static_cast<int32_t>(lo),
                                                  static_cast<int32_t>(hi));
        } else if (lo > at) {
            _parser_utils_opt_add_sort_range_node(result, static_cast<int32_t>(at),
                                                  static_cast<int32_t>(lo - 1));
        }
        at = hi + 1;
        if (at > r.second) {
            return;
        }
    }
    // Emits the tail of r that lies beyond the last overlapping part of b, in outside mode only.
    if (!inside && at <= r.second) {
        _parser_utils_opt_add_sort_range_node(result, static_cast<int32_t>(at),
                                              static_cast<int32_t>(r.second));
    }
}

using ListOp = int (*)(struct list *, struct list *, struct list *);

// Parses both texts with the same bounds and lets op fill a fresh list. It prints that list into
// out and then picks kind. SAME_A overrides EMPTY or CHANGED, and for intersection SAME_B
// overrides SAME_A. For example, intersecting "1-5" with "1-10" gives SAME_A, and "1-10" with
// "3-4" gives SAME_B. An empty result from an empty a also reports SAME_A.
int text_op(const char *a, const char *b, uint32_t min, uint32_t max, char *out, size_t size,
            int *kind, ListOp op, bool intersect) {
    if (!out || !kind || size == 0) {
        return PARSER_UTILS_FAIL;
    }
    // out is emptied first, so a parse failure or a value out of bounds leaves an empty string.
    out[0] = '\0';
    struct list *la = parser_utils_opt_range_parse(a, min, max);
    struct list *lb = parser_utils_opt_range_parse(b, min, max);
    if (!la || !lb) {
        // Destroy accepts null, so both lists can be released whichever parse failed.
        parser_utils_opt_range_parse_destroy(la);
        parser_utils_opt_range_parse_destroy(lb);
        return PARSER_UTILS_FAIL;
    }
    struct list *result = new_list();
    op(la, lb, result);
    parser_utils_opt_ranges_to_string(result, out, size);
    *kind = result->count > 0 ? PARSER_UTILS_KIND_CHANGED : PARSER_UTILS_KIND_EMPTY;
    if (parser_utils_opt_handler_cmp(result, la) == 0) {
        *kind = PARSER_UTILS_KIND_SAME_A;
    }
    if (intersect && parser_utils_opt_handler_cmp(result, lb) == 0) {
        *kind = PARSER_UTILS_KIND_SAME_B;
    }
    parser_utils_opt_range_parse_destroy(la);
    parser_utils_opt_range_parse_destroy(lb);
    parser_utils_opt_range_parse_destroy(result);
    return PARSER_UTILS_OK;
}

// Appends "lo-hi," (or "lo,") to out at *len. A range that does not fit
// whole is left out, never cut: a cut number would name a range that is not
// in the list. The comma goes only where it fits too; false when the range
// was left out or the buffer is now full.
bool append(char *out, size_t size, size_t *len, int64_t lo, int64_t hi) {
    // The longest text, "-2147483648-2147483647", is 22 characters and fits in 32.
    char text[32];
    int n = (lo < hi)
                ? zsnprintf(text, sizeof text, "%d-%d", static_cast<int>(lo), static_cast<int>(hi))
                : zsnprintf(text, sizeof text, "%d", static_cast<int>(lo));
    // The >= test keeps one byte for the terminator. With size 8, "10-20" (n = 5) fits and gets a
    // comma, making len 6. Then "30" (6 + 2 >= 8) is refused, and the final text is "10-20".
    if (n <= 0 || *len + static_cast<size_t>(n) >= size) {
        return false;
    }
    std::memcpy(out + *len, text, static_cast<size_t>(n));
    *len += static_cast<size_t>(n);
    // The number took every slot but the terminator's, so no comma is added and the caller is told
    // to stop.
    if (*len + 1 >= size) {
        out[*len] = '\0';
        return false;
    }
    out[(*len)++] = ',';
    out[*len] = '\0';
    return true;
}

// Removes the separator that append leaves after the last range written.
void drop_last_comma(char *out, size_t len) {
    if (len > 0 && out[len - 1] == ',') {
        out[len - 1] = '\0';
    }
}

// Runs of set entries from *position on, until the text passes `limit` or
// the buffer is full; *position ends where the scan stopped, at the first
// run not printed. True when anything was printed.
bool print_runs(const uint8_t *map, int count, int base, int *position, size_t limit, char *out,
                size_t size) {
    size_t len = 0;
    // A negative position is treated as 0.
    int i = *position < 0 ? 0 : *position;
    bool printed = false;
    // Each maximal run of nonzero bytes prints as one range offset by base. For example, the map
    // {0,1,1,0,1} with base 100 gives "101-102,104".
    while (i < count) {
        if (!map[i]) {
            i++;
            continue;
        }
        int start = i;
        while (i < count && map[i]) {
            i++;
        }
        size_t before = len;
        bool room_left = append(out, size, &len, static_cast<int64_t>(base) + start,
                                static_cast<int64_t>(base) + i - 1);
        // Comparing len is the only way to tell a refused range from one that filled the buffer,
        // since append returns false in both cases.
        if (len == before) {
            // Left out for want of room: the next call starts with it.
            i = start;
            break;
        }
        printed = true;
        // The check comes after printing, so the text may run past limit by one whole range.
        // position then points just after that range.
        if (!room_left || len > limit) {
            break;
        }
    }
    *position = i;
    drop_last_comma(out, len);
    return printed;
}

}  // namespace

extern "C" {

// Orders ranges by their low bound only. Ranges with equal lows compare as equal.
int parser_utils_cmp_opt_buf(void *a, void *b) {
    if (!a || !b) {
        return PARSER_UTILS_FAIL;
    }
    return static_cast<struct parser_utils_range *>(a)->low -
           static_cast<struct parser_utils_range *>(b)->low;
}

// Always reports success, since freeing cannot fail here.
int parser_utils_del_opt_buf(void *data) {
    pal_mem_free(MTYPE_PARSER_UTILS_RANGE, data);
    return 1;
}

// Only decimal digits are accepted: no sign and no spaces.
int parser_utils_string_to_int(const char *text, int32_t *value) {
    if (!text || !value) {
        return PARSER_UTILS_FAIL;
    }
    uint64_t v = 0;
    for (const char *p = text; *p; p++) {
        if (*p < '0' || *p > '9') {
            return PARSER_UTILS_FAIL;
        }
        // Checked at every digit: "4294967298" must not wrap to 2.
        v = v * 10 + static_cast<uint64_t>(*p - '0');
        // Any bit above the low 31 fails, so values stop at 2147483647. For example, "2147483648"
        // fails on its last digit.
        if (v & ~0x7fffffffull) {
            return PARSER_UTILS_FAIL;
        }
    }
    *value = static_cast<int32_t>(v);
    return PARSER_UTILS_OK;
}

// Once inserted, the list owns r. If the insert fails, r is freed and null is returned.
struct parser_utils_range *_parser_utils_opt_add_sort_range_node(struct list *list, int32_t low,
                                                                 int32_t high) {
    if (!list) {
        return nullptr;
    }
    auto *r = static_cast<struct parser_utils_range *>(
        mfh_calloc(MTYPE_PARSER_UTILS_RANGE, sizeof(struct parser_utils_range)));
    r->low = low;
    r->high = high;
    if (!listnode_add_sort(list, r)) {
        pal_mem_free(MTYPE_PARSER_UTILS_RANGE, r);
        return nullptr;
    }
    return r;
}

// A null high stores a single value. Reversed bounds are swapped, so "9-3" is stored as 3-9.
int _parser_utils_opt_save_buffer(struct list *list, const char *low, const char *high) {
    int32_t lo = 0;
    if (parser_utils_string_to_int(low, &lo) != PARSER_UTILS_OK) {
        return PARSER_UTILS_FAIL;
    }
    int32_t hi = lo;
    if (high && parser_utils_string_to_int(high, &hi) != PARSER_UTILS_OK) {
        return PARSER_UTILS_FAIL;
    }
    if (!_parser_utils_opt_add_sort_range_node(list, std::min(lo, hi), std::max(lo, hi))) {
        return PARSER_UTILS_FAIL;
    }
    return PARSER_UTILS_OK;
}

// Works as a small state machine. Digits go into low until a '-', then into high. A ',' or the end
// of the text stores the pair. A leading '-', a second '-', or any other character (spaces
// included) fails. Ranges stored before a failure stay in list; parser_utils_opt_range_parse
// destroys them. Example: "1-5,7" stores [1,5] and [7,7].
int _parser_utils_opt_range_parse_string(struct list *list, const char *text) {
    if (!list || !text || text[0] == '-') {
        return PARSER_UTILS_FAIL;
    }
    char low[PARSER_UTILS_NUM_DIGITS_MAX + 1];
    char high[PARSER_UTILS_NUM_DIGITS_MAX + 1];
    size_t low_len = 0, high_len = 0;
    bool in_high = false;
    // Resets the state after each pair, so the next token starts in low with empty buffers.
    auto save = [&]() {
        low[low_len] = '\0';
        high[high_len] = '\0';
        int r = _parser_utils_opt_save_buffer(list, low, high_len ? high : nullptr);
        low_len = high_len = 0;
        in_high = false;
        return r;
    };
    for (const char *p = text;; p++) {
        char c = *p;
        if (c >= '0' && c <= '9') {
            size_t &len = in_high ? high_len : low_len;
            char *buf = in_high ? high : low;
            if (len >= PARSER_UTILS_NUM_DIGITS_MAX) {
                return PARSER_UTILS_FAIL;
            }
            buf[len++] = c;
        } else if (c == '-') {
            if (in_high) {
                return PARSER_UTILS_FAIL;
            }
            in_high = true;
        } else if (c == ',' || c == '\0') {
            if (save() != PARSER_UTILS_OK) {
                return PARSER_UTILS_FAIL;
            }
            if (c == '\0') {
                return PARSER_UTILS_OK;
            }
        } else {
            return PARSER_UTILS_FAIL;
        }
    }
}

// Relies on the list being sorted by low. It folds each range into the one before it when they
// overlap or touch. For example, [1,3],[4,6],[5,9] becomes [1,9]. The comparison is done in int64
// so that high + 1 cannot overflow.
void _parser_utils_opt_compress(struct list *list) {
    if (!list || !list->head) {
        return;
    }
    struct listnode *prev = list->head;
    struct listnode *n = prev->next;
    while (n) {
        // next is saved before n may be deleted.
        struct listnode *next = n->next;
        struct parser_utils_range *p = range_of(prev);
        struct parser_utils_range *r = range_of(n);
        if (static_cast<int64_t>(r->low) <= static_cast<int64_t>(p->high) + 1) {
            p->high = std::max(p->high, r->high);
            list_delete_node(list, n);
            parser_utils_del_opt_buf(r);
        } else {
            prev = n;
        }
        n = next;
    }
}

// Empty text gives an empty list rather than null, and skips the bounds check, since the list has
// no head to read. After compressing, head->low is the smallest value and tail->high the largest.
// Values are never negative because the parser rejects signs, so the uint32 casts keep them.
struct list *parser_utils_opt_range_parse(const char *text, uint32_t min, uint32_t max) {
    if (!text) {
        return nullptr;
    }
    struct list *list = new_list();
    if (text[0] == '\0') {
        return list;
    }
    if (_parser_utils_opt_range_parse_string(list, text) != PARSER_UTILS_OK) {
        parser_utils_opt_range_parse_destroy(list);
        return nullptr;
    }
    _parser_utils_opt_compress(list);
    auto first = static_cast<uint32_t>(range_of(list->head)->low);
    auto last = static_cast<uint32_t>(range_of(list->tail)->high);
    if (first < min || last > max) {
        parser_utils_opt_range_parse_destroy(list);
        return nullptr;
    }
    return list;
}

void parser_utils_opt_range_parse_destroy(struct list *list) {
    if (list) {
        list_delete(list);
    }
}

// Sums the width of each range in 64 bits, so "0-2147483647" counts as 2147483648 before the final
// narrowing.
uint32_t parser_utils_opt_get_val_count(struct list *list) {
    if (!list) {
        return 0;
    }
    uint64_t count = 0;
    for (struct listnode *n = list->head; n; n = n->next) {
        count +=
            static_cast<uint64_t>(static_cast<int64_t>(range_of(n)->high) - range_of(n)->low + 1);
    }
    return static_cast<uint32_t>(count);
}

// On success, *array is a new block of count values in list order, which the caller frees under
// MTYPE_PARSER_UTILS_ARRAY. When count is not positive, *array is left untouched and count is
// returned.
int parser_utils_opt_to_array(struct list *list, int32_t **array) {
    if (!array) {
        return 0;
    }
    auto count = static_cast<int>(parser_utils_opt_get_val_count(list));
    if (count <= 0) {
        return count;
    }
    auto *values =
        static_cast<int32_t *>(mfh_malloc(MTYPE_PARSER_UTILS_ARRAY, sizeof(int32_t) * count));
    int i = 0;
    for (struct listnode *n = list->head; n; n = n->next) {
        // i < count bounds the writes to the block sized from the count.
        for (int64_t v = range_of(n)->low; v <= range_of(n)->high && i < count; v++) {
            values[i++] = static_cast<int32_t>(v);
        }
    }
    *array = values;
    return count;
}

// Returns PARSER_UTILS_OK or PARSER_UTILS_FAIL, not a boolean, so a test for nonzero would also
// pass on FAIL.
int parser_utils_opt_is_val_set(struct list *list, int32_t value) {
    if (!list) {
        return PARSER_UTILS_FAIL;
    }
    for (struct listnode *n = list->head; n; n = n->next) {
        if (range_of(n)->low <= value && value <= range_of(n)->high) {
            return PARSER_UTILS_OK;
        }
    }
    return PARSER_UTILS_FAIL;
}

// Handles four cases. A value at low drops a single-value range or raises low. A value at high
// lowers high. A value strictly inside splits the range, with the upper half inserted right after
// n so the order holds. For example, removing 5 from [3,8] gives [3,4],[6,8]. A value found in no
// range reports FAIL.
int parser_utils_opt_remove_val(struct list *list, int32_t value) {
    if (!list || !list->head) {
        return PARSER_UTILS_FAIL;
    }
    for (struct listnode *n = list->head; n; n = n->next) {
        struct parser_utils_range *r = range_of(n);
        if (r->low == value) {
            if (r->high == value) {
                list_delete_node(list, n);
                parser_utils_del_opt_buf(r);
            } else {
                r->low = value + 1;
            }
            return PARSER_UTILS_OK;
        }
        if (r->high == value) {
            r->high = value - 1;
            return PARSER_UTILS_OK;
        }
        if (r->low < value && value < r->high) {
            auto *upper = static_cast<struct parser_utils_range *>(
                mfh_calloc(MTYPE_PARSER_UTILS_RANGE, sizeof(struct parser_utils_range)));
            upper->low = value + 1;
            upper->high = r->high;
            r->high = value - 1;
            list_add_node_next(list, n, upper);
            return PARSER_UTILS_OK;
        }
    }
    return PARSER_UTILS_FAIL;
}

// Correct as the minimum only for a sorted list, where the head holds the lowest bound.
int parser_utils_opt_get_min_val(struct list *list, int32_t *min) {
    if (!list || !list->head || !min) {
        return PARSER_UTILS_FAIL;
    }
    *min = range_of(list->head)->low;
    return PARSER_UTILS_OK;
}

// Correct as the maximum only for a compressed list, where the tail's high is the largest.
int parser_utils_opt_get_max_val(struct list *list, int32_t *max) {
    if (!list || !list->tail || !max) {
        return PARSER_UTILS_FAIL;
    }
    *max = range_of(list->tail)->high;
    return PARSER_UTILS_OK;
}

// *min is written even when the max lookup then fails.
int parser_utils_opt_get_min_max_val(struct list *list, int32_t *min, int32_t *max) {
    if (parser_utils_opt_get_min_val(list, min) != PARSER_UTILS_OK) {
        return PARSER_UTILS_FAIL;
    }
    return parser_utils_opt_get_max_val(list, max);
}

// An empty list leaves buf as it was. Ranges that no longer fit are dropped from the end rather
// than cut.
int parser_utils_opt_ranges_to_string(struct list *list, char *buf, size_t size) {
    if (!list || !buf || size == 0) {
        return PARSER_UTILS_FAIL;
    }
    if (!list->head) {
        return PARSER_UTILS_OK;
    }
    buf[0] = '\0';
    size_t len = 0;
    for (struct listnode *n = list->head; n; n = n->next) {
        if (!append(buf, size, &len, range_of(n)->low, range_of(n)->high)) {
            break;
        }
    }
    drop_last_comma(buf, len);
    return PARSER_UTILS_OK;
}

// OK (0) means equal: the same ranges in the same order. The comparison is structural, so
// [1,2],[3,4] differs from [1,4] unless both were compressed.
int parser_utils_opt_handler_cmp(struct list *a, struct list *b) {
    if (!a || !b) {
        return PARSER_UTILS_FAIL;
    }
    struct listnode *x = a->head;
    struct listnode *y = b->head;
    for (; x && y; x = x->next, y = y->next) {
        if (range_of(x)->low != range_of(y)->low || range_of(x)->high != range_of(y)->high) {
            return PARSER_UTILS_FAIL;
        }
    }
    return (x || y) ? PARSER_UTILS_FAIL : PARSER_UTILS_OK;
}

// Adds the ranges of both lists to whatever result already holds, then merges them.
int parser_utils_opt_add_ranges(struct list *a, struct list *b, struct list *result) {
    if (!a || !b || !result) {
        return PARSER_UTILS_FAIL;
    }
    for (struct list *l : {a, b}) {
        for (struct listnode *n = l->head; n; n = n->next) {
            _parser_utils_opt_add_sort_range_node(result, range_of(n)->low, range_of(n)->high);
        }
    }
    _parser_utils_opt_compress(result);
    return PARSER_UTILS_OK;
}

// b is merged once. Each range of a then yields its parts lying outside b.
int parser_utils_opt_subtract_ranges(struct list *a, struct list *b, struct list *result) {
    if (!a || !b || !result) {
        return PARSER_UTILS_FAIL;
    }
    std::vector<Interval> nb = normalized(b);
    for (struct listnode *n = a->head; n; n = n->next) {
        add_runs(result, {range_of(n)->low, range_of(n)->high}, nb, false);
    }
    return PARSER_UTILS_OK;
}

// Each range of a yields its parts lying inside the merged b.
int parser_utils_opt_intersect_ranges(struct list *a, struct list *b, struct list *result) {
    if (!a || !b || !result) {
        return PARSER_UTILS_FAIL;
    }
    std::vector<Interval> nb = normalized(b);
    for (struct listnode *n = a->head; n; n = n->next) {
        add_runs(result, {range_of(n)->low, range_of(n)->high}, nb, true);
    }
    return PARSER_UTILS_OK;
}

// Both texts are bounded by min and max. Only intersection reports SAME_B.
int parser_utils_opt_add_ranges_str(const char *a, const char *b, uint32_t min, uint32_t max,
                                    char *out, size_t size, int *kind) {
    return text_op(a, b, min, max, out, size, kind, parser_utils_opt_add_ranges, false);
}

int parser_utils_opt_subtract_ranges_str(const char *a, const char *b, uint32_t min, uint32_t max,
                                         char *out, size_t size, int *kind) {
    return text_op(a, b, min, max, out, size, kind, parser_utils_opt_subtract_ranges, false);
}

int parser_utils_opt_intersect_ranges_str(const char *a, const char *b, uint32_t min, uint32_t max,
                                          char *out, size_t size, int *kind) {
    return text_op(a, b, min, max, out, size, kind, parser_utils_opt_intersect_ranges, true);
}

// Parses and compresses before printing, so "5,1-3,4" becomes "1-5".
int parser_utils_opt_normalize_str(const char *text, uint32_t min, uint32_t max, char *out,
                                   size_t size) {
    if (!out || size == 0) {
        return PARSER_UTILS_FAIL;
    }
    out[0] = '\0';
    struct list *l = parser_utils_opt_range_parse(text, min, max);
    if (!l) {
        return PARSER_UTILS_FAIL;
    }
    parser_utils_opt_ranges_to_string(l, out, size);
    parser_utils_opt_range_parse_destroy(l);
    return PARSER_UTILS_OK;
}

// Prints in pages. It returns 1 while something was printed, and the caller calls again with the
// same *position to continue from the first run not yet printed.
int parser_utils_opt_bytes_to_string_from(const uint8_t *map, int count, int base, int *position,
                                          char *out, size_t size) {
    if (!out || size == 0) {
        return 0;
    }
    out[0] = '\0';
    if (!map || !position) {
        return 0;
    }
    return print_runs(map, count, base, position, PARSER_UTILS_BYTES_TEXT_MAX, out, size) ? 1 : 0;
}

// A single pass limited only by size. It always returns 1, and the fourth argument is not used.
int parser_utils_opt_bytes_to_string(const uint8_t *map, int count, int base, int ignored,
                                     char *out, size_t size) {
    (void)ignored;
    if (!out || size == 0) {
        return 1;
    }
    out[0] = '\0';
    int position = 0;
    if (map) {
        print_runs(map, count, base, &position, SIZE_MAX, out, size);
    }
    return 1;
}

}  // extern "C"
