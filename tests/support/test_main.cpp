#include <gtest/gtest.h>

#include "tests/support/sandbox.h"

int main(int argc, char **argv) {
    testing::InitGoogleTest(&argc, argv);
    // Death tests re-run this binary: the child enters its own sandbox too.
    test_sandbox_enter();
    return RUN_ALL_TESTS();
}
