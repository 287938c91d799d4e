/*
 * Sets up the suite's common signal dispositions. pal_signal_set installs a handler with an empty
 * mask and restarting calls, and pal_signal_init applies it: first the list of ignored signals,
 * then the two resource-limit handlers. Each handler writes its fixed text to the console through
 * limit_exceeded and then ignores its own signal, so it runs at most once.
 */
#include "pal/pal_signal.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

namespace {

constexpr const char *kConsole = "/dev/console";
constexpr std::string_view kCpuText = "CPU limit exceeded\n";
constexpr std::string_view kFsizeText = "File size limit exceeded\n";

constexpr int kIgnored[] = {SIGHUP, SIGUSR1, SIGUSR2, SIGPIPE, SIGTSTP, SIGTTIN, SIGTTOU};

// Runs inside a signal handler: open, write, close and sigaction only, since
// stdio and the formatter are not safe there.
void limit_exceeded(int sig, std::string_view text) {
    // errno is saved and restored so the interrupted code never sees a value changed by open,
    // write, close or sigaction.
    int saved = errno;
    int fd = open(kConsole, O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0) {
        ssize_t rc = write(fd, text.data(), text.size());
        (void)rc;
        close(fd);
    }
    // From here on the signal is ignored, so a process still over its limit writes the message
    // once and not on every repeat.
    struct sigaction sa {};
    sa.sa_handler = SIG_IGN;
    sigaction(sig, &sa, nullptr);
    errno = saved;
}

}  // namespace

extern "C" {

pal_sighandler_t pal_signal_set(int sig, pal_sighandler_t handler) {
    struct sigaction sa {
    }, old{};
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    // SA_RESTART: a system call this signal interrupts restarts rather than failing with EINTR.
    sa.sa_flags = SA_RESTART;
    if (sigaction(sig, &sa, &old) < 0) {
        return SIG_ERR;
    }
    return old.sa_handler;
}

void pal_signal_init(void) {
    for (int sig : kIgnored) {
        pal_signal_set(sig, SIG_IGN);
    }
    pal_signal_set(SIGXCPU, pal_sigxcpu);
    pal_signal_set(SIGXFSZ, pal_sigxfsz);
}

void pal_sigxcpu(int) {
    limit_exceeded(SIGXCPU, kCpuText);
}

void pal_sigxfsz(int) {
    limit_exceeded(SIGXFSZ, kFsizeText);
}

}  // extern "C"
