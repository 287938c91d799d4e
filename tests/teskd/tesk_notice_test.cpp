// Lines about the daemon itself: once on standard error, once to syslog.
#include "teskd/tesk_notice.h"

#include <errno.h>
#include <gtest/gtest.h>

#include <string>

#include "lib/core/lib.h"
#include "lib/ctx/lib_ctx.h"
#include "lib/log/zlog.h"
#include "teskd/tesk.h"
#include "tests/support/sandbox.h"
#include "tests/teskd/syslog_sink.h"

namespace {

// Syslog goes to a sink the test reads, and zlog is opened on the context so notices reach it.
TEST(Notice, OneLineOnStandardErrorAndSyslog) {
    TEST_REQUIRE_SANDBOX();
    syslog_sink::Sink sink;
    ASSERT_TRUE(sink.open());
    lib_globals *lg = lib_create("teskd");
    ASSERT_NE(lg, nullptr);
    ASSERT_GE(lib_start(lg), 0);
    lg->module_id = TESK_MODULE_ID;
    lg->zlog = openzlog(lg, 0, TESK_MODULE_ID, 1);
    ASSERT_NE(lg->zlog, nullptr);
    {
        syslog_sink::Stderr err;
        // The errno set here must survive both notice calls.
        errno = EINTR;
        tesk_notice_failure(lg, "listen on", "/tmp/.teskserv", EACCES, "retrying every 5 seconds");
        EXPECT_EQ(errno, EINTR);
        // A null last argument leaves off the "; ..." tail.
        tesk_notice_failure(lg, "write", "/var/run/teskd.pid", EROFS, nullptr);
        EXPECT_EQ(err.text(),
                  "teskd: cannot listen on /tmp/.teskserv: Permission denied; retrying every 5 "
                  "seconds\n"
                  "teskd: cannot write /var/run/teskd.pid: Read-only file system\n");
        // A handle that writes standard error itself is not doubled.
        lg->zlog->flags |= ZLOG_FLAG_STDERR;
        // With the handle already writing standard error, "once" must appear exactly once: first
        // and last find agree.
        tesk_notice(lg, ZLOG_NOTICE, "once");
        std::string text = err.text();
        EXPECT_EQ(text.find("once"), text.rfind("once"));
    }
    // Waiting for the second notice's text lets both records reach the sink before searching.
    const std::string &logged = sink.wait_for("Read-only file system");
    EXPECT_NE(logged.find("TESK-3: cannot listen on /tmp/.teskserv: Permission denied; retrying "
                          "every 5 seconds"),
              std::string::npos)
        << logged;
    EXPECT_NE(logged.find("TESK-3: cannot write /var/run/teskd.pid: Read-only file system"),
              std::string::npos)
        << logged;
    lib_stop(lg);
}

// With no context there is no syslog handle, only the "teskd: " line on standard error.
TEST(Notice, WithoutAContextOnlyStandardError) {
    syslog_sink::Stderr err;
    tesk_notice(nullptr, ZLOG_ERR, "early");
    EXPECT_EQ(err.text(), "teskd: early\n");
}

}  // namespace
