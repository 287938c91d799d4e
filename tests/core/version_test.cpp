/*
 * Checks the version text: it is written into the caller's buffer and the buffer is returned, it
 * is cut to fit with its terminator kept, and a size of 0 leaves the buffer as it was. A release
 * tag is added after a dot unless it is empty, null, or one of the general-availability tags,
 * which are matched in any case.
 */
#include "lib/core/version.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Version, TextOfThisBuild) {
    char buf[32];
    EXPECT_EQ(korvi_version(buf, sizeof buf), buf);
    EXPECT_STREQ(buf, "1.2.0");
}

TEST(Version, CutToTheBuffer) {
    char buf[8] = "xxxxxxx";
    EXPECT_EQ(korvi_version(buf, 4), buf);
    EXPECT_STREQ(buf, "1.2");
    EXPECT_EQ(korvi_version(buf, 1), buf);
    EXPECT_STREQ(buf, "");
    buf[0] = 'q';
    korvi_version(buf, 0);
    EXPECT_EQ(buf[0], 'q');
}

// "Ga" counts as general availability but "GA1" does not, so the match is on the whole tag.
TEST(Version, ReleaseSuffixUnlessGeneralAvailability) {
    struct {
        const char *release, *text;
    } cases[] = {
        {"", "1.2.0"},   {nullptr, "1.2.0"},   {"FCS", "1.2.0"},         {"fcs", "1.2.0"},
        {"Ga", "1.2.0"}, {"GA1", "1.2.0.GA1"}, {"beta2", "1.2.0.beta2"}, {"rc", "1.2.0.rc"},
    };
    for (auto c : cases) {
        char buf[32];
        EXPECT_STREQ(korvi_version_release(buf, sizeof buf, c.release), c.text)
            << (c.release ? c.release : "(null)");
    }
}

TEST(Version, ExtraTextAndPrint) {
    char buf[4] = "abc";
    EXPECT_EQ(version_extra_str(buf, 0), buf);
    EXPECT_STREQ(buf, "abc");
    // With room for four bytes the extra text is empty; with size 0 the buffer is untouched.
    EXPECT_EQ(version_extra_str(buf, 4), buf);
    EXPECT_STREQ(buf, "");
    testing::internal::CaptureStdout();
    print_version("teskd");
    // Flushing makes sure the buffered output has reached the capture before it is read.
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "teskd\n");
}

}  // namespace
