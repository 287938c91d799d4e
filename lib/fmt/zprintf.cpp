/*
 * Formats printf-style text in the library's own dialect. zvsnprintf copies each literal run of
 * the format, parses each directive with zprintf_detail::scan, fetches its argument by the
 * conversion table row, and hands it to a layout helper. All helpers write through one Out cursor,
 * which clips stores at the buffer's end but counts every character, so the result is the length
 * the whole text would have had. zformat_whole builds on that count: it formats once into the
 * caller's buffer, and formats again into a heap block when the text did not fit; ztext_release
 * gives that block back.
 */
#include "lib/fmt/zprintf.h"

#include <sys/socket.h>

#include <climits>
#include <cstdint>
#include <cstring>

#include "lib/fmt/prefix_types.h"

namespace {

using namespace zprintf_detail;

// Output cursor: stores while there is room, counts everything.
struct Out {
    char *p;
    // Points at buf + size - 1, so no store ever reaches the terminator's byte; zvsnprintf writes
    // the terminator at p when formatting ends.
    char *end; /* last byte kept for the terminator */
    size_t total;

    void put(const char *s, size_t n) {
        // The full n is counted before clipping, which is what lets the caller learn the whole
        // length from a cut output.
        total += n;
        size_t room = static_cast<size_t>(end - p);
        if (n > room)
            n = room;
        std::memcpy(p, s, n);
        p += n;
    }
    void put1(char c) {
        total++;
        if (p < end)
            *p++ = c;
    }
    void fill(char c, size_t n) {
        total += n;
        size_t room = static_cast<size_t>(end - p);
        if (n > room)
            n = room;
        std::memset(p, c, n);
        p += n;
    }
};

// Two characters for each value 0 to 99: offset 2 * r holds the digits of r, so r = 42 reads "42"
// at offset 84.
constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Writes the digits of v ending at `end`; returns their start.
inline char *decimal(char *end, uint64_t v) {
    // Emits two digits per division by 100, right to left: for 1234, "34" is written, v becomes
    // 12, and the tail writes "12". The caller must leave room before end, 20 bytes for any 64-bit
    // value.
    while (v >= 100) {
        unsigned r = static_cast<unsigned>(v % 100);
        v /= 100;
        end -= 2;
        std::memcpy(end, kDigitPairs + 2 * r, 2);
    }
    if (v >= 10) {
        end -= 2;
        std::memcpy(end, kDigitPairs + 2 * v, 2);
    } else {
        *--end = static_cast<char>('0' + v);
    }
    return end;
}

inline char *in_base(char *end, uint64_t v, unsigned shift, const char *digits) {
    // shift is 3 for octal and 4 for hex; the do-while makes 0 come out as "0". For 255 with shift
    // 4 this writes "ff".
    unsigned mask = (1u << shift) - 1;
    do {
        *--end = digits[v & mask];
        v >>= shift;
    } while (v);
    return end;
}

constexpr char kLower[] = "0123456789abcdef";
constexpr char kUpper[] = "0123456789ABCDEF";

// Lays out an integer: prefix (sign or base mark), zeros, digits and blanks.
void put_integer(Out &o, const Directive &sp, const char *digits, int nd, const char *prefix,
                 int np) {
    // Zeros come from the precision first; for "%5.3d" of 7, nd = 1, zeros = 2, used = 3, and two
    // blanks lead: "  007". With no width or with "-", the zero flag plays no part.
    int w = sp.width, r = sp.prec;
    int zeros = r > nd ? r - nd : 0;
    if (w == 0 || (sp.flags & kFlagMinus)) {
        o.put(prefix, np);
        o.fill('0', zeros);
        o.put(digits, nd);
        int used = np + zeros + nd;
        if (w > used)
            o.fill(' ', w - used);
        return;
    }
    // The zero flag fills the width only when no precision is given: "%#06x" of 0x1f has np = 2,
    // nd = 2, so zeros = 2 and the text is "0x001f". With a precision, "%08.4d" of 7 gives zeros =
    // 3 and four leading blanks.
    if (sp.flags & kFlagZero) {
        if (r < 0) {
            zeros = w - np - nd;
            if (zeros < 0)
                zeros = 0;
        } else if (r > nd) {
            zeros = (r < w - np ? r : w - np) - nd;
            if (zeros < 0)
                zeros = 0;
        } else {
            zeros = 0;
        }
    }
    int used = np + zeros + nd;
    if (w > used)
        o.fill(' ', w - used);
    o.put(prefix, np);
    o.fill('0', zeros);
    o.put(digits, nd);
}

void put_text(Out &o, const Directive &sp, const char *s, size_t n) {
    // A width no larger than the text leaves it untouched; the text is never cut to fit.
    size_t w = static_cast<size_t>(sp.width);
    if (w <= n) {
        o.put(s, n);
    } else if (sp.flags & kFlagMinus) {
        o.put(s, n);
        o.fill(' ', w - n);
    } else {
        o.fill(' ', w - n);
        o.put(s, n);
    }
}

inline char *dotted(char *p, const uint8_t *a) {
    // Each byte is at most 255, so three digit bytes suffice; the result holds at most 15
    // characters and no terminator.
    for (int i = 0; i < 4; i++) {
        char tmp[3];
        char *d = decimal(tmp + 3, a[i]);
        size_t n = static_cast<size_t>(tmp + 3 - d);
        std::memcpy(p, d, n);
        p += n;
        if (i < 3)
            *p++ = '.';
    }
    return p;
}

// IPv6 text: groups without leading zeros; a leading run of zero groups, or
// else the first run of two or more, becomes "::".
char *ipv6_text(char *p, const uint8_t *a) {
    unsigned g[8];
    // Groups are read big-endian, two bytes each.
    for (int i = 0; i < 8; i++)
        g[i] = static_cast<unsigned>(a[2 * i]) << 8 | a[2 * i + 1];
    int run_start = -1, run_end = -1;
    // A zero first group always starts the "::" run, even alone: 0:1:2:3:4:5:6:7 becomes
    // "::1:2:3:4:5:6:7".
    if (g[0] == 0) {
        run_start = 0;
        run_end = 1;
        while (run_end < 8 && g[run_end] == 0)
            run_end++;
    } else {
        for (int i = 1; i < 8; i++) {
            if (g[i] != 0)
                continue;
            int j = i + 1;
            while (j < 8 && g[j] == 0)
                j++;
            if (j - i >= 2) {
                run_start = i;
                run_end = j;
                break;
            }
            // A single zero group is skipped over and stays "0"; g[j] is nonzero here, so the
            // loop's i++ loses nothing.
            i = j;
        }
    }
    for (int i = 0; i < 8; i++) {
        if (i == run_start) {
            *p++ = ':';
            *p++ = ':';
            // Jumps past the run; when the run reaches the last group the loop ends and an
            // all-zero address is just "::".
            i = run_end - 1;
            continue;
        }
        // The group right after "::" takes no colon of its own.
        if (i > 0 && i != run_end)
            *p++ = ':';
        char tmp[4];
        char *d = in_base(tmp + 4, g[i], 4, kLower);
        size_t n = static_cast<size_t>(tmp + 4 - d);
        std::memcpy(p, d, n);
        p += n;
    }
    return p;
}

// Fixed-point text by the formatter's own digit rule (see put_fixed).
constexpr int kFixedDigits = 127;

void put_fixed(Out &o, const Directive &sp, double v) {
    // NaN and infinity ignore width and the zero flag.
    if (v != v) {
        o.put("NaN", 3);
        return;
    }
    char sign = 0;
    if (v < 0) {
        sign = '-';
        v = -v;
    } else if (sp.flags & kFlagPlus) {
        sign = '+';
    } else if (sp.flags & kFlagBlank) {
        sign = ' ';
    }
    // Anything above the largest finite double is infinity; the sign byte is left out when there
    // is none.
    if (v > 1.7976931348623157e308) {
        char inf[4] = {sign, 'I', 'n', 'f'};
        o.put(sign ? inf : inf + 1, sign ? 4 : 3);
        return;
    }
    // Precision defaults to 6 and is capped so prec + 1 fraction digits fit in fdig.
    int prec = sp.prec < 0 ? 6 : sp.prec;
    if (prec > kFixedDigits - 1)
        prec = kFixedDigits - 1;

    // Integer digits, least significant first, each the integer part of
    // (fraction of ip / 10) * 10 + 0.1.
    char idig[kFixedDigits + 1];
    char *iend = idig + sizeof idig, *ip_start = iend;
    double ip = __builtin_floor(v);
    double rest = v - ip;
    if (ip == 0) {
        *--ip_start = '0';
    } else {
        for (int n = 0; ip > 0 && n < kFixedDigits; n++) {
            double q = ip / 10;
            double qi = __builtin_floor(q);
            // The + 0.1 absorbs the division's rounding error: for 123, q = 12.3, (q - qi) * 10 is
            // near 3 and the digit is 3.
            int d = static_cast<int>((q - qi) * 10 + 0.1);
            *--ip_start = static_cast<char>('0' + (d > 9 ? 9 : d));
            ip = qi;
        }
    }

    // Fraction digits: one more than the precision, each the integer part of
    // rest * 10 + 0.01; the new rest is its fraction minus 0.01, never
    // below 0 (that would make the next digits negative).
    char fdig[kFixedDigits];
    int nf = 0;
    // With precision 0 no fraction digits are made and nothing rounds: 2.7 prints as "2".
    if (prec > 0) {
        for (; nf <= prec; nf++) {
            double t = rest * 10 + 0.01;
            int d = static_cast<int>(t);
            if (d > 9)
                d = 9;
            fdig[nf] = static_cast<char>('0' + d);
            rest = t - d - 0.01;
            if (rest < 0)
                rest = 0;
        }
        nf = prec;
        // The extra digit rounds half up: 0.125 at precision 2 yields digits 1, 2, 5, so the text
        // is "0.13".
        if (fdig[prec] >= '5') {
            int i = prec - 1;
            for (; i >= 0 && fdig[i] == '9'; i--)
                fdig[i] = '0';
            if (i >= 0) {
                fdig[i]++;
            } else {
                // A carry through all nines moves into the integer digits and may add a leading 1:
                // 0.999 at precision 2 becomes "1.00".
                char *d = iend - 1;
                for (; d >= ip_start && *d == '9'; d--)
                    *d = '0';
                if (d >= ip_start)
                    (*d)++;
                else
                    *--ip_start = '1';
            }
        }
    }

    int ni = static_cast<int>(iend - ip_start);
    int len = (sign ? 1 : 0) + ni + (nf ? nf + 1 : 0);
    int pad = sp.width > len ? sp.width - len : 0;
    // Blanks lead only without "-" and "0"; with "0" the zeros go after the sign: "%08.2f" of -1.5
    // is "-0001.50". "-" wins over "0".
    if (pad && !(sp.flags & kFlagMinus) && !(sp.flags & kFlagZero))
        o.fill(' ', pad);
    if (sign)
        o.put1(sign);
    if (pad && !(sp.flags & kFlagMinus) && (sp.flags & kFlagZero))
        o.fill('0', pad);
    o.put(ip_start, ni);
    if (nf) {
        o.put1('.');
        o.put(fdig, nf);
    }
    if (pad && (sp.flags & kFlagMinus))
        o.fill(' ', pad);
}

constexpr char kNullText[] = "(null)";

void put_address(Out &o, const Directive &sp, Conv conv, const void *arg) {
    if (!arg) {
        put_text(o, sp, kNullText, sizeof kNullText - 1);
        return;
    }
    // The longest text, an IPv6 address with "/128", is 43 characters.
    char buf[64];
    char *p = buf;
    const auto *pfx = static_cast<const struct prefix *>(arg);
    if (conv == kConvPrefix) {
        if (pfx->family == AF_INET)
            conv = kConvPrefix4;
        else if (pfx->family == AF_INET6)
            conv = kConvPrefix6;
        else
            return;
    }
    switch (conv) {
        case kConvIpv4:
            // The r and R conversions read the pointer as raw address bytes; P, Q and O read the
            // struct prefix layout.
            p = dotted(p, static_cast<const uint8_t *>(arg));
            break;
        case kConvIpv6:
            p = ipv6_text(p, static_cast<const uint8_t *>(arg));
            break;
        case kConvPrefix4:
        case kConvPrefix6:
            p = conv == kConvPrefix4 ? dotted(p, pfx->u.val) : ipv6_text(p, pfx->u.val);
            *p++ = '/';
            // Appends prefixlen, at most three digits as it is 8-bit.
            p = [&] {
                char tmp[3];
                char *d = decimal(tmp + 3, pfx->prefixlen);
                size_t n = static_cast<size_t>(tmp + 3 - d);
                std::memcpy(p, d, n);
                return p + n;
            }();
            break;
        default:
            break;
    }
    put_text(o, sp, buf, static_cast<size_t>(p - buf));
}

void put_literal(Out &o, const char *from, const char *to) {
    o.put(from, static_cast<size_t>(to - from));
}

}  // namespace

extern "C" {

int zvsnprintf(char *buf, size_t size, const char *format, va_list args) {
    char dummy;
    // With size 0 the cursor has no room at all, so output is only counted and buf is never
    // touched.
    Out o{size ? buf : &dummy, size ? buf + size - 1 : &dummy, 0};
    va_list ap;
    // The formatter works on a copy, leaving the caller's args as they were, which zformat_whole
    // relies on to format twice.
    va_copy(ap, args);

    const char *f = format;
    for (;;) {
        const char *pct = strchrnul(f, '%');
        o.put(f, static_cast<size_t>(pct - f));
        if (*pct == 0)
            break;

        Directive sp = scan(pct);
        f = sp.end;
        // The format ended inside a directive: the partial directive is dropped and formatting
        // stops.
        if (sp.letter == 0)
            break;
        if (sp.letter == 1) {
            // A character not allowed where it stands makes the directive plain text; it consumes
            // no argument.
            put_literal(o, pct, f);
            continue;
        }
        if (sp.letter == '%') {
            o.put1('%');
            continue;
        }
        if (sp.width_arg) {
            int w = va_arg(ap, int);
            if (w < 0) {
                sp.flags |= kFlagMinus;
                // A negative "*" width means left-justify; INT_MIN cannot be negated, so it takes
                // the largest field.
                w = w == INT_MIN ? kMaxField : -w;
            }
            sp.width = w > kMaxField ? kMaxField : w;
        }
        // scan returns a letter only from 'A' to 'z' here, so the index stays in the table's 58
        // rows. Letters with no row convert nothing.
        const ConvRow row = kConvs.row[sp.letter - 'A'];
        bool wide = sp.length >= 2;

        // Fetch the argument by its kind; pointers are pointers here and
        // "l" integers longs, of which the low 32 bits count.
        uint32_t word = 0;
        const void *ptr = nullptr;
        double dbl = 0;
        switch (row.arg) {
            case kArgNone:
                break;
            case kArgInt:
                // "l" and "L" read an unsigned long and keep the low 32 bits; "h" changes nothing.
                if (wide)
                    word = static_cast<uint32_t>(va_arg(ap, unsigned long));
                else
                    word = va_arg(ap, unsigned int);
                break;
            case kArgPointer:
                ptr = va_arg(ap, const void *);
                break;
            case kArgDouble:
                dbl = va_arg(ap, double);
                break;
        }

        char digits[24];
        char *dend = digits + sizeof digits;
        char *d;
        switch (row.conv) {
            case kConvNone:
                // M and N land here after consuming their word, so their directive text is copied
                // as typed.
                put_literal(o, pct, f);
                break;
            case kConvSigned: {
                int32_t v = static_cast<int32_t>(word);
                // Negating in unsigned arithmetic covers INT32_MIN: 0x80000000 gives the magnitude
                // 2147483648 and a '-' sign.
                uint32_t mag = v < 0 ? 0u - word : word;
                char sign = v < 0                     ? '-'
                            : (sp.flags & kFlagPlus)  ? '+'
                            : (sp.flags & kFlagBlank) ? ' '
                                                      : 0;
                // A zero with precision 0 prints no digits, only padding and any prefix.
                d = (mag == 0 && sp.prec == 0) ? dend : decimal(dend, mag);
                put_integer(o, sp, d, static_cast<int>(dend - d), &sign, sign ? 1 : 0);
                break;
            }
            case kConvUnsigned:
                d = (word == 0 && sp.prec == 0) ? dend : decimal(dend, word);
                put_integer(o, sp, d, static_cast<int>(dend - d), "", 0);
                break;
            case kConvOctal:
                d = (word == 0 && sp.prec == 0) ? dend : in_base(dend, word, 3, kLower);
                put_integer(o, sp, d, static_cast<int>(dend - d), "0",
                            (sp.flags & kFlagHash) ? 1 : 0);
                break;
            case kConvHex:
            case kConvHexUpper: {
                bool up = row.conv == kConvHexUpper;
                d = (word == 0 && sp.prec == 0) ? dend
                                                : in_base(dend, word, 4, up ? kUpper : kLower);
                put_integer(o, sp, d, static_cast<int>(dend - d), up ? "0X" : "0x",
                            (sp.flags & kFlagHash) ? 2 : 0);
                break;
            }
            case kConvPointer:
                if (!ptr) {
                    Directive right = sp;
                    // "(nil)" is always right-aligned, since the "-" flag is dropped for it.
                    right.flags &= ~kFlagMinus;
                    put_text(o, right, "(nil)", 5);
                    break;
                }
                d = in_base(dend, reinterpret_cast<uintptr_t>(ptr), 4, kLower);
                // A non-null pointer always carries "0x" and goes through integer layout, so
                // precision and the zero flag apply.
                put_integer(o, sp, d, static_cast<int>(dend - d), "0x", 2);
                break;
            case kConvChar: {
                char ch = static_cast<char>(word);
                put_text(o, sp, &ch, 1);
                break;
            }
            case kConvString: {
                const char *s = ptr ? static_cast<const char *>(ptr) : kNullText;
                // A precision caps the string with strnlen, so it need not be terminated within
                // that many bytes.
                size_t n = sp.prec >= 0 ? strnlen(s, static_cast<size_t>(sp.prec)) : strlen(s);
                put_text(o, sp, s, n);
                break;
            }
            case kConvFixed:
                put_fixed(o, sp, dbl);
                break;
            default:
                put_address(o, sp, row.conv, ptr);
                break;
        }
    }
    va_end(ap);

    if (size)
        *o.p = '\0';
    // The count is a size_t and may exceed what an int holds; it is clamped.
    return o.total > INT_MAX ? INT_MAX : static_cast<int>(o.total);
}

// The parentheses keep the zsnprintf macro from expanding, so this defines the plain function.
int(zsnprintf)(char *buf, size_t size, const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    int n = zvsnprintf(buf, size, format, ap);
    va_end(ap);
    return n;
}

int zformat_whole(struct ztext *text, char *buf, size_t size, const struct zprintf_heap *heap,
                  const char *format, va_list args) {
    text->str = buf;
    text->heap = nullptr;
    va_list first;
    va_copy(first, args);
    // Each pass needs its own copy, since a va_list cannot be read again once consumed.
    int n = zvsnprintf(buf, size, format, first);
    va_end(first);
    text->len = n;
    // The text fitted, or there is no heap: buf holds it, cut when too long, and text->len is
    // still the whole length.
    if (n < 0 || static_cast<size_t>(n) < size || heap == nullptr) {
        return n;
    }
    auto *block = static_cast<char *>(heap->alloc(static_cast<size_t>(n) + 1));
    if (block == nullptr) {
        // text->str still points at buf, which holds the text cut.
        text->len = -1;
        return -1;
    }
    va_list again;
    va_copy(again, args);
    zvsnprintf(block, static_cast<size_t>(n) + 1, format, again);
    va_end(again);
    text->str = block;
    text->heap = heap;
    return n;
}

void ztext_release(struct ztext *text) {
    // Only a heap block is given back; text in the caller's buffer is left as it is.
    if (text->heap != nullptr) {
        text->heap->release(text->str);
        text->heap = nullptr;
        text->str = nullptr;
        text->len = 0;
    }
}

int zprintf_format_check(const char *format) {
    // The header's constexpr scanner, run here at run time on formats that are not literals.
    return first_foreign(format);
}

}  // extern "C"
