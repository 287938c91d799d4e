// std::regex trips a false maybe-uninitialized warning in g++ 12 with the
// sanitizers on; clang has no such warning and refuses the name.
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include "lib/log/zlog.h"
#include "lib/ctx/vr_ctx.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "lib/core/lib.h"
#include "lib/core/thread.h"
#include "lib/core/vr.h"
#include "lib/fmt/zprintf.h"
#include "lib/log/pal_log.h"
#include "tests/log/log_context.h"
#include "tests/log/log_files.h"
#include "tests/support/sandbox.h"

namespace {

using namespace logtest;

// This fixture on LogContext sends records from the handle zl to the file at path. It lets every
// priority through both lg and the file filter, so each test reads back what was written.
class ZlogTest : public LogContext {
  protected:
    void SetUp() override {
        LogContext::SetUp();
        // A skip or fatal failure in the base SetUp leaves lg and zl unusable, so nothing more is
        // set up.
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        // Local records go to a file only: no console, no syslog here.
        ASSERT_EQ(pal_syslog_set_file(zl, path.c_str(), 4194304), 0);
        // Level 7 at both the file and lg means only a handle's own max_priority can hold a record
        // back.
        zl->logfile_on = 1;
        zl->logfile_level = 7;
        lg->log_level = 7;
    }
    // Returns the lines of the whole log file as it is at the time of the call.
    std::vector<std::string> lines() { return lines_of(slurp(path)); }

    const std::string path = "/tmp/zlog.log";
};

TEST_F(ZlogTest, OpenSetsTheDefaults) {
    zlog_handle *h = openzlog(lg, 7, 30, 1);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->instance, 7u);
    EXPECT_EQ(h->module, 30u);
    EXPECT_EQ(h->open_flags, 1u);
    EXPECT_EQ(h->max_priority, 7);
    EXPECT_EQ(h->record_priority, 0u);
    // A fresh handle starts with only the syslog and console flags, and opening it creates no tesk
    // client.
    EXPECT_EQ(h->flags, ZLOG_FLAG_SYSLOG | ZLOG_FLAG_CONSOLE);
    EXPECT_EQ(h->console_level, 2u);
    EXPECT_EQ(h->monitor_level, 5u);
    EXPECT_EQ(h->monitor_on, 1u);
    EXPECT_EQ(h->logfile_size, 4096);
    EXPECT_NE(h->files, nullptr);
    EXPECT_EQ(lg->tesk_client, nullptr);
    closezlog(lg, h);
}

TEST_F(ZlogTest, TheRouterNamePrefixesTheRecordAsPlainText) {
    zlog_warn(lg, "link %s is %d", "eth0", 3);
    // The router name holds conversion specifiers. The second line shows them copied as text after
    // the priority, not used as a format.
    kva_vr *red = kva_vr_get_by_name(lg, "r%s%n");
    ASSERT_NE(red, nullptr);
    lg->vr_current = red;
    zlog_err(lg, "in %s", "red");
    auto l = lines();
    ASSERT_EQ(l.size(), 2u);
    EXPECT_TRUE(std::regex_match(l[0], std::regex(kTime + " .* TESK-4: link eth0 is 3"))) << l[0];
    EXPECT_NE(l[1].find(" TESK-3r%s%n: in red"), std::string::npos) << l[1];
}

TEST_F(ZlogTest, PriorityAboveTheHandleLimitWritesNothing) {
    // Priority 7 is above the handle limit whichever call sends it, so only the informational
    // record reaches the file.
    zl->max_priority = 6;
    zlog(lg, zl, 7, "debug %d", 1);
    zlog_debug(lg, "debug %d", 2);
    zlog_info(lg, "info");
    auto l = lines();
    ASSERT_EQ(l.size(), 1u);
    EXPECT_NE(l[0].find("TESK-6: info"), std::string::npos);
}

TEST_F(ZlogTest, TheFallbackHandleStandsInForAMissingMainHandle) {
    lg->zlog = nullptr;
    lg->zlog_default = zl;
    zlog_info(lg, "via fallback");
    zlog_err_to(lg, nullptr, "to nothing, so the fallback");
    // Both pointers are put back before any assertion can end the test, so the fixture's handle is
    // in place afterwards.
    lg->zlog = zl;
    lg->zlog_default = nullptr;
    auto l = lines();
    ASSERT_EQ(l.size(), 2u);
    EXPECT_NE(l[0].find("TESK-6: via fallback"), std::string::npos);
    EXPECT_NE(l[1].find("TESK-3: to nothing"), std::string::npos);
}

TEST_F(ZlogTest, WithoutAnyHandleRecordsGoToStandardError) {
    lg->zlog = nullptr;
    // Flushing first keeps earlier buffered stderr output out of the capture file; the saved
    // descriptor restores stderr afterwards.
    fflush(stderr);
    int saved = dup(2);
    FILE *f = std::fopen("/tmp/stderr.txt", "w");
    ASSERT_NE(f, nullptr);
    dup2(fileno(f), 2);
    zlog_err(lg, "no handle %d", 9);
    fflush(stderr);
    dup2(saved, 2);
    close(saved);
    std::fclose(f);
    lg->zlog = zl;
    auto l = lines_of(slurp("/tmp/stderr.txt"));
    ASSERT_EQ(l.size(), 1u);
    EXPECT_TRUE(std::regex_match(l[0], std::regex(kTime + " .* -7: no handle 9"))) << l[0];
    // With no handle at all, the log file gets nothing.
    EXPECT_TRUE(lines().empty());
}

TEST_F(ZlogTest, LongRecordsAreCutToTheBuffer) {
    std::string big(2000, 'a');
    zlog_info(lg, "%s", big.c_str());
    auto l = lines();
    ASSERT_EQ(l.size(), 1u);
    auto at = l[0].find("TESK-6: ");
    ASSERT_NE(at, std::string::npos);
    // The counted span starts right after "TESK-6", so ": " and the kept text together come to
    // ZLOG_BUF_SIZE - 1 characters of the 2000 given.
    EXPECT_EQ(l[0].size() - at - 6, static_cast<size_t>(ZLOG_BUF_SIZE - 1));
}

TEST(ZlogPlain, PriorityNames) {
    const char *names[] = {"emergencies", "alerts",        "critical",      "errors",
                           "warnings",    "notifications", "informational", "debugging"};
    for (int p = 0; p < 8; p++) {
        EXPECT_STREQ(zlog_get_priority_str(p), names[p]);
        EXPECT_STREQ(zlog_priority[p], names[p]);
    }
    // The table ends with a null entry after the eight names.
    EXPECT_EQ(zlog_priority[8], nullptr);
    EXPECT_STREQ(zlog_get_priority_str(8), "");
    EXPECT_STREQ(zlog_get_priority_str(-1), "");
    // 0x103 reads as 3, while 8 and -1 fall outside the names and give an empty string.
    EXPECT_STREQ(zlog_get_priority_str(0x103), "errors");
}

// Holds the output that collect gathers across calls; each part of ShowInfoTexts clears it first.
std::string shown;

// Printer callback for zlog_show_info: it formats each call into 512 bytes, so longer output is
// cut, and appends the result to shown.
int collect(void *, const char *format, ...) {
    char buf[512];
    va_list args;
    va_start(args, format);
    zvsnprintf(buf, sizeof buf, format, args);
    va_end(args);
    shown += buf;
    return 0;
}

TEST_F(ZlogTest, ShowInfoTexts) {
    // Levels are shown by name: console 2 as critical, monitor 5 as notifications, and file 4 as
    // warnings.
    zl->flags = ZLOG_FLAG_CONSOLE;
    zl->console_level = 2;
    zl->monitor_on = 1;
    zl->monitor_level = 5;
    zl->logfile_level = 4;
    shown.clear();
    zlog_show_info(lg, collect, nullptr, nullptr);
    EXPECT_EQ(shown,
              "Logging console     : enabled Severity: (critical)\n"
              "Logging monitor     : enabled Severity: (notifications)\n"
              "Logging timestamp   : seconds\n"
              "File logging        : enabled  File Name   : /tmp/zlog.log  Severity   : "
              "(warnings)  Size   : 4194304\n");

    zl->flags = 0;
    zl->monitor_on = 0;
    zl->logfile_on = 0;
    // time_set is shared state; it is put back to seconds right after the call.
    time_set = ZLOG_TIME_MSEC;
    shown.clear();
    zlog_show_info(lg, collect, nullptr, "info");
    time_set = ZLOG_TIME_SEC;
    EXPECT_EQ(shown,
              "Logging console     : disabled\n"
              "Logging monitor     : disabled\n"
              "Logging timestamp   : milliseconds\n"
              "File logging        : disabled\n");

    shown.clear();
    // A section name limits the report to that section, and an unknown name gives only the error
    // text.
    zlog_show_info(lg, collect, nullptr, "console");
    zl->flags = ZLOG_FLAG_CONSOLE;
    zlog_show_info(lg, collect, nullptr, "console");
    zlog_show_info(lg, collect, nullptr, "monitor");
    zlog_show_info(lg, collect, nullptr, "other");
    EXPECT_EQ(shown,
              "Console logging     : disabled\n"
              "Console logging     : enabled Severity: (critical)\n"
              "Logging monitor     : disabled\n"
              "bad argument passed\n");
}

TEST_F(ZlogTest, SyslogSwitchesOnTheMainHandle) {
    zlog_syslog_enable(lg);
    EXPECT_TRUE(zl->flags & ZLOG_FLAG_SYSLOG);
    zlog_syslog_disable(lg);
    EXPECT_FALSE(zl->flags & ZLOG_FLAG_SYSLOG);
    lg->zlog = nullptr;
    // Rotation without a main handle returns 0, and enabling syslog without a main handle leaves
    // the flag on zl cleared.
    EXPECT_EQ(zlog_rotate(lg, nullptr), 0);
    zlog_syslog_enable(lg);
    lg->zlog = zl;
    EXPECT_FALSE(zl->flags & ZLOG_FLAG_SYSLOG);
}

TEST_F(ZlogTest, EventLoopFaultsReachTheDaemonLog) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    thread_add_read(
        lg, [](thread *) { return 0; }, nullptr, fds[0]);
    close(fds[0]);
    thread_add_timer(
        lg, [](thread *) { return 0; }, nullptr, 0);
    thread task{};
    ASSERT_NE(thread_fetch(lg, &task), nullptr);
    close(fds[1]);
    bool found = false;
    for (const std::string &line : lines()) {
        found = found ||
                line.find("Event loop: descriptor " + std::to_string(fds[0]) +
                          " was closed while registered, 1 task(s) dropped") != std::string::npos;
    }
    EXPECT_TRUE(found);
}

}  // namespace
