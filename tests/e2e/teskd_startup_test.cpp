// What teskd says about itself when it starts: a path it cannot use and
// why, on standard error and to syslog, with the exit status unchanged; and,
// started alone, that it has no log file yet.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

#include "tests/support/child.h"
#include "tests/support/files.h"
#include "tests/support/sandbox.h"
#include "tests/teskd/syslog_sink.h"

namespace {

constexpr const char *kNoFileLine =
    "teskd: no log file: records reach subscribed terminals only, until the management module "
    "sends \"log file\"\n";

// A socket file left behind by a run of root.
void leave_root_socket(const char *path) {
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    std::snprintf(sa.sun_path, sizeof sa.sun_path, "%s", path);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa), 0);
    close(fd);
}

// The line of standard error without the program's name and the newline:
// what syslog gets.
std::string stderr_text(const std::string &line) {
    return line.substr(7, line.size() - 8);
}

struct StartedTeskd {
    pid_t pid = -1;
    int err = -1;
    std::string text;

    // Starts teskd, as user uid unless it is 0, its standard error on a pipe.
    bool start(uid_t uid) {
        int p[2];
        if (pipe2(p, O_CLOEXEC) != 0) {
            return false;
        }
        std::string prog = test_build_path("teskd");
        pid = fork();
        if (pid == 0) {
            dup2(p[1], 2);
            if (uid != 0 && (setgid(uid) != 0 || setuid(uid) != 0)) {
                _exit(126);
            }
            execl(prog.c_str(), prog.c_str(), static_cast<char *>(nullptr));
            _exit(127);
        }
        close(p[1]);
        err = p[0];
        fcntl(err, F_SETFL, O_NONBLOCK);
        return pid > 0;
    }
    // Standard error so far, once it holds `want` (or the bound passed).
    const std::string &wait_for(const std::string &want) {
        child::wait_until(
            [&] {
                char buf[1024];
                ssize_t n;
                while ((n = read(err, buf, sizeof buf)) > 0) {
                    text.append(buf, static_cast<size_t>(n));
                }
                return text.find(want) != std::string::npos;
            },
            std::chrono::seconds(20));
        return text;
    }
    // The exit status; SIGTERM first when it still runs.
    int finish() {
        int status = -1;
        if (waitpid(pid, &status, WNOHANG) == 0) {
            kill(pid, SIGTERM);
            waitpid(pid, &status, 0);
        }
        close(err);
        return status;
    }
};

TEST(TeskdStartup, FailuresNameThePathAndTheError) {
    TEST_REQUIRE_SANDBOX();
    syslog_sink::Sink sink;
    ASSERT_TRUE(sink.open());
    ASSERT_EQ(chmod("/dev/log", 0666), 0);
    struct Case {
        const char *what;
        std::function<void()> prepare;
        uid_t uid;
        std::string line;  // on standard error, the first
        bool runs_on;      // or exits with 255
    };
    const Case cases[] = {
        {"a user after a run of root",
         [] {
             leave_root_socket("/tmp/.tesk_show");
             leave_root_socket("/tmp/.teskserv");
         },
         65534, "teskd: cannot serve show commands on /tmp/.tesk_show: Address already in use\n",
         false},
        {"a collector path that cannot be moved",
         [] {
             ASSERT_EQ(mkdir("/tmp/.teskserv", 0755), 0);
             ASSERT_EQ(mount("tmpfs", "/tmp/.teskserv", "tmpfs", 0, nullptr), 0);
         },
         0,
         "teskd: cannot listen on /tmp/.teskserv: Address already in use; retrying every 5 "
         "seconds\n",
         true},
        {"no writable /run",
         [] {
             ASSERT_EQ(umount("/tmp/.teskserv"), 0);
             ASSERT_EQ(mount(nullptr, "/run", nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
         },
         0,
         "teskd: cannot write /var/run/teskd.pid: Read-only file system; running without a pid "
         "file\n",
         true},
    };
    for (const Case &c : cases) {
        unlink("/tmp/.tesk_show");
        unlink("/tmp/.teskserv");
        rmdir("/tmp/.teskserv");
        c.prepare();
        StartedTeskd run;
        ASSERT_TRUE(run.start(c.uid)) << c.what;
        const std::string &err = run.wait_for(c.line);
        EXPECT_EQ(err.substr(0, c.line.size()), c.line) << c.what;
        const std::string text = stderr_text(c.line);
        EXPECT_NE(sink.wait_for(text).find("TESK-3: " + text), std::string::npos) << c.what;
        int status = run.finish();
        ASSERT_TRUE(WIFEXITED(status)) << c.what;
        EXPECT_EQ(WEXITSTATUS(status), c.runs_on ? 0 : 255) << c.what;
    }
}

TEST(TeskdStartup, AloneItSaysItHasNoLogFile) {
    TEST_REQUIRE_SANDBOX();
    syslog_sink::Sink sink;
    ASSERT_TRUE(sink.open());
    StartedTeskd run;
    ASSERT_TRUE(run.start(0));
    EXPECT_EQ(run.wait_for(kNoFileLine), kNoFileLine);
    const std::string text = stderr_text(kNoFileLine);
    EXPECT_NE(sink.wait_for(text).find("TESK-5: " + text), std::string::npos);
    int status = run.finish();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
