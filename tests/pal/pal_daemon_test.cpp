/*
 * Runs pal_daemonize, pal_daemonize_sync and pal_spawn in forked children and checks the processes
 * they start. The test process becomes a child subreaper, so a detached process is reparented to
 * it and can be reaped with wait. The started program, proc_probe, writes a report of its pid,
 * session, working directory, umask, open descriptors and the targets of descriptors 0 to 2.
 * read_report parses that report, and reap_probe ties it to the reaped pid.
 */
#include "pal/pal_daemon.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "tests/support/sandbox.h"

namespace {

constexpr const char *kWorkDir = "/tmp/.wd";

// What tests/peers/proc_probe saw of its own start.
struct Report {
    // pid and sid come first on one line. Every other field takes a line of its own, with fd
    // holding the targets of descriptors 0, 1 and 2.
    pid_t pid = 0, sid = 0;
    std::string cwd, umask, fds, fd[3];
};

bool read_report(const std::string &path, Report *r) {
    std::ifstream in(path);
    in >> r->pid >> r->sid;
    // Skips the newline left after sid, so getline reads the next line rather than an empty
    // remainder.
    in.ignore();
    std::getline(in, r->cwd);
    std::getline(in, r->umask);
    std::getline(in, r->fds);
    for (auto &f : r->fd) {
        std::getline(in, f);
    }
    // Returns false if the file was missing or had too few lines.
    return static_cast<bool>(in);
}

// Returns the exit code of pid, or -1 if waiting fails or the process did not end through exit.
int exit_status(pid_t pid) {
    int st = 0;
    if (waitpid(pid, &st, 0) < 0 || !WIFEXITED(st)) {
        return -1;
    }
    return WEXITSTATUS(st);
}

// Reads until end of file, so it returns only after every writer has closed the pipe, including a
// daemon that holds it as stdout.
std::string drain(int fd) {
    std::string s;
    char buf[256];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) {
        s.append(buf, static_cast<size_t>(n));
    }
    return s;
}

// Waits for the detached probe (it comes back to us as subreaper), checks
// that it ended well and reads what it reported.
void reap_probe(const std::string &report, Report *r) {
    int st = 0;
    pid_t pid = wait(&st);
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
    ASSERT_TRUE(read_report(report, r));
    EXPECT_EQ(r->pid, pid);
}

class PalDaemon : public testing::Test {
  protected:
    void SetUp() override {
        if (!test_sandboxed()) {
            GTEST_SKIP() << "no sandbox here";
        }
        // Detached grandchildren come back to us, so they can be waited for.
        ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
        // An existing directory is fine here; the result of mkdir is not checked.
        mkdir(kWorkDir, 0755);
        probe_ = test_build_path("tests/proc_probe");
    }
    std::string probe_;
};

TEST_F(PalDaemon, DaemonizeDetachesAndKeepsWhatItIsTold) {
    struct {
        int16_t keep_cwd, keep_stdio;
    } cases[] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    for (auto c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "keep_cwd " << c.keep_cwd << " keep_stdio " << c.keep_stdio);
        std::string report =
            "/tmp/.daemon" + std::to_string(c.keep_cwd) + std::to_string(c.keep_stdio);
        int out[2];
        ASSERT_EQ(pipe(out), 0);
        pid_t starter = fork();
        if (starter == 0) {
            // The pipe becomes stdout, so the test sees what both the starter and the probe print.
            dup2(out[1], STDOUT_FILENO);
            close(out[0]);
            close(out[1]);
            // Distinct exit codes tell which step failed in the starter.
            if (chdir(kWorkDir) < 0) {
                _exit(5);
            }
            // With umask 0 here, the 027 the probe reports must come from pal_daemonize.
            umask(0);
            std::printf("before ");  // buffered: written once, not twice
            if (pal_daemonize(c.keep_cwd, c.keep_stdio) != 0) {
                _exit(3);
            }
            execl(probe_.c_str(), "proc_probe", report.c_str(), "hello", nullptr);
            _exit(4);
        }
        close(out[1]);
        EXPECT_EQ(exit_status(starter), 0);
        std::string seen = drain(out[0]);
        close(out[0]);
        Report r;
        ASSERT_NO_FATAL_FAILURE(reap_probe(report, &r));
        // The probe leads its own session.
        EXPECT_EQ(r.sid, r.pid);
        EXPECT_EQ(r.cwd, c.keep_cwd ? kWorkDir : "/");
        EXPECT_EQ(r.umask, "027");
        if (c.keep_stdio) {
            EXPECT_EQ(seen, "before hello");
            // With stdio kept, the probe's stdout is still the test's pipe.
            EXPECT_EQ(r.fd[1].rfind("pipe:", 0), 0u) << r.fd[1];
        } else {
            EXPECT_EQ(seen, "before ");
            for (const auto &f : r.fd) {
                EXPECT_EQ(f, "/dev/null");
            }
        }
    }
}

TEST_F(PalDaemon, SyncStarterWaitsForTheReadyByte) {
    // ready: the daemon writes its byte and then waits to be released, so
    // the starter's status cannot come from the daemon's end.
    for (bool ready : {true, false}) {
        SCOPED_TRACE(ready ? "ready" : "gives up");
        int release[2];
        ASSERT_EQ(pipe(release), 0);
        pid_t starter = fork();
        if (starter == 0) {
            // The daemon must not hold the write end, or its read would never see end of file once
            // the test closes its own end.
            close(release[1]);
            int fd = -1;
            // The ready descriptor has to be a new one above stderr.
            if (pal_daemonize_sync(1, 1, &fd) != 0 || fd <= STDERR_FILENO) {
                _exit(3);
            }
            if (ready) {
                if (write(fd, "r", 1) != 1) {
                    _exit(4);
                }
                char c;
                _exit(read(release[0], &c, 1) == 0 ? 0 : 6);
            }
            _exit(0);
        }
        close(release[0]);
        // The starter exits with 255 when the daemon ends without writing its byte.
        EXPECT_EQ(exit_status(starter), ready ? 0 : 255);
        // Closing the write end releases a waiting daemon.
        close(release[1]);
        int st = 0;
        ASSERT_GT(wait(&st), 0);
        EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
    }
}

TEST_F(PalDaemon, SpawnStartsDetachedWithoutOurDescriptors) {
    // A descriptor without close-on-exec, above FD_SETSIZE.
    int leak = open("/dev/null", O_RDONLY);
    ASSERT_GE(leak, 0);
    ASSERT_EQ(dup2(leak, 1500), 1500);
    close(leak);
    char cwd[256];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    // The test's own cwd and umask are changed so the probe shows whether they were passed on;
    // both are restored at the end.
    ASSERT_EQ(chdir(kWorkDir), 0);
    mode_t old_mask = umask(0);

    struct {
        int keep_cwd, keep_fds;
    } cases[] = {{0, 0}, {1, 1}};
    for (auto c : cases) {
        SCOPED_TRACE(testing::Message() << "keep_cwd " << c.keep_cwd << " keep_fds " << c.keep_fds);
        std::string report = "/tmp/.spawn" + std::to_string(c.keep_fds);
        char *argv[] = {const_cast<char *>("proc_probe"), const_cast<char *>(report.c_str()),
                        nullptr};
        EXPECT_EQ(pal_spawn(probe_.c_str(), argv, c.keep_cwd, c.keep_fds), 0);
        Report r;
        ASSERT_NO_FATAL_FAILURE(reap_probe(report, &r));
        // A session of its own, which it does not lead: no terminal can
        // become its controlling one.
        EXPECT_NE(r.sid, getsid(0));
        EXPECT_NE(r.sid, r.pid);
        EXPECT_EQ(r.umask, "027");
        EXPECT_EQ(r.cwd, c.keep_cwd ? kWorkDir : "/");
        if (c.keep_fds) {
            // Padding with spaces matches 1500 only as a whole number in the list.
            EXPECT_NE((" " + r.fds + " ").find(" 1500 "), std::string::npos) << r.fds;
        } else {
            EXPECT_EQ(r.fds, "0 1 2");
            for (const auto &f : r.fd) {
                EXPECT_EQ(f, "/dev/null");
            }
        }
    }
    close(1500);
    umask(old_mask);
    ASSERT_EQ(chdir(cwd), 0);
}

TEST_F(PalDaemon, SpawnOfAMissingProgramStillReturnsZero) {
    char *argv[] = {const_cast<char *>("nothing"), nullptr};
    // The failure happens in the child after the fork, so the call still returns 0 and the child
    // ends with a nonzero status.
    EXPECT_EQ(pal_spawn("/tmp/.no-such-program", argv, 0, 0), 0);
    int st = 0;
    ASSERT_GT(wait(&st), 0);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) != 0);
}

}  // namespace
