// Per-virtual-router records: log files that are refused leave the working
// file as it was; one that cannot be opened is told with its path and why.
#include "teskd/tesk_vr.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

#include "teskd/pal_tesk.h"
#include "teskd/tesk_admin.h"
#include "teskd/tesk_fanout.h"
#include "tests/teskd/syslog_sink.h"
#include "tests/teskd/tesk_fixture.h"

namespace {

class LogFiles : public tesk_test::Daemon {};

TEST_F(LogFiles, ARefusedNameKeepsTheWorkingFile) {
    ASSERT_EQ(tesk_add_vr("blue", 3), 0);
    ASSERT_EQ(tesk_add_vr("green", 4), 0);
    // Router 4 writes "shared", giving the path /var/local/korvi/log/green/shared, which router 0
    // may not also take.
    ASSERT_EQ(tesk_set_log_file(4, "shared"), 0);
    struct Case {
        uint32_t vr;
        const char *name;
    };
    // Climbing out, empty, absolute outside router 0, and a file that
    // router 0 already writes.
    const Case refused[] = {
        {3, "../escape"},
        {3, ""},
        {3, "/tmp/abs"},
        {0, ""},
        {0, "/var/local/korvi/log/green/shared"},
    };
    // Routers 0 and 3 get default files, so each refusal has a working file to compare against.
    ASSERT_EQ(tesk_set_log_file(0, nullptr), 0);
    ASSERT_EQ(tesk_set_log_file(3, nullptr), 0);
    for (const Case &c : refused) {
        SCOPED_TRACE(c.name);
        // After a refused name, the router must hold the same file object with the same path,
        // still open.
        pal_tesk_file *before = tesk_vrs_lookup_vr(c.vr)->file;
        std::string path = before->path;
        EXPECT_NE(tesk_set_log_file(c.vr, c.name), 0);
        ASSERT_EQ(tesk_vrs_lookup_vr(c.vr)->file, before);
        EXPECT_EQ(before->path, path);
        EXPECT_NE(before->fp, nullptr);
    }
    // The kept files still take lines.
    tesk_vr_forward_log_msg(tesk_vrs_lookup_vr(3), 44, 1, 3, "still here");
    // Router 3's default file is blue-log, under the directory named after the router.
    EXPECT_NE(tesk_test::slurp("/var/local/korvi/log/blue/blue-log").find("still here"),
              std::string::npos);
    // An accepted name replaces the file.
    ASSERT_EQ(tesk_set_log_file(3, "other"), 0);
    EXPECT_STREQ(tesk_vrs_lookup_vr(3)->file->path, "/var/local/korvi/log/blue/other");
}

TEST_F(LogFiles, AFileThatCannotBeOpenedIsToldWithItsPathAndWhy) {
    ASSERT_EQ(tesk_add_vr("blue", 3), 0);
    // A path through the regular file fails with "Not a directory". A file at /var/local/korvi/log
    // blocks every router's directory, so router 3's default fails the same way. The read-only
    // tmpfs gives "Read-only file system".
    std::ofstream("/tmp/plain") << "a file, not a directory";
    std::ofstream("/var/local/korvi/log") << "in the way of every router's directory";
    ASSERT_EQ(mkdir("/tmp/ro", 0755), 0);
    ASSERT_EQ(mount("tmpfs", "/tmp/ro", "tmpfs", MS_RDONLY, nullptr), 0);
    struct Case {
        uint32_t vr;
        const char *name;
        const char *line;
    };
    const Case cases[] = {
        {0, "/tmp/plain/sub/log", "cannot open log file /tmp/plain/sub/log: Not a directory"},
        {0, "/tmp/ro/log", "cannot open log file /tmp/ro/log: Read-only file system"},
        {3, nullptr, "cannot open log file /var/local/korvi/log/blue/blue-log: Not a directory"},
    };
    for (const Case &c : cases) {
        // Captures stderr for one case. The message carries the "teskd: " prefix, and a failed
        // open leaves the router with no file.
        syslog_sink::Stderr err;
        EXPECT_EQ(tesk_set_log_file(c.vr, c.name), TESK_ERR_FILE_OPEN) << c.line;
        EXPECT_EQ(err.text(), std::string("teskd: ") + c.line + "\n");
        EXPECT_EQ(tesk_vrs_lookup_vr(c.vr)->file, nullptr);
    }
    // Unmounts the read-only tmpfs so later tests can use /tmp/ro.
    umount("/tmp/ro");
}

}  // namespace
