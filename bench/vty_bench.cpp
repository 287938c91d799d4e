// The terminal server of a module as a whole process (build/tests/vty_peer),
// driven over TCP on the loopback of a private network namespace:
//   commands  a script of 10,000 "show privilege" lines sent at once through
//             one telnet session; commands per second from the first byte
//             sent to the last prompt;
//   output    "show test-report 40000" (40,000 lines of 79 characters, 3.2
//             MB with CR LF) run 10 times with "terminal length 0"; bytes
//             per second received, set against socat serving the same bytes
//             from a file (TCP-LISTEN ... SYSTEM:'cat big'), with the ratio.
// Figures are the median of the runs.
//
// Run as root, from the build tree (not run by CI):
//   build/bench/vty_bench [--runs N]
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
#include <string>
#include <vector>

#include "bench/bench_programs.h"
#include "tests/support/child.h"

namespace {

using bench_programs::build_dir;
using bench_programs::open_program;

using child::Clock;

constexpr int kPeerPort = 2601;
constexpr int kSocatPort = 2602;
constexpr int kScriptLines = 10000;
constexpr int kReportLines = 40000;
constexpr int kReports = 10;
constexpr const char *kPrompt = "router#";
constexpr const char *kBig = "/tmp/vty_bench_big";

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
            // count prompts, also across chunk boundaries
            tail.append(buf.data(), static_cast<size_t>(r));
            for (size_t at = tail.find(kPrompt); at != std::string::npos;
                 at = tail.find(kPrompt, at + plen)) {
                prompts++;
            }
            tail = tail.size() >= plen ? tail.substr(tail.size() - (plen - 1)) : tail;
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

struct Peer {
    pid_t pid = -1;
    int out = -1;
    bool start(const std::string &prog) {
        pid = child::spawn({prog, "--port", std::to_string(kPeerPort)}, nullptr, &out);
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
    converse(fd, "show test-report " + std::to_string(kReportLines) + "\r\n", 1, &got);
    close(fd);
    return got;
}

double output_bytes_per_second() {
    int fd = session();
    converse(fd, "terminal length 0\r\n", 1);
    std::string script;
    for (int i = 0; i < kReports; i++) {
        script += "show test-report " + std::to_string(kReportLines) + "\r\n";
    }
    auto start = Clock::now();
    size_t bytes = converse(fd, script, kReports);
    double s = seconds_since(start);
    close(fd);
    return static_cast<double>(bytes) / s;
}

double socat_bytes_per_second(size_t *size) {
    std::string cmd =
        "socat TCP-LISTEN:" + std::to_string(kSocatPort) + ",reuseaddr SYSTEM:'cat " + kBig + "'";
    pid_t pid = child::spawn({"/bin/sh", "-c", "exec " + cmd}, nullptr, nullptr);
    int fd = dial(kSocatPort);
    if (fd < 0) {
        return 0;
    }
    std::vector<char> buf(1 << 16);
    size_t bytes = 0;
    auto start = Clock::now();
    for (;;) {
        ssize_t r = recv(fd, buf.data(), buf.size(), 0);
        if (r <= 0) {
            break;
        }
        bytes += static_cast<size_t>(r);
    }
    double s = seconds_since(start);
    close(fd);
    waitpid(pid, nullptr, 0);
    *size = bytes;
    return static_cast<double>(bytes) / s;
}

}  // namespace

int main(int argc, char **argv) {
    int runs = 3;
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
    Peer peer;
    if (!peer.start(prog)) {
        std::fprintf(stderr, "vty_peer did not start\n");
        return 1;
    }
    std::vector<double> cps, out, ref;
    std::string one = report_bytes();
    // the report and its prompt, as many times as the session gets it
    {
        std::ofstream big(kBig, std::ios::binary);
        for (int i = 0; i < kReports; i++) {
            big << one;
        }
    }
    size_t socat_size = 0;
    const bool have_socat = std::system("command -v socat >/dev/null") == 0;
    for (int r = 0; r < runs; r++) {
        cps.push_back(commands_per_second());
        out.push_back(output_bytes_per_second());
        if (have_socat) {
            ref.push_back(socat_bytes_per_second(&socat_size));
        }
    }
    std::printf("median of %d runs\n", runs);
    std::printf("commands: %d lines in one session: %.0f commands/s\n", kScriptLines, median(cps));
    std::printf("output:   %d x show test-report %d (%zu bytes): %.1f MB/s\n", kReports,
                kReportLines, one.size() * kReports, median(out) / 1e6);
    if (have_socat) {
        std::printf("socat:    the same %zu bytes from a file: %.1f MB/s\n", socat_size,
                    median(ref) / 1e6);
        std::printf("ratio terminal server / socat: %.2f\n", median(out) / median(ref));
    }
    return 0;
}
