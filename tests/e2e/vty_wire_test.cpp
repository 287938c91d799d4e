// The terminal server as a whole process, byte by byte over TCP: the
// opening negotiation, telnet commands split across packets, doubled IAC,
// Enter split across reads, and a client that stops reading while another
// is served.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>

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

    int dial() {
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in sin{};
        sin.sin_family = AF_INET;
        sin.sin_port = htons(kPort);
        sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr *>(&sin), sizeof sin), 0);
        clients.push_back(fd);
        return fd;
    }
    static void send_all(int fd, const std::string &bytes) {
        ASSERT_EQ(send(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
    }
    // What arrives until `end` is seen (or 5 s pass).
    static std::string until(int fd, const std::string &end) {
        std::string got;
        auto limit = child::Clock::now() + 5s;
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
