// The library formatter against glibc snprintf and {fmt} on the texts the
// suite builds most: teskd's log line, integer-heavy show lines and
// addresses.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "lib/core/prefix.h"
#include "lib/fmt/zprintf.h"

#ifdef HAVE_FMT
#include <fmt/format.h>
#endif

namespace {

// zsnprintf and snprintf share this format, and the fmt variants spell the same layout in brace
// syntax. With a 1000-character text the line is 6+2+19+1+4+2+5+1+5+3+1000+2 = 1050 bytes, which
// fits the 1200-byte buffers untruncated.
constexpr const char *kLogLine = "%-6s: %s %s: %s[%5d]: %s\r\n";
// Mixes left-justified text, unsigned, negative signed and hex fields, and a literal %% after the
// last field.
constexpr const char *kShowLine = "%-8s %10u %10u %8d %6x %5d %3u%%\n";

// Builds n 'x' characters with a space at every seventh index (0, 7, 14, ...). For n = 80 that
// puts spaces at indexes 0 through 77, which is 12 spaces.
struct LogArgs {
    std::string text;
    explicit LogArgs(size_t n) : text(n, 'x') {
        for (size_t i = 0; i < n; i += 7)
            text[i] = ' ';
    }
};

void BM_LogLine_zsnprintf(benchmark::State &st) {
    // The text length comes from the registered Arg: 80, 500 or 1000.
    LogArgs a(static_cast<size_t>(st.range(0)));
    char buf[1200];
    for (auto _ : st) {
        int n = zsnprintf(buf, sizeof buf, kLogLine, "<pvr>", "2026/12/17 04:53:47", "info",
                          "teskd", 12345, a.text.c_str());
        // DoNotOptimize on the length and ClobberMemory on the buffer keep the compiler from
        // discarding the formatting call or its writes.
        benchmark::DoNotOptimize(n);
        benchmark::ClobberMemory();
    }
}

void BM_LogLine_glibc(benchmark::State &st) {
    LogArgs a(static_cast<size_t>(st.range(0)));
    char buf[1200];
    for (auto _ : st) {
        int n = snprintf(buf, sizeof buf, kLogLine, "<pvr>", "2026/12/17 04:53:47", "info", "teskd",
                         12345, a.text.c_str());
        benchmark::DoNotOptimize(n);
        benchmark::ClobberMemory();
    }
}

void BM_ShowLine_zsnprintf(benchmark::State &st) {
    char buf[256];
    unsigned i = 0;
    for (auto _ : st) {
        // i changes every iteration so each call formats different numbers. 4000000000u - i keeps
        // the first column at ten digits, -i is negative, and i % 100 stays at most 99 for the %3u
        // field.
        i++;
        int n = zsnprintf(buf, sizeof buf, kShowLine, "eth0.12", 4000000000u - i, i * 7919u,
                          -static_cast<int>(i), i * 31u, static_cast<int>(i % 1000), i % 100);
        benchmark::DoNotOptimize(n);
        benchmark::ClobberMemory();
    }
}

void BM_ShowLine_glibc(benchmark::State &st) {
    char buf[256];
    unsigned i = 0;
    for (auto _ : st) {
        i++;
        int n = snprintf(buf, sizeof buf, kShowLine, "eth0.12", 4000000000u - i, i * 7919u,
                         -static_cast<int>(i), i * 31u, static_cast<int>(i % 1000), i % 100);
        benchmark::DoNotOptimize(n);
        benchmark::ClobberMemory();
    }
}

// Both prefixes are parsed once, outside the timed loops. The results of str2prefix are not
// checked.
struct Addrs {
    prefix p4{}, p6{};
    Addrs() {
        str2prefix("192.168.201.0/24", &p4);
        str2prefix("2001:db8:aa:1::/64", &p6);
    }
};

void BM_Address_zsnprintf(benchmark::State &st) {
    Addrs a;
    char buf[128];
    for (auto _ : st) {
        // %r and %R receive the same IPv4 and IPv6 address fields that the glibc variant converts
        // with inet_ntop, so here the conversion happens inside the formatter.
        int n = zsnprintf(buf, sizeof buf, "%r/%d %R/%d", &a.p4.u.prefix4, a.p4.prefixlen,
                          &a.p6.u.prefix6, a.p6.prefixlen);
        benchmark::DoNotOptimize(n);
        benchmark::ClobberMemory();
    }
}

void BM_Address_glibc(benchmark::State &st) {
    Addrs a;
    char buf[128], t4[INET_ADDRSTRLEN], t6[INET6_ADDRSTRLEN];
    for (auto _ : st) {
        // The glibc variant pays for both inet_ntop calls inside the timed loop, so both variants
        // measure full address-to-text work.
        inet_ntop(AF_INET, &a.p4.u.prefix4, t4, sizeof t4);
        inet_ntop(AF_INET6, &a.p6.u.prefix6, t6, sizeof t6);
        int n = snprintf(buf, sizeof buf, "%s/%d %s/%d", t4, a.p4.prefixlen, t6, a.p6.prefixlen);
        benchmark::DoNotOptimize(n);
        benchmark::ClobberMemory();
    }
}

void BM_Fixed_zsnprintf(benchmark::State &st) {
    char buf[128];
    double v = 1234.5678;
    for (auto _ : st) {
        // Bumping v by 0.001 each pass keeps the value changing. -v / 3 gives a negative number
        // for the width-8, three-decimal field.
        v += 0.001;
        int n = zsnprintf(buf, sizeof buf, "%.2f %8.3f", v, -v / 3);
        benchmark::DoNotOptimize(n);
        benchmark::ClobberMemory();
    }
}

void BM_Fixed_glibc(benchmark::State &st) {
    char buf[128];
    double v = 1234.5678;
    for (auto _ : st) {
        v += 0.001;
        int n = snprintf(buf, sizeof buf, "%.2f %8.3f", v, -v / 3);
        benchmark::DoNotOptimize(n);
        benchmark::ClobberMemory();
    }
}

// Each log-line variant runs once per text length registered here.
BENCHMARK(BM_LogLine_zsnprintf)->Arg(80)->Arg(500)->Arg(1000);
BENCHMARK(BM_LogLine_glibc)->Arg(80)->Arg(500)->Arg(1000);
BENCHMARK(BM_ShowLine_zsnprintf);
BENCHMARK(BM_ShowLine_glibc);
BENCHMARK(BM_Address_zsnprintf);
BENCHMARK(BM_Address_glibc);
BENCHMARK(BM_Fixed_zsnprintf);
BENCHMARK(BM_Fixed_glibc);

#ifdef HAVE_FMT
// Compiled and registered only when HAVE_FMT is defined. format_to_n is given one byte less than
// the buffer, so r.out, which points past the last character written, always has room for the
// terminator stored after the call.
void BM_LogLine_fmt(benchmark::State &st) {
    LogArgs a(static_cast<size_t>(st.range(0)));
    char buf[1200];
    for (auto _ : st) {
        auto r = fmt::format_to_n(buf, sizeof buf - 1, "{:<6}: {} {}: {}[{:>5}]: {}\r\n", "<pvr>",
                                  "2026/12/17 04:53:47", "info", "teskd", 12345, a.text);
        *r.out = '\0';
        // r.size is the full formatted length even if output was cut, which mirrors the int that
        // snprintf returns.
        benchmark::DoNotOptimize(r.size);
        benchmark::ClobberMemory();
    }
}

void BM_ShowLine_fmt(benchmark::State &st) {
    char buf[256];
    unsigned i = 0;
    for (auto _ : st) {
        i++;
        auto r =
            fmt::format_to_n(buf, sizeof buf - 1, "{:<8} {:>10} {:>10} {:>8} {:>6x} {:>5} {:>3}%\n",
                             "eth0.12", 4000000000u - i, i * 7919u, -static_cast<int>(i), i * 31u,
                             static_cast<int>(i % 1000), i % 100);
        *r.out = '\0';
        benchmark::DoNotOptimize(r.size);
        benchmark::ClobberMemory();
    }
}

void BM_Address_fmt(benchmark::State &st) {
    Addrs a;
    char buf[128], t4[INET_ADDRSTRLEN], t6[INET6_ADDRSTRLEN];
    for (auto _ : st) {
        inet_ntop(AF_INET, &a.p4.u.prefix4, t4, sizeof t4);
        inet_ntop(AF_INET6, &a.p6.u.prefix6, t6, sizeof t6);
        auto r = fmt::format_to_n(buf, sizeof buf - 1, "{}/{} {}/{}", t4, a.p4.prefixlen, t6,
                                  a.p6.prefixlen);
        *r.out = '\0';
        benchmark::DoNotOptimize(r.size);
        benchmark::ClobberMemory();
    }
}

void BM_Fixed_fmt(benchmark::State &st) {
    char buf[128];
    double v = 1234.5678;
    for (auto _ : st) {
        v += 0.001;
        auto r = fmt::format_to_n(buf, sizeof buf - 1, "{:.2f} {:8.3f}", v, -v / 3);
        *r.out = '\0';
        benchmark::DoNotOptimize(r.size);
        benchmark::ClobberMemory();
    }
}

BENCHMARK(BM_LogLine_fmt)->Arg(80)->Arg(500)->Arg(1000);
BENCHMARK(BM_ShowLine_fmt);
BENCHMARK(BM_Address_fmt);
BENCHMARK(BM_Fixed_fmt);
#endif

}  // namespace

// Supplies main, which parses benchmark flags and runs every benchmark registered above.
BENCHMARK_MAIN();
