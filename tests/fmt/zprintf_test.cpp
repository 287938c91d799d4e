/*
 * Tests the zprintf formatter. It covers snprintf-style truncation and return values, the integer,
 * float, pointer and address directives, and directives the formatter does not convert. It also
 * covers the checks that keep callers to this dialect at run time, across the source tree and at
 * compile time. Z formats into a guarded buffer and G through glibc, so random formats can be
 * compared wherever the two dialects agree. The last tests cover zformat_whole and zprintf_whole,
 * which fall back to a caller-supplied heap when the text outgrows the given buffer; CountingHeap
 * tracks every block.
 */
#include "lib/fmt/zprintf.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "lib/core/prefix.h"
#include "tests/support/sandbox.h"

namespace {

// Fills the buffer with Q first, so a missing terminator shows up as strlen running past the
// returned length. Outputs must fit in 1024 bytes.
std::string Z(const char *fmt, ...) {
    char buf[1024];
    std::memset(buf, 'Q', sizeof buf);
    va_list ap;
    va_start(ap, fmt);
    int n = zvsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    EXPECT_EQ(static_cast<size_t>(n), std::strlen(buf)) << fmt;
    return std::string(buf, static_cast<size_t>(n));
}

// glibc's vsnprintf, the reference for the comparison tests.
std::string G(const char *fmt, ...) {
    char buf[1024];
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    return std::string(buf, static_cast<size_t>(n));
}

// Parses with the system's inet_pton and fails the test on bad input.
in6_addr v6(const char *s) {
    in6_addr a{};
    EXPECT_EQ(inet_pton(AF_INET6, s, &a), 1) << s;
    return a;
}

// str2prefix returns 1 on success here.
prefix pfx(const char *s) {
    prefix p{};
    EXPECT_EQ(str2prefix(s, &p), 1) << s;
    return p;
}

TEST(Zprintf, TruncatesAndReturnsFullLength) {
    char buf[4];
    // Returns 6, the length the whole text needs, while writing only the 3 characters and the
    // terminator that fit.
    EXPECT_EQ(zsnprintf(buf, sizeof buf, "abcdef"), 6);
    EXPECT_STREQ(buf, "abc");
    char one = 'x';
    // Size 0 writes nothing, not even a terminator; size 1 writes only the terminator.
    EXPECT_EQ(zsnprintf(&one, 0, "abc"), 3);
    EXPECT_EQ(one, 'x');
    EXPECT_EQ(zsnprintf(&one, 1, "%d", 12345), 5);
    EXPECT_EQ(one, '\0');
}

// Every prefix of the buffer holds the start of the whole text, terminated,
// and nothing past the buffer is touched.
TEST(Zprintf, EveryBufferSizeKeepsABoundedPrefix) {
    in6_addr a = v6("2001:db8::1:0:0:5");
    prefix p = pfx("10.20.0.0/16");
    // Mixes padding, precision, the address directives, a float, a literal %5% and %p, so
    // truncation is tried inside every kind of conversion.
    const char *fmt = "%-6s: %s|%08.3d|%#x|%R|%-20P|%.3f|%5%|%c%%%p";
    std::string full = Z(fmt, "vr1", "text", -42, 255u, &a, &p, 3.14159, 'z', (void *)0x1234);
    for (size_t n = 0; n <= full.size() + 2; n++) {
        // Eight guard bytes lie past the size given, and none of them may change.
        std::vector<char> buf(n + 8, '#');
        int r = zsnprintf(buf.data(), n, fmt, "vr1", "text", -42, 255u, &a, &p, 3.14159, 'z',
                          (void *)0x1234);
        EXPECT_EQ(static_cast<size_t>(r), full.size());
        if (n > 0) {
            // With n bytes the first n - 1 characters are kept. For n = 10 that is nine
            // characters, the terminator at index 9, and index 10 onward untouched.
            size_t kept = std::min(n - 1, full.size());
            EXPECT_EQ(std::string(buf.data(), kept), full.substr(0, kept));
            EXPECT_EQ(buf[kept], '\0');
        }
        for (size_t i = n; i < buf.size(); i++)
            ASSERT_EQ(buf[i], '#') << "size " << n;
    }
}

TEST(Zprintf, IntegerExamples) {
    EXPECT_EQ(Z("%5d", -42), "  -42");
    EXPECT_EQ(Z("%-5d|", -42), "-42  |");
    EXPECT_EQ(Z("%05d", -42), "-0042");
    EXPECT_EQ(Z("%+d", 7), "+7");
    EXPECT_EQ(Z("%.3d", 7), "007");
    // A precision turns the 0 flag off, so width 8 pads 00007 with spaces.
    EXPECT_EQ(Z("%08.5d", 7), "   00007");
    EXPECT_EQ(Z("%03.5d", 7), "007");
    EXPECT_EQ(Z("%#x", 0), "0x0");
    EXPECT_EQ(Z("%#o", 8), "010");
    EXPECT_EQ(Z("%x", 4294967295u), "ffffffff");
    // h does not narrow: 65537 prints whole, where C's printf would print 1.
    EXPECT_EQ(Z("%hd", 65537), "65537");
    EXPECT_EQ(Z("%*d|", 6, 42), "    42|");
    EXPECT_EQ(Z("%-*d|", 6, 42), "42    |");
    EXPECT_EQ(Z("% d", 5), " 5");
    EXPECT_EQ(Z("%d", INT_MIN), "-2147483648");
    EXPECT_EQ(Z("%u", 4294967295u), "4294967295");
    // Precision 0 with the value 0 prints no digits.
    EXPECT_EQ(Z("%.0d|%.0x|", 0, 0), "||");
    // # on a zero octal still adds its 0, giving 00.
    EXPECT_EQ(Z("%#X %#o", 255, 0), "0XFF 00");
    // These pin the dialect's own results when the 0 flag meets a precision, a combination the
    // glibc comparison leaves out.
    EXPECT_EQ(Z("%+08.5d|%-08.5d|%01.5d", 7, 7, 7), "  +00007|00007   |7");
    EXPECT_EQ(Z("%0.5d|%05.0d|%05.1d", 7, 0, 7), "00007|     |    7");
}

// Pointers are whole pointers, "l" integers longs cut to their low 32 bits,
// and neither shifts the arguments that follow.
TEST(Zprintf, SixtyFourBitArguments) {
    // 0x100000005 keeps only its low 32 bits, 5, and the next argument is still read correctly.
    long big = 0x100000005L;
    EXPECT_EQ(Z("%ld %s", big, "next"), "5 next");
    // L is read like l. -1L prints as the 32-bit ffffffff, and 0x1ffffffff prints as 4294967295.
    EXPECT_EQ(Z("%lx %lu %Ld", -1L, 0x1ffffffffUL, -3L), "ffffffff 4294967295 -3");
    // Pointers print all their bits.
    EXPECT_EQ(Z("%p %d", (void *)0x123456789abcUL, 9), "0x123456789abc 9");
    EXPECT_EQ(Z("%lc%ls", (long)'a', "bc"), "abc");
    in_addr a{};
    inet_pton(AF_INET, "192.0.2.7", &a);
    EXPECT_EQ(Z("%r %d %lr", &a, 1, &a), "192.0.2.7 1 192.0.2.7");
}

TEST(Zprintf, PointerAndTextExamples) {
    // A null pointer prints (nil), and the - flag on it still pads on the left.
    EXPECT_EQ(Z("%p", nullptr), "(nil)");
    EXPECT_EQ(Z("%8p", nullptr), "   (nil)");
    EXPECT_EQ(Z("%-8p|", nullptr), "   (nil)|");
    EXPECT_EQ(Z("%.2s", "abcdef"), "ab");
    EXPECT_EQ(Z("%-4s|", "ab"), "ab  |");
    EXPECT_EQ(Z("%4s|", "ab"), "  ab|");
    // The 0 flag pads strings and characters with spaces.
    EXPECT_EQ(Z("%04s|%03c|", "ab", 'x'), "  ab|  x|");
    // %c prints the low byte: 0x141 gives 0x41, which is A.
    EXPECT_EQ(Z("%c", 0x141), "A");
}

TEST(Zprintf, AddressExamples) {
    in_addr a{};
    inet_pton(AF_INET, "192.168.1.1", &a);
    EXPECT_EQ(Z("%r", &a), "192.168.1.1");
    EXPECT_EQ(Z("%15r|", &a), "    192.168.1.1|");
    prefix p4 = pfx("10.0.0.0/8");
    EXPECT_EQ(Z("%P", &p4), "10.0.0.0/8");
    EXPECT_EQ(Z("%-20P|", &p4), "10.0.0.0/8          |");
    // %O prints a prefix of either family; %Q takes IPv6 prefixes.
    EXPECT_EQ(Z("%O", &p4), "10.0.0.0/8");
    prefix p6 = pfx("2001:db8::/64");
    EXPECT_EQ(Z("%Q", &p6), "2001:db8::/64");
    EXPECT_EQ(Z("%O", &p6), "2001:db8::/64");
    prefix p0{};
    // A zeroed prefix has no family and prints nothing, even under a width.
    EXPECT_EQ(Z("[%O]", &p0), "[]");
    EXPECT_EQ(Z("[%5O]", &p0), "[]");
}

TEST(Zprintf, Ipv6Compression) {
    // The expected texts pin which zero run this formatter replaces with ::. They also pin that an
    // embedded IPv4 tail prints as two hex groups and that upper-case input prints in lower case.
    struct {
        const char *in;
        const char *out;
    } cases[] = {
        {"0:0:0:0:0:0:0:1", "::1"},
        {"0:1:0:0:0:0:0:1", "::1:0:0:0:0:0:1"},
        {"1:0:0:2:0:0:0:3", "1::2:0:0:0:3"},
        {"1:0:0:0:0:0:0:0", "1::"},
        {"fe80:0:0:0:1:0:0:5", "fe80::1:0:0:5"},
        {"::", "::"},
        {"::ffff:1.2.3.4", "::ffff:102:304"},
        {"1:0:2:0:3:0:4:0", "1:0:2:0:3:0:4:0"},
        {"2001:db8:0:0:1:0:0:1", "2001:db8::1:0:0:1"},
        {"2001:0:0:1::", "2001::1:0:0:0:0"},
        {"ABCD:EF01:2345:6789:ABCD:EF01:2345:6789", "abcd:ef01:2345:6789:abcd:ef01:2345:6789"},
    };
    for (auto c : cases) {
        in6_addr a = v6(c.in);
        EXPECT_EQ(Z("%R", &a), c.out) << c.in;
    }
}

// Every %R text reads back to the same address, and %r/%P agree with the
// system's text of IPv4 addresses.
TEST(Zprintf, AddressTextsReadBack) {
    // A fixed seed makes every run try the same 20000 addresses.
    std::mt19937 rng(7);
    for (int i = 0; i < 20000; i++) {
        in6_addr a;
        for (int g = 0; g < 8; g++) {
            unsigned r = rng();
            // Three groups in four are zero, to make runs of zeros common. The rest are four-bit
            // values when bit 2 of r is set and 16-bit values otherwise, both taken from bits 8
            // and up.
            unsigned v = (r & 3) != 0 ? 0 : (r >> 8) & ((r & 4) ? 0xf : 0xffff);
            a.s6_addr[2 * g] = static_cast<uint8_t>(v >> 8);
            a.s6_addr[2 * g + 1] = static_cast<uint8_t>(v);
        }
        std::string t = Z("%R", &a);
        in6_addr back;
        // Whatever run is compressed, the text must parse back to the same address and never
        // contain three colons in a row.
        ASSERT_EQ(inet_pton(AF_INET6, t.c_str(), &back), 1) << t;
        ASSERT_EQ(std::memcmp(&a, &back, sizeof a), 0) << t;
        EXPECT_EQ(t.find(":::"), std::string::npos) << t;

        // A random 32-bit word, used as the address in the network order that inet_ntop reads.
        uint32_t w = rng();
        char sys[INET_ADDRSTRLEN];
        inet_ntop(AF_INET, &w, sys, sizeof sys);
        ASSERT_EQ(Z("%r", &w), sys);
        prefix p{};
        p.family = AF_INET;
        // Lengths 0 through 32 inclusive.
        p.prefixlen = static_cast<uint8_t>(rng() % 33);
        std::memcpy(&p.u.prefix4, &w, 4);
        ASSERT_EQ(Z("%P", &p), std::string(sys) + "/" + std::to_string(p.prefixlen));
    }
}

TEST(Zprintf, LiteralDirectives) {
    // %e takes no argument, so 5 goes to %d. %M and %N do take one, so 1 is used up and 2 is
    // printed.
    EXPECT_EQ(Z("%e %d", 5), "%e 5");
    EXPECT_EQ(Z("%M %d", 1, 2), "%M 2");
    EXPECT_EQ(Z("%N %d", 1, 2), "%N 2");
    EXPECT_EQ(Z("%y|%5.2e|%d", 3), "%y|%5.2e|3");
    // %.*s, ll and z are not converted and take nothing.
    EXPECT_EQ(Z("%.*s|%d", 4), "%.*s|4");
    EXPECT_EQ(Z("%lld|%d", 4), "%lld|4");
    EXPECT_EQ(Z("%zu|%d", 4), "%zu|4");
    EXPECT_EQ(Z("%5%|%-!|%.d|%\x7b|%d", 4), "%5%|%-!|%.d|%\x7b|4");
    // A star width is still taken, 9 here, before the unknown conversion is printed as written.
    EXPECT_EQ(Z("%*e|%d", 9, 4), "%*e|4");
    // A lone %, or a % with a width, at the end of the format prints nothing.
    EXPECT_EQ(Z("abc%"), "abc");
    EXPECT_EQ(Z("abc%5"), "abc");
    EXPECT_EQ(Z("%%|%5s", "x"), "%|    x");
}

TEST(Zprintf, FixedPoint) {
    // Rounding works on the decimal digits: 0.25 gives 0.3 and 2.675 gives 2.68, although 0.25 is
    // exactly halfway and the double nearest 2.675 lies below it. With precision 0 the fraction is
    // dropped, so 2.7 gives 2 and -0.5 gives -0. NaN and Inf ignore the width.
    struct {
        const char *fmt;
        double v;
        const char *out;
    } cases[] = {
        {"%.1f", 0.25, "0.3"},
        {"%.1f", 0.96, "1.0"},
        {"%.0f", 2.7, "2"},
        {"%f", -1.5, "-1.500000"},
        {"%+.1f", 2.0, "+2.0"},
        {"%.2f", 2.675, "2.68"},
        {"%f", 0.0, "0.000000"},
        {"%.3f", 99.9996, "100.000"},
        {"%8.2f|", 3.14159, "    3.14|"},
        {"%-8.2f|", -3.14159, "-3.14   |"},
        {"%08.2f|", -3.14159, "-0003.14|"},
        {"% .2f", 1.0, " 1.00"},
        {"%f", 1234567.0, "1234567.000000"},
        {"%.0f", -0.5, "-0"},
        {"%5f", __builtin_nan(""), "NaN"},
        {"%.2f", 0.0995, "0.10"},
        {"%.6f", 0.0995, "0.100000"},
        {"%f", __builtin_inf(), "Inf"},
        {"%f", -__builtin_inf(), "-Inf"},
    };
    for (auto c : cases)
        EXPECT_EQ(Z(c.fmt, c.v), c.out) << c.fmt << " " << c.v;
    // Precision is capped: 200 is asked for, and 126 zeros are printed.
    std::string wide = Z("%.200f", 1.0);
    EXPECT_EQ(wide, "1." + std::string(126, '0'));
    // 1e300 prints 127 characters, all digits, with no sign or point.
    std::string big = Z("%.0f", 1e300);
    EXPECT_EQ(big.size(), 127u);
    EXPECT_EQ(big.find_first_not_of("0123456789"), std::string::npos);
}

// Where the two dialects agree (integers, characters, strings and pointers
// without the combinations listed below), glibc is the oracle. Left out by
// design: "0" with a precision, "#" with octal or a zero value, "h" and "l"
// (no narrowing, 32-bit "l"), sign flags on %p, "-" on a NULL %p, NULL %s,
// "%.d" without digits.
TEST(Zprintf, AgreesWithGlibc) {
    // A fixed seed reproduces a failing format on every run.
    std::mt19937 rng(1234);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    const char convs[] = "diuxXocsp";
    const int values[] = {0, 1, -1, 7, 42, -42, 255, 1000000, INT_MAX, INT_MIN, 65537, -65537};
    const char *strings[] = {"", "a", "abc", "hello world", "0123456789abcdef"};
    for (int i = 0; i < 30000; i++) {
        char conv = convs[pick(sizeof convs - 1)];
        int value = values[pick(sizeof values / sizeof values[0])];
        // A %c of a zero byte would end Z's string early and fail its strlen check, so such values
        // become A.
        if (conv == 'c' && (value & 0xff) == 0)
            value = 'A';
        const char *str = strings[pick(5)];
        void *ptr = pick(4) == 0 ? nullptr : reinterpret_cast<void *>(0x1000UL * (i + 1));
        bool minus = pick(3) == 0, zero = pick(3) == 0, plus = pick(4) == 0, blank = pick(4) == 0,
             hash = pick(4) == 0;
        bool star = pick(5) == 0;
        int width = pick(3) == 0 ? 0 : pick(14);
        int prec = pick(2) == 0 ? -1 : pick(12);
        // Each of the following lines enforces one of the exclusions listed above.
        if (zero && prec >= 0)
            zero = false;
        if (conv == 'o' || value == 0)
            hash = false;
        if (conv == 'p')
            plus = blank = false;
        if (conv == 'p' && !ptr)
            minus = false;
        std::string fmt = "[%";
        if (minus)
            fmt += '-';
        if (zero)
            fmt += '0';
        if (plus)
            fmt += '+';
        if (blank)
            fmt += ' ';
        if (hash)
            fmt += '#';
        if (star)
            fmt += '*';
        else if (width)
            fmt += std::to_string(width);
        if (prec >= 0)
            fmt += "." + std::to_string(prec);
        fmt += conv;
        fmt += "]";
        // With a star the width comes as an argument, negative half the time, which both dialects
        // read as left alignment. A null %p keeps it positive, since - on a null %p is excluded.
        int w = pick(2) || (conv == 'p' && !ptr) ? width : -width;
        std::string z, g;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat"
#pragma GCC diagnostic ignored "-Wformat-security"
        // Each conversion gets an argument of its own kind; in the star case the width comes
        // first.
        switch (conv) {
            case 's':
                z = star ? Z(fmt.c_str(), w, str) : Z(fmt.c_str(), str);
                g = star ? G(fmt.c_str(), w, str) : G(fmt.c_str(), str);
                break;
            case 'p':
                z = star ? Z(fmt.c_str(), w, ptr) : Z(fmt.c_str(), ptr);
                g = star ? G(fmt.c_str(), w, ptr) : G(fmt.c_str(), ptr);
                break;
            default:
                z = star ? Z(fmt.c_str(), w, value) : Z(fmt.c_str(), value);
                g = star ? G(fmt.c_str(), w, value) : G(fmt.c_str(), value);
                break;
        }
#pragma GCC diagnostic pop
        ASSERT_EQ(z, g) << fmt << " value " << value << " width arg " << w;
    }
}

// Doubles that need no rounding print as glibc prints them.
TEST(Zprintf, FixedAgreesWithGlibcOnExactValues) {
    std::mt19937 rng(99);
    for (int i = 0; i < 5000; i++) {
        // k / 64 is exact in binary and has at most six decimal places, 1/64 being 0.015625.
        // Precisions of 6 to 9 therefore need no rounding, and both formatters must print the same
        // digits.
        int k = static_cast<int>(rng() % 2000001) - 1000000;
        double v = k / 64.0;
        char fmt[16];
        // Width 0 to 15, precision 6 to 9.
        std::snprintf(fmt, sizeof fmt, "%%%d.%df", static_cast<int>(rng() % 16),
                      6 + static_cast<int>(rng() % 4));
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
        ASSERT_EQ(Z(fmt, v), G(fmt, v)) << fmt << " " << v;
#pragma GCC diagnostic pop
    }
}

TEST(Zprintf, FormatCheck) {
    // Returns 0 for formats that use only the converted directives, with flags, widths, stars, h,
    // l and L allowed.
    for (const char *ok : {"", "plain", "%d %i %u %o %x %X %c %s %p %f %r %R %P %Q %O %%",
                           "%-6s: %s %s: %s[%5d]: %s\r\n", "%-*.3d", "%08.3lx %hd %Lf %+ #0d"})
        EXPECT_EQ(zprintf_format_check(ok), 0) << ok;
    // For a bad format the result is the 1-based position of the % that begins the first bad
    // directive. In a %lld that % is the third character, so the result is 3.
    struct {
        const char *fmt;
        int at;
    } bad[] = {{"%zu", 1}, {"a %lld", 3}, {"%.*s", 1},  {"%e", 1},  {"%M", 1},
               {"%5%", 1}, {"x%", 2},     {"%d %5", 4}, {"%.d", 1}, {"%jd", 1}};
    for (auto b : bad)
        EXPECT_EQ(zprintf_format_check(b.fmt), b.at) << b.fmt;
}

// Reads the format literal of every zsnprintf/zvsnprintf call in the tree and
// refuses directives the formatter does not convert: such a directive would
// consume no argument and shift the ones after it.
std::string format_literal_at(const std::string &src, size_t open) {
    // open is the index of the call's opening parenthesis. Scanning from just after it, two commas
    // at depth 0 pass the buffer and size arguments.
    size_t i = open + 1;
    int depth = 0, commas = 0;
    // Skip the buffer and size arguments.
    for (; i < src.size() && commas < 2; i++) {
        char c = src[i];
        // Commas inside quoted text or char literals do not count, and an escaped character is
        // skipped together with its backslash.
        if (c == '"' || c == '\'') {
            for (i++; i < src.size() && src[i] != c; i++)
                if (src[i] == '\\')
                    i++;
        } else if (c == '(' || c == '[' || c == '{') {
            depth++;
        } else if (c == ')' || c == ']' || c == '}') {
            // A closing bracket at depth 0 ends the call before a third argument, so there is no
            // format.
            if (depth-- == 0)
                return "";
        } else if (c == ',' && depth == 0) {
            commas++;
        }
    }
    std::string lit;
    bool any = false;
    // Adjacent string literals are joined as the compiler would join them. \n, \r and \t are
    // decoded, and other escapes keep the character after the backslash.
    for (;;) {
        while (i < src.size() && std::isspace(static_cast<unsigned char>(src[i])))
            i++;
        if (i >= src.size() || src[i] != '"')
            break;
        any = true;
        for (i++; i < src.size() && src[i] != '"'; i++) {
            if (src[i] == '\\' && i + 1 < src.size()) {
                char e = src[++i];
                lit += e == 'n' ? '\n' : e == 'r' ? '\r' : e == 't' ? '\t' : e;
            } else {
                lit += src[i];
            }
        }
        i++;
    }
    // A format that is not a literal, such as a variable, yields an empty string, and the caller
    // skips that call.
    return any ? lit : "";
}

TEST(Zprintf, SourcesUseOnlyKnownDirectives) {
    namespace fs = std::filesystem;
    // Directories that do not exist under the source root are skipped.
    fs::path root = test_source_path("");
    int calls = 0;
    std::vector<std::string> faults;
    for (const char *top : {"lib", "pal", "teskd", "bench", "tests"}) {
        if (!fs::exists(root / top))
            continue;
        for (auto &e : fs::recursive_directory_iterator(root / top)) {
            auto ext = e.path().extension();
            if (!e.is_regular_file() || (ext != ".cpp" && ext != ".c" && ext != ".h"))
                continue;
            // This file feeds the formatter foreign directives on purpose.
            if (e.path().filename() == "zprintf_test.cpp")
                continue;
            std::ifstream in(e.path());
            std::stringstream ss;
            ss << in.rdbuf();
            std::string src = ss.str();
            for (const char *name : {"zsnprintf", "zvsnprintf"}) {
                std::string call = std::string(name) + "(";
                for (size_t at = src.find(call); at != std::string::npos;
                     at = src.find(call, at + 1)) {
                    // A match preceded by a letter, digit or underscore is part of a longer name,
                    // not a call.
                    if (at > 0 && (std::isalnum(static_cast<unsigned char>(src[at - 1])) ||
                                   src[at - 1] == '_'))
                        continue;
                    // at + call.size() - 1 is the index of the opening parenthesis.
                    std::string fmt = format_literal_at(src, at + call.size() - 1);
                    if (fmt.empty())
                        continue;
                    calls++;
                    if (int bad = zprintf_format_check(fmt.c_str()))
                        faults.push_back(e.path().string() + ": \"" + fmt + "\" at " +
                                         std::to_string(bad));
                }
            }
        }
    }
    // At least one call must be found, or the scan looked in the wrong place.
    EXPECT_GT(calls, 0);
    for (auto &f : faults)
        ADD_FAILURE() << f;
}

// An output function of the dialect, as a command context or the logging
// hands one over: appends to the std::string at arg.
int append(void *arg, const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    // The first pass measures: with a null buffer and size 0 nothing is written and the full
    // length comes back.
    int n = zvsnprintf(nullptr, 0, format, ap);
    va_end(ap);
    auto *text = static_cast<std::string *>(arg);
    size_t at = text->size();
    // One byte more than the text, for the terminator zvsnprintf writes; the final resize removes
    // it again.
    text->resize(at + static_cast<size_t>(n) + 1);
    // A va_list cannot be reused once read, so it is started again for the second pass.
    va_start(ap, format);
    zvsnprintf(text->data() + at, static_cast<size_t>(n) + 1, format, ap);
    va_end(ap);
    text->resize(at + static_cast<size_t>(n));
    return n;
}

// The checked entry points take every call the formatter converts: each
// argument kind, a width argument, 64-bit integers under "l", arrays, enums,
// null pointers, and formats that are not literals (passed on unchecked).
TEST(Zprintf, CheckedCallsPassEveryKind) {
    enum { kSeven = 7 };
    enum class Code : unsigned char { kTwo = 2 };
    char name[] = "eth0";
    const char *none = nullptr;
    const char *runtime = "%s=%d;";
    uint64_t big = 0x100000005ULL;
    uint8_t small = 200;
    bool yes = true;
    in_addr a{};
    inet_pton(AF_INET, "192.0.2.7", &a);
    prefix p = pfx("10.1.0.0/16");
    std::string text;
    // 23 is the length of eth0|-3  |5|c8|7|2|1|z|. Under %lu, 0x100000005 keeps its low 32 bits,
    // 5; 200 prints as c8, the enums as their values and true as 1.
    EXPECT_EQ(zprintf_out(append, &text, "%s|%-*d|%lu|%x|%d|%d|%d|%c|", name, 4, -3, big, small,
                          kSeven, Code::kTwo, yes, 'z'),
              23);
    // A null %s prints (null), and 2.25 rounds up to 2.3.
    zprintf_out(append, &text, "%p|%s|%.1f|%r|%P|", nullptr, none, 2.25f, &a, &p);
    // runtime is not a literal, so it is formatted without a check.
    zprintf_out(append, &text, runtime, "x", 1);
    EXPECT_EQ(text, "eth0|-3  |5|c8|7|2|1|z|(nil)|(null)|2.3|192.0.2.7|10.1.0.0/16|x=1;");

    char buf[16];
    // eth0=7; is 7 characters and fits the 16-byte buffer.
    EXPECT_EQ(zsnprintf(buf, sizeof buf, runtime, name, kSeven), 7);
    EXPECT_STREQ(buf, "eth0=7;");
}

// A literal format handed to zsnprintf in C++ is checked while compiling:
// foreign directives, argument counts and argument kinds are refused.
TEST(Zprintf, CompileTimeCheck) {
    // The system's c++ compiles each case as a separate file, with the source root on the include
    // path.
    const std::string src = test_source_path("");
    const std::string header = R"(#include "lib/fmt/zprintf.h"
#include "lib/core/prefix.h"
int f(char *b, int i, long l, unsigned long z, const char *s, void *p, double d,
      const prefix *pf) {
    (void)i; (void)l; (void)z; (void)s; (void)p; (void)d; (void)pf;
    return )";
    // Only the first three calls are expected to compile: a correct mixed call, a non-literal
    // format and the parenthesised name. The rest use an unconverted directive, an argument of the
    // wrong kind or the wrong number of arguments.
    struct {
        const char *call;
        bool compiles;
    } cases[] = {
        {R"(zsnprintf(b, 9, "%s %d %ld %lu %p %f %r %P %*d %c %% %5.2x|%-8s", s, i, l, z, p, d,
                      pf, pf, i, i, 'c', 7u, nullptr))",
         true},
        {"zsnprintf(b, 9, s, z, l);", true},
        {R"((zsnprintf)(b, 9, "%zu", z);)", true},
        {R"(zsnprintf(b, 9, "%zu", z);)", false},
        {R"(zsnprintf(b, 9, "%lld", l);)", false},
        {R"(zsnprintf(b, 9, "%.*s", i, s);)", false},
        {R"(zsnprintf(b, 9, "%d", l);)", false},
        {R"(zsnprintf(b, 9, "%s", i);)", false},
        {R"(zsnprintf(b, 9, "%P", i);)", false},
        {R"(zsnprintf(b, 9, "%f", i);)", false},
        {R"(zsnprintf(b, 9, "%d %d", i);)", false},
        {R"(zsnprintf(b, 9, "%d", i, i);)", false},
        {R"(zsnprintf(b, 9, "%*d", l, i);)", false},
    };
    const std::string dir = std::filesystem::temp_directory_path() / "zprintf_check";
    std::filesystem::create_directories(dir);
    // Compile every case at once, each leaving its exit status beside it.
    std::string script;
    size_t n = sizeof cases / sizeof cases[0];
    for (size_t i = 0; i < n; i++) {
        std::string file = dir + "/case" + std::to_string(i);
        const char *call = cases[i].call;
        // A semicolon is added only when the call lacks one, and then the function is closed.
        std::ofstream(file + ".cpp")
            << header << call << (call[std::strlen(call) - 1] == ';' ? "\n" : ";\n") << "}\n";
        // Each compile runs in the background and writes its exit status to a .rc file. The
        // trailing wait holds the shell until all of them have finished.
        script += "(c++ -std=c++20 -fsyntax-only -I" + src + " " + file +
                  ".cpp 2>/dev/null; echo $? >" + file + ".rc) & ";
    }
    script += "wait";
    ASSERT_EQ(std::system(script.c_str()), 0);
    for (size_t i = 0; i < n; i++) {
        std::ifstream in(dir + "/case" + std::to_string(i) + ".rc");
        // -1 stays when the status file was not written, which reads as a failed compile.
        int rc = -1;
        in >> rc;
        EXPECT_EQ(rc == 0, cases[i].compiles) << cases[i].call;
    }
}

// A heap that counts its blocks and can be made to have none.
struct CountingHeap {
    // Blocks handed out and not yet released. It is shared by every test, so each test resets it.
    static inline int live = 0;
    // When set, alloc returns null without counting.
    static inline bool empty = false;
    static void *alloc(size_t size) {
        if (empty) {
            return nullptr;
        }
        live++;
        return std::malloc(size);
    }
    static void release(void *block) {
        live--;
        std::free(block);
    }
};
// The heap descriptor the formatter calls to get blocks and give them back.
const zprintf_heap kCounting = {CountingHeap::alloc, CountingHeap::release};

// Formats through zformat_whole twice from the same arguments (the formatter
// takes copies), into a buffer of `size` bytes.
std::string W(size_t size, const zprintf_heap *heap, int *len, const char *fmt, ...) {
    std::vector<char> buf(size);
    ztext text;
    va_list ap;
    va_start(ap, fmt);
    *len = zformat_whole(&text, buf.data(), size, heap, fmt, ap);
    // The first result is released before text is reused for the second pass.
    ztext_release(&text);
    int again = zformat_whole(&text, buf.data(), size, heap, fmt, ap);
    va_end(ap);
    EXPECT_EQ(again, *len);
    EXPECT_EQ(text.len, *len);
    std::string out = text.str;
    // text.heap is set exactly when the text lives in a heap block rather than in buf.
    EXPECT_EQ(text.heap != nullptr, text.str != buf.data());
    ztext_release(&text);
    return out;
}

TEST(ZformatWhole, FitsIsCutOrGoesToTheHeap) {
    CountingHeap::live = 0;
    CountingHeap::empty = false;
    int len = 0;
    std::string word(20, 'w');
    // In the buffer: no block.
    EXPECT_EQ(W(32, &kCounting, &len, "%s %d", word.c_str(), 7), word + " 7");
    EXPECT_EQ(len, 22);
    // Longer than the buffer: whole in a block, given back on release.
    EXPECT_EQ(W(8, &kCounting, &len, "%s %d", word.c_str(), 7), word + " 7");
    EXPECT_EQ(len, 22);
    EXPECT_EQ(CountingHeap::live, 0);
    // Exactly the buffer's size needs the terminator's byte too.
    EXPECT_EQ(W(22, &kCounting, &len, "%s %d", word.c_str(), 7), word + " 7");
    // Without a heap: cut to the buffer, the whole length told.
    EXPECT_EQ(W(8, nullptr, &len, "%s %d", word.c_str(), 7), "wwwwwww");
    EXPECT_EQ(len, 22);
    // A heap without blocks: -1, and the cut text is what there is.
    CountingHeap::empty = true;
    // With the heap empty the result is -1, and str holds the 7 characters that fit before the
    // terminator.
    EXPECT_EQ(W(8, &kCounting, &len, "%s", word.c_str()), "wwwwwww");
    EXPECT_EQ(len, -1);
    CountingHeap::empty = false;
    EXPECT_EQ(CountingHeap::live, 0);
}

int sink(std::string *out, const char *fmt, ...) {
    // Holds 4 bytes in place. A text of 4 characters or more needs 5 bytes with its terminator, so
    // it takes one block, which stays live until text goes out of scope.
    zprintf_whole<4> text(&kCounting);
    va_list ap;
    va_start(ap, fmt);
    int n = text.vformat(fmt, ap);
    va_end(ap);
    EXPECT_EQ(CountingHeap::live, n >= 4 ? 1 : 0);
    *out = text.str();
    return n;
}

TEST(ZformatWhole, SinkObjectGivesItsBlockBack) {
    CountingHeap::live = 0;
    std::string out;
    EXPECT_EQ(sink(&out, "%d", 123), 3);
    EXPECT_EQ(out, "123");
    EXPECT_EQ(sink(&out, "%r and more", "\x0a\x00\x00\x01"), 17);
    EXPECT_EQ(out, "10.0.0.1 and more");
    // Both objects gave their blocks back when sink returned.
    EXPECT_EQ(CountingHeap::live, 0);
}

}  // namespace
