/*
 * Tests readn and writen over connected UNIX-domain socket pairs. Forked peers write slowly, send
 * a signal or drain slowly, so that short reads, EAGAIN and EINTR all occur. Pair owns both ends
 * of a pair and closes whatever is still open. wait_exit reaps a forked peer so that its exit
 * status becomes part of each test's result. The tests expect readn to return what it gathered
 * before end of file, and both calls to return -1 with errno left as the failing system call set
 * it.
 */
#include "pal/pal_io.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace {

// Both ends of a stream socket pair; a and b stay -1 if socketpair fails, so the destructor and
// the tests see an invalid descriptor rather than a stale one.
struct Pair {
    int a = -1, b = -1;
    Pair() {
        int sv[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) == 0) {
            a = sv[0];
            b = sv[1];
        }
    }
    // Copying is deleted so that no two objects close the same descriptor.
    Pair(const Pair &) = delete;
    Pair &operator=(const Pair &) = delete;
    ~Pair() {
        for (int fd : {a, b}) {
            if (fd >= 0) {
                close(fd);
            }
        }
    }
    // Closes the far end early so the reader meets end of file; resetting b to -1 keeps the
    // destructor from closing it a second time.
    void close_b() {
        close(b);
        b = -1;
    }
};

// A peer process that writes the pieces with short pauses between them.
pid_t slow_writer(int fd, const std::vector<std::string> &pieces, bool close_after) {
    // The child sleeps 2 ms before each piece, so a reader in the parent finds only part of the
    // data at a time; a short write makes the child exit with 1, which wait_exit then reports.
    pid_t pid = fork();
    if (pid == 0) {
        for (const auto &p : pieces) {
            usleep(2000);
            if (write(fd, p.data(), p.size()) != static_cast<ssize_t>(p.size())) {
                _exit(1);
            }
        }
        if (close_after) {
            close(fd);
        }
        _exit(0);
    }
    return pid;
}

int wait_exit(pid_t pid) {
    int st = 0;
    // Yields the child's exit status, or -1 if waitpid fails or the child did not exit normally,
    // such as when a signal ended it.
    return waitpid(pid, &st, 0) == pid && WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

TEST(PalIo, ReadnStopsAtEndOfFile) {
    Pair p;
    ASSERT_EQ(write(p.b, "0123456789", 10), 10);
    p.close_b();
    char buf[24] = {};
    // 24 bytes are asked for but the peer sent 10 and closed, so readn returns the 10 it has; the
    // next call, already at end of file, returns 0.
    EXPECT_EQ(readn(p.a, buf, 24), 10);
    EXPECT_EQ(std::string(buf, 10), "0123456789");
    EXPECT_EQ(readn(p.a, buf, 24), 0);
}

TEST(PalIo, ReadnWaitsOnNonBlockingSocketUntilAllArrived) {
    Pair p;
    // Only the reading end is non-blocking, so reads between the pieces fail with EAGAIN; readn
    // must keep waiting until 4 + 6 + 5 = 15 bytes have come.
    ASSERT_EQ(fcntl(p.a, F_SETFL, O_NONBLOCK), 0);
    pid_t pid = slow_writer(p.b, {"head", "er-and", "-text"}, false);
    char buf[15] = {};
    EXPECT_EQ(readn(p.a, buf, 15), 15);
    EXPECT_EQ(std::string(buf, 15), "header-and-text");
    EXPECT_EQ(wait_exit(pid), 0);
}

// Counts SIGUSR1 deliveries; it is global because a signal handler receives no context.
int interrupts = 0;
void on_usr1(int) {
    interrupts++;
}

TEST(PalIo, ReadnRidesOverInterruptedCalls) {
    struct sigaction sa {};
    sa.sa_handler = on_usr1;  // no SA_RESTART: the read fails with EINTR
    ASSERT_EQ(sigaction(SIGUSR1, &sa, nullptr), 0);
    Pair p;
    pid_t parent = getpid();
    pid_t pid = fork();
    // The child waits 20 ms so the parent is already blocked in readn when the signal lands, then
    // 20 ms more, so the data comes only after the interrupted read has been retried.
    if (pid == 0) {
        usleep(20000);
        kill(parent, SIGUSR1);
        usleep(20000);
        _exit(write(p.b, "abcd", 4) == 4 ? 0 : 1);
    }
    char buf[4];
    EXPECT_EQ(readn(p.a, buf, 4), 4);
    EXPECT_EQ(interrupts, 1);
    EXPECT_EQ(wait_exit(pid), 0);
    // Restores the default action so later tests in this process are not affected.
    signal(SIGUSR1, SIG_DFL);
}

TEST(PalIo, ReadnReportsErrors) {
    char buf[4];
    errno = 0;
    EXPECT_EQ(readn(-1, buf, 4), -1);
    EXPECT_EQ(errno, EBADF);
    Pair p;
    // A zero-length request returns 0 at once.
    EXPECT_EQ(readn(p.a, buf, 0), 0);
}

TEST(PalIo, WritenOfNothingWritesNothing) {
    Pair p;
    ASSERT_EQ(fcntl(p.a, F_SETFL, O_NONBLOCK), 0);
    // Zero and negative lengths both return 0; the non-blocking read then fails with EAGAIN, which
    // shows that no byte reached the peer.
    EXPECT_EQ(writen(p.b, "x", 0), 0);
    EXPECT_EQ(writen(p.b, "x", -5), 0);
    char c;
    EXPECT_EQ(read(p.a, &c, 1), -1);
    EXPECT_EQ(errno, EAGAIN);
}

TEST(PalIo, WritenPushesPastAFullSocket) {
    Pair p;
    ASSERT_EQ(fcntl(p.a, F_SETFL, O_NONBLOCK), 0);
    int small = 4096;
    // A small send buffer on the non-blocking writer means 1 << 20 bytes fill it many times over,
    // so writen has to retry after EAGAIN.
    setsockopt(p.a, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    std::vector<unsigned char> out(1 << 20);
    for (size_t i = 0; i < out.size(); i++) {
        out[i] = static_cast<unsigned char>(i * 7 + i / 251);
    }
    // The reader drains in small pieces while the writer meets EAGAIN.
    pid_t pid = fork();
    if (pid == 0) {
        std::vector<unsigned char> in(out.size());
        size_t got = 0;
        while (got < in.size()) {
            // The reader takes at most 3000 bytes per call and exits with 1 on error or early end
            // of file, and with 2 if the bytes differ from what was sent.
            ssize_t r = read(p.b, in.data() + got, std::min<size_t>(3000, in.size() - got));
            if (r <= 0) {
                _exit(1);
            }
            got += static_cast<size_t>(r);
        }
        _exit(in == out ? 0 : 2);
    }
    EXPECT_EQ(writen(p.a, out.data(), static_cast<int>(out.size())), static_cast<int>(out.size()));
    EXPECT_EQ(wait_exit(pid), 0);
}

TEST(PalIo, WritenReportsErrors) {
    // SIGPIPE is ignored so that writing to the closed peer returns EPIPE instead of ending the
    // test process; the default is restored at the end.
    signal(SIGPIPE, SIG_IGN);
    Pair p;
    p.close_b();
    errno = 0;
    EXPECT_EQ(writen(p.a, "abc", 3), -1);
    EXPECT_EQ(errno, EPIPE);
    errno = 0;
    EXPECT_EQ(writen(-1, "abc", 3), -1);
    EXPECT_EQ(errno, EBADF);
    signal(SIGPIPE, SIG_DFL);
}

}  // namespace
