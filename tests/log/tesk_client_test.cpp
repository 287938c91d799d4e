/*
 * Tests the client that carries a daemon's log records to a collector over a Unix stream socket at
 * TESK_SERVER_PATH. The collector side is either socat, which copies one connection's bytes into
 * kCapture, or a listener the test opens itself and reads by hand. Expected streams are built byte
 * by byte with record() and compared whole: a register record (type 1, empty text) first, then
 * data records (type 2). The fixture makes a started context with module kModule; open_log() then
 * creates lg->tesk_client, which connects at once or arms a reconnect timer. The tests drive that
 * timer through the event loop, fill a collector that does not read, and offer a listener owned by
 * another user.
 */
#include "lib/log/tesk_client.h"
#include "lib/core/modbmap.h"
#include "lib/ctx/lib_ctx.h"
#include "lib/ctx/vr_ctx.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "lib/core/lib.h"
#include "lib/core/message.h"
#include "lib/core/thread.h"
#include "lib/core/vr.h"
#include "lib/log/pal_log.h"
#include "lib/log/zlog.h"
#include "tests/log/log_files.h"
#include "tests/support/loop_until.h"
#include "tests/support/sandbox.h"

namespace {

using namespace logtest;

// socat writes everything it reads from the client here; finish_capture() reads it back once socat
// has exited.
constexpr const char *kCapture = "/tmp/capture.bin";
// Module id given to openzlog and expected in the module field of every record.
constexpr int kModule = 5;

// Appends v low byte first, e.g. 5 becomes 05 00 00 00.
void put32(std::string &s, uint32_t v) {
    for (int i = 0; i < 4; i++) {
        s.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
    }
}

// A collector record as bytes, built field by field (the machine is
// little-endian, and the header is in host order).
std::string record(uint32_t vr, uint16_t type, uint32_t module, uint32_t pid, int8_t prio,
                   const std::string &text) {
    // Header layout: vr 4, type 2 plus 2 zero bytes, module 4, pid 4, priority 1 plus 3 zero
    // bytes, text length 4, which is 24 bytes before the text.
    std::string s;
    put32(s, vr);
    s.push_back(static_cast<char>(type & 0xff));
    s.push_back(static_cast<char>(type >> 8));
    s.append(2, '\0');
    put32(s, module);
    put32(s, pid);
    // While record_priority is 0 the tests expect -1 in this byte; once it is set to 1 the
    // record's own priority appears here.
    s.push_back(static_cast<char>(prio));
    s.append(3, '\0');
    put32(s, static_cast<uint32_t>(text.size()));
    return s + text;
}

// A socket's file appears when it is bound, before it listens: wait until
// the kernel lists a socket of process pid at path as accepting connections
// (flag 00010000). Only that process's sockets count: other tests' listeners
// at the same path may share the network namespace.
bool listening(pid_t pid, const char *path) {
    // Inode numbers of the sockets held open by pid, used below to ignore other processes'
    // sockets.
    std::set<std::string> inodes;
    const std::string dir = "/proc/" + std::to_string(pid) + "/fd";
    for (const auto &e : std::filesystem::directory_iterator(
             dir, std::filesystem::directory_options::skip_permission_denied)) {
        std::error_code ec;
        std::string target = std::filesystem::read_symlink(e.path(), ec).string();
        if (!ec && target.starts_with("socket:[")) {
            // Strips "socket:[" (8 characters) and the closing "]", e.g. "socket:[4711]" gives
            // "4711".
            inodes.insert(target.substr(8, target.size() - 9));
        }
    }
    std::ifstream in("/proc/net/unix");
    const std::string tail = std::string(" ") + path;
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string num, refs, proto, flags, type, state, inode;
        // /proc/net/unix columns in order: Num, RefCount, Protocol, Flags, Type, St, Inode, then
        // Path last.
        fields >> num >> refs >> proto >> flags >> type >> state >> inode;
        // The space before the path keeps a longer path that merely ends in the same characters
        // from matching.
        if (flags == "00010000" && line.ends_with(tail) && inodes.count(inode) != 0) {
            return true;
        }
    }
    return false;
}

// A listener owned by the test's own user; unlink() first removes a socket file left by an earlier
// run so bind() can take the path.
int listen_at(const char *path) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un sun{};
    sun.sun_family = AF_UNIX;
    // Copying at most size - 1 bytes keeps the zeroed last byte as the terminator.
    std::strncpy(sun.sun_path, path, sizeof sun.sun_path - 1);
    unlink(path);
    if (bind(fd, reinterpret_cast<sockaddr *>(&sun), sizeof sun) < 0 || listen(fd, 5) < 0) {
        close(fd);
        return -1;
    }
    return fd;
}

class TeskClientTest : public ::testing::Test {
  protected:
    void SetUp() override {
        TEST_REQUIRE_SANDBOX();
        lg = lib_create("teskclienttest");
        ASSERT_NE(lg, nullptr);
        lib_start(lg);
        // Set before open_log() so every record carries kModule.
        lg->module_id = kModule;
    }
    void TearDown() override {
        if (lg != nullptr) {
            lib_stop(lg);
        }
        // Only reached with socat still set when a test ended without finish_capture().
        if (socat > 0) {
            kill(socat, SIGTERM);
            waitpid(socat, nullptr, 0);
        }
    }
    void open_log() {
        // For a module other than MODULE_ID_TESK this also creates lg->tesk_client and tries to
        // connect right away.
        lg->zlog = openzlog(lg, 0, kModule, 0);
        ASSERT_NE(lg->zlog, nullptr);
        // Local outputs are off; the client still gets every record.
        lg->zlog->flags = 0;
    }
    // socat listens on the collector path and writes what it reads to a file.
    void start_capture() {
        socat = fork();
        ASSERT_GE(socat, 0);
        if (socat == 0) {
            // -u copies one way, socket to file, and socat handles a single connection, so it
            // exits when the client closes.
            execlp("socat", "socat", "-u", "UNIX-LISTEN:" TESK_SERVER_PATH,
                   "OPEN:/tmp/capture.bin,creat,trunc", static_cast<char *>(nullptr));
            _exit(127);
        }
        ASSERT_TRUE(wait_for([this] { return listening(socat, TESK_SERVER_PATH); }));
    }
    // lib_stop() closes the client's connection, socat sees end of stream and exits, and only then
    // is the file complete; lg and socat are cleared so TearDown neither stops nor kills twice.
    std::string finish_capture() {
        lib_stop(lg);
        lg = nullptr;
        int status = 0;
        waitpid(socat, &status, 0);
        socat = -1;
        return slurp(kCapture);
    }
    // Turns the loop until done(), bounded by time.
    bool run_until(const std::function<bool()> &done) { return loop_until(lg, done, 20); }

    lib_globals *lg = nullptr;
    pid_t socat = -1;
};

TEST_F(TeskClientTest, CapturedStreamMatchesTheRecordFormat) {
    start_capture();
    open_log();
    ASSERT_NE(lg->tesk_client, nullptr);
    const uint32_t pid = static_cast<uint32_t>(getpid());

    zlog_err(lg, "hello %d", 1);
    // From here on the priority byte carries each record's priority (4, 6, 3 below).
    lg->zlog->record_priority = 1;
    kva_vr *red = kva_vr_get_by_name(lg, "red");
    // Records sent while red is current carry vr 1 instead of 0.
    lg->vr_current = red;
    zlog_warn(lg, "in %s", "red");
    const std::string big(2000, 'b');
    zlog_info(lg, "%s", big.c_str());
    // Capped before the 16-bit narrowing: 65541 bytes is sent as 1023.
    const std::string huge(65541, 'h');
    // Sent directly with priority 3, bypassing zlog.
    tesk_client_send_data_msg(lg, 3, huge.c_str(), static_cast<uint32_t>(huge.size()));

    const std::string want =
        record(0, 1, kModule, pid, 0, "") + record(0, 2, kModule, pid, -1, "hello 1") +
        record(1, 2, kModule, pid, 4, "in red") +
        // The record keeps its whole length, capped: the
        // buffer ends 5 bytes early behind "red: ", and
        // zero bytes fill up to the length.
        record(1, 2, kModule, pid, 6, std::string(1018, 'b') + std::string(5, '\0')) +
        record(1, 2, kModule, pid, 3, std::string(1023, 'h'));
    EXPECT_EQ(finish_capture(), want);
}

// With no collector the client starts unconnected with a 5 s reconnect timer; the record logged
// meanwhile is lost, and after connecting the register record still comes before "after".
TEST_F(TeskClientTest, StartingBeforeTheCollectorConnectsLaterRegisterFirst) {
    open_log();
    tesk_client *client = lg->tesk_client;
    ASSERT_NE(client, nullptr);
    EXPECT_LT(client->ep->fd, 0);
    ASSERT_NE(client->reconnect_timer, nullptr);
    EXPECT_EQ(client->reconnect_interval, 5u);
    zlog_err(lg, "lost while nobody listens");

    start_capture();
    // A short interval instead of five seconds.
    client->reconnect_interval = 0;
    // Re-arms the timer with the zero interval so it fires on the next loop turns.
    ASSERT_EQ(tesk_client_reconnect_start(client), 0);
    // The timer only runs inside the event loop, so the loop must be turned for the connect to
    // happen.
    ASSERT_TRUE(run_until([&] { return client->ep->fd >= 0; }));
    // A successful connect clears the timer.
    EXPECT_EQ(client->reconnect_timer, nullptr);
    zlog_err(lg, "after");
    const uint32_t pid = static_cast<uint32_t>(getpid());
    EXPECT_EQ(finish_capture(),
              record(0, 1, kModule, pid, 0, "") + record(0, 2, kModule, pid, -1, "after"));
}

TEST_F(TeskClientTest, ACollectorGoneIsReconnectedTo) {
    int lfd = listen_at(TESK_SERVER_PATH);
    ASSERT_GE(lfd, 0);
    open_log();
    tesk_client *client = lg->tesk_client;
    ASSERT_GE(client->ep->fd, 0);
    int afd = accept(lfd, nullptr, nullptr);
    ASSERT_GE(afd, 0);
    // Closing the accepted end gives the client end of stream.
    close(afd);
    // The read task sees the end and disconnects; the reconnect is armed.
    ASSERT_TRUE(run_until([&] { return client->ep->fd < 0; }));
    EXPECT_NE(client->reconnect_timer, nullptr);
    client->reconnect_interval = 0;
    tesk_client_reconnect_start(client);
    ASSERT_TRUE(run_until([&] { return client->ep->fd >= 0; }));
    afd = accept(lfd, nullptr, nullptr);
    ASSERT_GE(afd, 0);
    char hdr[TESK_MSG_HDR_SIZE];
    ASSERT_EQ(read(afd, hdr, sizeof hdr), static_cast<ssize_t>(sizeof hdr));
    // Byte 4 is the low byte of the type field, so the first record on the new connection is a
    // register.
    EXPECT_EQ(hdr[4], TESK_MSG_TYPE_REGISTER);
    close(afd);
    close(lfd);
}

// Each record is 1024 bytes (24 header + 1000 text); with nobody reading, sends that cannot go are
// dropped and counted instead of blocking, and the connection stays up.
TEST_F(TeskClientTest, AStalledCollectorCostsRecordsNotTime) {
    int lfd = listen_at(TESK_SERVER_PATH);
    ASSERT_GE(lfd, 0);
    open_log();
    // 4 MiB of room so the drop report lands in the live file.
    ASSERT_EQ(pal_syslog_set_file(lg->zlog, "/tmp/local.log", 4194304), 0);
    lg->zlog->logfile_on = 1;
    lg->zlog->logfile_level = 7;
    tesk_client *client = lg->tesk_client;
    int afd = accept(lfd, nullptr, nullptr);
    ASSERT_GE(afd, 0);

    // Nothing reads: the socket fills, and the rest are dropped and counted.
    const std::string text(1000, 'x');
    constexpr int kRecords = 2000;
    for (int i = 0; i < kRecords; i++) {
        zlog_info(lg, "%s", text.c_str());
    }
    // Read right after the burst, because the next successful send resets it.
    const uint32_t dropped = client->dropped;
    EXPECT_GT(dropped, 0u);
    EXPECT_GE(client->ep->fd, 0);

    // Drain: every record that went is whole.
    std::string got;
    char buf[65536];
    for (;;) {
        // MSG_DONTWAIT ends the drain when nothing is queued instead of blocking.
        ssize_t n = recv(afd, buf, sizeof buf, MSG_DONTWAIT);
        if (n <= 0) {
            break;
        }
        got.append(buf, static_cast<size_t>(n));
    }
    // Every data record is identical: vr 0 and priority -1, since record_priority was never set.
    const std::string one = record(0, 2, kModule, static_cast<uint32_t>(getpid()), -1, text);
    const size_t reg = TESK_MSG_HDR_SIZE;
    // A record sent only in part would leave a remainder here.
    ASSERT_EQ((got.size() - reg) % one.size(), 0u);
    const size_t sent = (got.size() - reg) / one.size();
    EXPECT_EQ(sent + dropped, static_cast<size_t>(kRecords));
    for (size_t i = 0; i < sent; i++) {
        ASSERT_EQ(got.compare(reg + i * one.size(), one.size(), one), 0) << i;
    }

    // Sending works again: the count goes to the local outputs.
    zlog_info(lg, "flowing again");
    // The drained socket takes this record, which resets the count and reports it to the local
    // outputs.
    EXPECT_EQ(client->dropped, 0u);
    const std::string local = slurp("/tmp/local.log");
    EXPECT_NE(local.find(": " + std::to_string(dropped) +
                         " log records were dropped: the collector was not taking them"),
              std::string::npos);
    close(afd);
    close(lfd);
}

// A process of another uid and gid listens at the collector path with mode 0777; the client must
// send it nothing. The squatter counts bytes over all connections until "END" and reports the
// total through the pipe.
TEST_F(TeskClientTest, ACollectorOfAnotherUserGetsNothing) {
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    pid_t squatter = fork();
    ASSERT_GE(squatter, 0);
    if (squatter == 0) {
        // Exit status 2 tells a failed change of identity apart from the other failures (3, 4).
        if (setgid(65534) < 0 || setuid(65534) < 0) {
            _exit(2);
        }
        int lfd = listen_at(TESK_SERVER_PATH);
        if (lfd < 0) {
            _exit(3);
        }
        // Opens the path to every user, so neither the client's connect nor the test's is refused
        // by permissions; any refusal has to come from the client.
        chmod(TESK_SERVER_PATH, 0777);
        // Count what arrives until the test's own "END" connection.
        uint64_t total = 0;
        for (;;) {
            int fd = accept(lfd, nullptr, nullptr);
            char b[4096];
            ssize_t n;
            std::string conn;
            // Reads each connection until the peer closes it; an empty connection adds 0.
            while ((n = read(fd, b, sizeof b)) > 0) {
                conn.append(b, static_cast<size_t>(n));
            }
            close(fd);
            if (conn == "END") {
                break;
            }
            total += conn.size();
        }
        ssize_t w = write(report[1], &total, sizeof total);
        _exit(w == sizeof total ? 0 : 4);
    }
    // The parent keeps only the read end, so a read sees end of file if the child dies without
    // writing.
    close(report[1]);
    // A failed check must not leave the squatter waiting in accept.
    struct Reap {
        pid_t pid;
        ~Reap() {
            if (pid > 0) {
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
            }
        }
    } reap{squatter};
    ASSERT_TRUE(wait_for([squatter] { return listening(squatter, TESK_SERVER_PATH); }));
    open_log();
    zlog_err(lg, "secret");
    // Stopping closes any connection the client made, so its bytes are counted before the "END"
    // connection, which is accepted later.
    lib_stop(lg);
    lg = nullptr;

    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un sun{};
    sun.sun_family = AF_UNIX;
    std::strcpy(sun.sun_path, TESK_SERVER_PATH);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr *>(&sun), sizeof sun), 0);
    ASSERT_EQ(write(fd, "END", 3), 3);
    close(fd);
    // Starts nonzero so the expectation passes only on the value the squatter reports.
    uint64_t total = 1;
    ASSERT_EQ(read(report[0], &total, sizeof total), static_cast<ssize_t>(sizeof total));
    EXPECT_EQ(total, 0u);
    int status = 0;
    waitpid(squatter, &status, 0);
    // The child is already reaped; this stops Reap from killing a reused pid.
    reap.pid = -1;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    close(report[0]);
}

// For MODULE_ID_TESK no client is made: create returns null, send returns 0 and delete returns 0;
// with the module back to kModule and no client, delete returns -1, and with no current vr as
// well, send returns -1.
TEST_F(TeskClientTest, TheLogDaemonItselfHasNoClient) {
    lg->module_id = MODULE_ID_TESK;
    lg->zlog = openzlog(lg, 0, MODULE_ID_TESK, 1);
    ASSERT_NE(lg->zlog, nullptr);
    lg->zlog->flags = 0;
    EXPECT_EQ(lg->tesk_client, nullptr);
    EXPECT_EQ(tesk_client_create(lg), nullptr);
    EXPECT_EQ(tesk_client_send_data_msg(lg, 3, "x", 1), 0);
    EXPECT_EQ(tesk_client_delete(lg), 0);
    lg->module_id = kModule;
    EXPECT_EQ(tesk_client_delete(lg), -1);
    lg->vr_current = nullptr;
    EXPECT_EQ(tesk_client_send_data_msg(lg, 3, "x", 1), -1);
}

}  // namespace
