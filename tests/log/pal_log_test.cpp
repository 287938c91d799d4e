// std::regex trips a false maybe-uninitialized warning in g++ 12 with the
// sanitizers on; clang has no such warning and refuses the name.
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include "lib/log/pal_log.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "lib/core/lib.h"
#include "lib/log/zlog.h"
#include "tests/log/log_context.h"
#include "tests/log/log_files.h"
#include "tests/support/sandbox.h"

namespace {

using namespace logtest;

// Adds the host name and a short logging helper to LogContext; each test enables only the output
// it reads back.
class PalLogTest : public LogContext {
  protected:
    void SetUp() override {
        LogContext::SetUp();
        // When the base SetUp skipped or failed an ASSERT, lg may be null, so nothing below may
        // touch it.
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        // File, console and stderr lines embed the host name, so the expected patterns are built
        // from it.
        host = lg->hostname;
    }

    // p indexes zlog_priority; the text follows "TESK-<p>" with nothing between, e.g. ": link
    // down" gives "TESK-3: link down" and "red: info line" gives "TESK-6red: info line".
    void log(int p, const char *text) { pal_log_output(lg, zl, zlog_priority[p], "TESK", text); }

    std::string host;
};

// logfile_level 6 keeps priorities 3 and 6 and leaves out 7.
TEST_F(PalLogTest, LogfileLineShapeAndLevels) {
    const std::string path = "/var/local/korvi/log/a/b/lib.log";
    // The missing directories a and b are created, with the mode checked at the end.
    ASSERT_EQ(pal_syslog_set_file(zl, path.c_str(), 4096), 0);
    zl->logfile_on = 1;
    zl->logfile_level = 6;
    log(3, ": link down");
    log(6, "red: info line");
    log(7, ": a debug record stays out");
    auto lines = lines_of(slurp(path));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(std::regex_match(lines[0], std::regex(kTime + " " + host + " TESK-3: link down")))
        << lines[0];
    EXPECT_TRUE(
        std::regex_match(lines[1], std::regex(kTime + " " + host + " TESK-6red: info line")))
        << lines[1];
    struct stat st {};
    ASSERT_EQ(stat("/var/local/korvi/log/a/b", &st), 0);
    // Only the permission bits are compared.
    EXPECT_EQ(st.st_mode & 0777, 0750u);

    // The library level limits the file as well.
    lg->log_level = 3;
    // Priority 6 is now refused although logfile_level is still 6.
    log(6, ": dropped");
    EXPECT_EQ(lines_of(slurp(path)).size(), 2u);
}

// time_set is global: it is put back to seconds before any assertion can end the test, so later
// tests see whole seconds.
TEST_F(PalLogTest, FinerTimestampsCarryTheSubsecondPart) {
    const std::string path = "/tmp/ts.log";
    ASSERT_EQ(pal_syslog_set_file(zl, path.c_str(), 4096), 0);
    zl->logfile_on = 1;
    zl->logfile_level = 7;
    time_set = ZLOG_TIME_MSEC;
    log(3, ": ms");
    time_set = ZLOG_TIME_USEC;
    log(3, ": us");
    time_set = ZLOG_TIME_SEC;
    auto lines = lines_of(slurp(path));
    ASSERT_EQ(lines.size(), 2u);
    // The seconds field and its fraction come as one run of digits, e.g. second 59 with 999 ms is
    // 59999, which must stay under 60000 (under 60000000 for microseconds).
    const std::string minute = R"(\d{4} [A-Z][a-z]{2} \d{2} \d{2}:\d{2})";
    std::smatch m;
    ASSERT_TRUE(
        std::regex_match(lines[0], m, std::regex(minute + ":(\\d+) " + host + " TESK-3: ms")))
        << lines[0];
    EXPECT_LT(std::stol(m[1]), 60000);
    ASSERT_TRUE(
        std::regex_match(lines[1], m, std::regex(minute + ":(\\d+) " + host + " TESK-3: us")))
        << lines[1];
    EXPECT_LT(std::stol(m[1]), 60000000);
}

// The debug file takes only priority 7, in its own shape: text before the colon becomes a
// bracketed tag, and text without a colon follows "TESK %".
TEST_F(PalLogTest, DebugFileTakesDebugRecordsOnly) {
    const std::string path = "/tmp/debug.log";
    // pal_log_set_file sets the debug file, distinct from the log file of pal_syslog_set_file, and
    // the flag turns it on.
    ASSERT_EQ(pal_log_set_file(zl, path.c_str(), 4096), 0);
    zl->flags = ZLOG_FLAG_DEBUG_FILE;
    log(7, "vr1: link up");
    log(7, "no colon here");
    log(3, ": an error");
    auto lines = lines_of(slurp(path));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(std::regex_match(lines[0], std::regex(kTime + R"(  %TESK  \[vr1\] link up)")))
        << lines[0];
    EXPECT_TRUE(std::regex_match(lines[1], std::regex(kTime + " TESK %no colon here"))) << lines[1];
}

TEST_F(PalLogTest, RotationPastAQuarterKeepsNumberedBackups) {
    const std::string path = "/tmp/rot.log";
    ASSERT_EQ(pal_syslog_set_file(zl, path.c_str(), 4096), 0);
    zl->logfile_on = 1;
    zl->logfile_level = 7;
    const std::string filler(60, 'x');
    int n = 0;
    std::vector<std::string> generations;
    // Fill and rotate four times: backups 0, 1 and 2 exist, no 3.
    for (int gen = 0; gen < 4; gen++) {
        // Fills with 60-byte fillers until the file is past 999 bytes.
        while (slurp(path).size() <= 999) {
            log(3, (": " + std::to_string(n++) + filler).c_str());
        }
        // Snapshot taken just before the record that rotates the file.
        generations.push_back(slurp(path));
        log(3, (": " + std::to_string(n++) + " first after rotation").c_str());
        // .0 holds exactly the old content: the rotating record went only to the new live file.
        EXPECT_EQ(slurp(path + ".0"), generations.back());
        auto live = lines_of(slurp(path));
        ASSERT_EQ(live.size(), 1u);
        EXPECT_NE(live[0].find("first after rotation"), std::string::npos);
    }
    // After four rotations generations[2] has moved from .0 to .1; its last 10 bytes are compared.
    EXPECT_EQ(slurp(path + ".1").substr(slurp(path + ".1").size() - 10),
              generations[2].substr(generations[2].size() - 10));
    EXPECT_TRUE(exists(path + ".2"));
    // Backups stop at .2; the oldest generation is gone.
    EXPECT_FALSE(exists(path + ".3"));
}

// Four forked writers, each with its own handle on one file of 4096 bytes, write 8 records each;
// every key must appear exactly once across the live file and its backups.
TEST_F(PalLogTest, RotationByManyWritersLosesNoLine) {
    const std::string path = "/tmp/shared.log";
    constexpr int kWriters = 4;
    constexpr int kLines = 8;
    std::vector<pid_t> kids;
    for (int w = 0; w < kWriters; w++) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // Each child is a daemon of its own with its own handle.
            if (pal_syslog_set_file(zl, path.c_str(), 4096) != 0) {
                // _exit skips the parent's test-framework handlers copied into the child; the
                // status is checked by the parent.
                _exit(2);
            }
            zl->logfile_on = 1;
            zl->logfile_level = 7;
            for (int i = 0; i < kLines; i++) {
                // The key "w<writer> l<line>" is followed by 20 copies of a letter per writer.
                log(3, (": w" + std::to_string(w) + " l" + std::to_string(i) + " " +
                        std::string(20, 'a' + w))
                           .c_str());
            }
            _exit(0);
        }
        kids.push_back(pid);
    }
    for (pid_t pid : kids) {
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    // About 2.3 kB in all: the live file and its backups hold it.
    std::multiset<std::string> seen;
    const std::regex key(R"(: (w\d l\d+) )");
    for (const std::string &p : {path + ".2", path + ".1", path + ".0", path}) {
        for (const auto &l : lines_of(slurp(p))) {
            std::smatch m;
            // A line without a key, such as a torn or interleaved one, fails here.
            ASSERT_TRUE(std::regex_search(l, m, key)) << l;
            seen.insert(m[1]);
        }
    }
    // 32 keys each counted once: nothing lost, nothing doubled.
    EXPECT_EQ(seen.size(), static_cast<size_t>(kWriters * kLines));
    for (int w = 0; w < kWriters; w++) {
        for (int i = 0; i < kLines; i++) {
            std::string k = "w" + std::to_string(w) + " l" + std::to_string(i);
            EXPECT_EQ(seen.count(k), 1u) << k;
        }
    }
}

TEST_F(PalLogTest, ABackupNameThatDoesNotFitIsRefused) {
    // fits is PAL_LOG_PATH_MAX - 2 characters long in all ("/tmp/" is 5); one more is refused.
    const std::string fits = "/tmp/" + std::string(PAL_LOG_PATH_MAX - 5 - 2, 'f');
    const std::string too_long = fits + "g";
    EXPECT_EQ(pal_syslog_set_file(zl, fits.c_str(), 4096), 0);
    EXPECT_EQ(pal_syslog_set_file(zl, too_long.c_str(), 4096), -1);
    // The failed call also clears the path that fits had set.
    EXPECT_EQ(zl->logfile_path, nullptr);
    // The same name is refused when making backup 2 directly.
    EXPECT_EQ(pal_backup_log_file(too_long.c_str(), 2), -1);
}

TEST_F(PalLogTest, RelativeNamesLandUnderTheWorkingDirectory) {
    ASSERT_EQ(mkdir("/tmp/w", 0755), 0);
    char old[4096];
    ASSERT_NE(getcwd(old, sizeof old), nullptr);
    ASSERT_EQ(chdir("/tmp/w"), 0);
    // The name is stored as given, and its directories are created under the current directory.
    EXPECT_EQ(pal_log_set_file(zl, "x/y/z.log", 8192), 0);
    EXPECT_STREQ(zl->debug_path, "x/y/z.log");
    EXPECT_EQ(zl->debug_size, 8192);
    EXPECT_TRUE(exists("/tmp/w/x/y/z.log"));
    // Later tests run in the original directory.
    ASSERT_EQ(chdir(old), 0);
}

TEST_F(PalLogTest, UnsetNeedsTheStoredName) {
    const std::string path = "/tmp/keep.log";
    ASSERT_EQ(pal_log_set_file(zl, path.c_str(), 4096), 0);
    zl->flags = ZLOG_FLAG_DEBUG_FILE;
    // A name other than the stored one fails and leaves the file open, as the next record shows.
    EXPECT_EQ(pal_log_unset_file(zl, "/tmp/other.log"), -1);
    log(7, ": still open");
    EXPECT_EQ(lines_of(slurp(path)).size(), 1u);
    EXPECT_EQ(pal_log_unset_file(zl, path.c_str()), 0);
    // A null name fails for both the debug file and the log file.
    EXPECT_EQ(pal_log_unset_file(zl, nullptr), -1);
    EXPECT_EQ(pal_syslog_unset_file(zl, nullptr), -1);
}

TEST_F(PalLogTest, RotateEmptiesTheDebugFile) {
    const std::string path = "/tmp/dbg.log";
    ASSERT_EQ(pal_log_set_file(zl, path.c_str(), 4096), 0);
    zl->flags = ZLOG_FLAG_DEBUG_FILE;
    log(7, ": one");
    // Rotating empties the debug file under the same name, and records keep going there.
    EXPECT_EQ(zlog_rotate(lg, zl), 0);
    EXPECT_EQ(slurp(path), "");
    log(7, ": two");
    EXPECT_EQ(lines_of(slurp(path)).size(), 1u);
}

// Only priority 2 and more severe (lower numbers) reach the console; a bind mount of a plain file
// over PAL_LOG_CONSOLE lets the test read it.
TEST_F(PalLogTest, ConsoleTakesSevereRecordsAndIsNeverCreated) {
    ASSERT_EQ(mkdir("/tmp/dev", 0755), 0);
    FILE *f = std::fopen("/tmp/dev/console", "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    ASSERT_EQ(mount("/tmp/dev/console", PAL_LOG_CONSOLE, nullptr, MS_BIND, nullptr), 0);
    zl->flags = ZLOG_FLAG_CONSOLE;
    log(2, ": critical");
    log(3, ": above the console level");
    auto lines = lines_of(slurp("/tmp/dev/console"));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(std::regex_match(lines[0], std::regex(kTime + " " + host + " TESK-2: critical")));
    umount(PAL_LOG_CONSOLE);

    // Where the device is missing no file takes its place.
    ASSERT_EQ(mount("tmpfs", "/dev", "tmpfs", 0, nullptr), 0);
    log(0, ": emergency");
    EXPECT_FALSE(exists(PAL_LOG_CONSOLE));
    umount("/dev");
}

TEST_F(PalLogTest, StandardErrorTakesEveryRecord) {
    std::string path = "/tmp/stderr.txt";
    // Flushes first so earlier buffered output is not written into the capture.
    fflush(stderr);
    int saved = dup(2);
    FILE *f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    // Points descriptor 2 at the file until the restore after logging.
    dup2(fileno(f), 2);
    zl->flags = ZLOG_FLAG_STDERR;
    log(7, ": a debug record");
    fflush(stderr);
    dup2(saved, 2);
    close(saved);
    std::fclose(f);
    auto lines = lines_of(slurp(path));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(
        std::regex_match(lines[0], std::regex(kTime + " " + host + " TESK-7: a debug record")));
}

TEST_F(PalLogTest, TrimHeadDropsThreeLines) {
    const std::string path = "/tmp/trim.txt";
    std::ofstream(path) << "1\n2\n" << std::string(600, 'x') << "\n4\n5\n";
    EXPECT_EQ(pal_log_file_trim_head(path.c_str(), 3), -1);
    // The argument is the first line kept: 4 drops three lines and leaves "4\n5\n"; with 3 the
    // kept part would start with the 600-character line and the call returns -1.
    EXPECT_EQ(pal_log_file_trim_head(path.c_str(), 4), 0);
    EXPECT_EQ(slurp(path), "4\n5\n");
}

TEST(PalLogPlain, FacilityAndNullHandles) {
    char buf[16];
    // Reports remote logging as enabled with the facility name "local7".
    EXPECT_EQ(pal_log_check_remote_logging_enabled(buf), 1);
    EXPECT_STREQ(buf, "local7");
    // With null handles open returns null, rotate -1, and start and stop 0.
    EXPECT_EQ(pal_log_open(nullptr, nullptr), nullptr);
    EXPECT_EQ(pal_log_rotate(nullptr), -1);
    EXPECT_EQ(pal_log_start(nullptr), 0);
    EXPECT_EQ(pal_log_stop(), 0);
}

}  // namespace
