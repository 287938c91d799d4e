// A daemon skeleton as a whole process: context, timers, socket tasks,
// messages with this process over a local socket, a clean stop on SIGTERM.
// Under the sanitizer build its exit status also says that nothing leaked.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>

#include "tests/support/sandbox.h"

namespace {

constexpr const char *kPath = "/tmp/.skeleton";

int connect_to(const char *path) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un sun{};
    sun.sun_family = AF_UNIX;
    std::strncpy(sun.sun_path, path, sizeof sun.sun_path - 1);
    if (connect(fd, reinterpret_cast<sockaddr *>(&sun), sizeof sun) < 0) {
        close(fd);
        return -1;
    }
    return fd;
}

bool ask(int fd, const char *req, char reply[4]) {
    if (write(fd, req, 4) != 4) {
        return false;
    }
    size_t got = 0;
    while (got < 4) {
        ssize_t n = read(fd, reply + got, 4 - got);
        if (n <= 0) {
            return false;
        }
        got += static_cast<size_t>(n);
    }
    return true;
}

TEST(Skeleton, RunsTimersAndSocketsAndStopsCleanlyOnSigterm) {
    TEST_REQUIRE_SANDBOX();
    const std::string prog = test_build_path("tests/skeleton_daemon");
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        execl(prog.c_str(), prog.c_str(), kPath, static_cast<char *>(nullptr));
        _exit(127);
    }
    int fd = -1;
    for (int i = 0; i < 1000 && fd < 0; i++) {
        fd = connect_to(kPath);
        if (fd < 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ASSERT_GE(fd, 0);

    char reply[4];
    ASSERT_TRUE(ask(fd, "ping", reply));
    EXPECT_EQ(std::string(reply, 4), "pong");
    // The timer keeps ticking while the socket is served.
    uint32_t ticks = 0;
    for (int i = 0; i < 1000 && ticks < 3; i++) {
        ASSERT_TRUE(ask(fd, "tick", reply));
        std::memcpy(&ticks, reply, 4);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_GE(ticks, 3u);
    // A second connection is served alongside the first.
    int fd2 = connect_to(kPath);
    ASSERT_GE(fd2, 0);
    ASSERT_TRUE(ask(fd2, "ping", reply));
    close(fd2);

    ASSERT_EQ(kill(pid, SIGTERM), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    close(fd);
}

}  // namespace
