// teskd whole, as a user runs it: started from the build tree in the
// foreground, configured by the management module (the stand-in omu_peer) over
// the management line, fed by two modules built on the library that log from
// virtual routers 0 and 3, watched on two pseudo-terminals, asked over the
// show socket, and stopped with SIGTERM.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "tests/support/child.h"
#include "tests/support/files.h"
#include "tests/support/sandbox.h"
#include "tests/support/teskd_run.h"
#include "tests/support/text.h"

namespace {

constexpr const char *kPvrLog = "/var/local/korvi/log/pvr/pvr_log";
constexpr const char *kBlueLog = "/var/local/korvi/log/blue/blue-log";
constexpr const char *kBanner = "\r\n\r\n#### TESKD: SIGINT received - terminating ####\r\n\r\n";

using teskd_run::show;
using test_files::exists;
using test_files::slurp;

template <typename F>
bool wait_for(F done) {
    return child::wait_until(done, teskd_run::kWait);
}

// The time field of a log line, the one part that changes from run to run.
std::string mask_time(const std::string &text) {
    return test_text::mask(text, test_text::kLogTime, "YYYY/MM/DD hh:mm:ss");
}

// The connect and read times of "show tesk clients".
std::string mask_clock(const std::string &text) {
    return test_text::mask(text, test_text::kReportClock, "Www Mmm-dd hh:mm:ss");
}

// One pseudo-terminal in raw mode: teskd writes to the slave by its path,
// the test reads the master.
struct Pty {
    int master = -1;
    int slave = -1;
    std::string path;
    std::string seen;

    bool open() {
        char name[64];
        termios raw{};
        cfmakeraw(&raw);
        if (openpty(&master, &slave, name, &raw, nullptr) != 0) {
            return false;
        }
        path = name;
        return true;
    }
    ~Pty() {
        if (master >= 0) {
            close(master);
        }
        if (slave >= 0) {
            close(slave);
        }
    }
    // Reads what has arrived.
    const std::string &drain() {
        pollfd p{master, POLLIN, 0};
        char buf[4096];
        while (poll(&p, 1, 0) > 0 && (p.revents & POLLIN)) {
            ssize_t n = read(master, buf, sizeof buf);
            if (n <= 0) {
                break;
            }
            seen.append(buf, static_cast<size_t>(n));
        }
        return seen;
    }
    bool wait_size(size_t n) {
        return wait_for([&] { return drain().size() >= n; });
    }
};

// Terminals get their own devpts instance: the paths are /dev/pts/0, 1, ...
// whatever the machine has open, and nothing of the machine's is touched.
bool private_ptys() {
    return mount("devpts", "/dev/pts", "devpts", 0, "newinstance,ptmxmode=0666,mode=0620") == 0 &&
           mount("/dev/pts/ptmx", "/dev/ptmx", nullptr, MS_BIND, nullptr) == 0;
}

class TeskdEndToEnd : public ::testing::Test {
  protected:
    void SetUp() override {
        TEST_REQUIRE_SANDBOX();
        ASSERT_TRUE(private_ptys());
        // The management module is up first, as on a router; teskd connects
        // to it at start-up.
        ASSERT_TRUE(run_.start());
        ASSERT_TRUE(run_.ready());

        ASSERT_TRUE(all_.open());
        ASSERT_TRUE(blue_.open());
        ASSERT_EQ(command(4, 0, "vr-instance blue 3"), 0);
        // One terminal for every virtual router, subscribed by the privileged
        // router's session; one subscribed by a session of blue.
        ASSERT_EQ(command(4, 0, "tesk terminal-vr " + all_.path + " all"), 0);
        ASSERT_EQ(command(4, 3, "tesk terminal-vr " + blue_.path), 0);
        // Each router's log file under its default name.
        ASSERT_EQ(command(5, 0, "log file"), 0);
        ASSERT_EQ(command(5, 3, "log file"), 0);
    }

    // Sends one command line at privilege 16 in a session of the given mode
    // and virtual router, as the management shell does, and returns the
    // reply's code.
    int command(unsigned mode, unsigned vr, const std::string &line) {
        return run_.command({mode, 16, vr, kShellPid}, line);
    }

    // A module logs one text from a virtual router; returns its pid.
    static pid_t log_from(unsigned vr, const std::string &text) {
        pid_t pid = child::spawn(
            {test_build_path("tests/log_peer"), "-v", std::to_string(vr), text}, nullptr, nullptr);
        int status = -1;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? pid : -1;
    }

    // The descriptor teskd holds on a terminal, as its report prints it.
    std::string terminal_fd(const std::string &path) const {
        return std::to_string(run_.fd_of(path));
    }

    static std::string pid5(pid_t pid) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%5d", static_cast<int>(pid));
        return buf;
    }

    // The shell process the management module runs the lines for.
    static constexpr unsigned kShellPid = 4242;
    // The terminals outlive teskd: it is stopped before they close.
    Pty all_, blue_;
    teskd_run::TeskdRun run_;
};

TEST_F(TeskdEndToEnd, LinesReachTheRightTerminals) {
    pid_t p0 = log_from(0, "link up on eth0");
    ASSERT_GT(p0, 0);
    const std::string pvr_line =
        "<pvr> : YYYY/MM/DD hh:mm:ss BGP[" + pid5(p0) + "]: link up on eth0";
    // The first line is in before the second module logs: the order is known.
    ASSERT_TRUE(all_.wait_size(pvr_line.size() + 2));
    pid_t p3 = log_from(3, "neighbour 10.0.0.2 up");
    ASSERT_GT(p3, 0);
    const std::string blue_line =
        "blue  : YYYY/MM/DD hh:mm:ss BGP[" + pid5(p3) + "]: neighbour 10.0.0.2 up";

    // A privileged session's terminal gets whole lines; blue's session gets
    // its own router's lines without the name column.
    const std::string blue_body = blue_line.substr(8);
    EXPECT_TRUE(all_.wait_size(pvr_line.size() + blue_line.size() + 4));
    EXPECT_TRUE(blue_.wait_size(blue_body.size() + 2));
    EXPECT_EQ(mask_time(all_.drain()), pvr_line + "\r\n" + blue_line + "\r\n");
    EXPECT_EQ(mask_time(blue_.drain()), blue_body + "\r\n");

    // The privileged router's file takes every line whole, blue's file its
    // own lines without the name column; files end lines with "\n".
    const std::string pvr_want = pvr_line + "\n" + blue_line + "\n";
    const std::string blue_want = blue_body + "\n";
    EXPECT_TRUE(wait_for([&] { return slurp(kPvrLog).size() >= pvr_want.size(); }));
    EXPECT_TRUE(wait_for([&] { return slurp(kBlueLog).size() >= blue_want.size(); }));
    EXPECT_EQ(mask_time(slurp(kPvrLog)), pvr_want);
    EXPECT_EQ(mask_time(slurp(kBlueLog)), blue_want);
}

TEST_F(TeskdEndToEnd, ShowCommandsOverTheShowSocket) {
    // A module that stays connected, with one record sent: "up" makes a
    // line of 42 counted bytes in the privileged file, 34 in blue's.
    int in = -1;
    pid_t module = child::spawn({test_build_path("tests/log_peer"), "-v", "3"}, &in, nullptr);
    ASSERT_GT(module, 0);
    ASSERT_EQ(write(in, "up\n", 3), 3);
    EXPECT_TRUE(blue_.wait_size(1));
    // FD is teskd's descriptor of each terminal: read from /proc.
    std::string want =
        "\n\nType     Name     FD  UserVR  AllVrs   VRCnt  \n"
        "tty   /dev/pts/0  @A  <PVR>   all-vrs      2  \n"
        "tty   /dev/pts/1  @B   blue     ---        1  \n"
        "\n\nVR-Name  VR-Id  PVR-Terms  VR-Terms               LogFile                CurSize  \n"
        "<PVR>        0          1         0  /var/local/korvi/log/pvr/pvr_log         42  \n"
        "blue         3          1         1  /var/local/korvi/log/blue/blue-log       34  \n"
        "\n\nName  Id  MsgCnt        ConTime             ReadTime        \n"
        "BGP   44       2  Www Mmm-dd hh:mm:ss  Www Mmm-dd hh:mm:ss  \n";
    want.replace(want.find("@A"), 2, terminal_fd(all_.path));
    want.replace(want.find("@B"), 2, terminal_fd(blue_.path));
    EXPECT_EQ(mask_clock(show(0, "show tesk all")), want);

    // teskd's running configuration: the host's service line; the logging
    // lines are the management module's to write.
    EXPECT_EQ(show(0, "show running-config"),
              "\nCurrent configuration:\n!\nno service password-encryption\n!\nend\n\n");
    close(in);
    waitpid(module, nullptr, 0);
}

TEST_F(TeskdEndToEnd, SigtermWritesTheBannerAndLeavesNoPidFile) {
    int status = run_.stop(SIGTERM);
    ASSERT_NE(status, -1);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_FALSE(exists(teskd_run::kPidFile));
    // The banner reaches every terminal whole, the non-privileged one too.
    EXPECT_EQ(all_.drain(), kBanner);
    EXPECT_EQ(blue_.drain(), kBanner);
}

}  // namespace
