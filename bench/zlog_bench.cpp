// One zlog_info (format, level check, collector send, one local file)
// against glibc syslog(3) to rsyslog writing one file, on the same text.
// Runs in a private mount namespace with its own /tmp and /dev, so the
// collector path and /dev/log are its own; needs root and rsyslogd.
#include <benchmark/benchmark.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "lib/core/lib.h"
#include "lib/ctx/lib_ctx.h"
#include "lib/log/pal_log.h"
#include "lib/log/tesk_client.h"
#include "lib/log/zlog.h"

namespace {

// Checked for execute permission in main before start_rsyslog forks it; the same string is passed
// as both the program path and argv[0].
constexpr const char *kRsyslogd = "/usr/sbin/rsyslogd";
// Both benchmarks format this same 120-character payload followed by a counter, so each record
// carries the same text.
const std::string kText(120, 't');

// Created and configured in main before RunSpecifiedBenchmarks, and read by BM_zlog_info both in
// its loop and for its counter.
lib_globals *lg = nullptr;
// Pid of the forked rsyslogd. It stays -1 until start_rsyslog runs, and main later uses it to send
// SIGTERM and to reap the child.
pid_t rsyslog = -1;
// Cleared only after lib_stop. The drain loop tests it between reads, so the collector keeps
// consuming while the library is still sending.
std::atomic<bool> draining{true};

bool exists(const char *path) {
    struct stat st {};
    return stat(path, &st) == 0;
}

// Order matters here. The real /dev is bind-mounted under /run/zlogbench before a tmpfs covers
// /dev, because after that the original device nodes can be reached only through that bind. Making
// / recursively private first keeps these mounts from propagating outside the namespace.
bool private_mounts() {
    if (unshare(CLONE_NEWNS) < 0 ||
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) < 0) {
        return false;
    }
    mkdir("/run/zlogbench", 0755);
    if (mount("/dev", "/run/zlogbench", nullptr, MS_BIND | MS_REC, nullptr) < 0 ||
        mount("tmpfs", "/tmp", "tmpfs", 0, nullptr) < 0 ||
        mount("tmpfs", "/dev", "tmpfs", 0, nullptr) < 0) {
        return false;
    }
    // Each listed node gets an empty regular file as its mount point, and the matching real node
    // is bind-mounted over it. Failures of these binds are ignored.
    for (const char *d : {"null", "zero", "random", "urandom", "full", "tty", "console"}) {
        std::string dst = std::string("/dev/") + d;
        std::ofstream(dst).close();
        mount((std::string("/run/zlogbench/") + d).c_str(), dst.c_str(), nullptr, MS_BIND, nullptr);
    }
    return true;
}

// The config sends local7 to /tmp/rsyslog.out and sets the imuxsock rate-limit interval to 0, so
// the benchmark's flood of messages is not throttled. With -n the daemon stays in the foreground,
// so the forked pid is rsyslogd itself.
bool start_rsyslog() {
    std::ofstream("/tmp/rsyslog.conf")
        << "global(workDirectory=\"/tmp\")\n"
           "module(load=\"imuxsock\" SysSock.Name=\"/dev/log\" SysSock.RateLimit.Interval=\"0\")\n"
           "local7.* action(type=\"omfile\" file=\"/tmp/rsyslog.out\")\n";
    rsyslog = fork();
    if (rsyslog == 0) {
        execl(kRsyslogd, kRsyslogd, "-n", "-f", "/tmp/rsyslog.conf", "-i", "/tmp/rsyslog.pid",
              static_cast<char *>(nullptr));
        // If exec fails the child exits with 127. The parent then waits out the poll and reports
        // failure because /dev/log never appears.
        _exit(127);
    }
    // Polls up to 500 times at 10 ms intervals, about 5 s in all, for rsyslogd to create its
    // socket.
    for (int i = 0; i < 500 && !exists("/dev/log"); i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return exists("/dev/log");
}

// The collector's part: take the records and drop them.
void drain(int lfd) {
    // Accepts a single connection and reads from it until EOF, an error, or draining is cleared.
    // Any later connection stays unread in the backlog.
    int fd = accept(lfd, nullptr, nullptr);
    char buf[65536];
    while (draining && fd >= 0 && read(fd, buf, sizeof buf) > 0) {
    }
    if (fd >= 0) {
        close(fd);
    }
}

void BM_zlog_info(benchmark::State &state) {
    int i = 0;
    for (auto _ : state) {
        zlog_info(lg, "%s %d", kText.c_str(), i++);
    }
    // Reports the client's dropped count, or -1 when lg has no tesk_client.
    state.counters["dropped"] =
        lg->tesk_client != nullptr ? static_cast<double>(lg->tesk_client->dropped) : -1;
}
BENCHMARK(BM_zlog_info);

void BM_glibc_syslog_to_rsyslog(benchmark::State &state) {
    // LOG_NDELAY opens the /dev/log connection here rather than inside the first timed syslog
    // call. LOG_LOCAL7 matches the only rule in the rsyslog config.
    openlog("BENCH", LOG_PID | LOG_NDELAY, LOG_LOCAL7);
    int i = 0;
    for (auto _ : state) {
        syslog(LOG_INFO, "%s %d", kText.c_str(), i++);
    }
    closelog();
}
BENCHMARK(BM_glibc_syslog_to_rsyslog);

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    // Returns 0 rather than an error status, so an environment without root or rsyslogd ends the
    // run quietly.
    if (!private_mounts() || access(kRsyslogd, X_OK) != 0 || !start_rsyslog()) {
        std::fprintf(stderr, "zlog_bench: needs root, mount namespaces and rsyslogd\n");
        return 0;
    }
    // The collector socket is bound and listening, and its thread is running, before the library
    // is created and started.
    int lfd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un sun{};
    sun.sun_family = AF_UNIX;
    std::strcpy(sun.sun_path, TESK_SERVER_PATH);
    if (bind(lfd, reinterpret_cast<sockaddr *>(&sun), sizeof sun) < 0 || listen(lfd, 5) < 0) {
        return 1;
    }
    std::thread collector(drain, lfd);

    lg = lib_create("zlog_bench");
    lib_start(lg);
    lg->module_id = 5;
    lg->zlog = openzlog(lg, 0, 5, 0);
    lg->zlog->flags = 0;
    pal_syslog_set_file(lg->zlog, "/tmp/zlog.log", 4194304);
    lg->zlog->logfile_on = 1;
    lg->zlog->logfile_level = 7;

    benchmark::RunSpecifiedBenchmarks();

    // The library is stopped before draining is cleared and the collector joined, so the collector
    // keeps reading whatever the client sends during shutdown.
    lib_stop(lg);
    draining = false;
    collector.join();
    close(lfd);
    // rsyslogd was started with -n, so it is a direct child here; waitpid reaps it after SIGTERM.
    kill(rsyslog, SIGTERM);
    waitpid(rsyslog, nullptr, 0);
    benchmark::Shutdown();
    return 0;
}
