// The terminal server of a module as a whole process (build/tests/vty_peer),
// driven over TCP on the loopback of a private network namespace:
//   commands  a script of 10,000 "show privilege" lines sent at once through
//             one telnet session; commands per second from the first byte
//             sent to the last prompt;
//   sessions  2,000 sessions from this machine opened one after another to
//             their first prompt and closed; sessions per second, set
//             against the floor of the work: a plain socket that accepts,
//             writes the same opening bytes and closes. Each session's
//             accept asks the kernel which user holds the far end; that
//             lookup alone is timed too;
//   output    "show test-stream 40000" (40,000 lines of 79 characters, 3.2
//             MB with CR LF, written as the terminal takes it) run 10 times
//             with "terminal length 0"; bytes per second received, set
//             against socat serving the same bytes from a file in its
//             defaults (TCP-LISTEN ... SYSTEM:'cat big'), with the ratio
//             and its goal, and against the floor of the work: a plain
//             socket writing the same bytes from memory.
// Figures are the median of the runs; a ratio is the median of the ratios
// of each run, whose measures follow each other closely (a busy machine
// slows neighbours alike).
//
// Run as root, from the build tree (not run by CI):
//   build/bench/vty_bench [--runs N]     (9 runs by default)
// It makes its own mount and network namespaces first. It needs
// build/tests/vty_peer and socat (Debian socat) for the comparison.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "bench/bench_programs.h"
#include "pal/pal_socket.h"
#include "tests/support/child.h"

namespace {

using bench_programs::build_dir;
using bench_programs::open_program;

using child::Clock;

constexpr int kPeerPort = 2601;
constexpr int kSocatPort = 2602;
constexpr int kFloorPort = 2603;
constexpr int kSessionFloorPort = 2604;
constexpr int kLookupPort = 2605;
constexpr int kSessions = 2000;
constexpr int kLookups = 20000;
constexpr int kScriptLines = 10000;
constexpr int kReportLines = 40000;
constexpr const char *kReport = "show test-stream ";
// The terminal server streams at least this share of socat's rate.
constexpr double kGoal = 0.8;
constexpr int kReports = 10;
constexpr const char *kPrompt = "router#";
constexpr const char *kBig = "/tmp/vty_bench_big";

// The servers (the terminal server, socat with its cat, the floor) run on
// two CPUs and the client on a third, the same for each: otherwise the
// scheduler puts a server on the client's core in one run and not in the
// next, and the figures swing by half. On a shared machine the three are
// the CPUs idlest for a moment before each run.
struct Cpus {
    cpu_set_t server;
    cpu_set_t client;
    bool pinned = false;
} g_cpus;

void plan_cpus() {
    // the CPUs the bench was given, before it pinned itself
    static cpu_set_t allowed = [] {
        cpu_set_t all;
        CPU_ZERO(&all);
        sched_getaffinity(0, sizeof all, &all);
        return all;
    }();
    // idle time of each CPU from /proc/stat (its fifth field)
    auto idle = [] {
        std::map<int, long long> at;
        std::ifstream stat("/proc/stat");
        std::string word;
        while (stat >> word) {
            if (word.rfind("cpu", 0) == 0 && word.size() > 3) {
                long long v[4];
                stat >> v[0] >> v[1] >> v[2] >> v[3];
                at[std::atoi(word.c_str() + 3)] = v[3];
            }
            stat.ignore(1 << 12, '\n');
        }
        return at;
    };
    std::map<int, long long> before = idle();
    usleep(100000);
    std::map<int, long long> after = idle();
    std::vector<std::pair<long long, int>> ids;
    for (int i = 0; i < CPU_SETSIZE; i++) {
        if (CPU_ISSET(i, &allowed)) {
            ids.emplace_back(after[i] - before[i], i);
        }
    }
    if (ids.size() < 3) {
        return;
    }
    std::sort(ids.rbegin(), ids.rend());
    CPU_ZERO(&g_cpus.server);
    CPU_ZERO(&g_cpus.client);
    CPU_SET(ids[0].second, &g_cpus.server);
    CPU_SET(ids[1].second, &g_cpus.server);
    CPU_SET(ids[2].second, &g_cpus.client);
    g_cpus.pinned = sched_setaffinity(0, sizeof g_cpus.client, &g_cpus.client) == 0;
}

void server_cpus(pid_t pid) {
    if (g_cpus.pinned && pid > 0) {
        sched_setaffinity(pid, sizeof g_cpus.server, &g_cpus.server);
    }
}

bool private_namespaces() {
    if (unshare(CLONE_NEWNS | CLONE_NEWNET) != 0 ||
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        return false;
    }
    return mount("tmpfs", "/tmp", "tmpfs", 0, "mode=1777") == 0 &&
           mount("tmpfs", "/run", "tmpfs", 0, nullptr) == 0 &&
           std::system("ip link set lo up") == 0;
}

int dial(int port) {
    for (int i = 0; i < 500; i++) {
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in sin{};
        sin.sin_family = AF_INET;
        sin.sin_port = htons(static_cast<uint16_t>(port));
        sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(fd, reinterpret_cast<sockaddr *>(&sin), sizeof sin) == 0) {
            return fd;
        }
        close(fd);
        usleep(10000);
    }
    return -1;
}

// Sends `script` while reading; stops once `count` prompts have come (or
// at end of file). Returns the bytes received.
size_t converse(int fd, const std::string &script, int count, std::string *keep = nullptr) {
    size_t sent = 0;
    size_t received = 0;
    int prompts = 0;
    std::string tail;
    const size_t plen = std::strlen(kPrompt);
    std::vector<char> buf(1 << 16);
    fcntl(fd, F_SETFL, O_NONBLOCK);
    while (prompts < count) {
        pollfd p{fd, static_cast<short>(POLLIN | (sent < script.size() ? POLLOUT : 0)), 0};
        if (poll(&p, 1, 10000) <= 0) {
            break;
        }
        if ((p.revents & POLLOUT) != 0) {
            ssize_t w = send(fd, script.data() + sent, script.size() - sent, MSG_NOSIGNAL);
            if (w > 0) {
                sent += static_cast<size_t>(w);
            }
        }
        if ((p.revents & (POLLIN | POLLHUP)) != 0) {
            ssize_t r = recv(fd, buf.data(), buf.size(), 0);
            if (r <= 0) {
                break;
            }
            received += static_cast<size_t>(r);
            if (keep != nullptr) {
                keep->append(buf.data(), static_cast<size_t>(r));
            }
            // Count prompts in the chunk where it lies, and across its start
            // with the bytes the last one ended in: no copy of the chunk.
            std::string_view chunk(buf.data(), static_cast<size_t>(r));
            std::string edge = tail + std::string(chunk.substr(0, plen - 1));
            for (size_t at = edge.find(kPrompt); at != std::string::npos && at < tail.size();
                 at = edge.find(kPrompt, at + 1)) {
                prompts++;
            }
            for (size_t at = chunk.find(kPrompt); at != std::string_view::npos;
                 at = chunk.find(kPrompt, at + plen)) {
                prompts++;
            }
            if (chunk.size() >= plen - 1) {
                tail = std::string(chunk.substr(chunk.size() - (plen - 1)));
            } else {
                tail += chunk;
                tail.erase(0, tail.size() > plen - 1 ? tail.size() - (plen - 1) : 0);
            }
        }
    }
    fcntl(fd, F_SETFL, 0);
    return received;
}

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double least(const std::vector<double> &v) {
    return v.empty() ? 0 : *std::min_element(v.begin(), v.end());
}

double most(const std::vector<double> &v) {
    return v.empty() ? 0 : *std::max_element(v.begin(), v.end());
}

double median_ratio(const std::vector<double> &a, const std::vector<double> &b) {
    std::vector<double> r;
    for (size_t i = 0; i < a.size() && i < b.size(); i++) {
        r.push_back(b[i] > 0 ? a[i] / b[i] : 0);
    }
    return r.empty() ? 0 : median(r);
}

struct Peer {
    pid_t pid = -1;
    int out = -1;
    bool start(const std::string &prog) {
        pid = child::spawn({prog, "--port", std::to_string(kPeerPort)}, nullptr, &out);
        server_cpus(pid);
        return pid > 0 && child::read_line(out, std::chrono::seconds(5)) ==
                              "listening " + std::to_string(kPeerPort);
    }
    ~Peer() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
            close(out);
        }
    }
};

// Opens a session and waits for its first prompt.
int session() {
    int fd = dial(kPeerPort);
    if (fd >= 0) {
        converse(fd, "", 1);
    }
    return fd;
}

double commands_per_second() {
    int fd = session();
    converse(fd, "terminal length 0\r\n", 1);
    std::string script;
    for (int i = 0; i < kScriptLines; i++) {
        script += "show privilege\r\n";
    }
    auto start = Clock::now();
    size_t bytes = converse(fd, script, kScriptLines);
    double s = seconds_since(start);
    close(fd);
    // every line comes back: its echo, the answer and the prompt
    const size_t expect = kScriptLines * std::strlen(
                                             "show privilege\r\n"
                                             "Current privilege level is 16\r\n"
                                             "router#");
    return bytes >= expect ? kScriptLines / s : 0;
}

// The report's bytes as the terminal receives them, once.
std::string report_bytes() {
    int fd = session();
    converse(fd, "terminal length 0\r\n", 1);
    std::string got;
    converse(fd, kReport + std::to_string(kReportLines) + "\r\n", 1, &got);
    close(fd);
    return got;
}

// Reads a connection to its end, or until `limit` bytes came; bytes per
// second from `start`. The client does no more than count, whoever serves.
double drain(int fd, size_t *size, Clock::time_point start,
             size_t limit = std::numeric_limits<size_t>::max()) {
    std::vector<char> buf(1 << 16);
    size_t bytes = 0;
    while (bytes < limit) {
        ssize_t r = recv(fd, buf.data(), buf.size(), 0);
        if (r <= 0) {
            break;
        }
        bytes += static_cast<size_t>(r);
    }
    double s = seconds_since(start);
    close(fd);
    *size = bytes;
    return static_cast<double>(bytes) / s;
}

// The reports of one script, `expected` bytes in all with their prompts.
double output_bytes_per_second(size_t expected) {
    int fd = session();
    converse(fd, "terminal length 0\r\n", 1);
    std::string script;
    for (int i = 0; i < kReports; i++) {
        script += kReport + std::to_string(kReportLines) + "\r\n";
    }
    auto start = Clock::now();
    if (send(fd, script.data(), script.size(), MSG_NOSIGNAL) !=
        static_cast<ssize_t>(script.size())) {
        close(fd);
        return 0;
    }
    size_t got = 0;
    double rate = drain(fd, &got, start, expected);
    return got == expected ? rate : 0;
}

double socat_bytes_per_second(size_t *size) {
    std::string cmd =
        "socat TCP-LISTEN:" + std::to_string(kSocatPort) + ",reuseaddr SYSTEM:'cat " + kBig + "'";
    pid_t pid = child::spawn({"/bin/sh", "-c", "exec " + cmd}, nullptr, nullptr);
    server_cpus(pid);
    int fd = dial(kSocatPort);
    if (fd < 0) {
        return 0;
    }
    double rate = drain(fd, size, Clock::now());
    waitpid(pid, nullptr, 0);
    return rate;
}

// A listener on 127.0.0.1:port, or -1.
int listen_loopback(int port, int backlog) {
    int lfd = socket(AF_INET, SOCK_STREAM, 0);
    int on = 1;
    setsockopt(lfd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    sin.sin_port = htons(static_cast<uint16_t>(port));
    sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(lfd, reinterpret_cast<sockaddr *>(&sin), sizeof sin) != 0 ||
        listen(lfd, backlog) != 0) {
        close(lfd);
        return -1;
    }
    return lfd;
}

// The floor: a plain socket writing the same bytes from memory, 64 KiB at
// a time, with nothing made or copied on the way.
double floor_bytes_per_second(const std::string &bytes, size_t *size) {
    int lfd = listen_loopback(kFloorPort, 1);
    if (lfd < 0) {
        return 0;
    }
    pid_t pid = fork();
    if (pid == 0) {
        server_cpus(getpid());
        int fd = accept(lfd, nullptr, nullptr);
        for (size_t at = 0; at < bytes.size();) {
            ssize_t w = write(fd, bytes.data() + at, std::min<size_t>(bytes.size() - at, 1 << 16));
            if (w <= 0) {
                break;
            }
            at += static_cast<size_t>(w);
        }
        _exit(0);
    }
    close(lfd);
    int fd = dial(kFloorPort);
    double rate = fd >= 0 ? drain(fd, size, Clock::now()) : 0;
    waitpid(pid, nullptr, 0);
    return rate;
}

// Sessions opened to their first prompt and closed, one after another.
double sessions_per_second(int port) {
    auto start = Clock::now();
    for (int i = 0; i < kSessions; i++) {
        int fd = dial(port);
        if (fd < 0 || converse(fd, "", 1) == 0) {
            close(fd);
            return 0;
        }
        close(fd);
    }
    return kSessions / seconds_since(start);
}

// The floor of a session: accept, write the opening bytes, close.
double floor_sessions_per_second(const std::string &opening) {
    int lfd = listen_loopback(kSessionFloorPort, 8);
    if (lfd < 0) {
        return 0;
    }
    pid_t pid = fork();
    if (pid == 0) {
        server_cpus(getpid());
        for (;;) {
            int fd = accept(lfd, nullptr, nullptr);
            (void)!write(fd, opening.data(), opening.size());
            close(fd);
        }
    }
    close(lfd);
    double rate = sessions_per_second(kSessionFloorPort);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return rate;
}

// Microseconds of one owner lookup of an accepted loopback connection.
double lookup_us() {
    int lfd = listen_loopback(kLookupPort, 1);
    int cfd = lfd >= 0 ? dial(kLookupPort) : -1;
    int afd = cfd >= 0 ? accept(lfd, nullptr, nullptr) : -1;
    double us = 0;
    uint32_t uid = 0;
    if (afd >= 0 && pal_sock_peer_uid(afd, &uid) == 0) {
        auto start = Clock::now();
        for (int i = 0; i < kLookups; i++) {
            pal_sock_peer_uid(afd, &uid);
        }
        us = seconds_since(start) * 1e6 / kLookups;
    }
    for (int fd : {afd, cfd, lfd}) {
        close(fd);
    }
    return us;
}

}  // namespace

int main(int argc, char **argv) {
    int runs = 9;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--runs") == 0) {
            runs = std::max(1, std::atoi(argv[i + 1]));
        }
    }
    std::string prog = open_program(build_dir() + "/tests/vty_peer");
    if (prog.empty()) {
        std::fprintf(stderr, "needs %s/tests/vty_peer\n", build_dir().c_str());
        return 1;
    }
    if (!private_namespaces()) {
        std::fprintf(stderr, "needs root: private mount and network namespaces\n");
        return 1;
    }
    signal(SIGPIPE, SIG_IGN);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    plan_cpus();
    Peer peer;
    if (!peer.start(prog)) {
        std::fprintf(stderr, "vty_peer did not start\n");
        return 1;
    }
    std::vector<double> cps, out, ref, flo, sps, sfl, look;
    std::string opening;
    {
        int fd = dial(kPeerPort);
        converse(fd, "", 1, &opening);
        close(fd);
    }
    std::string one = report_bytes();
    // the report and its prompt, as many times as the session gets it
    std::string all;
    for (int i = 0; i < kReports; i++) {
        all += one;
    }
    {
        std::ofstream big(kBig, std::ios::binary);
        big << all;
    }
    size_t socat_size = 0;
    size_t floor_size = 0;
    const bool have_socat = std::system("command -v socat >/dev/null") == 0;
    // One round first, not counted: the connections, the caches and the
    // socket buffers settle.
    for (int r = -1; r < runs; r++) {
        if (r < 0) {
            sessions_per_second(kPeerPort);
            floor_sessions_per_second(opening);
            commands_per_second();
            output_bytes_per_second(all.size());
            if (have_socat) {
                socat_bytes_per_second(&socat_size);
            }
            floor_bytes_per_second(all, &floor_size);
            continue;
        }
        sps.push_back(sessions_per_second(kPeerPort));
        sfl.push_back(floor_sessions_per_second(opening));
        look.push_back(lookup_us());
        cps.push_back(commands_per_second());
        out.push_back(output_bytes_per_second(all.size()));
        if (have_socat) {
            ref.push_back(socat_bytes_per_second(&socat_size));
        }
        flo.push_back(floor_bytes_per_second(all, &floor_size));
        plan_cpus();
        server_cpus(peer.pid);
    }
    std::printf("median of %d runs after one not counted%s\n", runs,
                g_cpus.pinned ? "; servers on two CPUs of their own, the client on a third" : "");
    std::printf("sessions: %d opened to the prompt and closed: %.0f sessions/s\n", kSessions,
                median(sps));
    std::printf("floor:    a plain socket writing the same %zu opening bytes: %.0f sessions/s\n",
                opening.size(), median(sfl));
    std::printf("ratio terminal server / floor: %.2f\n", median_ratio(sps, sfl));
    std::printf("owner lookup of a loopback peer: %.1f us (%.0f%% of a session)\n", median(look),
                median(sps) > 0 ? median(look) * median(sps) / 1e4 : 0.0);
    std::printf("commands: %d lines in one session: %.0f commands/s\n", kScriptLines, median(cps));
    std::printf("output:   %d x %s%d (%zu bytes): %.1f MB/s (runs %.0f to %.0f)\n", kReports,
                kReport, kReportLines, one.size() * kReports, median(out) / 1e6, least(out) / 1e6,
                most(out) / 1e6);
    if (have_socat) {
        std::printf("socat:    the same %zu bytes from a file: %.1f MB/s (runs %.0f to %.0f)\n",
                    socat_size, median(ref) / 1e6, least(ref) / 1e6, most(ref) / 1e6);
        std::printf("ratio terminal server / socat: %.2f (goal >= %.2f)\n", median_ratio(out, ref),
                    kGoal);
    } else {
        std::printf("socat:    missing (Debian socat, scripts/deps.sh): no ratio\n");
    }
    std::printf("floor:    a plain socket writing the same %zu bytes from memory: %.1f MB/s\n",
                floor_size, median(flo) / 1e6);
    std::printf("ratio terminal server / floor: %.2f\n", median_ratio(out, flo));
    return 0;
}
