/*
 * Checks the platform layer's standard-library wrappers. Error text goes to standard error or the
 * console as one line per call, cut to 1023 characters plus a newline. It also checks the
 * host-order port of a socket address, the start and stop hooks, and the system name. Standard
 * error is captured by pointing descriptor 2 at a pipe, and console tests need the sandbox.
 */
#include "pal/pal_stdlib.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/un.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <string>

#include "tests/pal/fake_console.h"
#include "tests/support/sandbox.h"

namespace {

// Runs fn with standard error going into a pipe; returns what it wrote.
template <typename F>
std::string stderr_of(F fn) {
    int p[2];
    if (pipe(p) < 0) {
        return "";
    }
    // The original descriptor is kept so it can be restored after fn runs. The write end is closed
    // at once so that, after restoring, the pipe has no writer left and the read loop ends at
    // end-of-file.
    int saved = dup(STDERR_FILENO);
    dup2(p[1], STDERR_FILENO);
    close(p[1]);
    fn();
    // Flushes stdio while descriptor 2 still points at the pipe; otherwise buffered text would
    // reach the real stderr after the restore.
    std::fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);
    std::string s;
    char buf[512];
    ssize_t n;
    while ((n = read(p[0], buf, sizeof buf)) > 0) {
        s.append(buf, static_cast<size_t>(n));
    }
    close(p[0]);
    return s;
}

TEST(PalStdlib, SystemErrWritesOneLineCutAt1023) {
    EXPECT_EQ(stderr_of([] { pal_system_err("%s failed: %d", "bind", -1); }), "bind failed: -1\n");
    std::string longer(2000, 'x');
    EXPECT_EQ(stderr_of([&] { pal_system_err("%s", longer.c_str()); }),
              std::string(1023, 'x') + "\n");
}

TEST(PalStdlib, ConsoleErrWritesALinePerCall) {
    TEST_REQUIRE_SANDBOX();
    FakeConsole console;
    ASSERT_TRUE(console.ok());
    EXPECT_EQ(pal_console_err("%s %d", "limit", 7), 0);
    std::string longer(2000, 'y');
    EXPECT_EQ(pal_console_err("%s", longer.c_str()), 0);
    EXPECT_EQ(console.text(), "limit 7\n" + std::string(1023, 'y') + "\n");
}

TEST(PalStdlib, ConsoleErrWithoutConsoleWritesNothing) {
    TEST_REQUIRE_SANDBOX();
    // An empty tmpfs over /dev hides /dev/console, so the call finds no console, still returns 0
    // and creates no file.
    ASSERT_EQ(mount("tmpfs", "/dev", "tmpfs", 0, nullptr), 0);
    EXPECT_EQ(pal_console_err("lost %d", 1), 0);
    EXPECT_NE(access("/dev/console", F_OK), 0);
    umount2("/dev", MNT_DETACH);
}

TEST(PalStdlib, SockaddrPortInHostOrder) {
    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    sin.sin_port = htons(8080);
    sockaddr_in6 sin6{};
    sin6.sin6_family = AF_INET6;
    sin6.sin6_port = htons(65535);
    sockaddr_un sun{};
    sun.sun_family = AF_UNIX;
    EXPECT_EQ(pal_sockaddr_port(reinterpret_cast<sockaddr *>(&sin)), 8080);
    EXPECT_EQ(pal_sockaddr_port(reinterpret_cast<sockaddr *>(&sin6)), 65535);
    // A Unix-domain address has no port, so the result is 0.
    EXPECT_EQ(pal_sockaddr_port(reinterpret_cast<sockaddr *>(&sun)), 0);
}

TEST(PalStdlib, HooksAndSystemName) {
    EXPECT_EQ(pal_stdlib_start(nullptr), 1);
    EXPECT_EQ(pal_stdlib_stop(), 0);
    utsname u{};
    ASSERT_EQ(uname(&u), 0);
    EXPECT_STREQ(pal_uname(), u.domainname);
}

}  // namespace
