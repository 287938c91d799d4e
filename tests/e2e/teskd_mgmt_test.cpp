// teskd managed as the suite manages it: the stand-in management module on
// "/tmp/.omu_line" sends the command lines, modules log over the collector,
// terminals are pseudo-terminals and the shell's show requests go over
// "/tmp/.tesk_show".
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "tests/support/child.h"
#include "tests/support/sandbox.h"
#include "tests/support/teskd_run.h"
#include "tests/support/text.h"
#include "tests/teskd/pty_fixture.h"
#include "tests/teskd/tesk_fixture.h"

namespace {

using tesk_test::Pty;

constexpr auto kWait = std::chrono::seconds(10);  // readiness bound, not a measure of speed

std::string reply_ok(uint32_t vr, const std::string &text) {
    return "reply 0 4 1 " + std::to_string(vr) + " 100 " + std::to_string(32 + text.size() + 1) +
           " " + text;
}

template <typename F>
bool wait_for(F done) {
    return child::wait_until(done, kWait);
}

// One show request over the show socket; the answer runs to the end of the
// connection.
std::string show(uint32_t vr, const std::string &command) {
    return teskd_run::show(vr, command, kWait);
}

// Report cells as report tables print them.
std::string centre(const std::string &s, size_t w) {
    size_t pad = (w - s.size()) / 2;
    return std::string(pad, ' ') + s + std::string(w - s.size() - pad, ' ');
}
std::string left(const std::string &s, size_t w) {
    return s + std::string(w - s.size(), ' ');
}
std::string right(const std::string &s, size_t w) {
    return std::string(w - s.size(), ' ') + s;
}

// Times of the clients report ("Thu Dec-17 07:53:41") become "T".
std::string untime_report(const std::string &text) {
    return test_text::mask(text, test_text::kReportClock, "T");
}

class Managed : public ::testing::Test {
  protected:
    teskd_run::TeskdRun run{kWait};

    void SetUp() override { TEST_REQUIRE_SANDBOX(); }

    // The module listens first; teskd connects and registers.
    void start(const char *daemon = "teskd") {
        ASSERT_TRUE(run.start(daemon));
        ASSERT_TRUE(run.say("requests"));
    }

    // A command line sent as the management shell of process 100 sends it,
    // in Exec mode (4) at privilege 1; the module's line for the reply.
    std::string command(uint32_t vr, const std::string &text) {
        return run.send({4, 1, vr, 100}, text);
    }
};

TEST_F(Managed, RegistersThenVirtualRouterRecordsReachItsTerminal) {
    start();
    // Module 30: the length, bit 30 of the first module word, code 5.
    EXPECT_EQ(run.registration(),
              "register 00 20 00 00 40 00 00 00 00 00 00 00 00 00 00 00 05 00 00 00 00 00 00 00 00 "
              "00 00 00 00 00 00 00");
    Pty pty;
    ASSERT_FALSE(pty.path.empty());
    EXPECT_EQ(command(0, "vr-instance blue 3"), reply_ok(0, "vr-instance blue 3"));
    const std::string subscribe = "tesk terminal-vr " + pty.path + " blue";
    EXPECT_EQ(command(0, subscribe), reply_ok(0, subscribe));
    // Two seconds on, teskd asks for the new router's configuration; the
    // header's other fields are those of the last record.
    ASSERT_TRUE(run.say("recv"));
    EXPECT_EQ(run.line(), "record 7 4 1 3 100 32 ");

    int fd = tesk_test::connect_collector();
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(tesk_test::send_all(fd, tesk_test::record(1, 0, 44, 0, "") +
                                            tesk_test::data(0, -1, "to the privileged") +
                                            tesk_test::data(3, 3, "to blue")));
    std::string seen;
    EXPECT_TRUE(wait_for([&] {
        seen += pty.drain();
        return seen.find("to blue") != std::string::npos;
    }));
    EXPECT_EQ(tesk_test::untime(seen), "blue  : T errors: BGP[ 4242]: to blue\r\n");
    close(fd);
}

TEST_F(Managed, ShowTeskAllOverTheShowSocket) {
    start();
    Pty pty;
    EXPECT_EQ(command(0, "vr-instance blue 3"), reply_ok(0, "vr-instance blue 3"));
    const std::string subscribe = "tesk terminal-vr " + pty.path + " all";
    EXPECT_EQ(command(0, subscribe), reply_ok(0, subscribe));
    int fd = tesk_test::connect_collector();
    ASSERT_TRUE(tesk_test::send_all(fd, tesk_test::record(1, 0, 44, 0, "") +
                                            tesk_test::data(3, -1, "one") +
                                            tesk_test::data(0, -1, "two")));
    ASSERT_TRUE(wait_for([&] { return pty.drain().find("two") != std::string::npos; }));

    const size_t l = std::max<size_t>(4, pty.path.size());
    const std::string term_fd = std::to_string(run.fd_of(pty.path));
    const size_t f = std::max<size_t>(2, term_fd.size());
    const std::string terminals = "\n\nType  " + centre("Name", l) + "  " + centre("FD", f) +
                                  "  UserVR  AllVrs   VRCnt  \n" + "tty   " + centre(pty.path, l) +
                                  "  " + centre(term_fd, f) + "  <PVR>   all-vrs      2  \n";
    const std::string vrs =
        "\n\nVR-Name  VR-Id  PVR-Terms  VR-Terms  LogFile  CurSize  \n"
        "<PVR>        0          1         0    n/a      n/a    \n"
        "blue         3          1         0    n/a      n/a    \n";
    const std::string clients = "\n\nName  Id  MsgCnt  " + centre("ConTime", 19) + "  " +
                                centre("ReadTime", 19) + "  \nBGP   44       3  T  T  \n";
    EXPECT_EQ(untime_report(show(0, "show tesk all")), terminals + vrs + clients);
    EXPECT_EQ(show(0, "show tesk terminals"), terminals);
    EXPECT_EQ(show(3, "show tesk virtual-routers"), vrs);
    // Not a show command, or a router that does not exist: no bytes.
    EXPECT_EQ(show(0, "vr-instance red 5"), "");
    EXPECT_EQ(show(9, "show tesk all"), "");
    close(fd);
}

TEST_F(Managed, ALongReportArrivesWhole) {
    start();
    constexpr int kRouters = 200;
    std::string want = "\n\nVR-Name  VR-Id  PVR-Terms  VR-Terms  LogFile  CurSize  \n" +
                       left("<PVR>", 7) + "  " + right("0", 5) + "  " + right("0", 9) + "  " +
                       right("0", 8) + "    n/a      n/a    \n";
    for (int id = 1; id <= kRouters; id++) {
        const std::string name = "vr" + std::to_string(id);
        const std::string text = "vr-instance " + name + " " + std::to_string(id);
        ASSERT_EQ(command(0, text), reply_ok(0, text));
        want += left(name, 7) + "  " + right(std::to_string(id), 5) + "  " + right("0", 9) + "  " +
                right("0", 8) + "    n/a      n/a    \n";
    }
    ASSERT_GT(want.size(), 10000u);
    EXPECT_EQ(show(0, "show tesk virtual-routers"), want);
}

// The management module leaves: terminals hear it, and 120 seconds later
// (on teskd's clock, which the test moves) they are told and dropped.
TEST_F(Managed, TerminalsStopTwoMinutesAfterTheModuleLeaves) {
    start("tests/teskd_clockjump");
    Pty pty;
    const std::string subscribe = "tesk terminal-vr " + pty.path + " all";
    EXPECT_EQ(command(0, subscribe), reply_ok(0, subscribe));
    ASSERT_TRUE(run.say("drop"));
    EXPECT_EQ(run.line(), "dropped");
    const std::string notice =
        "\r\n\r\n#### TESKD: OMU shutdown - Terminal will stop in 120 sec. ####\r\n\r\n";
    std::string seen;
    ASSERT_TRUE(wait_for([&] {
        seen += pty.drain();
        return seen.size() >= notice.size();
    }));
    EXPECT_EQ(seen, notice);
    // The daemon answers one task at a time: once this is answered, the
    // task that printed the notice has started the timer too.
    const std::string header = "\n\nType  Name  FD  UserVR  AllVrs  VRCnt  \n";
    const std::string listed = show(0, "show tesk terminals");
    EXPECT_NE(listed, header);

    // A minute on, the terminal is still there.
    ASSERT_EQ(kill(run.teskd(), SIGUSR2), 0);
    EXPECT_EQ(show(0, "show tesk terminals"), listed);
    EXPECT_EQ(pty.drain(), "");

    ASSERT_EQ(kill(run.teskd(), SIGUSR2), 0);
    const std::string expiry =
        "\r\n\r\n #### TESK sesion time out after OMU shutdown #### \r\n\r\n";
    seen.clear();
    EXPECT_TRUE(wait_for([&] {
        seen += pty.drain();
        return seen.size() >= expiry.size();
    }));
    EXPECT_EQ(seen, expiry);
    EXPECT_EQ(show(0, "show tesk terminals"), header);
}

}  // namespace
