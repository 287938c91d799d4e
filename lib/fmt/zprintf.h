/* The library's formatter, used for all text the library builds.
 *
 * Conversions: d i u o x X c s p f, and for addresses r (4 address bytes),
 * R (16 address bytes), P (IPv4 prefix), Q (IPv6 prefix), O (either prefix,
 * by family), each taking a pointer. Flags "-0+ #", a width (or "*"), a
 * precision of digits, and the length letters h l L, which change nothing:
 * every integer is 32-bit ("l" takes a long and keeps its low 32 bits).
 *
 * Anything else is copied to the output as typed and consumes no argument,
 * so a directive of another dialect (%zu, %lld, %.*s, %e) shifts every later
 * argument. In C++ a literal format given to zsnprintf is checked when it
 * compiles: directives, the number of arguments and their kinds. A format
 * that is not a literal passes unchecked; (zsnprintf)(...) skips the check.
 * The library's other printf-style entry points (logging, command output,
 * report rows, configuration lines) share this check through
 * zprintf_detail::checked_format and zprintf_out below. */
#ifndef KORVI_LIB_FMT_ZPRINTF_H
#define KORVI_LIB_FMT_ZPRINTF_H

#include <stdarg.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Formats into buf of size bytes; stores at most size - 1 characters and
 * always a terminator (nothing when size is 0). Returns the length the whole
 * output would have had. */
int zvsnprintf(char *buf, size_t size, const char *format, va_list args);
int zsnprintf(char *buf, size_t size, const char *format, ...);

/* 0 when every directive of the format is one the formatter converts (or
 * "%%"); otherwise the offset + 1 of the first directive it would copy
 * literally or drop. */
int zprintf_format_check(const char *format);

/* The caller's memory for a text longer than its buffer: alloc gives a
 * block of size bytes or NULL, release gives it back. The formatter lies
 * below the memory service, so each sink brings its own (its memory type). */
struct zprintf_heap {
    void *(*alloc)(size_t size);
    void (*release)(void *block);
};

/* A text formatted whole by zformat_whole. */
struct ztext {
    char *str;                       /* the text, NUL-terminated */
    int len;                         /* its length; -1 when it could not be had whole */
    const struct zprintf_heap *heap; /* set while str is a block of this heap */
};

/* The one formatter of the library's printf-style sinks. The text lands in
 * buf (size bytes, at least 1) when it fits. A longer text goes whole into a
 * block of heap; a sink that passes no heap caps its text at buf, which
 * then holds it cut (text->len and the result are still the whole length,
 * as with zvsnprintf). Returns the length, or -1 when the heap had no block
 * (buf then holds the text cut) or the format failed. args is left as it
 * was (the formatter works on copies). Give a heap's block back with
 * ztext_release. */
int zformat_whole(struct ztext *text, char *buf, size_t size, const struct zprintf_heap *heap,
                  const char *format, va_list args);
void ztext_release(struct ztext *text);

#ifdef __cplusplus
}

#include <cstdint>
#include <type_traits>

/* The directive parser, shared by the formatter and the compile-time check. */
namespace zprintf_detail {

inline constexpr unsigned kFlagMinus = 1;
inline constexpr unsigned kFlagZero = 2;
inline constexpr unsigned kFlagPlus = 4;
inline constexpr unsigned kFlagBlank = 8;
inline constexpr unsigned kFlagHash = 16;

/* Character classes, in the order a character that has several takes them;
 * each leads to the parser state of the same rank. */
inline constexpr unsigned kClsFlag = 1;
inline constexpr unsigned kClsWidth = 2;
inline constexpr unsigned kClsDot = 4;
inline constexpr unsigned kClsPrec = 8;
inline constexpr unsigned kClsLen = 16;
inline constexpr unsigned kClsConv = 32;
inline constexpr unsigned kClsPct = 64;

enum State : unsigned { kStart, kFlags, kWidth, kDot, kPrec, kLength, kConv, kPct };

inline constexpr unsigned kAllowed[] = {
    /* start */ kClsFlag | kClsWidth | kClsDot | kClsLen | kClsConv | kClsPct,
    /* flags */ kClsFlag | kClsWidth | kClsDot | kClsLen | kClsConv,
    /* width */ kClsWidth | kClsDot | kClsLen | kClsConv,
    /* "." */ kClsPrec,
    /* precision */ kClsPrec | kClsLen | kClsConv,
    /* length */ kClsConv,
};

struct ClassTable {
    unsigned char cls[128] = {};
    constexpr ClassTable() {
        for (const char *f = " #+-0"; *f; f++)
            cls[static_cast<unsigned char>(*f)] |= kClsFlag;
        for (int c = '0'; c <= '9'; c++)
            cls[c] |= kClsWidth | kClsPrec;
        cls[static_cast<unsigned char>('*')] |= kClsWidth;
        cls[static_cast<unsigned char>('.')] |= kClsDot;
        for (int c = 'A'; c <= 'Z'; c++)
            cls[c] |= kClsConv;
        for (int c = 'a'; c <= 'z'; c++)
            cls[c] |= kClsConv;
        for (const char *l = "hlL"; *l; l++)
            cls[static_cast<unsigned char>(*l)] = kClsLen;
        cls[static_cast<unsigned char>('%')] |= kClsPct;
    }
};
inline constexpr ClassTable kClasses;

/* Conversion handlers, one table row per letter from "A" to "z". */
enum Conv : unsigned char {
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

/* What a conversion consumes: nothing, an integer (32 bits; a long with
 * "l" or "L"), a pointer, or a double. "M" and "N" consume a word and
 * convert nothing. */
enum Arg : unsigned char { kArgNone, kArgInt, kArgPointer, kArgDouble };

struct ConvRow {
    Conv conv = kConvNone;
    Arg arg = kArgNone;
};

struct ConvTable {
    ConvRow row[58] = {};
    constexpr void set(char c, Conv conv, Arg arg) { row[c - 'A'] = {conv, arg}; }
    constexpr ConvTable() {
        set('d', kConvSigned, kArgInt);
        set('i', kConvSigned, kArgInt);
        set('u', kConvUnsigned, kArgInt);
        set('o', kConvOctal, kArgInt);
        set('x', kConvHex, kArgInt);
        set('X', kConvHexUpper, kArgInt);
        set('c', kConvChar, kArgInt);
        set('s', kConvString, kArgPointer);
        set('p', kConvPointer, kArgPointer);
        set('f', kConvFixed, kArgDouble);
        set('r', kConvIpv4, kArgPointer);
        set('R', kConvIpv6, kArgPointer);
        set('P', kConvPrefix4, kArgPointer);
        set('Q', kConvPrefix6, kArgPointer);
        set('O', kConvPrefix, kArgPointer);
        set('M', kConvNone, kArgInt);
        set('N', kConvNone, kArgInt);
    }
};
inline constexpr ConvTable kConvs;

inline constexpr int kMaxField = 0x1fffffff;

/* One directive. `letter` is the conversion letter, '%' for "%%", 0 when
 * the format ends inside the directive (it is dropped) and 1 when a
 * character is not allowed where it stands (the directive is copied as
 * typed, up to `end`). */
struct Directive {
    unsigned flags = 0;
    int width = 0;
    bool width_arg = false; /* "*" read: a width argument comes first */
    int prec = -1;
    int length = 0; /* 0 none, 1 h, 2 l, 3 L */
    char letter = 0;
    const char *end = nullptr;
};

/* Scans the directive whose "%" is at pct. */
constexpr Directive scan(const char *pct) {
    Directive d;
    const char *s = pct + 1;
    unsigned state = kStart;
    bool star = false;
    for (;; s++) {
        unsigned char c = static_cast<unsigned char>(*s);
        if (c == 0) {
            d.end = s;
            d.letter = 0;
            return d;
        }
        unsigned cls = (c >= ' ' && c <= 'z') ? kClasses.cls[c] & kAllowed[state] : 0;
        if (cls == 0) {
            d.end = s + 1;
            d.letter = 1;
            return d;
        }
        unsigned next = static_cast<unsigned>(__builtin_ctz(cls)) + 1;
        if (next != state && state == kWidth && star)
            d.width_arg = true; /* the width text is read on leaving it */
        state = next;
        switch (state) {
            case kFlags:
                d.flags |= c == '-'   ? kFlagMinus
                           : c == '0' ? kFlagZero
                           : c == '+' ? kFlagPlus
                           : c == ' ' ? kFlagBlank
                                      : kFlagHash;
                break;
            case kWidth:
                if (c == '*')
                    star = true;
                else if (d.width < kMaxField / 10)
                    d.width = d.width * 10 + (c - '0');
                break;
            case kDot:
                d.prec = 0;
                break;
            case kPrec:
                if (d.prec < kMaxField / 10)
                    d.prec = d.prec * 10 + (c - '0');
                break;
            case kLength:
                d.length = c == 'h' ? 1 : c == 'l' ? 2 : 3;
                break;
            case kConv:
                d.end = s + 1;
                d.letter = static_cast<char>(c);
                return d;
            default: /* "%%" */
                d.end = s + 1;
                d.letter = '%';
                return d;
        }
    }
}

/* Offset + 1 of the first directive the formatter would not convert. */
constexpr int first_foreign(const char *format) {
    for (const char *f = format; *f; f++) {
        if (*f != '%')
            continue;
        Directive d = scan(f);
        if (d.letter == 0 || d.letter == 1 ||
            (d.letter != '%' && kConvs.row[d.letter - 'A'].conv == kConvNone))
            return static_cast<int>(f - format) + 1;
        f = d.end - 1;
    }
    return 0;
}

/* Compile-time check of a literal format against its arguments. */
enum Kind : unsigned char { kInt32, kInt64, kDouble, kCharPtr, kPtr, kNull, kOther };

template <typename T>
constexpr Kind kind_of() {
    using U = std::remove_cv_t<T>;
    if constexpr (std::is_same_v<U, decltype(nullptr)>)
        return kNull;
    else if constexpr (std::is_pointer_v<U>) {
        using E = std::remove_cv_t<std::remove_pointer_t<U>>;
        return std::is_same_v<E, char> || std::is_same_v<E, signed char> ||
                       std::is_same_v<E, unsigned char>
                   ? kCharPtr
                   : kPtr;
    } else if constexpr (std::is_integral_v<U> || std::is_enum_v<U>)
        return sizeof(U) <= 4 ? kInt32 : kInt64;
    else if constexpr (std::is_same_v<U, double> || std::is_same_v<U, float>)
        return kDouble;
    else
        return kOther;
}

void unknown_directive_copied_as_text();
void fewer_arguments_than_directives();
void more_arguments_than_directives();
void integer_expected_use_l_for_64_bits();
void string_pointer_expected();
void pointer_expected();
void double_expected();

constexpr void check(const char *format, const Kind *kinds, int nkinds) {
    int next = 0;
    auto take = [&]() {
        if (next >= nkinds)
            fewer_arguments_than_directives();
        return kinds[next++];
    };
    for (const char *f = format; *f; f++) {
        if (*f != '%')
            continue;
        Directive d = scan(f);
        if (d.letter == 0 || d.letter == 1)
            unknown_directive_copied_as_text();
        f = d.end - 1;
        if (d.letter == '%')
            continue;
        const ConvRow row = kConvs.row[d.letter - 'A'];
        if (row.conv == kConvNone)
            unknown_directive_copied_as_text();
        if (d.width_arg && take() != kInt32)
            integer_expected_use_l_for_64_bits();
        Kind k = take();
        switch (row.arg) {
            case kArgInt:
                if (k != kInt32 && !(k == kInt64 && d.length >= 2))
                    integer_expected_use_l_for_64_bits();
                break;
            case kArgDouble:
                if (k != kDouble)
                    double_expected();
                break;
            default:
                if (row.conv == kConvString ? k != kCharPtr && k != kNull
                                            : k != kCharPtr && k != kPtr && k != kNull)
                    row.conv == kConvString ? string_pointer_expected() : pointer_expected();
                break;
        }
    }
    if (next != nkinds)
        more_arguments_than_directives();
}

template <typename... A>
struct format_string {
    const char *str;
    /* A literal: checked while compiling. */
    template <size_t N>
    consteval format_string(const char (&lit)[N]) : str(lit) {
        constexpr Kind kinds[] = {kind_of<A>()..., kOther};
        check(lit, kinds, static_cast<int>(sizeof...(A)));
    }
    /* Anything else: unchecked. A null format is handed on as it is, for the
     * entry points that answer it with an error. */
    template <
        typename T,
        std::enable_if_t<std::is_same_v<T, const char *> || std::is_same_v<T, char *>, int> = 0>
    format_string(const T &s) : str(s) {}
    format_string(decltype(nullptr)) : str(nullptr) {}
};

/* The format parameter of a checked entry point. Each printf-style function
 * of the library gets, for C++ callers, a wrapper
 *     template <typename... A>
 *     R checked_f(lead..., zprintf_detail::checked_format<A...> format, A... args)
 *     { return (f)(lead..., format.str, args...); }
 * and a macro named like the function that calls it; the arguments decide A,
 * and the format is checked against them. */
template <typename... A>
using checked_format = format_string<std::type_identity_t<A>...>;

template <typename... A>
inline int checked_zsnprintf(char *buf, size_t size, checked_format<A...> format, A... args) {
    return (zsnprintf)(buf, size, format.str, args...);
}

}  // namespace zprintf_detail

#define zsnprintf(buf, size, ...) zprintf_detail::checked_zsnprintf(buf, size, __VA_ARGS__)

/* A whole text whose first N bytes live in the object (on the sink's stack):
 *     zprintf_whole<1024> text(&heap);   // or no heap: cut at N - 1 bytes
 *     va_start(ap, format);
 *     int n = text.vformat(format, ap);
 *     va_end(ap);
 * and text.str() is the text; a heap block goes back with the object. */
template <size_t N>
class zprintf_whole {
  public:
    explicit zprintf_whole(const zprintf_heap *heap = nullptr) : heap_(heap) {}
    ~zprintf_whole() { ztext_release(&text_); }
    zprintf_whole(const zprintf_whole &) = delete;
    zprintf_whole &operator=(const zprintf_whole &) = delete;

    int vformat(const char *format, va_list args) {
        ztext_release(&text_);
        return zformat_whole(&text_, buf_, N, heap_, format, args);
    }
    const char *str() const { return text_.str; }
    int len() const { return text_.len; }

  private:
    static_assert(N > 0, "a whole text needs a buffer");
    const zprintf_heap *heap_;
    ztext text_{buf_, 0, nullptr};
    char buf_[N];
};

/* Calls a printf-style output function of this dialect (a command context's,
 * the logging's, a configuration writer's) with its format checked:
 * zprintf_out(out, arg, "%s\n", text) in place of out(arg, "%s\n", text),
 * which a macro cannot reach. */
template <typename... A>
inline int zprintf_out(int (*out)(void *, const char *, ...), void *arg,
                       zprintf_detail::checked_format<A...> format, A... args) {
    return out(arg, format.str, args...);
}

#endif /* __cplusplus */

#endif
