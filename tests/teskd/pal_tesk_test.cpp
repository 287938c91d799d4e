/*
 * Checks the log-file layer against real files inside the sandbox: opening makes missing
 * directories with mode 0750 and appends, each written line gets one "\n" and is in the file at
 * once, failed lines raise drops, and the file rotates to a single ".1" backup at its size limit.
 * size counts only the text bytes passed to a write, but on open it takes the file's whole length,
 * newlines included. A full disk keeps whole lines only, and a lost stream is reopened on a later
 * write.
 */
#include "teskd/pal_tesk.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "tests/support/files.h"
#include "tests/support/sandbox.h"

namespace {

using test_files::exists;
using test_files::slurp;

TEST(PalTesk, OpenMakesDirectoriesAndAppends) {
    TEST_REQUIRE_SANDBOX();
    const std::string path = "/var/local/korvi/log/blue/blue-log";
    {
        // The seed file shows /var/local/korvi exists before the open, so log and log/blue are
        // both made by it.
        std::ofstream pre("/var/local/korvi/seed");
        pre << "x";
    }
    pal_tesk_file f{};
    ASSERT_EQ(pal_tesk_open_file(&f, path.c_str(), PAL_TESK_FILE_LIMIT), 0);
    struct stat st {};
    ASSERT_EQ(stat("/var/local/korvi/log/blue", &st), 0);
    // Masking with 07777 drops the file-type bits from st_mode.
    EXPECT_EQ(st.st_mode & 07777, 0750u);
    ASSERT_EQ(stat("/var/local/korvi/log", &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0750u);
    EXPECT_EQ(pal_tesk_write_file(&f, "one", 3), 0);
    // Only the first 3 bytes count; the "\r\n" past them is not written, and the layer adds its
    // own "\n".
    EXPECT_EQ(pal_tesk_write_file(&f, "two\r\n", 3), 0);
    // 3 + 3 = 6: the added newlines are not counted by writes.
    EXPECT_EQ(f.size, 6u);
    // Each line is in the file as soon as it is written.
    EXPECT_EQ(slurp(path), "one\ntwo\n");
    pal_tesk_close_file(&f);
    EXPECT_EQ(slurp(path), "one\ntwo\n");

    // Reopening counts what is there already and appends.
    ASSERT_EQ(pal_tesk_open_file(&f, path.c_str(), PAL_TESK_FILE_LIMIT), 0);
    // The reopen counts the file's 8 bytes, newlines included, so open and write counting differ
    // by one per line.
    EXPECT_EQ(f.size, 8u);
    pal_tesk_write_file(&f, "three", 5);
    pal_tesk_close_file(&f);
    EXPECT_EQ(slurp(path), "one\ntwo\nthree\n");
}

TEST(PalTesk, LongLinesGoWholeAndFailedWritesAreCounted) {
    TEST_REQUIRE_SANDBOX();
    const std::string path = "/var/local/korvi/long";
    const std::string text(10000, 'x');
    pal_tesk_file f{};
    ASSERT_EQ(pal_tesk_open_file(&f, path.c_str(), PAL_TESK_FILE_LIMIT), 0);
    pal_tesk_write_file(&f, text.c_str(), static_cast<uint32_t>(text.size()));
    EXPECT_EQ(slurp(path), text + "\n");
    pal_tesk_close_file(&f);

    // Every write to /dev/full fails, while the open succeeds; the lost line raises drops and
    // leaves size at 0.
    ASSERT_EQ(pal_tesk_open_file(&f, "/dev/full", PAL_TESK_FILE_LIMIT), 0);
    pal_tesk_write_file(&f, "lost", 4);
    EXPECT_EQ(f.drops, 1u);
    EXPECT_EQ(f.size, 0u);
    pal_tesk_close_file(&f);
}

// A disk that fills up mid-line: the part that fit is cut away, so the file
// holds whole lines only, and the next line does not glue onto a fragment.
TEST(PalTesk, FullDiskKeepsWholeLines) {
    TEST_REQUIRE_SANDBOX();
    ASSERT_EQ(mkdir("/tmp/small", 0700), 0);
    // 8 KiB holds eight 1000-byte lines (999 bytes plus newline) and part of a ninth; 12 written
    // plus 3 queued lines makes 15, so some must drop.
    ASSERT_EQ(mount("tmpfs", "/tmp/small", "tmpfs", 0, "size=8k"), 0);
    const std::string path = "/tmp/small/log";
    const std::string text(999, 'y');
    pal_tesk_file f{};
    ASSERT_EQ(pal_tesk_open_file(&f, path.c_str(), PAL_TESK_FILE_LIMIT), 0);
    for (int i = 0; i < 12; i++) {
        pal_tesk_write_file(&f, text.c_str(), static_cast<uint32_t>(text.size()));
    }
    // Queued lines go out together and are judged line by line as well.
    for (int i = 0; i < 3; i++) {
        pal_tesk_queue_line(&f, text.c_str(), static_cast<uint32_t>(text.size()));
    }
    pal_tesk_flush_file(&f);
    std::string content = slurp(path);
    ASSERT_FALSE(content.empty());
    // A multiple of 1000 shows no fragment of a cut line was left behind.
    ASSERT_EQ(content.size() % 1000, 0u);
    uint32_t kept = static_cast<uint32_t>(content.size() / 1000);
    // Each of the 15 lines is either kept or counted as dropped.
    EXPECT_EQ(kept + f.drops, 15u);
    EXPECT_GT(f.drops, 0u);
    EXPECT_EQ(f.size, kept * 999u);
    for (size_t i = 0; i < content.size(); i += 1000) {
        ASSERT_EQ(content.substr(i, 1000), text + "\n");
    }
    pal_tesk_close_file(&f);
    umount("/tmp/small");
}

TEST(PalTesk, OpenFailures) {
    TEST_REQUIRE_SANDBOX();
    pal_tesk_file f{};
    {
        std::ofstream blocker("/tmp/plain");
        blocker << "file, not a directory";
    }
    // The first path fails where a regular file stands in place of a directory; the second names a
    // directory, which cannot be opened as a log file.
    EXPECT_EQ(pal_tesk_open_file(&f, "/tmp/plain/sub/log", PAL_TESK_FILE_LIMIT), -1);
    EXPECT_EQ(pal_tesk_open_file(&f, "/tmp", PAL_TESK_FILE_LIMIT), -1);
    EXPECT_EQ(f.fp, nullptr);
}

TEST(PalTesk, RotatesAtTheLimitWithOneBackupAndLosesNothing) {
    TEST_REQUIRE_SANDBOX();
    const std::string path = "/tmp/r/log";
    pal_tesk_file f{};
    // Limit of 10 bytes, counted as size.
    ASSERT_EQ(pal_tesk_open_file(&f, path.c_str(), 10), 0);
    // 4 + 4 counted: no rotation; the third line reaches 12 and rotates.
    pal_tesk_write_file(&f, "aaaa", 4);
    pal_tesk_write_file(&f, "bbbb", 4);
    EXPECT_FALSE(exists(path + ".1"));
    pal_tesk_write_file(&f, "cccc", 4);
    pal_tesk_flush_file(&f);
    // The line that crosses the limit is written before the rotation, so the backup holds all
    // three and the new file starts empty.
    EXPECT_EQ(slurp(path + ".1"), "aaaa\nbbbb\ncccc\n");
    EXPECT_EQ(slurp(path), "");
    EXPECT_EQ(f.size, 0u);
    // Exactly 10 bytes reach the limit of 10, so a rotation follows this single line.
    pal_tesk_write_file(&f, "dddddddddd", 10);
    // The second rotation replaces the older backup.
    EXPECT_EQ(slurp(path + ".1"), "dddddddddd\n");
    pal_tesk_write_file(&f, "e", 1);
    pal_tesk_flush_file(&f);
    // One byte stays under the limit and remains in the live file.
    EXPECT_EQ(slurp(path), "e\n");
    pal_tesk_close_file(&f);
}

TEST(PalTesk, ShiftNowAndReopenFailureIsRetried) {
    TEST_REQUIRE_SANDBOX();
    const std::string path = "/tmp/s/log";
    pal_tesk_file f{};
    ASSERT_EQ(pal_tesk_open_file(&f, path.c_str(), PAL_TESK_FILE_LIMIT), 0);
    pal_tesk_write_file(&f, "before", 6);
    // The directory goes away: the reopen fails and the file has no stream.
    ASSERT_EQ(rename("/tmp/s", "/tmp/s-moved"), 0);
    // Shifting reports 0 even though the reopen failed and no stream is left.
    EXPECT_EQ(pal_tesk_shift_files(&f), 0);
    EXPECT_EQ(f.fp, nullptr);
    pal_tesk_write_file(&f, "lost", 4);
    EXPECT_EQ(f.drops, 1u);
    ASSERT_EQ(mkdir("/tmp/s", 0750), 0);
    // With the directory back, this write opens the file again, so "after" is the first line of a
    // new file.
    pal_tesk_write_file(&f, "after", 5);
    pal_tesk_flush_file(&f);
    EXPECT_NE(f.fp, nullptr);
    EXPECT_EQ(slurp(path), "after\n");
    EXPECT_EQ(slurp("/tmp/s-moved/log"), "before\n");
    pal_tesk_close_file(&f);
}

}  // namespace
