// Route table get, exact lookup and longest-prefix match at 10k to 1M IPv4
// and IPv6 prefixes, beside std::map doing the same work (exact lookup by
// key; longest match by probing each prefix length in use, longest first).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <tuple>
#include <vector>

#include "lib/core/table.h"

namespace {

// Its address is the non-null payload stored in every table node and map entry; its value is never
// read.
int mark;

struct Key {
    uint8_t len;
    uint8_t addr[16];
    bool operator<(const Key &o) const {
        int c = std::memcmp(addr, o.addr, sizeof addr);
        return c != 0 ? c < 0 : len < o.len;
    }
};

// Distinct prefixes as routing tables have them: most IPv4 ones /24, most
// IPv6 ones /48; the rest spread over the other lengths.
std::vector<prefix> make_prefixes(int family, size_t n) {
    // The seed depends on family and count, so each fixture is different yet the same on every
    // run.
    std::mt19937_64 rng(family * 7919 + n);
    int bits = family == AF_INET ? 32 : 128;
    int common = family == AF_INET ? 24 : 48;
    std::set<Key> seen;
    std::vector<prefix> out;
    out.reserve(n);
    while (out.size() < n) {
        prefix p{};
        p.family = static_cast<uint8_t>(family);
        for (int b = 0; b < bits / 8; b++) {
            p.u.val[b] = static_cast<uint8_t>(rng());
        }
        if (family == AF_INET6) {
            // The first IPv6 byte is kept to 0x20 or 0x21, so every IPv6 prefix shorter than /8 or
            // equal to it shares that byte.
            p.u.val[0] = static_cast<uint8_t>(0x20 + rng() % 2);
        }
        // About 6 draws in 10 take the common length; the rest take 8 + r % (bits - 7), which is
        // 8..32 for IPv4 and 8..128 for IPv6.
        p.prefixlen = static_cast<uint8_t>(rng() % 10 < 6 ? common : 8 + rng() % (bits - 7));
        // Host bits are cleared before the duplicate check, so two draws of the same network and
        // length count once.
        apply_mask(&p);
        Key k{p.prefixlen, {}};
        std::memcpy(k.addr, p.u.val, 16);
        // Duplicates are dropped and the loop draws again until n distinct prefixes exist.
        if (seen.insert(k).second) {
            out.push_back(p);
        }
    }
    return out;
}

// Host addresses inside the stored prefixes.
std::vector<prefix> make_hosts(const std::vector<prefix> &ps, size_t n) {
    std::mt19937_64 rng(ps.size());
    std::vector<prefix> out;
    out.reserve(n);
    for (size_t i = 0; i < n; i++) {
        // Bits past the prefix length are zero after masking, so OR-ing random bits keeps each
        // host inside the prefix it was drawn from; every match has at least that prefix to find.
        prefix q = ps[rng() % ps.size()];
        int bits = q.family == AF_INET ? 32 : 128;
        for (int b = q.prefixlen; b < bits; b++) {
            if (rng() & 1) {
                q.u.val[b / 8] |= static_cast<uint8_t>(0x80 >> (b % 8));
            }
        }
        q.prefixlen = static_cast<uint8_t>(bits);
        out.push_back(q);
    }
    return out;
}

struct Fixture {
    std::vector<prefix> prefixes;
    std::vector<prefix> shuffled;
    std::vector<prefix> hosts;
};

const Fixture &fixture(int family, size_t n) {
    // One fixture per (family, size) is built on first use; std::map nodes never move, so the
    // returned references stay valid across later calls.
    static std::map<std::pair<int, size_t>, Fixture> cache;
    Fixture &f = cache[{family, n}];
    if (f.prefixes.empty()) {
        f.prefixes = make_prefixes(family, n);
        f.shuffled = f.prefixes;
        // The lookups walk a shuffled copy so that they do not follow insertion order.
        std::shuffle(f.shuffled.begin(), f.shuffled.end(), std::mt19937(5));
        // Exactly 65536 hosts, so the match loops can wrap their index with & 0xffff.
        f.hosts = make_hosts(f.prefixes, 1 << 16);
    }
    return f;
}

route_table *build_table(const std::vector<prefix> &ps) {
    route_table *t = route_table_init();
    for (const prefix &p : ps) {
        route_node_get(t, &p)->info = &mark;
    }
    return t;
}

Key key_of(const prefix &p) {
    Key k{p.prefixlen, {}};
    std::memcpy(k.addr, p.u.val, 16);
    return k;
}

// Clears bits len..127. Because the lengths are probed longest first, each call only clears more
// bits of the same key. For example, len 24 zeroes bytes 3..15.
void mask_key(Key &k, int len) {
    k.len = static_cast<uint8_t>(len);
    for (int b = len; b < 128; b++) {
        k.addr[b / 8] &= static_cast<uint8_t>(~(0x80 >> (b % 8)));
    }
}

// Only building the table is timed; freeing it runs with the clock paused. Items are prefixes
// inserted.
template <int Family>
void BM_TableGet(benchmark::State &state) {
    const Fixture &f = fixture(Family, state.range(0));
    for (auto _ : state) {
        route_table *t = build_table(f.prefixes);
        state.PauseTiming();
        route_table_free(t);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * f.prefixes.size());
}

template <int Family>
void BM_MapInsert(benchmark::State &state) {
    const Fixture &f = fixture(Family, state.range(0));
    for (auto _ : state) {
        auto *m = new std::map<Key, void *>;
        for (const prefix &p : f.prefixes) {
            (*m)[key_of(p)] = &mark;
        }
        state.PauseTiming();
        delete m;
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * f.prefixes.size());
}

template <int Family>
void BM_TableLookup(benchmark::State &state) {
    const Fixture &f = fixture(Family, state.range(0));
    route_table *t = build_table(f.prefixes);
    size_t i = 0;
    for (auto _ : state) {
        route_node *n = route_node_lookup(t, &f.shuffled[i]);
        benchmark::DoNotOptimize(n);
        route_unlock_node(n);
        // Wraps to 0 after the last shuffled prefix, so each prefix is looked up once per pass.
        i = i + 1 == f.shuffled.size() ? 0 : i + 1;
    }
    state.SetItemsProcessed(state.iterations());
    route_table_free(t);
}

template <int Family>
void BM_MapLookup(benchmark::State &state) {
    const Fixture &f = fixture(Family, state.range(0));
    std::map<Key, void *> m;
    for (const prefix &p : f.prefixes) {
        m[key_of(p)] = &mark;
    }
    std::vector<Key> keys;
    for (const prefix &p : f.shuffled) {
        keys.push_back(key_of(p));
    }
    size_t i = 0;
    for (auto _ : state) {
        auto it = m.find(keys[i]);
        benchmark::DoNotOptimize(it);
        i = i + 1 == keys.size() ? 0 : i + 1;
    }
    state.SetItemsProcessed(state.iterations());
}

template <int Family>
void BM_TableMatch(benchmark::State &state) {
    const Fixture &f = fixture(Family, state.range(0));
    route_table *t = build_table(f.prefixes);
    size_t i = 0;
    for (auto _ : state) {
        route_node *n = route_node_match(t, &f.hosts[i]);
        benchmark::DoNotOptimize(n);
        route_unlock_node(n);
        i = (i + 1) & 0xffff;
    }
    state.SetItemsProcessed(state.iterations());
    route_table_free(t);
}

template <int Family>
void BM_MapMatch(benchmark::State &state) {
    const Fixture &f = fixture(Family, state.range(0));
    std::map<Key, void *> m;
    // Only lengths in use are kept, in descending order, so the first key found is the longest
    // match. With lengths {32, 24, 16}, a host is probed as /32, then /24, then /16.
    std::set<int, std::greater<>> lens;
    for (const prefix &p : f.prefixes) {
        m[key_of(p)] = &mark;
        lens.insert(p.prefixlen);
    }
    size_t i = 0;
    for (auto _ : state) {
        Key k = key_of(f.hosts[i]);
        void *found = nullptr;
        for (int len : lens) {
            mask_key(k, len);
            auto it = m.find(k);
            if (it != m.end()) {
                found = it->second;
                break;
            }
        }
        benchmark::DoNotOptimize(found);
        i = (i + 1) & 0xffff;
    }
    state.SetItemsProcessed(state.iterations());
}

constexpr int kV4 = AF_INET;
constexpr int kV6 = AF_INET6;

// Multiplier 10 over 10000..1000000 gives the sizes 10k, 100k and 1M.
#define SIZES RangeMultiplier(10)->Range(10000, 1000000)->Unit(benchmark::kNanosecond)

// Three iterations, because each one builds a whole table of up to a million prefixes.
BENCHMARK(BM_TableGet<kV4>)->SIZES->Iterations(3);
BENCHMARK(BM_MapInsert<kV4>)->SIZES->Iterations(3);
BENCHMARK(BM_TableGet<kV6>)->SIZES->Iterations(3);
BENCHMARK(BM_MapInsert<kV6>)->SIZES->Iterations(3);
BENCHMARK(BM_TableLookup<kV4>)->SIZES;
BENCHMARK(BM_MapLookup<kV4>)->SIZES;
BENCHMARK(BM_TableLookup<kV6>)->SIZES;
BENCHMARK(BM_MapLookup<kV6>)->SIZES;
BENCHMARK(BM_TableMatch<kV4>)->SIZES;
BENCHMARK(BM_MapMatch<kV4>)->SIZES;
BENCHMARK(BM_TableMatch<kV6>)->SIZES;
BENCHMARK(BM_MapMatch<kV6>)->SIZES;

}  // namespace

BENCHMARK_MAIN();
