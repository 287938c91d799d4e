// Hash table and AVL tree against std::unordered_map and std::set, on 1k,
// 100k and 1M distinct keys in random order: build, lookup of present keys,
// removal. The hash table runs with its default 1,024 buckets (as the
// library's users create it) and sized to the key count.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <random>
#include <set>
#include <unordered_map>
#include <vector>

#include "lib/core/avl.h"
#include "lib/core/hash.h"

namespace {

// The records are owned by keyset. Every table below stores pointers to them and reads only id.
struct rec {
    uint32_t id;
};

// The id is its own hash key, and eq_id and cmp_id compare that same field, so all three agree on
// which records are equal.
uint32_t key_id(void *d) {
    return static_cast<rec *>(d)->id;
}
int eq_id(void *a, void *b) {
    return static_cast<rec *>(a)->id == static_cast<rec *>(b)->id;
}
// This uses comparisons rather than subtraction. For x = 0 and y = 3,000,000,000 the unsigned
// difference wraps to 1,294,967,296, a positive int, which would order the two backwards.
int cmp_id(void *a, void *b) {
    uint32_t x = static_cast<rec *>(a)->id, y = static_cast<rec *>(b)->id;
    return x < y ? -1 : x > y ? 1 : 0;
}

// Orders the pointers by id, as cmp_id does for the AVL tree, so std::set keeps the same order.
struct by_id {
    bool operator()(const rec *a, const rec *b) const { return a->id < b->id; }
};

// Distinct random ids; records in one order, probes in another.
struct keyset {
    // recs owns the records. order holds pointers to them in build order, and probes holds the
    // same pointers reshuffled for lookups and removals.
    std::vector<rec> recs;
    std::vector<rec *> order;
    std::vector<rec *> probes;

    // recs is sized here and never grows afterwards, so the pointers taken into it stay valid.
    explicit keyset(size_t n) : recs(n) {
        // A fixed seed gives every run and every benchmark the same ids and the same orders.
        std::mt19937 rng(42);
        std::vector<uint32_t> ids(n);
        std::iota(ids.begin(), ids.end(), 0u);
        for (auto &id : ids) {
            // An odd multiplier is invertible modulo 2^32, so distinct i give distinct ids: 1
            // gives 2,654,435,761, and 2 wraps to 1,013,904,226.
            id = id * 2654435761u;  // distinct, spread over 32 bits
        }
        std::shuffle(ids.begin(), ids.end(), rng);
        for (size_t i = 0; i < n; i++) {
            recs[i].id = ids[i];
            order.push_back(&recs[i]);
        }
        probes = order;
        std::shuffle(probes.begin(), probes.end(), rng);
    }
};

const keyset &keys(size_t n) {
    // One keyset per size, built on first use and kept for the whole program. References into an
    // unordered_map survive its rehashing, so a returned keyset stays valid as other sizes are
    // added. At 1M keys it holds 4 MB of records plus 16 MB of pointers on a 64-bit build.
    static std::unordered_map<size_t, keyset> cache;
    auto it = cache.find(n);
    if (it == cache.end()) {
        it = cache.emplace(n, keyset(n)).first;
    }
    return it->second;
}

uint32_t buckets_for(const benchmark::State &state) {
    // sized = 0 keeps the library default; any other value gives one bucket per key, for example
    // 100,000 buckets for 100,000 keys.
    return state.range(1) == 0 ? HASH_DEFAULT_SIZE : static_cast<uint32_t>(state.range(0));
}

// ---- hash table ----

void BM_HashInsert(benchmark::State &state) {
    const keyset &k = keys(state.range(0));
    for (auto _ : state) {
        // Creating the table is timed along with the inserts; only emptying and freeing it is
        // paused.
        hash *h = hash_create_size(buckets_for(state), key_id, eq_id);
        for (rec *r : k.order) {
            hash_get(h, r, hash_alloc_intern);
        }
        state.PauseTiming();
        hash_clean(h, nullptr);
        hash_free(h);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_HashLookup(benchmark::State &state) {
    const keyset &k = keys(state.range(0));
    hash *h = hash_create_size(buckets_for(state), key_id, eq_id);
    for (rec *r : k.order) {
        hash_get(h, r, hash_alloc_intern);
    }
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(hash_lookup(h, k.probes[i]));
        // Probes cycle through every key that is present, one lookup and one item per iteration.
        if (++i == k.probes.size()) {
            i = 0;
        }
    }
    state.SetItemsProcessed(state.iterations());
    hash_clean(h, nullptr);
    hash_free(h);
}

void BM_HashRelease(benchmark::State &state) {
    const keyset &k = keys(state.range(0));
    for (auto _ : state) {
        // Only the removals are timed, in probe order, which differs from insertion order. The
        // emptied table is freed outside the timed part.
        state.PauseTiming();
        hash *h = hash_create_size(buckets_for(state), key_id, eq_id);
        for (rec *r : k.order) {
            hash_get(h, r, hash_alloc_intern);
        }
        state.ResumeTiming();
        for (rec *r : k.probes) {
            hash_release(h, r);
        }
        state.PauseTiming();
        hash_free(h);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_StdUnorderedInsert(benchmark::State &state) {
    const keyset &k = keys(state.range(0));
    for (auto _ : state) {
        std::unordered_map<uint32_t, rec *> m;
        for (rec *r : k.order) {
            m.emplace(r->id, r);
        }
        state.PauseTiming();
        // Assigning an empty map under the pause frees its nodes untimed, so the map destroyed at
        // scope end is already empty.
        m = {};
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_StdUnorderedLookup(benchmark::State &state) {
    const keyset &k = keys(state.range(0));
    std::unordered_map<uint32_t, rec *> m;
    for (rec *r : k.order) {
        m.emplace(r->id, r);
    }
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(m.find(k.probes[i]->id));
        if (++i == k.probes.size()) {
            i = 0;
        }
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_StdUnorderedErase(benchmark::State &state) {
    const keyset &k = keys(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        // The map is built on the heap so its destruction can fall inside a pause.
        auto *m = new std::unordered_map<uint32_t, rec *>;
        for (rec *r : k.order) {
            m->emplace(r->id, r);
        }
        state.ResumeTiming();
        for (rec *r : k.probes) {
            m->erase(r->id);
        }
        state.PauseTiming();
        delete m;
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// ---- AVL tree ----

void BM_AvlInsert(benchmark::State &state) {
    const keyset &k = keys(state.range(0));
    for (auto _ : state) {
        avl_tree *t = nullptr;
        // The tree is created inside the timed loop, so its setup counts with the inserts; freeing
        // it is paused.
        avl_create(&t, 0, cmp_id);
        for (rec *r : k.order) {
            avl_insert(t, r);
        }
        state.PauseTiming();
        avl_tree_free(&t, nullptr);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Steady state: the tree recycles its removed nodes, allocating nothing.
void BM_AvlInsertRecycled(benchmark::State &state) {
    const keyset &k = keys(state.range(0));
    avl_tree *t = nullptr;
    avl_create(&t, 0, cmp_id);
    for (auto _ : state) {
        for (rec *r : k.order) {
            avl_insert(t, r);
        }
        state.PauseTiming();
        // Emptying between rounds is paused, so only the first round's inserts pay for allocation.
        avl_tree_cleanup(t, nullptr);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    avl_tree_free(&t, nullptr);
}

void BM_AvlSearch(benchmark::State &state) {
    const keyset &k = keys(state.range(0));
    avl_tree *t = nullptr;
    avl_create(&t, 0, cmp_id);
    for (rec *r : k.order) {
        avl_insert(t, r);
    }
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(avl_search(t, k.probes[i]));
        if (++i == k.probes.size()) {
            i = 0;
        }
    }
    state.SetItemsProcessed(state.iterations());
    avl_tree_free(&t, nullptr);
}

void BM_AvlRemove(benchmark::State &state) {
    const keyset &k = keys(state.range(0));
    // One tree serves the whole run. Each iteration refills it untimed, then times the removal of
    // every key in probe order, which leaves the tree empty for the next refill.
    avl_tree *t = nullptr;
    avl_create(&t, 0, cmp_id);
    for (auto _ : state) {
        state.PauseTiming();
        for (rec *r : k.order) {
            avl_insert(t, r);
        }
        state.ResumeTiming();
        for (rec *r : k.probes) {
            avl_remove(t, r);
        }
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    avl_tree_free(&t, nullptr);
}

void BM_AvlWalk(benchmark::State &state) {
    const keyset &k = keys(state.range(0));
    avl_tree *t = nullptr;
    avl_create(&t, 0, cmp_id);
    for (rec *r : k.order) {
        avl_insert(t, r);
    }
    for (auto _ : state) {
        // Starts at the first node when given null and stops at the null after the last node,
        // touching each of the n records once per iteration.
        for (avl_node *n = avl_getnext(t, nullptr); n != nullptr; n = avl_getnext(t, n)) {
            benchmark::DoNotOptimize(n->data);
        }
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    avl_tree_free(&t, nullptr);
}

void BM_StdSetInsert(benchmark::State &state) {
    const keyset &k = keys(state.range(0));
    for (auto _ : state) {
        std::set<rec *, by_id> s;
        for (rec *r : k.order) {
            s.insert(r);
        }
        state.PauseTiming();
        s = {};
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_StdSetFind(benchmark::State &state) {
    const keyset &k = keys(state.range(0));
    std::set<rec *, by_id> s(k.order.begin(), k.order.end());
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(s.find(k.probes[i]));
        if (++i == k.probes.size()) {
            i = 0;
        }
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_StdSetErase(benchmark::State &state) {
    const keyset &k = keys(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        auto *s = new std::set<rec *, by_id>(k.order.begin(), k.order.end());
        state.ResumeTiming();
        for (rec *r : k.probes) {
            s->erase(r);
        }
        state.PauseTiming();
        delete s;
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_StdSetWalk(benchmark::State &state) {
    const keyset &k = keys(state.range(0));
    std::set<rec *, by_id> s(k.order.begin(), k.order.end());
    for (auto _ : state) {
        for (rec *r : s) {
            benchmark::DoNotOptimize(r);
        }
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

constexpr int64_t kSizes[] = {1000, 100000, 1000000};

// 1M keys in the default 1,024 chains are left out: every insert and every
// lookup walks a chain of ~1,000 scattered buckets, so building that table
// alone takes minutes (measured once: 88 s to build, 69 s to empty, 117 us
// per lookup on this machine under load).
void hash_args(benchmark::internal::Benchmark *b) {
    // Five pairs result: both bucket settings at 1,000 and 100,000 keys, and only the sized table
    // at 1,000,000.
    for (int64_t n : kSizes) {
        if (n < 1000000) {
            b->Args({n, 0});
        }
        b->Args({n, 1});
    }
    b->ArgNames({"keys", "sized"});
}

void std_args(benchmark::internal::Benchmark *b) {
    for (int64_t n : kSizes) {
        b->Args({n});
    }
    b->ArgNames({"keys"});
}

}  // namespace

// Whole builds, removals and walks report in milliseconds; single lookups stay in the default
// nanoseconds.
BENCHMARK(BM_HashInsert)->Apply(hash_args)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HashLookup)->Apply(hash_args);
BENCHMARK(BM_HashRelease)->Apply(hash_args)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdUnorderedInsert)->Apply(std_args)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdUnorderedLookup)->Apply(std_args);
BENCHMARK(BM_StdUnorderedErase)->Apply(std_args)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AvlInsert)->Apply(std_args)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AvlInsertRecycled)->Apply(std_args)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AvlSearch)->Apply(std_args);
BENCHMARK(BM_AvlRemove)->Apply(std_args)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AvlWalk)->Apply(std_args)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdSetInsert)->Apply(std_args)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdSetFind)->Apply(std_args);
BENCHMARK(BM_StdSetErase)->Apply(std_args)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdSetWalk)->Apply(std_args)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
