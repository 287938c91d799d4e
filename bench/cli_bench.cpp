// Lines parsed per second on a realistic tree: the built-ins, the test
// fixture's commands and N generated commands (keywords, ranges,
// alternatives, groups, repetition, free text) spread over a few dozen
// verbs. Full lines, abbreviations and errors; N from 100 to 5000 shows how
// the cost grows with the number of installed commands, and the plain walk
// over every child (index off) is the comparison. The command core's run of
// a line is measured against the bare parse and handler call.
#include <benchmark/benchmark.h>

#include <chrono>
#include <deque>
#include <string>
#include <vector>

#include "lib/cli/cli_exec.h"
#include "lib/cli/cli_mode.h"
#include "lib/cli/cli_parse.h"
#include "lib/core/lib.h"
#include "lib/core/modbmap.h"
#include "lib/core/vector.h"
#include "tests/cli/tree_fixture.h"

namespace {

// Command i takes verb i % 30 from these 30 words, so commands 0, 30, 60 and so on all start with
// "show" and differ only in object and tail.
const char *const kVerbs[] = {"show",   "clear",  "debug",  "no",       "ip",      "ipv6",
                              "router", "set",    "match",  "neighbor", "access",  "prefix",
                              "route",  "key",    "snmp",   "logging",  "service", "username",
                              "line",   "banner", "ntp",    "spanning", "vlan",    "lldp",
                              "mpls",   "bfd",    "policy", "class",    "monitor", "track"};
// Each pattern is matched by the sample at the same index in kLineTails, so both arrays must keep
// one order and one length. Command i takes entry (i / 30) % 10, so the pairing of verb and tail
// repeats every 300 commands.
const char *const kTails[] = {"WORD",
                              "<1-65535>",
                              "(in|out)",
                              "A.B.C.D/M (le <0-32>|)",
                              "{detail|summary}",
                              "[tag <1-9>|metric <0-4294967295>]",
                              ".<1-65535>",
                              "LINE",
                              "X:X::X:X/M",
                              "(brief|) (A.B.C.D|)"};
const char *const kLineTails[] = {"name-7",
                                  "4242",
                                  "out",
                                  "10.1.0.0/16 le 24",
                                  "detail summary",
                                  "tag 3 metric 100 tag 4",
                                  "1 2 3 4 5",
                                  "free text of a description",
                                  "2001:db8::/48",
                                  "brief 192.0.2.1"};
// These counts follow the arrays, so adding a verb or a tail changes which verb and tail each
// command i gets.
constexpr size_t kVerbCount = sizeof kVerbs / sizeof kVerbs[0];
constexpr size_t kTailCount = sizeof kTails / sizeof kTails[0];

// Object keywords that no other one begins: "alpha0007" style with a
// distinct letter run, so a fixed abbreviation stays unique.
std::string object_name(size_t i) {
    // Base-26 digits of i, lowest first, one letter each: i = 27 gives "bbaaobj". The four letters
    // differ for every i below 26^4 = 456,976, so within one verb the four-letter cut that abbrev
    // uses picks exactly one object.
    std::string s;
    size_t v = i;
    for (int k = 0; k < 4; k++) {
        s.push_back(static_cast<char>('a' + v % 26));
        v /= 26;
    }
    return s + "obj";
}

// Deques rather than vectors: each record points at a string's characters and the tree keeps each
// record's address, and adding at a deque's back leaves existing elements in place. full, abbrev
// and errors run in step, with index i for command i.
struct Bench {
    cli_tree *tree;
    std::deque<std::string> strings;
    std::deque<cli_element> records;
    std::vector<std::string> full, abbrev, errors;
};

Bench *make(size_t commands) {
    auto *b = new Bench;
    modbmap_init_all();
    b->tree = cli_tree_new();
    cli_fixture::install(b->tree);
    // Index 5 is also where the generated commands are installed, where every parse here runs, and
    // which tree->roots entry is read below.
    cli_install_default(b->tree, 4);
    cli_install_default(b->tree, 5);
    for (size_t i = 0; i < commands; i++) {
        const char *verb = kVerbs[i % kVerbCount];
        // For i = 35 this gives verb 35 % 30 = 5, "ipv6", and tail (35 / 30) % 10 = 1,
        // "<1-65535>", so its full line is "ipv6 jbaaobj 4242".
        size_t t = (i / kVerbCount) % kTailCount;
        std::string obj = object_name(i);
        b->strings.push_back(std::string(verb) + " " + obj + " " + kTails[t]);
        b->records.push_back(CLI_ELEMENT(b->strings.back().c_str(), cli_fixture::noop, nullptr));
        cli_install_gen(b->tree, 5, 1, 0, &b->records.back());
        std::string tail = kLineTails[t];
        b->full.push_back(std::string(verb) + " " + obj + " " + tail);
        // The tab marks where the verb ends, because the verb is cut only once every first word is
        // known. The object is cut to its four distinct letters.
        b->abbrev.push_back(std::string(verb) + "\t" + obj.substr(0, 4) + " " + tail);
        // The trailing x makes the object word match no keyword, so each of these lines must end
        // in CLI_PARSE_NO_MATCH.
        b->errors.push_back(std::string(verb) + " " + obj + "x " + tail);
    }
    cli_sort(b->tree);
    // Each verb cut to its shortest prefix that no other first word shares.
    auto *root = static_cast<cli_node *>(vector_lookup_index(b->tree->roots, 5));
    std::vector<std::string> words;
    for (uint32_t i = 0; i < root->children->active; i++) {
        words.emplace_back(static_cast<cli_node *>(root->children->slots[i])->text);
    }
    for (std::string &line : b->abbrev) {
        std::string verb = line.substr(0, line.find('\t'));
        // The cut grows until exactly one first word shares it. If no shorter cut is unique, the
        // loop stops at n = verb.size() and keeps the whole verb. For "ip", n = 1 matches at least
        // "ip" and "ipv6", so the loop runs out at n = 2.
        size_t n = 1;
        for (; n < verb.size(); n++) {
            int sharing = 0;
            for (const std::string &w : words) {
                sharing += w.compare(0, n, verb, 0, n) == 0;
            }
            if (sharing == 1) {
                break;
            }
        }
        line = verb.substr(0, n) + " " + line.substr(line.find('\t') + 1);
    }
    return b;
}

Bench *bench_for(size_t commands) {
    // One tree per command count, built on first use and kept for the whole program, so every
    // benchmark and both indexed settings at one size parse against the same tree.
    static std::deque<std::pair<size_t, Bench *>> cache;
    for (auto &e : cache) {
        if (e.first == commands) {
            return e.second;
        }
    }
    cache.emplace_back(commands, make(commands));
    return cache.back().second;
}

void run_lines(benchmark::State &state, const std::vector<std::string> &src, cli_tree *tree,
               int expect) {
    // Parsing may cut a line: each parse works on a fresh copy.
    std::vector<std::vector<char>> lines;
    size_t chars = 0;
    for (const std::string &s : src) {
        lines.emplace_back(s.begin(), s.end());
        lines.back().push_back('\0');
        chars += s.size();
    }
    // Each line plus its terminator must fit in 4,096 bytes; the longest one, from BM_LineLength,
    // is 19 + 128 × 6 = 787 bytes.
    std::vector<char> work(4096);
    size_t wrong = 0;
    for (auto _ : state) {
        for (const auto &l : lines) {
            std::copy(l.begin(), l.end(), work.begin());
            int r = cli_parse(tree, 5, 1, work.data(), 1);
            if (r == CLI_PARSE_SUCCESS) {
                // On success the leaf's handler runs with no context, so the handler call is part
                // of the measured cost.
                tree->leaf->cel->func(nullptr, tree->argc, tree->argv);
            }
            // Mismatches are counted instead of stopping the loop, and reported once after timing
            // ends.
            wrong += (r != expect);
            // Arguments are freed after every line, failed parses included, before the next line
            // reuses the tree.
            cli_free_arguments(tree);
        }
    }
    // An iteration-invariant rate multiplies the line count by the iterations and divides by
    // elapsed seconds: 300 lines × 1,000 iterations in 0.1 s reads as 3,000,000 lines/s.
    state.counters["lines/s"] = benchmark::Counter(static_cast<double>(lines.size()),
                                                   benchmark::Counter::kIsIterationInvariantRate);
    state.counters["chars/line"] = static_cast<double>(chars) / static_cast<double>(lines.size());
    if (wrong) {
        state.SkipWithError("a line parsed to an unexpected result");
    }
}

void BM_Full(benchmark::State &state) {
    Bench *b = bench_for(static_cast<size_t>(state.range(0)));
    // The index setting is set through a plain call, separately from the tree. It is put back to 1
    // afterwards so the next benchmark does not inherit 0.
    cli_parse_index_set(static_cast<int>(state.range(1)));
    run_lines(state, b->full, b->tree, CLI_PARSE_SUCCESS);
    cli_parse_index_set(1);
}

void BM_Abbreviated(benchmark::State &state) {
    Bench *b = bench_for(static_cast<size_t>(state.range(0)));
    cli_parse_index_set(static_cast<int>(state.range(1)));
    run_lines(state, b->abbrev, b->tree, CLI_PARSE_SUCCESS);
    cli_parse_index_set(1);
}

void BM_Error(benchmark::State &state) {
    Bench *b = bench_for(static_cast<size_t>(state.range(0)));
    cli_parse_index_set(static_cast<int>(state.range(1)));
    run_lines(state, b->errors, b->tree, CLI_PARSE_NO_MATCH);
    cli_parse_index_set(1);
}

// The same 300 lines against trees of growing size: the cost per line
// should stay flat.
void BM_FixedLinesGrowingTree(benchmark::State &state) {
    Bench *b = bench_for(static_cast<size_t>(state.range(0)));
    // Generated commands depend only on i, so a larger tree's first 300 commands are those of the
    // 300-command tree and the same full lines parse there.
    Bench *small = bench_for(300);
    cli_parse_index_set(static_cast<int>(state.range(1)));
    run_lines(state, small->full, b->tree, CLI_PARSE_SUCCESS);
    cli_parse_index_set(1);
}

// Line length: one command with a repeated argument, 1 to 128 words.
void BM_LineLength(benchmark::State &state) {
    Bench *b = bench_for(300);
    std::string line = "set as-path prepend";
    for (int i = 0; i < state.range(0); i++) {
        line += " 65000";
    }
    run_lines(state, {line}, b->tree, CLI_PARSE_SUCCESS);
}

// The command core (cli_execute: parse, checks, context, handler, free)
// against its floor, the bare parse and handler call, on the same lines in
// the same run; "ratio" is the core's cost per line over the floor's.
void BM_ExecuteOverParse(benchmark::State &state) {
    Bench *b = bench_for(static_cast<size_t>(state.range(0)));
    std::vector<std::vector<char>> lines;
    for (const std::string &s : b->full) {
        lines.emplace_back(s.begin(), s.end());
        lines.back().push_back('\0');
    }
    std::vector<char> work(4096);
    // cli_execute gets only a zeroed globals block and a context naming the tree. The floor's
    // handler call gets the same context.
    lib_globals lg{};
    cli_ctx ctx{};
    ctx.tree = b->tree;
    ctx.lg = &lg;
    const cli_exec_opts opts = {CLI_EXEC_NO_WEB | CLI_EXEC_ENABLE_RULE, CLI_EXEC_NO_FALLBACK,
                                nullptr};
    using Clock = std::chrono::steady_clock;
    Clock::duration core{}, floor{};
    size_t wrong = 0;
    for (auto _ : state) {
        // Both loops run in every iteration on the same lines, one right after the other. Any
        // slowdown of the machine therefore falls on core and floor alike, and the benchmark's own
        // time covers both loops.
        auto t0 = Clock::now();
        for (const auto &l : lines) {
            std::copy(l.begin(), l.end(), work.begin());
            // The value stays -1 unless cli_execute sets it, so a call that leaves it unset counts
            // as wrong.
            int outcome = -1;
            cli_execute(&ctx, work.data(), 5, 1, &opts, &outcome);
            wrong += outcome != CLI_EXEC_RAN;
        }
        auto t1 = Clock::now();
        for (const auto &l : lines) {
            std::copy(l.begin(), l.end(), work.begin());
            int r = cli_parse(b->tree, 5, 1, work.data(), 1);
            if (r == CLI_PARSE_SUCCESS) {
                b->tree->leaf->cel->func(&ctx, b->tree->argc, b->tree->argv);
            }
            wrong += r != CLI_PARSE_SUCCESS;
            cli_free_arguments(b->tree);
        }
        floor += Clock::now() - t1;
        core += t1 - t0;
    }
    // Divides the total by iterations × lines: 30 ms over 1,000 iterations of 300 lines is 100 ns
    // per line. A core at 150 ns over that floor gives a ratio of 1.5.
    auto per_line = [&](Clock::duration d) {
        return std::chrono::duration<double, std::nano>(d).count() /
               (static_cast<double>(state.iterations()) * static_cast<double>(lines.size()));
    };
    state.counters["core ns/line"] = per_line(core);
    state.counters["floor ns/line"] = per_line(floor);
    state.counters["ratio"] = per_line(core) / per_line(floor);
    if (wrong) {
        state.SkipWithError("a line did not run");
    }
}

// Each command count runs with the index on and then off, giving eight pairs from (100, 1) to
// (5000, 0).
void sizes(benchmark::internal::Benchmark *bm) {
    for (int64_t n : {100, 300, 1000, 5000}) {
        for (int64_t indexed : {1, 0}) {
            bm->Args({n, indexed});
        }
    }
    bm->ArgNames({"commands", "indexed"});
}

BENCHMARK(BM_Full)->Apply(sizes);
BENCHMARK(BM_Abbreviated)->Apply(sizes);
BENCHMARK(BM_Error)->Apply(sizes);
BENCHMARK(BM_FixedLinesGrowingTree)
    ->Args({300, 1})
    ->Args({1000, 1})
    ->Args({5000, 1})
    ->Args({300, 0})
    ->Args({1000, 0})
    ->Args({5000, 0})
    ->ArgNames({"commands", "indexed"});
BENCHMARK(BM_LineLength)->Arg(1)->Arg(8)->Arg(32)->Arg(128);
BENCHMARK(BM_ExecuteOverParse)->Arg(300)->Arg(5000)->ArgName("commands");

}  // namespace

BENCHMARK_MAIN();
