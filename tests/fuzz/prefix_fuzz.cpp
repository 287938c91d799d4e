// Arbitrary text through the prefix parsers, which read command arguments:
// the first byte picks the parser, the rest (split at the first NUL) is the
// address text and the mask text. Whatever parses must print and read back.
#include <cstdint>
#include <cstring>
#include <string>
#include "tests/fuzz/fuzz_target.h"

#include "lib/core/prefix.h"
#include "lib/fmt/zprintf.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1)
        return 0;
    // The first byte only picks the case and the mask choice; text and mask come from the bytes
    // after it, so a one-byte input gives two empty strings.
    std::string rest(reinterpret_cast<const char *>(data + 1), size - 1);
    std::string text = rest.substr(0, rest.find('\0'));
    std::string mask = rest.size() > text.size() ? rest.substr(text.size() + 1) : "";
    mask = mask.substr(0, mask.find('\0'));
    // Bit 0x10 is apart from the low three bits the switch uses, so each parser that takes a mask
    // is run both with the mask text and with null.
    const char *m = (data[0] & 0x10) ? mask.c_str() : nullptr;
    char buf[128];
    // Selector values 6 and 7 both land in the default case.
    switch (data[0] % 8) {
        case 0: {
            prefix p{};
            if (str2prefix(text.c_str(), &p) == 1) {
                prefix2str(&p, buf, sizeof buf);
                prefix back{};
                // A prefix that parses must print to text that parses back to a prefix prefix_same
                // accepts; anything else traps, so the fuzzer keeps the input.
                if (str2prefix(buf, &back) != 1 || !prefix_same(&p, &back))
                    __builtin_trap();
                zsnprintf(buf, sizeof buf, "%O", &p);
            }
            break;
        }
        case 1: {
            prefix_am am;
            if (str2prefix_am4_invert(text.c_str(), m, &am) > 0)
                prefix2str_am(&am, buf, sizeof buf, ' ');
            break;
        }
        case 2: {
            prefix_am am;
            if (str2prefix_am6_invert(text.c_str(), m, &am) > 0)
                prefix2str_am_invert(&am, buf, sizeof buf, ' ');
            break;
        }
        case 3: {
            prefix_ipv4 p;
            str2prefix_ipv4_mask(text.c_str(), m, &p);
            break;
        }
        case 4: {
            char out[PREFIX_MASKSTR_SIZE];
            // This case always passes the mask text, empty when none was given, whatever bit 0x10
            // says.
            strmask2ipstr(text.c_str(), mask.c_str(), out);
            // The output must hold a terminator within its size, or reading it as a string would
            // run past it.
            if (std::memchr(out, '\0', sizeof out) == nullptr)
                __builtin_trap();
            break;
        }
        case 5: {
            in6_addr a;
            ipv6_hexstr_to_addr(text.c_str(), &a);
            break;
        }
        default: {
            in_addr a;
            ipv4_str_check(text.c_str(), &a);
            break;
        }
    }
    return 0;
}
