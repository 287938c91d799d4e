/*
 * Checks the memory module's global state and wrappers: module registration bitmaps, the single
 * fault context slot, the mapping from module to fault group, the allocation wrappers, and their
 * abort when memory runs out.
 */
#include "lib/core/memory.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "lib/core/lib.h"

namespace {

TEST(Memory, InitRegistersModulesOnce) {
    memory_init(30);
    memory_init(30);
    memory_init(70);
    const memory_globals *mg = memory_globals_get();
    EXPECT_EQ(mg->initialised, 1);
    // Bit 0 of word 0 is set along with bit 30; module 70 lands in word 70/32 = 2, at bit 70%32 =
    // 6. Calling init twice for 30 leaves initialised at 1.
    EXPECT_EQ(mg->users.bmap[0], (1u << 30) | 1u);
    EXPECT_EQ(mg->users.bmap[2], 1u << (70 % 32));
    modbmap m = memory_get_modbmap();
    EXPECT_EQ(m.bmap[0], mg->users.bmap[0]);
}

TEST(Memory, FirstFaultContextWins) {
    lib_globals a{}, b{};
    // set_qg does not replace a context that set_lg already stored.
    memory_set_lg(&a);
    memory_set_qg(&b);
    EXPECT_EQ(memory_globals_get()->lg, &a);
    // An unset with a pointer that is not the current context leaves it; unset_qg with the current
    // one clears it, so both setters share one slot.
    memory_unset_lg(&b);
    EXPECT_EQ(memory_globals_get()->lg, &a);
    memory_unset_qg(&a);
    EXPECT_EQ(memory_globals_get()->lg, nullptr);
}

TEST(Memory, FaultGroupsByModule) {
    struct {
        int module;
        uint16_t group;
    } cases[] = {{1, 3}, {14, 4}, {17, 7}, {18, 8}, {23, 5}, {24, 6}, {30, 0xbeef}, {0, 0xbeef}};
    for (auto c : cases) {
        // 0xbeef is preset, so the cases for modules 30 and 0 show that a module without a group
        // leaves the output untouched.
        uint16_t g = 0xbeef;
        xlate_groupid_from_proto(c.module, &g);
        EXPECT_EQ(g, c.group) << "module " << c.module;
    }
}

TEST(Memory, AllocatorsAndStrdup) {
    char *s = mfh_strdup(5, "hello");
    EXPECT_STREQ(s, "hello");
    pal_mem_free(5, s);
    auto *p = static_cast<unsigned char *>(mfh_calloc(5, 64));
    for (int i = 0; i < 64; i++) {
        ASSERT_EQ(p[i], 0);
    }
    p = static_cast<unsigned char *>(mfh_realloc(5, p, 128));
    pal_mem_free(5, p);
    pal_mem_free(5, nullptr);
    EXPECT_EQ(pal_mem_type_init(3), 0);
    EXPECT_EQ(pal_mem_type_deinit(3), 0);
}

#if !defined(__SANITIZE_ADDRESS__)
// Under AddressSanitizer a huge request aborts inside the sanitizer instead.
TEST(MemoryDeathTest, ExhaustionStopsWithTheUnitAndLine) {
    // On exhaustion each allocator stops through a failed assertion instead of returning NULL; the
    // expected text names the allocating function.
    EXPECT_DEATH(mfh_calloc(5, SIZE_MAX / 2), "memory:177: mfh_calloc: Assertion `0' failed");
    EXPECT_DEATH(mfh_malloc(5, SIZE_MAX / 2), "memory:161: mfh_malloc: Assertion `0' failed");
    EXPECT_DEATH(mfh_realloc(5, nullptr, SIZE_MAX / 2),
                 "memory:187: mfh_realloc: Assertion `0' failed");
}
#endif

}  // namespace
