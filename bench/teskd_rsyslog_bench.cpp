// The whole log daemon side by side with rsyslog and with the work's own
// ceiling. Sending processes (16 or 100) write 100,000 records of 200 or
// 1000 text bytes, one write each, to the daemon's UNIX stream socket; the
// daemon writes one line per record to one file:
//   teskd    records of the collector protocol on "/tmp/.teskserv" (each
//            sender registers first, as a module's client does); its log
//            file of virtual router 0, configured with "log file" through
//            the stand-in management module, /var/local/korvi/log/pvr/pvr_log;
//   rsyslog  syslog lines on an imptcp UNIX socket, written by omfile with a
//            template shaped like teskd's line, once with
//            queue.dequeueBatchSize="1" (one record per write, like for like)
//            and once with the default batching;
//   sink     the same senders and records as teskd's into a plain process
//            that only reads and counts the bytes: the ceiling of the work.
// Each record's text carries its sender and its number, and every line that
// reaches a file is checked: whole, and in its sender's order.
// Printed per case: records per second (from the senders' start to the last
// line in the file, or the last byte in the sink), daemon CPU per record
// (user + system time of the whole process, /proc/PID/stat), the daemon's
// write calls per record (/proc/PID/io), the ratios teskd / rsyslog, and
// teskd's share of the sink's rate beside its goal. Each figure is the
// median of the runs; every run starts fresh daemons.
//
// Run as root, from the build tree (not run by CI):
//   build/bench/teskd_rsyslog_bench [--runs N] [--records N] [--no-rsyslog]
// It makes its own mount namespace with fresh tmpfs on /tmp, /run and
// /var/local/korvi first, so it never touches the machine's own paths. It
// needs build/teskd, build/tests/omu_peer and rsyslogd (Debian rsyslog).
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_programs.h"
#include "lib/core/modbmap.h"
#include "lib/log/tesk_msg.h"
#include "tests/support/child.h"

namespace {

using bench_programs::build_dir;
using bench_programs::open_program;

using child::Clock;

// The senders log as this module; its name heads both daemons' lines.
constexpr uint32_t kModule = 44;
constexpr const char *kTeskFile = "/var/local/korvi/log/pvr/pvr_log";
constexpr const char *kRsyslogSocket = "/tmp/.rsyslog_bench";
constexpr const char *kRsyslogDir = "/var/local/korvi/log/rsyslog";
constexpr const char *kRsyslogFile = "/var/local/korvi/log/rsyslog/bench_log";
constexpr const char *kRsyslogConf = "/tmp/rsyslog_bench.conf";
constexpr const char *kRsyslogd = "/usr/sbin/rsyslogd";
constexpr const char *kSinkSocket = "/tmp/.sink_bench";
// teskd's share of the sink's rate that it is to reach at 16 and 100
// senders.
constexpr double kCeilingGoal = 0.8;
// Each text begins with its sender and its number: "#s=SSS,q=QQQQQQQ;".
constexpr const char *kMarkFormat = "#s=%03d,q=%07d;";
constexpr size_t kMarkLen = 17;
constexpr int kMaxSenders = 1000;
// Bounds for start-up and for one run; a run past it is reported unfinished.
constexpr auto kStartWait = std::chrono::seconds(10);
constexpr auto kRunWait = std::chrono::seconds(300);

std::string g_build_dir;
// The programs, opened before /tmp is mounted afresh (a build tree under
// /tmp would vanish behind it) and started through their descriptors.
std::string g_teskd_prog;
std::string g_peer_prog;
std::string g_tesk_note;  // why teskd's side could not run, if it could not
// Bytes the sink has read, shared with its process.
uint64_t *g_sink_bytes = nullptr;

bool private_mounts() {
    if (unshare(CLONE_NEWNS) != 0 ||
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        return false;
    }
    mkdir("/var/local/korvi", 0755);
    return mount("tmpfs", "/tmp", "tmpfs", 0, "mode=1777") == 0 &&
           mount("tmpfs", "/run", "tmpfs", 0, nullptr) == 0 &&
           mount("tmpfs", "/var/local/korvi", "tmpfs", 0, nullptr) == 0;
}

bool exists(const std::string &path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

bool write_all(int fd, const char *p, size_t n) {
    while (n > 0) {
        ssize_t w = write(fd, p, n);
        if (w < 0 && errno == EINTR) {
            continue;
        }
        if (w <= 0) {
            return false;
        }
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

int connect_unix(const char *path) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    std::snprintf(sa.sun_path, sizeof sa.sun_path, "%s", path);
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) == 0) {
        return fd;
    }
    if (fd >= 0) {
        close(fd);
    }
    return -1;
}

bool connectable(const char *path) {
    int fd = connect_unix(path);
    if (fd < 0) {
        return false;
    }
    close(fd);
    return true;
}

void stop(pid_t pid) {
    if (pid <= 0) {
        return;
    }
    kill(pid, SIGTERM);
    int status;
    bool gone = child::wait_until([&] { return waitpid(pid, &status, WNOHANG) == pid; },
                                  std::chrono::seconds(5));
    if (!gone) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
}

// User + system time of a whole process (all its threads, live and gone).
double cpu_seconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t close_paren = text.rfind(')');
    if (close_paren == std::string::npos) {
        return 0;
    }
    std::istringstream fields(text.substr(close_paren + 2));
    std::string f;
    unsigned long long ticks = 0;
    for (int i = 0; i < 13 && fields >> f; i++) {
        if (i == 11 || i == 12) {  // utime, stime
            ticks += std::stoull(f);
        }
    }
    return static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Write calls the whole process made so far.
unsigned long long write_calls(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/io");
    std::string key;
    unsigned long long value = 0;
    while (in >> key >> value) {
        if (key == "syscw:") {
            return value;
        }
    }
    return 0;
}

// Counts the lines that reach a file, following it across renames (teskd
// renames a full file to its backup and opens a new one; a backup renamed
// away whole while the reader was behind is read as well), and checks each:
// its text whole (the mark, then exactly the rest of the text's bytes) and
// its number the next of its sender's.
class LineCounter {
  public:
    LineCounter(std::string path, size_t text_len) : path_(std::move(path)), text_len_(text_len) {}
    ~LineCounter() {
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    uint64_t lines() const { return lines_; }
    // Lines that were not whole, or not next in their sender's order.
    uint64_t broken() const { return broken_; }
    uint64_t disorder() const { return disorder_; }
    // Reads what is new; returns the line count so far.
    uint64_t poll() {
        if (fd_ < 0) {
            fd_ = open(path_.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd_ < 0) {
                return lines_;
            }
        }
        drain();
        struct stat now {
        }, mine{}, backup{};
        if (stat(path_.c_str(), &now) == 0 && fstat(fd_, &mine) == 0 && now.st_ino != mine.st_ino) {
            // The old file was closed before its rename: what it holds is all.
            drain();
            close(fd_);
            fd_ = -1;
            // Rotated twice since: the backup is a whole generation not read.
            const std::string older = path_ + ".1";
            if (stat(older.c_str(), &backup) == 0 && backup.st_ino != mine.st_ino &&
                backup.st_ino != now.st_ino) {
                fd_ = open(older.c_str(), O_RDONLY | O_CLOEXEC);
                if (fd_ >= 0) {
                    drain();
                    close(fd_);
                    fd_ = -1;
                }
            }
            return poll();
        }
        return lines_;
    }
    std::string first_line() const { return first_; }

  private:
    void drain() {
        ssize_t n;
        while ((n = read(fd_, buf_.data(), buf_.size())) > 0) {
            const char *p = buf_.data();
            const char *end = p + n;
            while (p < end) {
                const char *nl = static_cast<const char *>(memchr(p, '\n', end - p));
                if (nl == nullptr) {
                    partial_.append(p, end);
                    break;
                }
                if (partial_.empty()) {
                    check(p, nl);
                } else {
                    partial_.append(p, nl);
                    check(partial_.data(), partial_.data() + partial_.size());
                    partial_.clear();
                }
                p = nl + 1;
            }
        }
    }
    void check(const char *line, const char *end) {
        if (first_.empty()) {
            first_.assign(line, end);
        }
        lines_++;
        const char *mark = static_cast<const char *>(memmem(line, end - line, "#s=", 3));
        int sender = 0, seq = 0;
        if (mark == nullptr || end - mark != static_cast<ptrdiff_t>(text_len_) ||
            !number(mark + 3, 3, &sender) || std::memcmp(mark + 6, ",q=", 3) != 0 ||
            !number(mark + 9, 7, &seq) || mark[16] != ';' ||
            std::any_of(mark + kMarkLen, end, [](char c) { return c != 'b'; })) {
            broken_++;
            return;
        }
        if (seq != next_[sender]) {
            disorder_++;
        }
        next_[sender] = seq + 1;
    }
    static bool number(const char *p, int digits, int *out) {
        int v = 0;
        for (int i = 0; i < digits; i++) {
            if (p[i] < '0' || p[i] > '9') {
                return false;
            }
            v = v * 10 + (p[i] - '0');
        }
        *out = v;
        return true;
    }
    std::string path_;
    size_t text_len_;
    int fd_ = -1;
    uint64_t lines_ = 0;
    uint64_t broken_ = 0;
    uint64_t disorder_ = 0;
    std::vector<int> next_ = std::vector<int>(kMaxSenders, 0);
    std::vector<char> buf_ = std::vector<char>(1 << 20);
    std::string partial_;
    std::string first_;
};

enum class Kind { kTeskd, kRsyslogOne, kRsyslogDefault, kSink };

const char *kind_name(Kind k) {
    switch (k) {
        case Kind::kTeskd:
            return "teskd";
        case Kind::kRsyslogOne:
            return "rsyslog batch 1";
        case Kind::kRsyslogDefault:
            return "rsyslog default";
        case Kind::kSink:
            return "plain sink";
    }
    return "?";
}

struct Daemon {
    Kind kind = Kind::kTeskd;
    pid_t pid = -1;
    pid_t peer = -1;     // teskd's management module
    int peer_in = -1;    // its script
    int peer_out = -1;   // its report
    std::string socket;  // where senders connect
    std::string file;    // where the lines land ("" for the sink)
};

// The senders' records in teskd's protocol: teskd's and the sink's.
bool tesk_records(Kind kind) {
    return kind == Kind::kTeskd || kind == Kind::kSink;
}

void stop_daemon(Daemon *d) {
    stop(d->pid);
    d->pid = -1;
    if (d->peer > 0) {
        close(d->peer_in);
        close(d->peer_out);
        stop(d->peer);
        d->peer = -1;
    }
}

bool start_teskd(Daemon *d) {
    d->socket = TESK_SERVER_PATH;
    d->file = kTeskFile;
    // The management module is there first, as on a router: teskd connects
    // to it at start-up and takes its configuration from it.
    d->peer = child::spawn({g_peer_prog}, &d->peer_in, &d->peer_out, "/tmp/omu_peer.log");
    if (child::read_line(d->peer_out, kStartWait) != "listening") {
        g_tesk_note = "the stand-in management module did not start";
        return false;
    }
    d->pid = child::spawn({g_teskd_prog}, nullptr, nullptr, "/tmp/teskd.log");
    if (child::read_line(d->peer_out, kStartWait).rfind("register", 0) != 0 ||
        !child::wait_until([] { return connectable(TESK_SERVER_PATH); }, kStartWait)) {
        g_tesk_note = "teskd did not start";
        return false;
    }
    // "log file": mode 5 (Configure), privilege 16, virtual router 0.
    std::string cmd = "send 2 5 16 0 " + std::to_string(getpid()) + " log file\n";
    write_all(d->peer_in, cmd.data(), cmd.size());
    std::string reply = child::read_line(d->peer_out, kStartWait);
    if (!child::wait_until([] { return exists(kTeskFile); }, std::chrono::seconds(1))) {
        g_tesk_note = "\"log file\" did not open " + std::string(kTeskFile) + " (the reply was \"" +
                      reply + "\")";
        return false;
    }
    return true;
}

bool start_rsyslog(Daemon *d, bool batch_one) {
    d->socket = kRsyslogSocket;
    d->file = kRsyslogFile;
    mkdir("/var/local/korvi/log", 0750);
    mkdir(kRsyslogDir, 0750);
    // The line as teskd writes it for virtual router 0 without a priority:
    // "<pvr> : 2026/12/17 07:44:24 BGP[12345]: text".
    std::ofstream conf(kRsyslogConf);
    conf << "global(maxMessageSize=\"8k\")\n";
    if (batch_one) {
        conf << "main_queue(queue.dequeueBatchSize=\"1\")\n";
    }
    conf << "module(load=\"imptcp\")\n"
            "template(name=\"tesk\" type=\"string\" string=\"<pvr> : "
            "%timegenerated:::date-year%/%timegenerated:::date-month%/"
            "%timegenerated:::date-day% %timegenerated:::date-hour%:"
            "%timegenerated:::date-minute%:%timegenerated:::date-second% "
            "%programname%[%procid%]: %msg:2:$%\\n\")\n"
            "ruleset(name=\"bench\") {\n"
            "  action(type=\"omfile\" file=\""
         << kRsyslogFile
         << "\" template=\"tesk\")\n"
            "}\n"
            "input(type=\"imptcp\" path=\""
         << kRsyslogSocket << "\" unlink=\"on\" ruleset=\"bench\")\n";
    conf.close();
    d->pid = child::spawn({kRsyslogd, "-n", "-f", kRsyslogConf, "-i", "/run/rsyslog_bench.pid"},
                          nullptr, nullptr, "/tmp/rsyslogd.log");
    return child::wait_until([] { return connectable(kRsyslogSocket); }, kStartWait);
}

// The ceiling: one process, one thread, poll over its connections, every
// byte read into one buffer and counted, nothing else.
[[noreturn]] void sink_main(int lfd) {
    prctl(PR_SET_NAME, "plain_sink");  // its own name in profiles
    std::vector<pollfd> fds{{lfd, POLLIN, 0}};
    std::vector<char> buf(1 << 18);
    for (;;) {
        if (poll(fds.data(), fds.size(), -1) < 0) {
            continue;
        }
        for (size_t i = 1; i < fds.size(); i++) {
            if (fds[i].revents == 0) {
                continue;
            }
            ssize_t n;
            uint64_t got = 0;
            while ((n = read(fds[i].fd, buf.data(), buf.size())) > 0) {
                got += static_cast<uint64_t>(n);
            }
            __atomic_fetch_add(g_sink_bytes, got, __ATOMIC_RELAXED);
            if (n == 0) {
                close(fds[i].fd);
                fds[i].fd = -1;  // poll skips it
            }
        }
        if (fds[0].revents & POLLIN) {
            int fd;
            while ((fd = accept4(lfd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC)) >= 0) {
                fds.push_back(pollfd{fd, POLLIN, 0});
            }
        }
    }
}

bool start_sink(Daemon *d) {
    d->socket = kSinkSocket;
    d->file.clear();
    unlink(kSinkSocket);
    __atomic_store_n(g_sink_bytes, 0, __ATOMIC_RELAXED);
    int lfd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    std::snprintf(sa.sun_path, sizeof sa.sun_path, "%s", kSinkSocket);
    if (lfd < 0 || bind(lfd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0 ||
        listen(lfd, SOMAXCONN) != 0) {
        return false;
    }
    d->pid = fork();
    if (d->pid == 0) {
        sink_main(lfd);
    }
    close(lfd);
    return d->pid > 0;
}

bool start_daemon(Daemon *d) {
    unlink(kTeskFile);
    unlink((std::string(kTeskFile) + ".1").c_str());
    unlink(kRsyslogFile);
    switch (d->kind) {
        case Kind::kTeskd:
            return start_teskd(d);
        case Kind::kSink:
            return start_sink(d);
        default:
            return start_rsyslog(d, d->kind == Kind::kRsyslogOne);
    }
}

// One record of a sender; its text begins with the mark (sender 0, number
// 0), which the sender rewrites for every record.
std::string record(Kind kind, size_t text_len) {
    char mark[32];
    std::snprintf(mark, sizeof mark, kMarkFormat, 0, 0);
    std::string text = mark + std::string(text_len - kMarkLen, 'b');
    if (!tesk_records(kind)) {
        // No timestamp and no host: the tag follows the priority.
        return "<14>" + std::string(modname_strl(kModule)) + "[" + std::to_string(getpid()) +
               "]: " + text + "\n";
    }
    tesk_msg_hdr h{};
    h.type = TESK_MSG_TYPE_DATA;
    h.module = kModule;
    h.pid = static_cast<uint32_t>(getpid());
    h.priority = TESK_MSG_NO_PRIORITY;
    h.length = static_cast<uint32_t>(text.size());
    return std::string(reinterpret_cast<const char *>(&h), sizeof h) + text;
}

// A sender connects, registers with teskd as a module's client does, says it
// is ready, waits for the start and writes its records one write each.
pid_t start_sender(const Daemon &d, int sender, size_t text_len, int count, const int ready[2],
                   const int go[2]) {
    pid_t pid = fork();
    if (pid != 0) {
        return pid;
    }
    close(ready[0]);
    close(go[1]);  // the start is the parent's close of the last one
    int fd = -1;
    for (int i = 0; i < 5000 && fd < 0; i++) {
        fd = connect_unix(d.socket.c_str());
        if (fd < 0) {
            usleep(1000);
        }
    }
    if (fd < 0) {
        _exit(1);
    }
    if (tesk_records(d.kind)) {
        tesk_msg_hdr reg{};
        reg.type = TESK_MSG_TYPE_REGISTER;
        reg.module = kModule;
        reg.pid = static_cast<uint32_t>(getpid());
        write_all(fd, reinterpret_cast<const char *>(&reg), sizeof reg);
    }
    std::string rec = record(d.kind, text_len);
    char *mark = rec.data() + rec.find("#s=");
    char c = 'r';
    write_all(ready[1], &c, 1);
    ssize_t n = read(go[0], &c, 1);  // EOF is the start
    (void)n;
    for (int i = 0; i < count; i++) {
        char text[32];  // the mark is kMarkLen while sender < 1000 and i < 10^7
        std::snprintf(text, sizeof text, kMarkFormat, sender, i);
        std::memcpy(mark, text, kMarkLen);
        if (!write_all(fd, rec.data(), rec.size())) {
            _exit(1);
        }
    }
    close(fd);
    _exit(0);
}

struct Result {
    bool started = false;
    bool done = false;
    double rate = 0;    // records per second
    double cpu_us = 0;  // daemon CPU per record, microseconds
    double writes = 0;  // daemon write calls per record
    uint64_t lines = 0;
    bool whole = true;  // every line whole and in its sender's order
    uint64_t broken = 0, disorder = 0;
};

Result run_once(Kind kind, int senders, size_t text_len, int records, std::string *sample) {
    Result r;
    Daemon d;
    d.kind = kind;
    if (!start_daemon(&d)) {
        stop_daemon(&d);
        return r;
    }
    r.started = true;
    int ready[2], go[2];
    if (pipe(ready) != 0 || pipe(go) != 0) {
        stop_daemon(&d);
        return r;
    }
    const int per = records / senders;
    const uint64_t want = static_cast<uint64_t>(per) * static_cast<uint64_t>(senders);
    std::vector<pid_t> pids;
    for (int i = 0; i < senders; i++) {
        pids.push_back(start_sender(d, i, text_len, per, ready, go));
    }
    close(ready[1]);
    close(go[0]);
    int got = 0;
    char c;
    while (got < senders && read(ready[0], &c, 1) == 1) {
        got++;
    }
    LineCounter counter(d.file, text_len);
    counter.poll();  // nothing yet: opens the file
    // The sink is done when every record's bytes are in.
    const uint64_t sink_want = __atomic_load_n(g_sink_bytes, __ATOMIC_RELAXED) +
                               want * record(Kind::kSink, text_len).size();
    auto arrived = [&] {
        return d.kind == Kind::kSink ? __atomic_load_n(g_sink_bytes, __ATOMIC_RELAXED) >= sink_want
                                     : counter.poll() >= want;
    };
    const double cpu0 = cpu_seconds(d.pid);
    const unsigned long long w0 = write_calls(d.pid);
    const auto t0 = Clock::now();
    close(go[1]);  // all senders start at once
    bool done = got == senders && child::wait_until(arrived, kRunWait);
    const auto t1 = Clock::now();
    const double cpu = cpu_seconds(d.pid) - cpu0;
    const unsigned long long w = write_calls(d.pid) - w0;
    for (pid_t p : pids) {
        waitpid(p, nullptr, 0);
    }
    close(ready[0]);
    r.lines = d.kind == Kind::kSink ? want : counter.lines();
    r.done = done;
    r.whole = d.kind == Kind::kSink ||
              (counter.broken() == 0 && counter.disorder() == 0 && counter.lines() == want);
    r.broken = counter.broken();
    r.disorder = counter.disorder();
    double secs = std::chrono::duration<double>(t1 - t0).count();
    r.rate = static_cast<double>(want) / secs;
    r.cpu_us = cpu * 1e6 / static_cast<double>(want);
    r.writes = static_cast<double>(w) / static_cast<double>(want);
    if (sample->empty()) {
        *sample = counter.first_line();
    }
    stop_daemon(&d);
    return r;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

struct Summary {
    bool ok = false;
    double rate = 0, cpu_us = 0, writes = 0;
    bool whole = true;
    uint64_t broken = 0, disorder = 0;  // over every run
};

Summary measure(Kind kind, int senders, size_t text_len, int records, int runs,
                std::string *sample) {
    std::vector<double> rate, cpu, writes;
    bool whole = true;
    uint64_t broken = 0, disorder = 0;
    for (int i = 0; i < runs; i++) {
        Result r = run_once(kind, senders, text_len, records, sample);
        if (!r.started) {
            return {};
        }
        if (!r.done) {
            std::printf("  %s: unfinished run (%llu of %d lines)\n", kind_name(kind),
                        static_cast<unsigned long long>(r.lines), records);
            return {};
        }
        rate.push_back(r.rate);
        cpu.push_back(r.cpu_us);
        writes.push_back(r.writes);
        whole = whole && r.whole;
        broken += r.broken;
        disorder += r.disorder;
    }
    return {true, median(rate), median(cpu), median(writes), whole, broken, disorder};
}

void print_row(const char *name, const Summary &s, bool checked) {
    if (!s.ok) {
        std::printf("  %-16s %12s\n", name, "n/a");
        return;
    }
    std::printf("  %-16s %12.0f %12.2f %10.2f %s", name, s.rate, s.cpu_us, s.writes,
                !checked  ? ""
                : s.whole ? "yes"
                          : "NO");
    if (checked && !s.whole) {
        std::printf(" (%llu lines not whole, %llu out of order)",
                    static_cast<unsigned long long>(s.broken),
                    static_cast<unsigned long long>(s.disorder));
    }
    std::printf("\n");
}

// teskd's share of the ceiling, the goal, and whether it is met (every line
// whole and in order too).
bool print_share(const Summary &t, const Summary &sink) {
    if (!t.ok || !sink.ok) {
        return false;
    }
    double share = t.rate / sink.rate;
    bool met = share >= kCeilingGoal && t.whole;
    std::printf("  teskd / sink      share of the ceiling x%.2f (goal x%.2f): %s\n", share,
                kCeilingGoal, met ? "met" : "not met");
    return met;
}

void print_ratio(const char *name, const Summary &t, const Summary &r) {
    if (!t.ok || !r.ok) {
        return;
    }
    std::printf("  teskd / %-8s  speed x%.2f, CPU per record x%.2f\n", name, t.rate / r.rate,
                t.cpu_us / r.cpu_us);
}

}  // namespace

int main(int argc, char **argv) {
    int runs = 3;
    int records = 100000;
    bool skip_rsyslog = false;
    for (int i = 1; i < argc; i++) {
        if (std::strcmp(argv[i], "--no-rsyslog") == 0) {
            skip_rsyslog = true;
        } else if (i + 1 < argc && std::strcmp(argv[i], "--runs") == 0) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else if (i + 1 < argc && std::strcmp(argv[i], "--records") == 0) {
            records = std::max(100, std::atoi(argv[++i]));
        }
    }
    g_build_dir = build_dir();
    g_teskd_prog = open_program(g_build_dir + "/teskd");
    g_peer_prog = open_program(g_build_dir + "/tests/omu_peer");
    if (g_teskd_prog.empty() || g_peer_prog.empty()) {
        std::fprintf(stderr, "needs %s/teskd and %s/tests/omu_peer\n", g_build_dir.c_str(),
                     g_build_dir.c_str());
        return 1;
    }
    if (!private_mounts()) {
        std::fprintf(stderr, "needs root: private mounts for /tmp, /run, /var/local/korvi\n");
        return 1;
    }
    signal(SIGPIPE, SIG_IGN);
    void *shared =
        mmap(nullptr, sizeof(uint64_t), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED) {
        std::fprintf(stderr, "no shared counter for the sink\n");
        return 1;
    }
    g_sink_bytes = static_cast<uint64_t *>(shared);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const bool have_rsyslog = !skip_rsyslog && access(kRsyslogd, X_OK) == 0;

    std::printf("%d records per case, median of %d runs, fresh daemons each run\n", records, runs);
    std::printf("  %-16s %12s %12s %10s %s\n", "daemon", "records/s", "CPU us/rec", "writes/rec",
                "whole, in order");
    std::string samples[3];
    const int sender_counts[] = {16, 100};
    const size_t sizes[] = {200, 1000};
    int met = 0, cases = 0;
    for (int senders : sender_counts) {
        for (size_t size : sizes) {
            std::printf("%d sender%s, %zu-byte records\n", senders, senders > 1 ? "s" : "", size);
            Summary t = measure(Kind::kTeskd, senders, size, records, runs, &samples[0]);
            Summary one, dflt;
            if (have_rsyslog) {
                one = measure(Kind::kRsyslogOne, senders, size, records, runs, &samples[1]);
                dflt = measure(Kind::kRsyslogDefault, senders, size, records, runs, &samples[2]);
            }
            std::string no_sample;
            Summary sink = measure(Kind::kSink, senders, size, records, runs, &no_sample);
            print_row("teskd", t, true);
            print_row("rsyslog batch 1", one, true);
            print_row("rsyslog default", dflt, true);
            print_row("plain sink", sink, false);
            print_ratio("batch 1", t, one);
            print_ratio("default", t, dflt);
            met += print_share(t, sink) ? 1 : 0;
            cases++;
            std::fflush(stdout);
        }
    }
    std::printf("teskd's share of the ceiling: goal x%.2f met in %d of %d cases\n", kCeilingGoal,
                met, cases);
    if (!g_tesk_note.empty()) {
        std::printf("teskd: %s\n", g_tesk_note.c_str());
    }
    if (!have_rsyslog && !skip_rsyslog) {
        std::printf("rsyslog: %s is missing (Debian package rsyslog)\n", kRsyslogd);
    }
    const char *names[] = {"teskd", "rsyslog"};
    for (int i = 0; i < 2; i++) {
        std::string s = samples[i].substr(0, 72);
        if (!s.empty()) {
            std::printf("%s line: %s...\n", names[i], s.c_str());
        }
    }
    return 0;
}
