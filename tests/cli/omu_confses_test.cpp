// Sessions of the management shells: kept only inside nested modes, and one
// shell at a time on an object.
#include "lib/cli/omu_confses.h"

#include <gtest/gtest.h>

#include "lib/core/vector.h"

namespace {

TEST(OmuConfses, KeptOnlyInsideNestedModes) {
    vector *db = omu_confses_db_init();
    int32_t other = 0;
    omu_confses *a = omu_confses_get(db, 100, 2);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(omu_confses_get(db, 100, 2), a);
    EXPECT_EQ(a->slot, 0);
    // Top level: dropped.
    EXPECT_EQ(omu_confses_save(db, a, &other), 0);
    EXPECT_EQ(vector_lookup_index(db, 0), nullptr);

    a = omu_confses_get(db, 100, 2);
    a->index = reinterpret_cast<void *>(1);
    EXPECT_EQ(omu_confses_save(db, a, &other), 0);
    EXPECT_EQ(omu_confses_check(db, 200, 2), 100);
    EXPECT_EQ(omu_confses_check(db, 200, 3), 0);
    EXPECT_EQ(omu_confses_check(db, 100, 2), 0);

    // A second shell on the same object interferes...
    omu_confses *b = omu_confses_get(db, 200, 2);
    EXPECT_EQ(b->slot, 1);
    b->index = reinterpret_cast<void *>(1);
    EXPECT_EQ(omu_confses_save(db, b, &other), OMU_CONFSES_INTERFERING);
    EXPECT_EQ(other, 100);
    EXPECT_EQ(vector_lookup_index(db, 1), nullptr);
    // ...unless the first is in mode 16.
    a->mode = 16;
    b = omu_confses_get(db, 200, 2);
    b->index = reinterpret_cast<void *>(1);
    EXPECT_EQ(omu_confses_save(db, b, &other), 0);

    omu_confses_del(db, 100);
    EXPECT_EQ(vector_lookup_index(db, 0), nullptr);
    EXPECT_EQ(omu_confses_get(db, 300, 1)->slot, 0);  // first free slot
    omu_confses_db_empty(db);
    EXPECT_EQ(omu_confses_check(db, 1, 1), 0);
    omu_confses_db_delete(db);
}

TEST(OmuConfsesDeathTest, ForeignSessionStops) {
    vector *db = omu_confses_db_init();
    omu_confses stray{};
    stray.slot = 0;
    int32_t other;
    EXPECT_DEATH(omu_confses_save(db, &stray, &other), "omu_confses");
    omu_confses_get(db, 1, 1);
    EXPECT_DEATH(omu_confses_save(db, &stray, &other), "omu_confses");
    EXPECT_DEATH(omu_confses_save(nullptr, &stray, &other), "omu_confses");
    omu_confses_db_delete(db);
}

}  // namespace
