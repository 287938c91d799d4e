// The terminal server as a whole process, byte by byte over TCP: the
// opening negotiation, telnet commands split across packets, doubled IAC,
// Enter split across reads, and attacks: clients that stop reading while
// another is served, floods of idle connections that must not lock the
// operator out, and another local user who tries to keep root out over the
// loopback address they share. Other machines are the addresses of
// 10.9.0.0/16, all on the namespace's loopback.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/child.h"
#include "tests/support/sandbox.h"

namespace {

using namespace std::chrono_literals;

constexpr int kPort = 2601;
// The default banner, then WILL ECHO, WILL SUPPRESS-GO-AHEAD, DONT LINEMODE
// and DO NAWS.
const std::string kIntro("\r\n\r\n\xff\xfb\x01\xff\xfb\x03\xff\xfe\x22\xff\xfd\x1f");

class VtyWire : public ::testing::Test {
  protected:
    void SetUp() override {
        TEST_REQUIRE_SANDBOX();
        ASSERT_EQ(test_sandbox_net(), 0);
        ASSERT_EQ(std::system("ip addr add 10.9.0.1/16 dev lo"), 0);
        pid = child::spawn({test_build_path("tests/vty_peer"), "--port", std::to_string(kPort)},
                           nullptr, &out);
        ASSERT_GT(pid, 0);
        ASSERT_EQ(child::read_line(out, 5s), "listening " + std::to_string(kPort));
    }
    void TearDown() override {
        for (int fd : clients) {
            close(fd);
        }
        if (pid > 0) {
            kill(pid, SIGTERM);
            int status = 0;
            waitpid(pid, &status, 0);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
            close(out);
        }
    }

    // A connection from `source` (this machine's 127.0.0.1 by default).
    int dial(const std::string &source = "") {
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        if (!source.empty()) {
            sockaddr_in own{};
            own.sin_family = AF_INET;
            inet_pton(AF_INET, source.c_str(), &own.sin_addr);
            EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&own), sizeof own), 0) << source;
        }
        sockaddr_in sin{};
        sin.sin_family = AF_INET;
        sin.sin_port = htons(kPort);
        sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr *>(&sin), sizeof sin), 0) << source;
        clients.push_back(fd);
        return fd;
    }
    // The operator turns on the line password for every later session.
    void require_login() {
        int fd = dial();
        until(fd, "router#");
        send_all(fd, "configure terminal\r\npassword secret\r\nline vty\r\nlogin\r\nend\r\n");
        until(fd, "end\r\nrouter#");
    }
    // An operator logs in with the line password and is served.
    void operator_logs_in(const std::string &source) {
        int fd = dial(source);
        std::string got = until(fd, "Password:");
        ASSERT_TRUE(got.ends_with("Password:")) << source << ": " << got;
        send_all(fd, "secret\r\n");
        EXPECT_TRUE(until(fd, "router>").ends_with("\r\nrouter>")) << source;
        send_all(fd, "show privilege\r\n");
        EXPECT_EQ(until(fd, "router>"), "show privilege\r\nCurrent privilege level is 1\r\nrouter>")
            << source;
    }
    // Resident memory of the peer, in KiB.
    long peer_rss_kib() const {
        std::ifstream status("/proc/" + std::to_string(pid) + "/status");
        std::string word;
        while (status >> word) {
            if (word == "VmRSS:") {
                long kib = 0;
                status >> kib;
                return kib;
            }
        }
        return -1;
    }
    static void send_all(int fd, const std::string &bytes) {
        ASSERT_EQ(send(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
    }
    // What arrives until `end` is seen (or `wait` passes).
    static std::string until(int fd, const std::string &end, child::Clock::duration wait = 5s) {
        std::string got;
        auto limit = child::Clock::now() + wait;
        while (got.size() < end.size() || got.compare(got.size() - end.size(), end.size(), end)) {
            if (child::Clock::now() > limit) {
                break;
            }
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) {
                continue;
            }
            char buf[4096];
            ssize_t n = recv(fd, buf, sizeof buf, 0);
            if (n <= 0) {
                break;
            }
            got.append(buf, static_cast<size_t>(n));
        }
        return got;
    }

    pid_t pid = -1;
    int out = -1;
    std::vector<int> clients;
};

TEST_F(VtyWire, OpeningBytesThenThePrompt) {
    int fd = dial();
    EXPECT_EQ(until(fd, "router#"), kIntro + "router#");
}

TEST_F(VtyWire, TelnetCommandsSplitAcrossPacketsAndDoubledIac) {
    int fd = dial();
    until(fd, "router#");
    // a window-size report cut in three, with WILL NAWS before it
    send_all(fd, std::string("\xff\xfb", 2));
    usleep(20000);
    send_all(fd, std::string("\x1f\xff\xfa\x1f\x00", 5));
    usleep(20000);
    send_all(fd, std::string("\x50\x00\x18\xff\xf0", 5));
    // IAC IAC outside a sub-negotiation is no key
    send_all(fd, std::string("show test-term\xff\xffinal\r\n"));
    EXPECT_EQ(until(fd, "router#"), "show test-terminal\r\nwidth 80 height 24 lines -1\r\nrouter#");
}

// The lines of a test report, as the terminal shows them.
std::string report(int from, int to) {
    std::string s;
    for (int i = from; i <= to; i++) {
        char line[96];
        std::snprintf(line, sizeof line, "report line %8d %s\r\n", i,
                      "abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzabcdef");
        s += line;
    }
    return s;
}

// A report written bit by bit as the terminal takes it arrives whole, and
// a command typed ahead runs after it, behind its prompt.
TEST_F(VtyWire, AStreamedReportArrivesWholeBeforeTheNextCommand) {
    int fd = dial();
    until(fd, "router#");
    send_all(fd, "terminal length 0\r\n");
    until(fd, "router#");
    send_all(fd, "show test-stream 40000\r\nshow test-stream 3\r\n");
    std::string expect = "show test-stream 40000\r\n" + report(1, 40000) +
                         "router#show test-stream 3\r\n" + report(1, 3) + "router#";
    EXPECT_EQ(until(fd, report(1, 3) + "router#"), expect);
}

// Paged, the streamed report stops at each page; 'q' ends it.
TEST_F(VtyWire, AStreamedReportPagesAndStops) {
    int fd = dial();
    until(fd, "router#");
    send_all(fd, "terminal length 5\r\n");
    until(fd, "router#");
    const std::string more(" --More-- \0", 11);
    const std::string erase = std::string(10, '\b') + std::string(10, ' ') + std::string(10, '\b');
    send_all(fd, "show test-stream 2000\r\n");
    EXPECT_EQ(until(fd, more), "show test-stream 2000\r\n" + report(1, 3) + more);
    send_all(fd, " ");
    EXPECT_EQ(until(fd, more), erase + report(4, 7) + more);
    send_all(fd, "q");
    EXPECT_EQ(until(fd, "router#"), erase + "router#");
    send_all(fd, "show privilege\r\n");
    EXPECT_EQ(until(fd, "router#"), "show privilege\r\nCurrent privilege level is 16\r\nrouter#");
}

TEST_F(VtyWire, EnterSplitAcrossReadsRunsTwice) {
    int fd = dial();
    until(fd, "router#");
    send_all(fd, "show privilege\r");
    EXPECT_EQ(until(fd, "router#"), "show privilege\r\nCurrent privilege level is 16\r\nrouter#");
    usleep(20000);
    send_all(fd, "\n");
    EXPECT_EQ(until(fd, "router#"), "\r\nrouter#");
    // in one packet the pair is one Enter
    send_all(fd, "show privilege\r\n");
    EXPECT_EQ(until(fd, "router#"), "show privilege\r\nCurrent privilege level is 16\r\nrouter#");
}

// Waits until the server has answered a connection: a prompt, or the end
// of a refusal.
bool answered(int fd) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, 5000) == 1;
}

struct FloodCase {
    friend void PrintTo(const FloodCase &c, std::ostream *os) { *os << c.name; }
    const char *name;
    int connections;
    // The source of connection i.
    std::string (*source)(int i);
};

std::string one_source(int) {
    return "10.9.0.7";
}
std::string many_sources(int i) {
    return "10.9." + std::to_string(1 + i / 250) + "." + std::to_string(1 + i % 250);
}
std::string loopback_sources(int i) {
    return "127.0." + std::to_string(1 + i / 250) + "." + std::to_string(1 + i % 250);
}

const FloodCase kFloods[] = {
    {"one_source_64", 64, one_source},
    {"one_source_500", 500, one_source},
    {"many_sources_64", 64, many_sources},
    {"many_sources_500", 500, many_sources},
    {"loopback_sources_64", 64, loopback_sources},
    {"loopback_sources_500", 500, loopback_sources},
};

class VtyFlood : public VtyWire, public ::testing::WithParamInterface<FloodCase> {};

// Connections that never log in hold no operator out: not from one source,
// not from many, not from this machine.
TEST_P(VtyFlood, TheOperatorStillLogsIn) {
    const FloodCase &c = GetParam();
    require_login();
    for (int i = 0; i < c.connections; i++) {
        ASSERT_TRUE(answered(dial(c.source(i)))) << i;
    }
    operator_logs_in("127.0.0.1");
    if (c.source == one_source) {
        // one address holds a few logins, not all of them
        operator_logs_in("10.9.200.1");
    }
}

INSTANTIATE_TEST_SUITE_P(Attack, VtyFlood, ::testing::ValuesIn(kFloods),
                         [](const auto &param_info) { return std::string(param_info.param.name); });

// ---- other local users against root, all on the loopback address ----

constexpr uid_t kOtherUser = 65534;
constexpr uid_t kSecondUser = 1000;

// Another user of this machine is not root: with nothing configured it
// gets no command line, and with a line password it is asked for it.
TEST_F(VtyWire, OtherLocalUsersNeedCredentials) {
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    // What another user receives until the server closes or asks.
    auto other_receives = [&] {
        pid_t other = child::as_user(kOtherUser, [&] {
            int fd = dial();
            std::string got = until(fd, "Password:");
            return write(report[1], got.data(), got.size()) == static_cast<ssize_t>(got.size()) ? 0
                                                                                                : 1;
        });
        EXPECT_EQ(child::exit_code(other), 0);
        char buf[4096];
        ssize_t n = read(report[0], buf, sizeof buf);
        return std::string(buf, n > 0 ? static_cast<size_t>(n) : 0);
    };
    EXPECT_EQ(other_receives(), "Vty password is not set.\r\n");
    int fd = dial();
    EXPECT_EQ(until(fd, "router#"), kIntro + "router#");
    send_all(fd, "configure terminal\r\npassword secret\r\nend\r\n");
    until(fd, "end\r\nrouter#");
    // the banner, the login notice, the negotiation and the prompt
    EXPECT_EQ(other_receives(), kIntro.substr(0, 4) + "\r\nUser Access Verification\r\n\r\n" +
                                    kIntro.substr(4) + "Password:");
    close(report[0]);
    close(report[1]);
}

// A connection of an attacker; it gives up after 200 ms when the listener's
// queue is full, so that the attack stops as soon as it is told. With
// `spread` it comes from a new loopback address each time.
int dial_loopback(bool spread) {
    static std::atomic<unsigned> next{0};
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    timeval wait{0, 200000};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
    if (spread) {
        unsigned n = next++ % 60000;
        sockaddr_in own{};
        own.sin_family = AF_INET;
        own.sin_addr.s_addr = htonl(0x7f000000u | ((2 + n / 250) << 8) | (1 + n % 250));
        bind(fd, reinterpret_cast<sockaddr *>(&own), sizeof own);
    }
    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    sin.sin_port = htons(kPort);
    sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr *>(&sin), sizeof sin) < 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// What a guessing attack achieved: passwords the server answered, and
// whether one let it in.
struct Tally {
    std::atomic<long> judged{0};
    std::atomic<bool> in{false};
};

// The guesses, the right one late: tried in order, each sent again on
// another connection when its own closed before the answer.
const char *guess_at(size_t n) {
    static const std::vector<std::string> list = [] {
        std::vector<std::string> l;
        for (int i = 0; i < 300; i++) {
            l.push_back(i == 200 ? "secret" : "guess" + std::to_string(i));
        }
        return l;
    }();
    return list[n % list.size()].c_str();
}

struct AttackPlan {
    size_t count;       // connections, each made again as soon as it closes
    std::string first;  // sent once on each connection
    bool guess;         // a password at every prompt
    bool spread;        // each connection from a new loopback address
};

void attack(const std::atomic<bool> &stop, const AttackPlan &plan, std::atomic<size_t> &next,
            Tally &tally) {
    struct Conn {
        int fd = -1;
        std::string got;
        long pending = -1;  // the guess sent and not answered yet
    };
    std::vector<Conn> conns(plan.count);
    std::vector<long> retry;
    while (!stop) {
        std::vector<pollfd> fds;
        for (Conn &c : conns) {
            if (c.fd < 0) {
                c = Conn{dial_loopback(plan.spread), "", -1};
                if (c.fd >= 0 && !plan.first.empty()) {
                    send(c.fd, plan.first.data(), plan.first.size(), MSG_NOSIGNAL);
                }
            }
            fds.push_back(pollfd{c.fd, POLLIN, 0});
        }
        poll(fds.data(), fds.size(), 50);
        for (size_t i = 0; i < conns.size(); i++) {
            Conn &c = conns[i];
            if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) {
                continue;
            }
            char buf[4096];
            ssize_t n = recv(c.fd, buf, sizeof buf, 0);
            if (n > 0 && plan.guess) {
                c.got.append(buf, static_cast<size_t>(n));
            }
            bool answered = c.got.ends_with("Password:") ||
                            c.got.find("Bad passwords") != std::string::npos ||
                            c.got.ends_with("router>");
            if (c.pending >= 0 && answered) {
                tally.judged++;
                tally.in = tally.in || c.got.ends_with("router>");
                c.pending = -1;
            }
            if (n <= 0) {
                if (c.pending >= 0) {
                    retry.push_back(c.pending);
                }
                close(c.fd);
                c.fd = -1;
                continue;
            }
            if (plan.guess && c.got.ends_with("Password:")) {
                if (retry.empty()) {
                    c.pending = static_cast<long>(next++);
                } else {
                    c.pending = retry.back();
                    retry.pop_back();
                }
                std::string line = std::string(guess_at(static_cast<size_t>(c.pending))) + "\r\n";
                send(c.fd, line.data(), line.size(), MSG_NOSIGNAL);
                c.got.clear();
            }
        }
    }
    for (Conn &c : conns) {
        close(c.fd);
    }
}

struct LocalAttack {
    friend void PrintTo(const LocalAttack &c, std::ostream *os) { *os << c.name; }
    const char *name;
    int threads;
    AttackPlan plan;
};

const LocalAttack kLocalAttacks[] = {
    {"four_sessions_guessing", 1, {4, "", true, false}},
    {"twelve_sessions_guessing_from_new_addresses", 1, {12, "", true, true}},
    {"eighty_idle_connections", 4, {20, "", false, false}},
    {"eighty_idle_connections_from_new_addresses", 4, {20, "", false, true}},
    {"eighty_connections_one_byte_each", 4, {20, "x", false, false}},
};

class VtyLocalUser : public VtyWire, public ::testing::WithParamInterface<LocalAttack> {
  protected:
    // Three logins of the one who runs this, typing the right password a
    // second after the prompt: 0 when each was served within 3 s.
    int three_logins() {
        int failed = 0;
        for (int i = 0; i < 3; i++) {
            int fd = dial();
            std::string got = until(fd, "Password:");
            EXPECT_TRUE(got.ends_with("Password:")) << i << ": " << got;
            std::this_thread::sleep_for(1s);
            send_all(fd, "secret\r\n");
            got = until(fd, "router>", 3s);
            EXPECT_TRUE(got.ends_with("\r\nrouter>")) << i << ": " << got;
            failed += got.ends_with("\r\nrouter>") ? 0 : 1;
        }
        return failed;
    }
};

// Another user of this machine attacks the terminal over the loopback
// address, from 127.0.0.1 or from a new loopback address each time, while
// root and a second unprivileged user log in there: its failures hold no
// password of theirs, its connections end no login of theirs, and its
// guesses are judged at most twice a second and never reach the right one.
TEST_P(VtyLocalUser, OthersLogInEveryTime) {
    const LocalAttack &c = GetParam();
    require_login();
    int stop[2], report[2];
    ASSERT_EQ(pipe2(stop, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(report, O_CLOEXEC), 0);
    pid_t attacker = child::as_user(kOtherUser, [&] {
        close(stop[1]);
        std::atomic<bool> done{false};
        std::atomic<size_t> next{0};
        Tally tally;
        auto start = child::Clock::now();
        std::vector<std::thread> threads;
        for (int i = 0; i < c.threads; i++) {
            threads.emplace_back(attack, std::cref(done), std::cref(c.plan), std::ref(next),
                                 std::ref(tally));
        }
        char byte;
        (void)!read(stop[0], &byte, 1);  // the end of file says stop
        done = true;
        for (std::thread &t : threads) {
            t.join();
        }
        long ms = std::chrono::duration_cast<std::chrono::milliseconds>(child::Clock::now() - start)
                      .count();
        long result[3] = {tally.judged, tally.in ? 1 : 0, ms};
        return write(report[1], result, sizeof result) == sizeof result ? 0 : 1;
    });
    ASSERT_GT(attacker, 0);
    close(stop[0]);
    close(report[1]);
    // The attack gets going, the pause of the guesses growing.
    std::this_thread::sleep_for(2s);
    EXPECT_EQ(three_logins(), 0) << "root";
    pid_t second = child::as_user(kSecondUser, [&] { return three_logins(); });
    EXPECT_EQ(child::exit_code(second), 0) << "user " << kSecondUser;
    close(stop[1]);
    EXPECT_EQ(child::exit_code(attacker), 0);
    long result[3] = {};
    ASSERT_EQ(read(report[0], result, sizeof result), static_cast<ssize_t>(sizeof result));
    close(report[0]);
    if (c.plan.guess) {
        // Four sessions fit the room of one local user, and are answered;
        // more end each other's logins.
        if (c.plan.count <= 4) {
            EXPECT_GT(result[0], 0);
        }
        EXPECT_LE(result[0], 2 * (result[2] / 1000 + 1))
            << result[0] << " tries judged in " << result[2] << " ms";
        EXPECT_EQ(result[1], 0) << "the attacker got in";
    }
}

INSTANTIATE_TEST_SUITE_P(Attack, VtyLocalUser, ::testing::ValuesIn(kLocalAttacks),
                         [](const auto &param_info) { return std::string(param_info.param.name); });

// Clients that ask for a big report and never read it: each holds at most
// the session's output bound, the report stops there and says so, and the
// others are served.
TEST_F(VtyWire, ReportsToClientsThatNeverReadAreBounded) {
    constexpr int kStalled = 8;
    [[maybe_unused]] long before = peer_rss_kib();
    std::vector<int> stalled;
    for (int i = 0; i < kStalled; i++) {
        int fd = dial();
        until(fd, "router#");
        // 100,000 lines of 80 bytes: 8 MB each
        send_all(fd, "terminal length 0\r\nshow test-report 100000\r\n");
        stalled.push_back(fd);
    }
    int fd = dial();
    EXPECT_EQ(until(fd, "router#"), kIntro + "router#");
    send_all(fd, "show privilege\r\n");
    EXPECT_EQ(until(fd, "router#"), "show privilege\r\nCurrent privilege level is 16\r\nrouter#");
    // Without the bound the reports would take 64 MB. (A sanitizer keeps
    // freed memory aside for a while: there the figure says nothing.)
#ifndef __SANITIZE_ADDRESS__
    long grown = peer_rss_kib() - before;
    EXPECT_LT(grown, kStalled * 2 * 1024) << grown << " KiB";
#endif
    const std::string tail = "\r\n% Output cut short: this terminal is not taking it.\r\nrouter#";
    std::string got = until(stalled.front(), tail);
    EXPECT_TRUE(got.ends_with(tail)) << got.substr(got.size() > 200 ? got.size() - 200 : 0);
    EXPECT_NE(got.find("report line        1 "), std::string::npos);
}

// A client that asks for a long report and never reads it holds neither the
// daemon nor the other sessions.
TEST_F(VtyWire, AClientThatStopsReadingHoldsNobody) {
    int stuck = dial();
    int small = 4096;
    setsockopt(stuck, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    until(stuck, "router#");
    send_all(stuck, "terminal length 0\r\nshow test-report 40000\r\n");
    usleep(200000);
    int fd = dial();
    EXPECT_EQ(until(fd, "router#"), kIntro + "router#");
    send_all(fd, "show privilege\r\n");
    EXPECT_EQ(until(fd, "router#"), "show privilege\r\nCurrent privilege level is 16\r\nrouter#");
    send_all(fd, "who\r\n");
    std::string who = until(fd, "router#");
    EXPECT_NE(who.find("connected from 127.0.0.1\r\n vty["), std::string::npos) << who;
}

}  // namespace
