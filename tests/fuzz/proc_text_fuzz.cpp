// Text as the kernel's /proc files might hold it, through the neighbour
// parsers: the first byte picks the parser (0 the lines of /proc/net/arp,
// 1 the IPv6 neighbour text, 2 a MAC text), the rest is the text. What a
// parser accepts must stay within its fields.
#include <arpa/inet.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <string>
#include <string_view>

#include "tests/fuzz/fuzz_target.h"

#include "lib/core/memory.h"
#include "lib/core/memory_types.h"
#include "lib/kernel/kernel_nbr.h"

namespace {

// Traps rather than returning, so the fuzzer records the first broken rule as a crash.
void check(bool ok) {
    if (!ok) {
        __builtin_trap();
    }
}

// True when a NUL lies within the field's buffer, so reading it as a C string stays inside it.
bool terminated(const char *field, size_t size) {
    return memchr(field, '\0', size) != nullptr;
}

// Parses each line on its own; a last line without a newline is taken whole.
void arp_lines(std::string_view text) {
    while (!text.empty()) {
        size_t eol = text.find('\n');
        std::string_view line = text.substr(0, eol);
        // Steps past the newline, or empties the text after the last line, so the loop ends.
        text.remove_prefix(eol == std::string_view::npos ? text.size() : eol + 1);
        pal_arp_line l;
        // A nonzero result refuses the line, which then has no fields to check.
        if (pal_arp_line_parse(line.data(), line.size(), &l) != 0) {
            continue;
        }
        check(terminated(l.hw_addr, sizeof l.hw_addr) && terminated(l.mask, sizeof l.mask) &&
              terminated(l.dev, sizeof l.dev) && l.hw_addr[0] != '\0' && l.dev[0] != '\0');
        char a[INET_ADDRSTRLEN];
        check(inet_ntop(AF_INET, &l.addr, a, sizeof a) != nullptr);
    }
}

void ipv6_neighbors(const std::string &text) {
    pal_ipv6_nbr_entry *entries = nullptr;
    // Starts at -1 so that a success which never sets the count fails the check below.
    int count = -1;
    if (pal_parse_ipv6_neighbors(text.c_str(), &entries, &count) != 0) {
        // A refused text must leave no list for the caller to free.
        check(entries == nullptr);
        return;
    }
    check(entries != nullptr && count >= 0);
    for (int i = 0; i < count; i++) {
        const pal_ipv6_nbr_entry &e = entries[i];
        in6_addr a;
        // Each address text must be exactly 39 characters within its buffer and parse as IPv6.
        check(strnlen(e.addr, sizeof e.addr) == 39 && inet_pton(AF_INET6, e.addr, &a) == 1);
        check(terminated(e.dev, sizeof e.dev) && e.dev[0] != '\0');
    }
    pal_mem_free(MTYPE_IPV6_NBR_ENTRY, entries);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) {
        return 0;
    }
    std::string text(reinterpret_cast<const char *>(data + 1), size - 1);
    switch (data[0] % 3) {
        case 0:
            arp_lines(text);
            break;
        case 1:
            // The parser takes a C string, so the text is cut at its first NUL.
            ipv6_neighbors(text.substr(0, text.find('\0')));
            break;
        default: {
            uint8_t mac[6];
            // Appends 17 NULs, the length of a six-byte MAC text such as "xx:xx:xx:xx:xx:xx", so a
            // short text is still followed by terminators.
            text.resize(text.size() + 17, '\0');
            pal_mac_str_parse(text.c_str(), mac);
            break;
        }
    }
    return 0;
}
