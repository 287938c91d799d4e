/*
 * Formats printf-style text into a bounded buffer using a table-driven directive parser and a
 * small set of 32-bit integer, text, fixed-point and network-address renderers. zvsnprintf copies
 * the literal text between directives and hands each "%" to scan_directive, which walks a state
 * machine over per-character class bits and fills a Spec. It then looks the conversion letter up
 * in kConvs to learn which argument to pull and which renderer to call. Every renderer writes
 * through one Out cursor that stores only while room is left but counts every byte, so the return
 * value is the untruncated length. zprintf_format_check runs the same scanner without arguments to
 * find directives the formatter would copy instead of convert.
 */
#include "lib/core/zprintf.h"

#include <sys/socket.h>

#include <climits>
#include <cstdint>
#include <cstring>

#include "lib/core/prefix.h"

namespace {

// Directive flags.
constexpr unsigned kFlagMinus = 1;
constexpr unsigned kFlagZero = 2;
constexpr unsigned kFlagPlus = 4;
constexpr unsigned kFlagBlank = 8;
constexpr unsigned kFlagHash = 16;

// Character classes, in the order a character that has several takes them.
constexpr unsigned kClsFlag = 1;
constexpr unsigned kClsWidth = 2;
constexpr unsigned kClsDot = 4;
constexpr unsigned kClsPrec = 8;
constexpr unsigned kClsLen = 16;
constexpr unsigned kClsConv = 32;
constexpr unsigned kClsPct = 64;

// Parser states; a class leads to the state of the same rank.
enum State : uint8_t { kStart, kFlags, kWidth, kDot, kPrec, kLength, kConv, kPct };

// Indexed by the current state, this masks which classes the next character may take; kConv and
// kPct end the scan, so they need no row. From kStart a '0' may be a flag, so "%05d" reads 0 as a
// flag, while in kWidth the flag bit is masked out and '0' becomes a width digit.
constexpr unsigned kAllowed[] = {
    /* start */ kClsFlag | kClsWidth | kClsDot | kClsLen | kClsConv | kClsPct,
    /* flags */ kClsFlag | kClsWidth | kClsDot | kClsLen | kClsConv,
    /* width */ kClsWidth | kClsDot | kClsLen | kClsConv,
    /* "." */ kClsPrec,
    /* precision */ kClsPrec | kClsLen | kClsConv,
    /* length */ kClsConv,
};

// Built at compile time: the index is the character and the value is the OR of its classes. Only
// characters from ' ' to 'z' are ever looked up.
struct ClassTable {
    uint8_t cls[128] = {};
    constexpr ClassTable() {
        for (const char *f = " #+-0"; *f; f++)
            cls[static_cast<unsigned char>(*f)] |= kClsFlag;
        for (int c = '0'; c <= '9'; c++)
            cls[c] |= kClsWidth | kClsPrec;
        cls['*'] |= kClsWidth;
        cls['.'] |= kClsDot;
        for (int c = 'A'; c <= 'Z'; c++)
            cls[c] |= kClsConv;
        for (int c = 'a'; c <= 'z'; c++)
            cls[c] |= kClsConv;
        // These letters are assigned, not ORed, so 'h', 'l' and 'L' lose the conversion class set
        // just above and can only be length modifiers.
        for (const char *l = "hlL"; *l; l++)
            cls[static_cast<unsigned char>(*l)] = kClsLen;
        cls['%'] |= kClsPct;
    }
};
constexpr ClassTable kClasses;

// What a conversion consumes, for every length modifier alike here.
enum Arg : uint8_t { kArgNone, kArgInt, kArgWord, kArgDouble };

// Conversion handlers.
enum Conv : uint8_t {
    kConvNone,
    kConvSigned,
    kConvUnsigned,
    kConvOctal,
    kConvHex,
    kConvHexUpper,
    kConvChar,
    kConvString,
    kConvPointer,
    kConvFixed,
    kConvIpv4,
    kConvIpv6,
    kConvPrefix4,
    kConvPrefix6,
    kConvPrefix,
};

// A letter left at this default row consumes no argument, and its directive is copied as typed.
struct ConvRow {
    Conv conv = kConvNone;
    Arg arg = kArgNone;
};

// One row per character from "A" to "z".
struct ConvTable {
    // The 58 rows span 'A' (index 0) to 'z' (index 57), including the six punctuation characters
    // between 'Z' and 'a'; those never carry the conversion class, so their rows are never read.
    ConvRow row[58] = {};
    constexpr void set(char c, Conv conv, Arg arg) { row[c - 'A'] = {conv, arg}; }
    // 'M' and 'N' have no handler but still consume one integer-sized argument, so their directive
    // is printed as typed while later arguments stay in place; zprintf_format_check still reports
    // them.
    constexpr ConvTable() {
        set('d', kConvSigned, kArgInt);
        set('i', kConvSigned, kArgInt);
        set('u', kConvUnsigned, kArgWord);
        set('o', kConvOctal, kArgWord);
        set('x', kConvHex, kArgWord);
        set('X', kConvHexUpper, kArgWord);
        set('c', kConvChar, kArgInt);
        set('s', kConvString, kArgWord);
        set('p', kConvPointer, kArgWord);
        set('f', kConvFixed, kArgDouble);
        set('r', kConvIpv4, kArgWord);
        set('R', kConvIpv6, kArgWord);
        set('P', kConvPrefix4, kArgWord);
        set('Q', kConvPrefix6, kArgWord);
        set('O', kConvPrefix, kArgWord);
        set('M', kConvNone, kArgWord);
        set('N', kConvNone, kArgWord);
    }
};
constexpr ConvTable kConvs;

// Conversions whose "word" is a pointer on this target.
constexpr bool takes_pointer(Conv c) {
    // Relies on enum order: every enumerator from kConvIpv4 onward is read as a pointer, so a
    // conversion added after kConvIpv4 would take one too.
    return c == kConvString || c == kConvPointer || c >= kConvIpv4;
}

// prec -1 means no precision was given, and a '.' with no digits sets it to 0. width_arg marks a
// "*" whose value is still to be fetched.
struct Spec {
    unsigned flags = 0;
    int width = 0;
    bool width_arg = false;
    int prec = -1;
    int length = 0; /* 0 none, 1 h, 2 l, 3 L */
};

// Cap for widths taken from a "*" argument, and the value past which typed width or precision
// digits stop accumulating.
constexpr int kMaxField = INT_MAX / 4;

// Scans one directive starting at the "%". Sets *end past what it used and
// returns the conversion letter, '%' for "%%", 0 when the directive is cut by
// the end of the format, or 1 when it is malformed (copied as typed up to
// *end). `take_width` is called when a "*" width is interpreted.
template <typename TakeWidth>
inline char scan_directive(const char *pct, const char **end, Spec *sp, TakeWidth take_width) {
    const char *s = pct + 1;
    unsigned state = kStart;
    for (;; s++) {
        unsigned char c = static_cast<unsigned char>(*s);
        if (c == 0) {
            *end = s;
            return 0;
        }
        // Characters outside ' '..'z' get no class, so they make the directive malformed, as does
        // any class the current state does not allow.
        unsigned cls = (c >= ' ' && c <= 'z') ? kClasses.cls[c] & kAllowed[state] : 0;
        if (cls == 0) {
            *end = s + 1;
            return 1;
        }
        // The lowest allowed class bit picks the next state: ctz of kClsFlag is 0, giving kFlags
        // (1), and so on up to kClsPct giving kPct (7). A character with several classes therefore
        // takes the earliest one the state still allows.
        unsigned next = static_cast<unsigned>(__builtin_ctz(cls)) + 1;
        // The "*" argument is fetched once, as the scanner leaves the width state, so it comes off
        // the argument list before the conversion's own argument.
        if (next != state && state == kWidth && sp->width_arg)
            take_width(sp);
        state = next;
        switch (state) {
            case kFlags:
                sp->flags |= c == '-'   ? kFlagMinus
                             : c == '0' ? kFlagZero
                             : c == '+' ? kFlagPlus
                             : c == ' ' ? kFlagBlank
                                        : kFlagHash;
                break;
            case kWidth:
                if (c == '*')
                    sp->width_arg = true;
                else if (sp->width < kMaxField)
                    sp->width = sp->width * 10 + (c - '0');
                break;
            case kDot:
                sp->prec = 0;
                break;
            case kPrec:
                if (sp->prec < kMaxField)
                    sp->prec = sp->prec * 10 + (c - '0');
                break;
            case kLength:
                // Stores 1 for 'h', 2 for 'l' and 3 for 'L'; zvsnprintf only tells values below 2
                // from values of 2 and above.
                sp->length = c == 'h' ? 1 : c == 'l' ? 2 : 3;
                break;
            case kConv:
                *end = s + 1;
                return static_cast<char>(c);
            default: /* "%%" */
                *end = s + 1;
                return '%';
        }
    }
}

// Output cursor: stores while there is room, counts everything.
struct Out {
    char *p;
    // The end pointer marks the byte kept for the terminator. Because p never passes it,
    // zvsnprintf can write '\0' at p whenever size is nonzero.
    char *end; /* last byte kept for the terminator */
    // Counts every byte requested, whether stored or not; this is the would-be length.
    size_t total;

    // Truncates silently to the remaining room: 10 bytes with 4 left stores 4 and still adds 10 to
    // total.
    void put(const char *s, size_t n) {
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

// Holds two characters per value 0..99, so kDigitPairs + 2 * r is the text of r.
constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Writes the digits of v ending at `end`; returns their start.
inline char *decimal(char *end, uint64_t v) {
    // Emits two digits per division: 1234 writes "34" and leaves 12, which takes the two-digit
    // branch, giving "1234". Zero writes a single '0'.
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

// Writes base 2^shift digits (shift 3 for octal, 4 for hex), least significant first; the do-while
// makes 0 give "0".
inline char *in_base(char *end, uint64_t v, unsigned shift, const char *digits) {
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
void put_integer(Out &o, const Spec &sp, const char *digits, int nd, const char *prefix, int np) {
    // Precision sets a minimum digit count: with r = 5 and digits "42", zeros is 3.
    int w = sp.width, r = sp.prec;
    int zeros = r > nd ? r - nd : 0;
    // Left-justified or without a width, the output is prefix, precision zeros and digits, then
    // blanks up to the width.
    if (w == 0 || (sp.flags & kFlagMinus)) {
        o.put(prefix, np);
        o.fill('0', zeros);
        o.put(digits, nd);
        int used = np + zeros + nd;
        if (w > used)
            o.fill(' ', w - used);
        return;
    }
    // The '0' flag turns padding into zeros after the prefix. With no precision they fill the
    // width: "%08d" of -42 has np 1 and nd 2, so 5 zeros give "-0000042". With a precision above
    // the digit count, the zeros stop at that precision (and never go past the width less the
    // prefix): "%08.5d" of 42 gives "   00042".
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
    // Blanks go before the prefix, so a sign or base mark stays next to the digits.
    if (w > used)
        o.fill(' ', w - used);
    o.put(prefix, np);
    o.fill('0', zeros);
    o.put(digits, nd);
}

// Pads to the width with blanks on the chosen side; text longer than the width is written whole.
void put_text(Out &o, const Spec &sp, const char *s, size_t n) {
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

// Writes four bytes as decimal octets joined by dots; each octet has at most three digits, which
// fit tmp.
inline char *dotted(char *p, const uint8_t *a) {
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
    // Each 16-bit group is built from two bytes, with the first byte high.
    unsigned g[8];
    for (int i = 0; i < 8; i++)
        g[i] = static_cast<unsigned>(a[2 * i]) << 8 | a[2 * i + 1];
    int run_start = -1, run_end = -1;
    // A zero first group starts the run even when it stands alone, so groups 0,1,2,3,4,5,6,7 print
    // as "::1:2:3:4:5:6:7".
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
            // Jumping to j skips the rest of a one-group run; the loop's increment then steps past
            // j, which is either nonzero or 8.
            i = j;
        }
    }
    // Example: 2001:db8:0:0:0:0:0:1 has its run at 2..7. The loop writes "2001", ":db8" and "::",
    // skips to 7, writes no colon there because i equals run_end, and ends with "1", giving
    // "2001:db8::1". All-zero input gives "::".
    for (int i = 0; i < 8; i++) {
        if (i == run_start) {
            *p++ = ':';
            *p++ = ':';
            i = run_end - 1;
            continue;
        }
        if (i > 0 && i != run_end)
            *p++ = ':';
        char tmp[4];
        // Groups print in lowercase hex without leading zeros; at most four digits fit tmp.
        char *d = in_base(tmp + 4, g[i], 4, kLower);
        size_t n = static_cast<size_t>(tmp + 4 - d);
        std::memcpy(p, d, n);
        p += n;
    }
    return p;
}

// Fixed-point text by the formatter's own digit rule (see put_fixed).
constexpr int kFixedDigits = 127;

// NaN and infinity are written without width or padding; infinity keeps its sign character, and
// NaN gets none.
void put_fixed(Out &o, const Spec &sp, double v) {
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
    if (v > 1.7976931348623157e308) {
        char inf[4] = {sign, 'I', 'n', 'f'};
        o.put(sign ? inf : inf + 1, sign ? 4 : 3);
        return;
    }
    // Precision defaults to 6 and is capped at 126, so prec + 1 fraction digits fit fdig.
    int prec = sp.prec < 0 ? 6 : sp.prec;
    if (prec > kFixedDigits - 1)
        prec = kFixedDigits - 1;

    // Integer digits, least significant first, each the integer part of
    // (fraction of ip / 10) * 10 + 0.1.
    char idig[kFixedDigits + 1];
    // idig has one slot beyond kFixedDigits for a '1' carried out of rounding. Digits are written
    // backward from the end, so ip_start moves left.
    char *iend = idig + sizeof idig, *ip_start = iend;
    double ip = __builtin_floor(v);
    double rest = v - ip;
    if (ip == 0) {
        *--ip_start = '0';
    } else {
        for (int n = 0; ip > 0 && n < kFixedDigits; n++) {
            double q = ip / 10;
            double qi = __builtin_floor(q);
            // The + 0.1 absorbs error from dividing by 10, so a remainder computed as 2.9999 still
            // gives digit 3; the clamp keeps a digit at or below 9.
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
    // With precision 0 no fraction digit is produced and no rounding step runs, so the floored
    // integer part is printed alone.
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
        // The extra digit rounds half up, carrying through trailing nines into the integer digits.
        // At precision 2, 0.996 gives fraction 99 plus a 6; both nines become 0 and the integer
        // '0' becomes '1', giving "1.00". Likewise 99.999 prepends '1' to give "100.00".
        if (fdig[prec] >= '5') {
            int i = prec - 1;
            for (; i >= 0 && fdig[i] == '9'; i--)
                fdig[i] = '0';
            if (i >= 0) {
                fdig[i]++;
            } else {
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
    // The length counts the sign, the integer digits, and the point plus nf digits when there are
    // any. For "%08.2f" of -3.5, len is 5 and pad is 3, and the '0' flag gives "-0003.50".
    int len = (sign ? 1 : 0) + ni + (nf ? nf + 1 : 0);
    int pad = sp.width > len ? sp.width - len : 0;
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

constexpr char kNull[] = "(null)";

void put_address(Out &o, const Spec &sp, Conv conv, const void *arg) {
    if (!arg) {
        put_text(o, sp, kNull, sizeof kNull - 1);
        return;
    }
    char buf[64];
    char *p = buf;
    const auto *pfx = static_cast<const struct prefix *>(arg);
    // For 'O' the prefix family picks the form; any other family writes nothing at all, not even
    // width padding.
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
            p = dotted(p, static_cast<const uint8_t *>(arg));
            break;
        case kConvIpv6:
            p = ipv6_text(p, static_cast<const uint8_t *>(arg));
            break;
        case kConvPrefix4:
        case kConvPrefix6:
            // Prefixes print the address from the prefix's value bytes, then '/' and the length in
            // decimal. The 64-byte buffer holds 39 characters of IPv6 text, a slash and three
            // length digits.
            p = conv == kConvPrefix4 ? dotted(p, pfx->u.val) : ipv6_text(p, pfx->u.val);
            *p++ = '/';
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
    // Address text is padded like a string, so width and '-' apply but precision does not.
    put_text(o, sp, buf, static_cast<size_t>(p - buf));
}

void put_literal(Out &o, const char *from, const char *to) {
    o.put(from, static_cast<size_t>(to - from));
}

}  // namespace

extern "C" {

int zvsnprintf(char *buf, size_t size, const char *format, va_list args) {
    char dummy;
    // With size 0 the cursor points at a local byte with p equal to end, so nothing is stored but
    // the length is still counted. Otherwise the last byte of buf is reserved for the terminator.
    Out o{size ? buf : &dummy, size ? buf + size - 1 : &dummy, 0};
    va_list ap;
    // A copy of the list is walked, so the caller's list is left for the caller to end.
    va_copy(ap, args);

    const char *f = format;
    for (;;) {
        // When no '%' remains, strchrnul returns the terminator, so the trailing literal text is
        // copied by the same put.
        const char *pct = strchrnul(f, '%');
        o.put(f, static_cast<size_t>(pct - f));
        if (*pct == 0)
            break;

        Spec sp;
        const char *next;
        char c = scan_directive(pct, &next, &sp, [&ap](Spec *s) {
            // A negative "*" width means left-justify with its magnitude. INT_MIN, whose negation
            // would overflow, maps to kMaxField, and every width is capped there.
            int w = va_arg(ap, int);
            if (w < 0) {
                s->flags |= kFlagMinus;
                w = w == INT_MIN ? kMaxField : -w;
            }
            s->width = w > kMaxField ? kMaxField : w;
        });
        f = next;
        // A directive cut off by the end of the format is dropped; the text before it has already
        // been written.
        if (c == 0)
            break;
        if (c == 1) {
            put_literal(o, pct, next);
            continue;
        }
        if (c == '%') {
            o.put1('%');
            continue;
        }
        // Only letters carry the conversion class, so c is a letter here and the index lies in
        // 0..57.
        const ConvRow row = kConvs.row[c - 'A'];
        // Both 'l' and 'L' read an unsigned long; 'h' or no modifier reads an unsigned int.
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
            case kArgWord:
                // Pointer conversions ignore the length modifier. kArgInt and kArgWord are fetched
                // the same way, and signed values are reinterpreted below.
                if (takes_pointer(row.conv))
                    ptr = va_arg(ap, const void *);
                else if (wide)
                    word = static_cast<uint32_t>(va_arg(ap, unsigned long));
                else
                    word = va_arg(ap, unsigned int);
                break;
            case kArgDouble:
                dbl = va_arg(ap, double);
                break;
        }

        // 24 bytes hold the 16 hex digits of a 64-bit pointer or the 11 octal digits of a 32-bit
        // word.
        char digits[24];
        char *dend = digits + sizeof digits;
        char *d;
        switch (row.conv) {
            case kConvNone:
                put_literal(o, pct, next);
                break;
            case kConvSigned: {
                int32_t v = static_cast<int32_t>(word);
                // Using 0u - word avoids negating INT32_MIN: word 0x80000000 gives magnitude
                // 2147483648.
                uint32_t mag = v < 0 ? 0u - word : word;
                char sign = v < 0                     ? '-'
                            : (sp.flags & kFlagPlus)  ? '+'
                            : (sp.flags & kFlagBlank) ? ' '
                                                      : 0;
                // A zero value with precision 0 prints no digits, only prefix and padding.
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
                // A null pointer prints "(nil)" right-justified, even under the '-' flag.
                if (!ptr) {
                    Spec right = sp;
                    right.flags &= ~kFlagMinus;
                    put_text(o, right, "(nil)", 5);
                    break;
                }
                // Pointers always get "0x", and width, '0' and precision apply to them as they do
                // to integers.
                d = in_base(dend, reinterpret_cast<uintptr_t>(ptr), 4, kLower);
                put_integer(o, sp, d, static_cast<int>(dend - d), "0x", 2);
                break;
            case kConvChar: {
                char ch = static_cast<char>(word);
                put_text(o, sp, &ch, 1);
                break;
            }
            case kConvString: {
                const char *s = ptr ? static_cast<const char *>(ptr) : kNull;
                // Precision limits how many characters are taken; a null string prints as "(null)"
                // under the same limit.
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

    // Since o.p never passes o.end, the terminator always lands inside buf.
    if (size)
        *o.p = '\0';
    // The count can exceed what an int holds, so it is clamped to INT_MAX.
    return o.total > INT_MAX ? INT_MAX : static_cast<int>(o.total);
}

int zsnprintf(char *buf, size_t size, const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    int n = zvsnprintf(buf, size, format, ap);
    va_end(ap);
    return n;
}

// Scans with a width callback that does nothing, since there are no arguments. In "a%zu", 'z'
// reads as a letter with no handler, so the result is 2.
int zprintf_format_check(const char *format) {
    for (const char *f = format; (f = std::strchr(f, '%')) != nullptr;) {
        Spec sp;
        const char *next;
        char c = scan_directive(f, &next, &sp, [](Spec *) {});
        // Cut, malformed and handler-less directives, including 'M' and 'N', all count as not
        // converted.
        if (c == 0 || c == 1 || (c != '%' && kConvs.row[c - 'A'].conv == kConvNone))
            return static_cast<int>(f - format) + 1;
        f = next;
    }
    return 0;
}

}  // extern "C"
