// The library's syslog output against a real syslog daemon (rsyslog),
// started in this test's own mount namespace with its own /dev/log.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "lib/core/lib.h"
#include "lib/core/modbmap.h"
#include "lib/ctx/lib_ctx.h"
#include "lib/log/zlog.h"
#include "tests/log/log_files.h"
#include "tests/support/sandbox.h"

namespace {

using namespace logtest;

constexpr const char *kRsyslogd = "/usr/sbin/rsyslogd";
constexpr const char *kOut = "/tmp/syslog.out";

// Counts only newline characters, so a record still being written adds nothing until its line
// ends; "a\nb" counts as 1.
size_t line_count(const std::string &text) {
    size_t n = 0;
    for (char c : text) {
        n += c == '\n';
    }
    return n;
}

// SetUp gives each test a private /dev, writes the rsyslog configuration, starts rsyslogd and
// returns only once /dev/log exists, so no record is sent before the daemon listens.
class SyslogPeer : public ::testing::Test {
  protected:
    void SetUp() override {
        TEST_REQUIRE_SANDBOX();
        if (access(kRsyslogd, X_OK) != 0) {
            GTEST_SKIP() << "rsyslogd is not installed";
        }
        // A private /dev: the daemon's /dev/log never touches the machine's,
        // and console lines (LOG_CONS) land in /tmp/console.
        ASSERT_EQ(test_sandbox_dev(), 0);
        // Each file line is "facility.severity tag message"; only the user and local7 facilities
        // reach /tmp/syslog.out, so the expected text below holds exactly those records.
        std::ofstream("/tmp/rsyslog.conf")
            << "global(workDirectory=\"/tmp\")\n"
               "module(load=\"imuxsock\" SysSock.Name=\"/dev/log\" "
               "SysSock.RateLimit.Interval=\"0\")\n"
               "template(name=\"t\" type=\"string\" string=\"%syslogfacility-text%."
               "%syslogseverity-text% %syslogtag%%msg%\\n\")\n"
               "user.*;local7.* action(type=\"omfile\" file=\"/tmp/syslog.out\" template=\"t\")\n";
        daemon = fork();
        ASSERT_GE(daemon, 0);
        if (daemon == 0) {
            // "-n" keeps rsyslogd in the foreground, so the forked pid stays the daemon's own and
            // TearDown's SIGTERM and waitpid reach it.
            execl(kRsyslogd, kRsyslogd, "-n", "-f", "/tmp/rsyslog.conf", "-i", "/tmp/rsyslog.pid",
                  static_cast<char *>(nullptr));
            _exit(127);
        }
        ASSERT_TRUE(wait_for([] { return exists("/dev/log"); }));
    }
    void TearDown() override {
        // The daemon field stays -1 when SetUp skips or fails before the fork, and then no process
        // is signalled.
        if (daemon > 0) {
            kill(daemon, SIGTERM);
            waitpid(daemon, nullptr, 0);
        }
    }
    pid_t daemon = -1;
};

TEST_F(SyslogPeer, RecordsCarryIdentityPidAndTheSwitchToLocal7) {
    lib_globals *lg = lib_create("syslogtest");
    ASSERT_NE(lg, nullptr);
    lib_start(lg);
    lg->module_id = MODULE_ID_TESK;
    lg->zlog = openzlog(lg, 0, 30, 1);
    ASSERT_NE(lg->zlog, nullptr);
    lg->zlog->flags = ZLOG_FLAG_SYSLOG;

    // Opened as user; the first record switches to local7.
    syslog(LOG_ERR, "opened");
    zlog_err(lg, "test record %d", 1);
    zlog_warn(lg, "a warning");
    // This debug record is absent from the expected text: it is dropped by the library's level.
    zlog_debug(lg, "above the library level");
    lg->log_level = 1;
    // With log_level 1, priority 3 is dropped and priority 2 passes, so only the critical record
    // of these two is written.
    zlog(lg, lg->zlog, 3, "errors are above level 1 now");
    zlog(lg, lg->zlog, 2, "critical goes anyway");

    const std::string pid = std::to_string(getpid());
    const std::string want = "user.err TESK[" + pid + "]: opened\n" + "local7.err TESK[" + pid +
                             "]:  TESK-3: test record 1\n" + "local7.warning TESK[" + pid +
                             "]:  TESK-4: a warning\n" + "local7.crit TESK[" + pid +
                             "]:  TESK-2: critical goes anyway\n";
    // Waits for four whole lines and then compares the file exactly, so a missing, extra or
    // reordered record fails the test.
    EXPECT_TRUE(wait_for([] { return line_count(slurp(kOut)) >= 4; }));
    EXPECT_EQ(slurp(kOut), want);
    lib_stop(lg);
}

}  // namespace
