#include "pal/pal_daemon.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>

namespace {

constexpr const char *kDevNull = "/dev/null";
constexpr const char *kRoot = "/";
constexpr mode_t kDaemonUmask = 027;
constexpr int kSyncFailStatus = 255;
constexpr int kExecFailStatus = 127;

// /dev/null onto 0, 1 and 2; a failed open leaves them as they are.
void stdio_to_null() {
    int fd = open(kDevNull, O_RDWR);
    if (fd < 0) {
        return;
    }
    dup2(fd, STDIN_FILENO);
    dup2(fd, STDOUT_FILENO);
    dup2(fd, STDERR_FILENO);
    if (fd > STDERR_FILENO) {
        close(fd);
    }
}

// Steps after the fork shared by both forms of daemonising.
int detach(int16_t keep_cwd, int16_t keep_stdio) {
    if (setsid() < 0) {
        perror("setsid");
        return -1;
    }
    if (keep_cwd == 0 && chdir(kRoot) < 0) {
        // "/" is always there; nothing better to do than stay.
    }
    if (keep_stdio == 0) {
        stdio_to_null();
    }
    umask(kDaemonUmask);
    return 0;
}

// Closes every descriptor below limit: one call, not one per descriptor.
void close_below(rlim_t limit) {
    if (limit == 0) {
        return;
    }
    unsigned last = limit > UINT_MAX ? UINT_MAX : static_cast<unsigned>(limit - 1);
    if (close_range(0, last, 0) == 0) {
        return;
    }
    for (unsigned fd = 0; fd <= last; fd++) {
        close(static_cast<int>(fd));
    }
}

}  // namespace

extern "C" {

int pal_daemonize(int16_t keep_cwd, int16_t keep_stdio) {
    // What stdio holds now is written once, by the process that wrote it.
    fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0) {
        perror("fork");
        return -1;
    }
    if (pid > 0) {
        // The starter's exit handlers belong to the daemon, not to it.
        _exit(0);
    }
    return detach(keep_cwd, keep_stdio);
}

int pal_daemonize_sync(int16_t keep_cwd, int16_t keep_stdio, int *ready_fd_out) {
    int p[2];
    if (pipe2(p, O_CLOEXEC) < 0) {
        perror("pipe");
        return -1;
    }
    // The write end must survive stdio going to /dev/null.
    if (p[1] <= STDERR_FILENO) {
        int moved = fcntl(p[1], F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
        if (moved >= 0) {
            close(p[1]);
            p[1] = moved;
        }
    }
    fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0) {
        perror("fork");
        close(p[0]);
        close(p[1]);
        return -1;
    }
    if (pid > 0) {
        close(p[1]);
        char byte;
        ssize_t r;
        do {
            r = read(p[0], &byte, 1);
        } while (r < 0 && errno == EINTR);
        _exit(r == 1 ? 0 : kSyncFailStatus);
    }
    close(p[0]);
    if (ready_fd_out != nullptr) {
        *ready_fd_out = p[1];
    }
    return detach(keep_cwd, keep_stdio);
}

int pal_spawn(const char *path, char *const argv[], int keep_cwd, int keep_fds) {
    pid_t pid = fork();
    if (pid < 0) {
        return -1;
    }
    if (pid == 0) {
        if (keep_fds == 0) {
            rlimit rl{};
            if (getrlimit(RLIMIT_NOFILE, &rl) < 0) {
                perror("getrlimit() failed\n");
                _exit(1);
            }
            close_below(rl.rlim_cur);
        }
        setsid();
        if (fork() != 0) {
            _exit(0);
        }
        umask(kDaemonUmask);
        if (keep_cwd == 0 && chdir(kRoot) < 0) {
            // As above: stay where we are.
        }
        if (keep_fds == 0) {
            stdio_to_null();
        }
        execv(path, argv);
        _exit(kExecFailStatus);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return -1;
        }
    }
    return 0;
}

}  // extern "C"
