#include "lib/cli/vty_serv.h"

#include <gtest/gtest.h>

#include <algorithm>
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
        str2prefix((std::string(text) + (std::strchr(text, ':') ? "/128" : "/32")).c_str(), &p);
        return p;
    }
    // 1 for each of the sessions that waits at the login prompt, 0 for one
    // that ended (its last output may still be leaving) or logged in.
    std::vector<int> waiting(const std::vector<Peer *> &of) {
        std::vector<int> out;
        for (Peer *p : of) {
            vty *v = session(*p);
            out.push_back(v != nullptr && !v->logged_in && !v->closing && !v->lingering ? 1 : 0);
        }
        return out;
    }
    int admit(const char *from, uint32_t uid = 0) {
        prefix p = address(from);
        return vty_admit(lg->vty_server, &p, uid);
    }
};

// Users of this machine other than root and the daemon's own user.
constexpr uint32_t kOther = 65534;
constexpr uint32_t kThird = 1000;

bool ends_with(const std::string &text, const std::string &end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Who gets a session: a few logins per source, a limit on the logins of
// each kind, and this machine always while logged-in sessions leave room;
// there a user makes room among its own logins, and root's logins have
// room no other user takes.
TEST_F(VtyServ, AdmissionKeepsRoomForTheOperator) {
    limits([](vty_limits &l) {
        l.sessions_max = 8;
        l.login_max = 4;
        l.login_per_source = 2;
    });
    const std::string timed_out = "\r\nVty connection is timed out.\r\n";
    std::vector<Peer *> remote = {&connect("192.0.2.7"), &connect("192.0.2.7")};
    EXPECT_EQ(admit("192.0.2.7"), -1);
    EXPECT_EQ(admit("192.0.2.8"), 0);
    remote.push_back(&connect("192.0.2.8"));
    remote.push_back(&connect("192.0.2.9"));
    // remote logins are full; this machine's are not counted with them
    EXPECT_EQ(admit("192.0.2.10"), -1);
    EXPECT_EQ(admit("127.0.0.1"), 0);
    EXPECT_EQ(admit("127.0.0.1", kOther), 0);

    // Another local user's source full: its own login that waited longest
    // without a byte from its peer makes room.
    std::vector<Peer *> other = {&connect("127.0.0.1", nullptr, kOther),
                                 &connect("127.0.0.2", nullptr, kOther)};
    talk(*other[0], "se");
    EXPECT_EQ(admit("127.0.0.3", kOther), 0);
    EXPECT_EQ(waiting(other), (std::vector<int>{1, 0}));
    EXPECT_TRUE(ends_with(received(*other[1]), timed_out));
    other[1] = &connect("127.0.0.3", nullptr, kOther);

    // Root's logins fill its room: root still gets in, ending its own login
    // that waited longest.
    std::vector<Peer *> root;
    for (const char *from : {"127.0.0.1", "127.0.0.2", "::1", "127.0.0.4"}) {
        root.push_back(&connect(from));
    }
    talk(*root[0], "se");
    EXPECT_EQ(admit("127.0.0.3"), 0);
    EXPECT_EQ(waiting(root), (std::vector<int>{1, 0, 1, 1}));
    EXPECT_TRUE(ends_with(received(*root[1]), timed_out));

    // Two sessions logged in: all places are taken for everybody but root.
    // A local user with no login waiting is refused; one with a login
    // waiting ends its own.
    pvr->host->flags &= static_cast<uint8_t>(~HOST_FLAG_LOGIN);
    connect("127.0.0.1");
    connect("127.0.0.1");
    pvr->host->flags |= HOST_FLAG_LOGIN;
    EXPECT_EQ(admit("192.0.2.11"), -1);
    EXPECT_EQ(admit("127.0.0.5", kThird), -1);
    EXPECT_EQ(admit("127.0.0.9", kOther), 0);
    EXPECT_EQ(waiting(other), (std::vector<int>{1, 0}));
    EXPECT_EQ(waiting(remote), (std::vector<int>{1, 1, 1, 1}));
    EXPECT_EQ(admit("127.0.0.2"), 0);
    // Logged-in sessions at the cap: nobody.
    pvr->host->flags &= static_cast<uint8_t>(~HOST_FLAG_LOGIN);
    for (int i = 0; i < 6; i++) {
        connect("127.0.0.1");
    }
    EXPECT_EQ(admit("127.0.0.1"), -1);
}

// A user of this machine is one source whatever loopback address it comes
// from: its logins share one room and its failed passwords one pause.
TEST_F(VtyServ, OneLocalUserIsOneSourceOnEveryLoopbackAddress) {
    limits([](vty_limits &l) { l.login_per_source = 2; });
    const char *addresses[] = {"127.0.0.1", "127.0.0.2", "::1", "::ffff:127.0.0.9"};
    std::vector<Peer *> mine;
    for (const char *from : addresses) {
        ASSERT_EQ(admit(from, kOther), 0) << from;
        mine.push_back(&connect(from, nullptr, kOther));
    }
    // each newcomer ended the login that waited longest
    EXPECT_EQ(waiting(mine), (std::vector<int>{0, 0, 1, 1}));
    Peer &root = connect("127.0.0.1");
    Peer &third = connect("127.0.0.2", nullptr, kThird);

    prefix first = address(addresses[0]);
    EXPECT_GT(vty_login_failed(lg->vty_server, &first, kOther), 0);
    for (const char *from : addresses) {
        prefix p = address(from);
        EXPECT_GT(vty_login_wait_ms(lg->vty_server, &p, kOther), 0) << from;
        EXPECT_EQ(vty_login_wait_ms(lg->vty_server, &p, 0), 0) << from;
        EXPECT_EQ(vty_login_wait_ms(lg->vty_server, &p, kThird), 0) << from;
    }
    EXPECT_NE(session(root), nullptr);
    EXPECT_NE(session(third), nullptr);
}

// When the room of the other local users is full, a newcomer holding fewer
// of its logins than another user ends the login that waited longest of
// the user holding the most; holding as many, it ends its own.
TEST_F(VtyServ, AFullLocalRoomIsSharedFairly) {
    limits([](vty_limits &l) {
        l.login_max = 4;
        l.login_per_source = 4;
    });
    constexpr uint32_t kFourth = 2000;
    std::vector<Peer *> other;
    for (const char *from : {"127.0.0.1", "127.0.0.2", "127.0.0.3", "127.0.0.4"}) {
        other.push_back(&connect(from, nullptr, kOther));
    }
    talk(*other[0], "se");  // typing: ended after the silent ones
    std::vector<Peer *> third;
    for (int i = 0; i < 2; i++) {
        ASSERT_EQ(admit("127.0.0.5", kThird), 0);
        third.push_back(&connect("127.0.0.5", nullptr, kThird));
    }
    EXPECT_EQ(waiting(other), (std::vector<int>{1, 0, 0, 1}));
    // two each: the third user ends its own
    ASSERT_EQ(admit("127.0.0.5", kThird), 0);
    third.push_back(&connect("127.0.0.5", nullptr, kThird));
    EXPECT_EQ(waiting(third), (std::vector<int>{0, 1, 1}));
    EXPECT_EQ(waiting(other), (std::vector<int>{1, 0, 0, 1}));
    // a fourth user takes from one of those holding the most, whoever's
    // login waited longest: the other user's typing one
    ASSERT_EQ(admit("127.0.0.6", kFourth), 0);
    EXPECT_EQ(waiting(other), (std::vector<int>{1, 0, 0, 0}));
    EXPECT_EQ(waiting(third), (std::vector<int>{0, 1, 1}));
}

// While the login limit of a kind or of a source is near, logins time out
// sooner, those waiting already included; on this machine only those of
// the same user.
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
        uint32_t uid;
        bool near;
    } cases[] = {
        {"two of four", {"192.0.2.1", "192.0.2.2"}, 0, false},
        {"three of four", {"192.0.2.3", "192.0.2.4", "192.0.2.5"}, 0, true},
        {"three from one source", {"192.0.2.6", "192.0.2.6", "192.0.2.6"}, 0, true},
        {"another local user's three", {"127.0.0.7", "127.0.0.7", "127.0.0.7"}, kOther, true},
    };
    for (const auto &c : cases) {
        if (c.sources.size() == 3 && c.sources[0] == c.sources[1]) {
            limits([](vty_limits &l) { l.login_max = 16; });
        }
        // root's login, waiting at the same address, keeps its time
        Peer &bystander = connect("127.0.0.7");
        auto start = Clock::now();
        std::vector<Peer *> waiting;
        for (const char *from : c.sources) {
            waiting.push_back(&connect(from, nullptr, c.uid));
        }
        Peer &in = connect("127.0.0.1");
        talk(in, "secret\r\n");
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
        EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(1000)) << c.name;
        EXPECT_NE(session(in), nullptr) << c.name;
        vty_close(session(in));
        ASSERT_NE(session(bystander), nullptr) << c.name;
        EXPECT_GT(thread_timer_remain_msec(session(bystander)->login_thread), 30000) << c.name;
        vty_close(session(bystander));
    }
}

// A failed password makes every session of its source wait, longer with
// each recent failure; other sources, root beside another user on this
// machine among them, and the loop go on.
TEST_F(VtyServ, FailedPasswordsSlowTheirSourceOnly) {
    limits([](vty_limits &l) {
        l.fail_delay_ms = 200;
        l.fail_delay_max_ms = 5000;
    });
    Peer &a1 = connect("192.0.2.50");
    Peer &a2 = connect("192.0.2.50");
    Peer &u1 = connect("127.0.0.1", nullptr, kOther);
    Peer &u2 = connect("127.0.0.1", nullptr, kOther);
    Peer &b = connect("192.0.2.60");
    Peer &root = connect("127.0.0.1");
    Peer &admin = connect("127.0.0.1");
    talk(admin, "secret\r\n");
    for (Peer *p : {&a1, &a2, &u1, &u2, &b, &root, &admin}) {
        received(*p);
    }
    // a1 and u1 fail first; the tries of a2 and u2 wait for their source's
    // pause, then fail and double it; b's fails at once, root's password
    // and admin's command are answered at once.
    const std::string prompt = "Password:";
    for (Peer *p : {&a1, &u1}) {
        (void)!write(p->fd, "wrong\r\n", 7);
    }
    pump(5);
    auto start = Clock::now();
    for (Peer *p : {&a2, &u2, &b}) {
        (void)!write(p->fd, "wrong\r\n", 7);
    }
    (void)!write(root.fd, "secret\r\n", 8);
    (void)!write(admin.fd, "show privilege\r\n", 16);
    const std::vector<Peer *> at_once = {&admin, &b, &root};
    const std::vector<Peer *> paused = {&a2, &u2};
    std::vector<Peer *> order;
    std::map<Peer *, Clock::duration> when;
    std::map<Peer *, std::string> got;
    loop_until(
        lg,
        [&] {
            for (Peer *p : {&a2, &u2, &b, &root, &admin}) {
                got[p] += received(*p);
                bool done = ends_with(got[p], p == &admin || p == &root ? "router>" : prompt);
                if (done && !when.contains(p)) {
                    when[p] = Clock::now() - start;
                    order.push_back(p);
                }
            }
            return order.size() == 5;
        },
        5);
    ASSERT_EQ(order.size(), 5u);
    for (size_t i = 0; i < order.size(); i++) {
        bool first = std::find(at_once.begin(), at_once.end(), order[i]) != at_once.end();
        EXPECT_EQ(first, i < at_once.size()) << i;
    }
    for (Peer *p : paused) {
        EXPECT_GE(when[p], std::chrono::milliseconds(200 + 400 - 50));
        EXPECT_EQ(session(*p)->fail_count, 1);
    }
    EXPECT_TRUE(session(root)->logged_in);

    // The third failure from the source pauses it twice as long again.
    received(a1);
    (void)!write(a1.fd, "wrong\r\n", 7);
    start = Clock::now();
    std::string again =
        gather(a1, [&](const std::string &text) { return ends_with(text, prompt); });
    EXPECT_EQ(again, "\r\n" + prompt);
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(800 - 50));
}

// However many sessions a source opens, its passwords are judged one per
// pause: at most two tries a second, the first pause being a second.
TEST_F(VtyServ, OneSourceGuessesAtMostTwiceASecond) {
    std::vector<Peer *> guessing;
    for (int i = 0; i < 8; i++) {
        guessing.push_back(&connect("127.0.0.1", nullptr, kOther));
    }
    std::map<Peer *, std::string> got;
    long judged = 0;  // by the sessions closed after their third failure
    auto start = Clock::now();
    loop_until(
        lg,
        [&] {
            for (Peer *&p : guessing) {
                got[p] += received(*p);
                if (got[p].find("Bad passwords") != std::string::npos) {
                    judged += 3;
                    p = &connect("127.0.0.1", nullptr, kOther);
                } else if (ends_with(got[p], "Password:")) {
                    (void)!write(p->fd, "wrong\r\n", 7);
                    got[p].clear();
                }
            }
            return Clock::now() - start >= std::chrono::seconds(3);
        },
        6);
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    for (Peer *p : guessing) {
        judged += session(*p) != nullptr ? session(*p)->fail_count : 0;
    }
    EXPECT_GT(judged, 0);
    EXPECT_LE(judged, 2 * static_cast<long>(seconds + 1)) << judged << " in " << seconds << " s";
}

}  // namespace
