// teskd as a user starts it: the command line, the pid file and the signals.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/support/child.h"
#include "tests/support/files.h"
#include "tests/support/sandbox.h"

namespace {

using test_files::exists;
using test_files::slurp;

// Path where teskd writes its pid; the tests check that it appears, what it holds, its mode, and
// that it is gone afterwards.
constexpr const char *kPidFile = "/var/run/teskd.pid";

struct Outcome {
    // Raw wait status from waitpid; it stays -1 if the wait never fills it.
    int status = -1;
    std::string out;
    std::string err;
};

// Appends reads until read returns 0 (end of file) or an error, so it blocks until every write end
// of the pipe is closed.
std::string read_all(int fd) {
    std::string s;
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) {
        s.append(buf, static_cast<size_t>(n));
    }
    return s;
}

// Runs the built teskd with `args` after argv[0], its stdout and stderr on two pipes whose read
// ends go to the caller; returns -1 when a pipe cannot be made, and the child exits 127 if execv
// fails.
pid_t spawn(const std::vector<std::string> &args, int *out_fd, int *err_fd) {
    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0) {
        return -1;
    }
    std::string prog = test_build_path("teskd");
    pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        dup2(err[1], 2);
        std::vector<char *> argv;
        argv.push_back(const_cast<char *>(prog.c_str()));
        for (const std::string &a : args) {
            argv.push_back(const_cast<char *>(a.c_str()));
        }
        argv.push_back(nullptr);
        execv(prog.c_str(), argv.data());
        _exit(127);
    }
    // The parent drops its write ends so that read_all sees end of file once teskd exits.
    close(out[1]);
    close(err[1]);
    *out_fd = out[0];
    *err_fd = err[0];
    return pid;
}

// Reads all of stdout, then all of stderr, and only then reaps the child, so the status is filled
// after both streams close.
Outcome run(const std::vector<std::string> &args) {
    Outcome r;
    int out, err;
    pid_t pid = spawn(args, &out, &err);
    r.out = read_all(out);
    r.err = read_all(err);
    close(out);
    close(err);
    waitpid(pid, &r.status, 0);
    return r;
}

// Waits for a condition in short steps; the bound is generous.
template <typename F>
bool wait_for(F done) {
    return child::wait_until(done, std::chrono::seconds(5));
}

TEST(TeskdProcess, CommandLine) {
    TEST_REQUIRE_SANDBOX();
    const std::string usage =
        "Usage : teskd [OPTION...]\nDaemon which manages TESK.\n\n"
        "-d, --daemon       Runs in daemon mode\n"
        "-v, --version      Print program version\n"
        "-h, --help         Display this help and exit\n\n"
        "Report bugs to korvi-support@localhost\n";
    const std::string hint = "Try `teskd --help' for more information.\n";
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out;
        std::string err;
    };
    // Help and version print to stdout and exit 0; an unknown option or a stray argument prints
    // the hint to stderr and exits 1.
    const Case cases[] = {
        {{"--help"}, 0, usage, ""},     {{"-h"}, 0, usage, ""}, {{"--version"}, 0, "teskd\n", ""},
        {{"-v"}, 0, "teskd\n", ""},     {{"-x"}, 1, "", hint},  {{"--bogus"}, 1, "", hint},
        {{"extra", "-q"}, 1, "", hint},
    };
    for (const Case &c : cases) {
        Outcome r = run(c.args);
        // The first argument labels whichever case fails.
        ASSERT_TRUE(WIFEXITED(r.status)) << c.args[0];
        EXPECT_EQ(WEXITSTATUS(r.status), c.status) << c.args[0];
        EXPECT_EQ(r.out, c.out) << c.args[0];
        EXPECT_EQ(r.err, c.err) << c.args[0];
    }
    // None of these option runs may leave a pid file behind.
    EXPECT_FALSE(exists(kPidFile));
}

TEST(TeskdProcess, PidFileSighupAndSigterm) {
    TEST_REQUIRE_SANDBOX();
    int out, err;
    pid_t pid = spawn({}, &out, &err);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(wait_for([] { return exists(kPidFile); }));
    // The file can exist before it is written, so this waits for the exact text, for example
    // "4242\n" for pid 4242.
    ASSERT_TRUE(wait_for([&] { return slurp(kPidFile) == std::to_string(pid) + "\n"; }));
    struct stat st {};
    ASSERT_EQ(stat(kPidFile, &st), 0);
    // Masking with 07777 keeps the setuid, setgid and sticky bits as well as the permissions, so
    // the mode must be exactly 0644.
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    EXPECT_TRUE(exists("/tmp/.teskserv"));

    // SIGHUP changes nothing but the banner: the daemon stays.
    ASSERT_EQ(kill(pid, SIGHUP), 0);
    ASSERT_EQ(kill(pid, SIGUSR1), 0);
    usleep(50000);
    int status = 0;
    // With WNOHANG, waitpid returns 0 only while the child is still running.
    EXPECT_EQ(waitpid(pid, &status, WNOHANG), 0);
    EXPECT_TRUE(exists(kPidFile));

    ASSERT_EQ(kill(pid, SIGTERM), 0);
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_FALSE(exists(kPidFile));
    close(out);
    close(err);
}

TEST(TeskdProcess, DaemonModeWritesTheDetachedPid) {
    TEST_REQUIRE_SANDBOX();
    int out, err;
    // With -d the spawned process exits, and the pid file names a different, detached process.
    pid_t pid = spawn({"-d"}, &out, &err);
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // More than one byte means the file holds more than a bare newline.
    ASSERT_TRUE(wait_for([] { return slurp(kPidFile).size() > 1; }));
    std::string text = slurp(kPidFile);
    ASSERT_EQ(text.back(), '\n');
    pid_t daemon = static_cast<pid_t>(std::stol(text));
    EXPECT_NE(daemon, pid);
    // Signal 0 only checks that the process exists.
    ASSERT_EQ(kill(daemon, 0), 0);
    ASSERT_EQ(kill(daemon, SIGINT), 0);
    // Not our child: it is gone when its pid file is.
    EXPECT_TRUE(wait_for([] { return !exists(kPidFile); }));
    // The daemon is not this process's child, so it cannot be reaped; this polls until kill stops
    // finding it.
    EXPECT_TRUE(wait_for([&] { return kill(daemon, 0) != 0; }));
    close(out);
    close(err);
}

}  // namespace
