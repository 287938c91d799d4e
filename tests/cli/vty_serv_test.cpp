#include "lib/cli/vty_serv.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "tests/cli/vty_fixture.h"

namespace {

using vty_fixture::Peer;
using Clock = std::chrono::steady_clock;

class VtyServ : public vty_fixture::Terminal {
  protected:
    void SetUp() override {
        Terminal::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        host *h = pvr->host;
        h->flags |= HOST_FLAG_LOGIN;
        set_line_password(h, "secret");
    }
    void TearDown() override {
        vty_limits_set(nullptr);
        Terminal::TearDown();
    }
    void limits(const std::function<void(vty_limits &)> &change) {
        vty_limits l = *vty_limits_get();
        change(l);
        vty_limits_set(&l);
    }
    static prefix address(const char *text) {
        prefix p{};
        str2prefix((std::string(text) + "/32").c_str(), &p);
        return p;
    }
    int admit(const char *from) {
        prefix p = address(from);
        return vty_admit(lg->vty_server, &p);
    }
};

bool ends_with(const std::string &text, const std::string &end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Who gets a session: a few logins per remote address, a limit on remote
// logins, and this machine always while logged-in sessions leave room.
TEST_F(VtyServ, AdmissionKeepsRoomForTheOperator) {
    limits([](vty_limits &l) {
        l.sessions_max = 8;
        l.login_max = 4;
        l.login_per_source = 2;
    });
    Peer &first = connect("192.0.2.7");
    connect("192.0.2.7");
    EXPECT_EQ(admit("192.0.2.7"), -1);
    EXPECT_EQ(admit("192.0.2.8"), 0);
    connect("192.0.2.8");
    connect("192.0.2.9");
    // remote logins are full; this machine's are not counted with them
    EXPECT_EQ(admit("192.0.2.10"), -1);
    EXPECT_EQ(admit("127.0.0.1"), 0);

    // This machine's logins full: the one that waited longest without a
    // byte from its peer makes room.
    std::vector<Peer *> local;
    for (int i = 0; i < 4; i++) {
        local.push_back(&connect("127.0.0.2"));
    }
    talk(*local[0], "se");
    EXPECT_EQ(admit("127.0.0.1"), 0);
    EXPECT_NE(session(*local[0]), nullptr);
    EXPECT_EQ(session(*local[1]), nullptr);
    EXPECT_TRUE(ends_with(received(*local[1]), "\r\nVty connection is timed out.\r\n"));
    EXPECT_NE(session(*local[2]), nullptr);

    // All places taken, some by logins: this machine still gets in, as
    // the login that waited longest makes room.
    pvr->host->flags &= static_cast<uint8_t>(~HOST_FLAG_LOGIN);
    Peer &operator_in = connect("127.0.0.1");
    EXPECT_EQ(admit("127.0.0.1"), 0);
    EXPECT_EQ(session(first), nullptr);
    EXPECT_NE(session(operator_in), nullptr);
    // Logged-in sessions at the cap: nobody.
    for (int i = 0; i < 7; i++) {
        connect("127.0.0.1");
    }
    EXPECT_EQ(admit("127.0.0.1"), -1);
}

// While the login limit of a kind or of a source is near, logins time out
// sooner, those waiting already included.
TEST_F(VtyServ, LoginsTimeOutSoonerWhileTheLimitIsNear) {
    limits([](vty_limits &l) {
        l.login_max = 4;
        l.login_per_source = 4;
        l.login_timeout = 60;
        l.login_timeout_busy = 1;
    });
    struct {
        const char *name;
        std::vector<const char *> sources;
        bool near;
    } cases[] = {
        {"two of four", {"192.0.2.1", "192.0.2.2"}, false},
        {"three of four", {"192.0.2.3", "192.0.2.4", "192.0.2.5"}, true},
        {"three from one source", {"192.0.2.6", "192.0.2.6", "192.0.2.6"}, true},
    };
    for (const auto &c : cases) {
        if (c.sources.size() == 3 && c.sources[0] == c.sources[1]) {
            limits([](vty_limits &l) { l.login_max = 16; });
        }
        std::vector<Peer *> waiting;
        for (const char *from : c.sources) {
            waiting.push_back(&connect(from));
        }
        Peer &in = connect("127.0.0.1");
        talk(in, "secret\r\n");
        auto start = Clock::now();
        loop_until(
            lg,
            [&] {
                for (Peer *p : waiting) {
                    if (session(*p) != nullptr) {
                        return false;
                    }
                }
                return true;
            },
            3);
        for (Peer *p : waiting) {
            EXPECT_EQ(session(*p) == nullptr, c.near) << c.name;
            if (c.near) {
                EXPECT_TRUE(ends_with(received(*p), "\r\nVty connection is timed out.\r\n"))
                    << c.name;
            } else {
                vty_close(session(*p));
            }
        }
        EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(900)) << c.name;
        EXPECT_NE(session(in), nullptr) << c.name;
        vty_close(session(in));
    }
}

// A failed password makes every session of its source wait, longer with
// each recent failure; other sources and the loop go on.
TEST_F(VtyServ, FailedPasswordsSlowTheirSourceOnly) {
    limits([](vty_limits &l) {
        l.fail_delay_ms = 200;
        l.fail_delay_max_ms = 5000;
    });
    Peer &a1 = connect("192.0.2.50");
    Peer &a2 = connect("192.0.2.50");
    Peer &b = connect("192.0.2.60");
    Peer &admin = connect("127.0.0.1");
    talk(admin, "secret\r\n");
    for (Peer *p : {&a1, &a2, &b, &admin}) {
        received(*p);
    }
    // a1 fails first; a2's try waits for that pause, then fails and
    // doubles it; b's fails at once; admin's command is answered at once.
    const std::string prompt = "Password:";
    (void)!write(a1.fd, "wrong\r\n", 7);
    pump(5);
    auto start = Clock::now();
    for (Peer *p : {&a2, &b}) {
        (void)!write(p->fd, "wrong\r\n", 7);
    }
    (void)!write(admin.fd, "show privilege\r\n", 16);
    std::vector<Peer *> order;
    std::map<Peer *, Clock::duration> when;
    std::map<Peer *, std::string> got;
    loop_until(
        lg,
        [&] {
            for (Peer *p : {&a2, &b, &admin}) {
                got[p] += received(*p);
                bool done = ends_with(got[p], p == &admin ? "router>" : prompt);
                if (done && !when.contains(p)) {
                    when[p] = Clock::now() - start;
                    order.push_back(p);
                }
            }
            return order.size() == 3;
        },
        5);
    ASSERT_EQ(order.size(), 3u);
    EXPECT_EQ(order[0], &admin);
    EXPECT_EQ(order[1], &b);
    EXPECT_EQ(order[2], &a2);
    EXPECT_GE(when[&a2], std::chrono::milliseconds(200 + 400 - 50));
    EXPECT_EQ(session(a2)->fail_count, 1);

    // The third failure from the source pauses it twice as long again.
    received(a1);
    (void)!write(a1.fd, "wrong\r\n", 7);
    start = Clock::now();
    std::string again =
        gather(a1, [&](const std::string &text) { return ends_with(text, prompt); });
    EXPECT_EQ(again, "\r\n" + prompt);
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(800 - 50));
}

}  // namespace
