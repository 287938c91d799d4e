/*
 * Tests pal_signal_set and pal_signal_init. pal_signal_set should install handlers with SA_RESTART
 * and return the previous handler. pal_signal_init should ignore hangup, user, pipe and terminal
 * job-control signals and send SIGXCPU and SIGXFSZ to pal_sigxcpu and pal_sigxfsz. current reads
 * the handler and flags installed for a signal without changing them. The limit tests run in a
 * sandbox, and each limit handler is expected to print once to the console and then leave its
 * signal ignored.
 */
#include "pal/pal_signal.h"

#include <gtest/gtest.h>
#include <signal.h>

#include "tests/pal/fake_console.h"
#include "tests/support/sandbox.h"

namespace {

void handler_a(int) {}
void handler_b(int) {}

// A null new action makes sigaction only report the installed one.
pal_sighandler_t current(int sig, int *flags) {
    struct sigaction sa {};
    sigaction(sig, nullptr, &sa);
    if (flags != nullptr) {
        *flags = sa.sa_flags;
    }
    return sa.sa_handler;
}

TEST(PalSignal, SetRestartsCallsAndReturnsThePreviousHandler) {
    pal_signal_set(SIGUSR2, SIG_DFL);
    EXPECT_EQ(pal_signal_set(SIGUSR2, handler_a), SIG_DFL);
    EXPECT_EQ(pal_signal_set(SIGUSR2, handler_b), handler_a);
    int flags = 0;
    EXPECT_EQ(current(SIGUSR2, &flags), handler_b);
    EXPECT_TRUE(flags & SA_RESTART);
    struct sigaction sa {};
    sigaction(SIGUSR2, nullptr, &sa);
    // SIGINT must not be in the handler's mask, so other signals are not blocked while the handler
    // runs.
    EXPECT_EQ(sigismember(&sa.sa_mask, SIGINT), 0);
    // SIGKILL cannot be caught, so the failure shows up as SIG_ERR.
    EXPECT_EQ(pal_signal_set(SIGKILL, handler_a), SIG_ERR);
    pal_signal_set(SIGUSR2, SIG_DFL);
}

TEST(PalSignal, InitIgnoresJobAndPipeSignalsAndWatchesLimits) {
    pal_signal_init();
    for (int sig : {SIGHUP, SIGUSR1, SIGUSR2, SIGPIPE, SIGTSTP, SIGTTIN, SIGTTOU}) {
        EXPECT_EQ(current(sig, nullptr), SIG_IGN) << sig;
    }
    EXPECT_EQ(current(SIGXCPU, nullptr), pal_sigxcpu);
    EXPECT_EQ(current(SIGXFSZ, nullptr), pal_sigxfsz);
    EXPECT_EQ(current(SIGINT, nullptr), SIG_DFL);
}

TEST(PalSignal, LimitSignalsWarnOnTheConsoleOnce) {
    TEST_REQUIRE_SANDBOX();
    FakeConsole console;
    ASSERT_TRUE(console.ok());
    pal_signal_init();
    // The second of each is ignored: no text, and the process lives on.
    for (int i = 0; i < 2; i++) {
        // raise runs the handler before it returns, so the console text is complete by the time it
        // is checked.
        raise(SIGXCPU);
        raise(SIGXFSZ);
    }
    EXPECT_EQ(console.text(), "CPU limit exceeded\nFile size limit exceeded\n");
    EXPECT_EQ(current(SIGXCPU, nullptr), SIG_IGN);
    EXPECT_EQ(current(SIGXFSZ, nullptr), SIG_IGN);
}

TEST(PalSignal, LimitSignalWithoutConsoleStillIgnores) {
    TEST_REQUIRE_SANDBOX();
    // No console device at all: nothing is created in its place.
    ASSERT_EQ(mount("tmpfs", "/dev", "tmpfs", 0, nullptr), 0);
    // With tmpfs mounted over /dev there is no console, but the handler must still switch the
    // signal to ignored.
    pal_signal_init();
    raise(SIGXFSZ);
    EXPECT_EQ(current(SIGXFSZ, nullptr), SIG_IGN);
    // The handler must not leave a file where the console was.
    EXPECT_NE(access("/dev/console", F_OK), 0);
    umount2("/dev", MNT_DETACH);
}

}  // namespace
