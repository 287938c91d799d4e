/*
 * Helpers for OIDs held as uint32_t arrays with a separate count. They copy, narrow to and widen
 * from single bytes, compare in two ways, parse dotted text, make a heap copy and dump an OID to
 * the log. None of them keeps state.
 */
#include "lib/snmp/oid.h"

#include <cstring>

#include "lib/core/memory_types.h"
#include "lib/fmt/zprintf.h"
#include "lib/log/zlog.h"
#include "pal/pal_memory.h"

// memmove, so the source and destination may overlap.
void oid_copy(uint32_t *dst, const uint32_t *src, size_t count) {
    if (count > 0) {
        std::memmove(dst, src, count * sizeof *dst);
    }
}

// Keeps only the low eight bits of each sub-identifier: 300 becomes 44.
void oid_to_bytes(const uint32_t *oid, int count, uint8_t *bytes) {
    for (int i = 0; i < count; i++) {
        bytes[i] = static_cast<uint8_t>(oid[i]);
    }
}

void oid_to_octets(const uint32_t *oid, int count, uint8_t *bytes) {
    oid_to_bytes(oid, count, bytes);
}

void bytes_to_oid(uint32_t *oid, const uint8_t *bytes, int count) {
    for (int i = 0; i < count; i++) {
        oid[i] = bytes[i];
    }
}

void octets_to_oid(uint32_t *oid, const uint8_t *bytes, int count) {
    bytes_to_oid(oid, bytes, count);
}

// Lexicographic order, with a proper prefix sorting first: 1.3 < 1.3.6 < 1.4.
int oid_compare(const uint32_t *a, size_t a_count, const uint32_t *b, size_t b_count) {
    size_t n = a_count < b_count ? a_count : b_count;
    for (size_t i = 0; i < n; i++) {
        if (a[i] != b[i]) {
            return a[i] < b[i] ? -1 : 1;
        }
    }
    if (a_count == b_count) {
        return 0;
    }
    return a_count < b_count ? -1 : 1;
}

int oid_compare_part(const uint32_t *a, size_t a_count, const uint32_t *b, size_t b_count) {
    size_t n = a_count < b_count ? a_count : b_count;
    for (size_t i = 0; i < n; i++) {
        if (a[i] != b[i]) {
            return a[i] < b[i] ? -1 : 1;
        }
    }
    return a_count < b_count ? -1 : 0;
}

void snmp_oid_dump(lib_globals *lg, const char *prefix, const uint32_t *oid, size_t count) {
    char text[SNMP_OID_DUMP_MAX + 1];
    size_t used = 0;
    text[0] = '\0';
    for (size_t i = 0; i < count && used < SNMP_OID_DUMP_MAX; i++) {
        // Sub-identifiers are unsigned: those of 2^31 and above print as
        // such, not as negative numbers.
        int n = zsnprintf(text + used, sizeof text - used, "%s%2u", i == 0 ? "" : ".", oid[i]);
        if (n < 0) {
            break;
        }
        used += static_cast<size_t>(n);
    }
    // Terminates the last byte however the loop ended.
    text[SNMP_OID_DUMP_MAX] = '\0';
    zlog_info(lg, "%s: %s", prefix, text);
}

int smux_str2oid(const char *text, uint32_t *oid, size_t *count) {
    const char *p = text;
    size_t n = 0;
    if (*p == '.') {
        p++;
    }
    while (*p != '\0') {
        // This also refuses an empty component, as in "1..3", and a 129th sub-identifier. On
        // failure oid may be partly written; *count is set only on success.
        if (*p < '0' || *p > '9' || n == SMUX_OID_MAX) {
            return -1;
        }
        uint64_t v = 0;
        while (*p >= '0' && *p <= '9') {
            v = v * 10 + static_cast<uint64_t>(*p - '0');
            if (v > UINT32_MAX) {
                return -1;
            }
            p++;
        }
        oid[n++] = static_cast<uint32_t>(v);
        if (*p == '.') {
            p++;
            // A trailing dot, as in "1.3.", is refused; the empty string gives count 0.
            if (*p == '\0') {
                return -1;
            }
        } else if (*p != '\0') {
            return -1;
        }
    }
    *count = n;
    return 0;
}

uint32_t *smux_oid_dup(const uint32_t *oid, size_t count) {
    auto *copy = static_cast<uint32_t *>(
        pal_mem_malloc(MTYPE_SMUX_OID, (count > 0 ? count : 1) * sizeof(uint32_t)));
    if (copy != nullptr) {
        oid_copy(copy, oid, count);
    }
    return copy;
}
