/*
 * Runs the daemon side of the management-module connection against a Unix socket the test listens
 * on at OMU_LINE_PATH, and against a forked peer program. The client connects and sends a register
 * record; each command record it reads is run through the daemon's tree and answered with a reply
 * record. record() builds those headers byte by byte, read_record() reads one reply, and pump()
 * turns the library loop until the client has read all it was sent. The tests cover reply codes
 * and texts, split records, the per-router session interlocks, configuration end and request,
 * dropping the connection on malformed input or an unread reply queue, the socket owner check, and
 * reconnecting.
 */
#include "lib/cli/omu_client.h"
#include "lib/core/modbmap.h"
#include "lib/ctx/lib_ctx.h"
#include "lib/ctx/vr_ctx.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "lib/cli/cli.h"
#include "lib/cli/host.h"
#include "lib/cli/omu_confses.h"
#include "lib/core/lib.h"
#include "lib/core/message.h"
#include "lib/core/thread.h"
#include "lib/core/vr.h"
#include "tests/support/loop_until.h"
#include "tests/support/sandbox.h"

namespace {

// How long a test waits for the loop to reach a condition.
constexpr int kGuardSeconds = 20;

int enter_handler(cli_ctx *ctx, int, char **argv) {
    // Entering an object: the session keeps it as the object pair.
    ctx->index = reinterpret_cast<void *>(static_cast<uintptr_t>(argv[0][0]));
    return 0;
}
int plain_handler(cli_ctx *ctx, int, char **) {
    cli_out(ctx, "done\n");
    return 0;
}
// Clearing the index marks a return to top level, which SessionInterlocks relies on to end a
// session.
int exit_handler(cli_ctx *ctx, int, char **) {
    ctx->index = nullptr;
    return 0;
}

const char *help2[] = {"a", "b", nullptr};
const char *help1[] = {"a", nullptr};
cli_element cmd_enter = CLI_ELEMENT("interface WORD", enter_handler, help2);
cli_element cmd_no = CLI_ELEMENT("no hostname", plain_handler, help2);
cli_element cmd_exit = CLI_ELEMENT("exit", exit_handler, help1);

// Counts for the event callbacks connect_client registers in slot 0 (configuration end) and slot 1
// (disconnect).
int config_end_calls = 0;
int disconnect_calls = 0;
int on_config_end(lib_globals *) {
    config_end_calls++;
    return 0;
}
int on_disconnect(lib_globals *) {
    disconnect_calls++;
    return 0;
}

// Code -1 and empty fields mean the peer closed before a whole record arrived.
struct Reply {
    int code = -1;
    int length = 0;
    std::string text;
    std::vector<uint8_t> bytes;
};

class OmuClient : public ::testing::Test {
  protected:
    // Routers 2 and 3 exist so commands can name them; the listener is bound with mode 0600 before
    // any client is made, since creating the client connects at once.
    void SetUp() override {
        TEST_REQUIRE_SANDBOX();
        config_end_calls = disconnect_calls = 0;
        lg = lib_create("omutest");
        lg->module_id = MODULE_ID_TESK;
        ASSERT_EQ(lib_start(lg), 0);
        cli_install_gen(lg->cli_tree, CLI_MODE_CONFIG, 1, 0, &cmd_enter);
        cli_install_gen(lg->cli_tree, CLI_MODE_CONFIG, 1, 0, &cmd_no);
        cli_install_gen(lg->cli_tree, CLI_MODE_CONFIG, 1, 0, &cmd_exit);
        kva_vr_get_by_id(lg, 2);
        kva_vr_get_by_id(lg, 3);
        listener = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un sun{};
        sun.sun_family = AF_UNIX;
        strcpy(sun.sun_path, OMU_LINE_PATH);
        ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr *>(&sun), sizeof sun), 0);
        ASSERT_EQ(chmod(OMU_LINE_PATH, 0600), 0);
        ASSERT_EQ(listen(listener, 5), 0);
    }
    void TearDown() override {
        if (lg) {
            lib_stop(lg);
        }
        if (peer >= 0) {
            close(peer);
        }
        if (listener >= 0) {
            close(listener);
        }
    }

    void connect_client() {
        // The connection made during create is pending on the listener; accept takes it and the
        // first record read is the registration.
        ASSERT_EQ(omu_client_create(lg, 0), 0);
        ASSERT_NE(lg->omu_client, nullptr);
        EXPECT_EQ(omu_client_register_event_ntf_cb(lg, 0, on_config_end), 0);
        EXPECT_EQ(omu_client_register_event_ntf_cb(lg, 1, on_disconnect), 0);
        peer = accept(listener, nullptr, nullptr);
        ASSERT_GE(peer, 0);
        registration = read_record();
    }

    // Runs the loop until done() or, without one, until the client has
    // taken every byte sent to it (it handles what it takes at once);
    // bounded by time.
    void pump(const std::function<bool()> &done = nullptr) {
        // Without done, the loop is settled once FIONREAD shows nothing unread on the client's
        // socket, or the client has no socket.
        auto settled = [&] {
            if (done) {
                return done();
            }
            int fd = lg->omu_client && lg->omu_client->ep ? lg->omu_client->ep->fd : -1;
            int unread = 0;
            return fd < 0 || (ioctl(fd, FIONREAD, &unread) == 0 && unread == 0);
        };
        EXPECT_TRUE(loop_until(lg, settled, kGuardSeconds));
    }

    void send_raw(const std::vector<uint8_t> &bytes) {
        ASSERT_EQ(write(peer, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

    static std::vector<uint8_t> record(int code, int mode, int priv, uint32_t vr, uint32_t pid,
                                       const std::string &text, uint32_t module = 30) {
        std::vector<uint8_t> r(32, 0);
        // The module bit sits in word module/32 of the map, bytes big-endian, bit module%8: for
        // module 30 that is byte 4 + 0 + 3 - 3 = 4, value 0x40.
        r[4 + 4 * (module / 32) + 3 - (module % 32) / 8] = static_cast<uint8_t>(1u << (module % 8));
        r[16] = static_cast<uint8_t>(code);
        r[18] = static_cast<uint8_t>(mode);
        r[19] = static_cast<uint8_t>(priv);
        // Router id in bytes 20-23 and pid in 28-31, most significant byte first.
        for (int i = 0; i < 4; i++) {
            r[20 + i] = static_cast<uint8_t>(vr >> (24 - 8 * i));
            r[28 + i] = static_cast<uint8_t>(pid >> (24 - 8 * i));
        }
        // An empty text makes a header-only record; otherwise the text and a NUL follow.
        if (!text.empty()) {
            r.resize(32 + text.size() + 1, 0);
            memcpy(r.data() + 32, text.data(), text.size());
        }
        // The length word counts the whole record, header included.
        r[0] = static_cast<uint8_t>(r.size() >> 8);
        r[1] = static_cast<uint8_t>(r.size());
        return r;
    }

    Reply read_record() {
        Reply rep;
        uint8_t buf[1024];
        size_t have = 0;
        // The header comes first because its length word says how much more to read; buf's 1024
        // bytes exceed the 657-byte maximum.
        while (have < 32) {
            ssize_t n = read(peer, buf + have, 32 - have);
            if (n <= 0) {
                return rep;
            }
            have += static_cast<size_t>(n);
        }
        size_t len = static_cast<size_t>(buf[0] << 8 | buf[1]);
        while (have < len) {
            ssize_t n = read(peer, buf + have, len - have);
            if (n <= 0) {
                return rep;
            }
            have += static_cast<size_t>(n);
        }
        rep.code = buf[16];
        rep.length = static_cast<int>(len);
        rep.text = len > 32 ? reinterpret_cast<char *>(buf + 32) : "";
        rep.bytes.assign(buf, buf + len);
        return rep;
    }

    // Sends a command record and returns the reply.
    Reply command(int mode, uint32_t vr, uint32_t pid, const std::string &text, int code = 2) {
        // Commands always carry privilege 16.
        send_raw(record(code, mode, 16, vr, pid, text));
        pump([&] { return readable(); });
        return read_record();
    }

    // Zero-timeout select: true when a reply or end of file is waiting on the peer.
    bool readable() {
        fd_set set;
        FD_ZERO(&set);
        FD_SET(peer, &set);
        timeval tv{0, 0};
        return select(peer + 1, &set, nullptr, nullptr, &tv) > 0;
    }

    // The client dropped the connection: the peer reads end of file.
    bool dropped() {
        // The client's fd turns negative once it closes; then a read on the peer must see end of
        // file.
        pump([&] { return lg->omu_client->ep->fd < 0; });
        uint8_t b;
        return lg->omu_client->ep->fd < 0 && read(peer, &b, 1) <= 0;
    }

    lib_globals *lg = nullptr;
    int listener = -1;
    int peer = -1;
    Reply registration;
};

TEST_F(OmuClient, RegistersAndRunsLines) {
    connect_client();
    // The registration matches the line test's register record for module 30.
    EXPECT_EQ(registration.bytes,
              (std::vector<uint8_t>{0x00, 0x20, 0, 0, 0x40, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                    5,    0,    0, 0, 0,    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(lg->omu_client->connected, 1);

    // Code 2 runs the command: success gives code 0 and the handler's output.
    Reply r = command(CLI_MODE_CONFIG, 2, 100, "no hostname");
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.text, "done\n");

    // An unknown command keeps the code it came with and gets the error text.
    r = command(CLI_MODE_CONFIG, 2, 100, "bogus");
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.text, "% No such command\n");

    // Code 6 is not run as a command; it is answered code 1 with % Invalid input.
    r = command(CLI_MODE_CONFIG, 2, 100, "no hostname", 6);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.text, "% Invalid input\n");

    // An unknown virtual router: code 0 and the text back.
    r = command(CLI_MODE_CONFIG, 77, 100, "no hostname");
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.text, "no hostname");

    // A record in pieces is still read whole.
    std::vector<uint8_t> rec = record(2, CLI_MODE_CONFIG, 16, 3, 100, "no hostname");
    // The record is 32 + 11 + 1 = 44 bytes; after 10 bytes the header is partial and after 36 the
    // body is, so no reply may appear until the last 8 arrive.
    send_raw(std::vector<uint8_t>(rec.begin(), rec.begin() + 10));
    pump();
    send_raw(std::vector<uint8_t>(rec.begin() + 10, rec.begin() + 36));
    pump();
    EXPECT_FALSE(readable());
    send_raw(std::vector<uint8_t>(rec.begin() + 36, rec.end()));
    pump([&] { return readable(); });
    r = read_record();
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.text, "done\n");

    // A text without its NUL ends inside the buffer.
    rec = record(2, CLI_MODE_CONFIG, 16, 3, 100, "no hostname");
    // Overwriting the NUL leaves the text unterminated in the record; the client ends it within
    // its buffer, and the trailing x makes it an unknown command.
    rec.back() = 'x';
    send_raw(rec);
    pump([&] { return readable(); });
    r = read_record();
    EXPECT_EQ(r.text, "% No such command\n");
}

TEST_F(OmuClient, SessionInterlocks) {
    connect_client();
    // Shell 100 enters an object in virtual router 2 and keeps a session.
    EXPECT_EQ(command(CLI_MODE_CONFIG, 2, 100, "interface a").code, 0);
    // Shell 200's "no" commands are refused in that router only.
    Reply r = command(CLI_MODE_CONFIG, 2, 200, "  No hostname");
    // The check ignores leading blanks and the case of No.
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.text,
              "% OMUSH (pid:100) in nested config mode - \"no ...\" commands are disabled\n");
    // Router 3 has no session, so the same command passes there.
    EXPECT_EQ(command(CLI_MODE_CONFIG, 3, 200, "no hostname").code, 0);
    // Shell 200 on the same object interferes.
    r = command(CLI_MODE_CONFIG, 3, 200, "interface a");
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.text, "% Interfering with OMUSH session - pid:100\n");
    // Code 9 ends shell 100's session without a reply; then 200 may go on.
    send_raw(record(9, CLI_MODE_CONFIG, 16, 2, 100, ""));
    pump();
    EXPECT_FALSE(readable());
    EXPECT_EQ(command(CLI_MODE_CONFIG, 2, 200, "no hostname").code, 0);
    // Back at top level the session goes.
    EXPECT_EQ(command(CLI_MODE_CONFIG, 2, 300, "interface b").code, 0);
    EXPECT_EQ(command(CLI_MODE_CONFIG, 2, 300, "exit").code, 0);
    EXPECT_EQ(command(CLI_MODE_CONFIG, 2, 200, "no hostname").code, 0);
}

TEST_F(OmuClient, ConfigurationEndAndRequest) {
    connect_client();
    kva_vr *vr2 = kva_vr_lookup_by_id(lg, 2);
    ASSERT_NE(vr2->host, nullptr);
    EXPECT_EQ(command(CLI_MODE_CONFIG, 2, 100, "interface a").code, 0);
    // Code 8 ends configuration: the slot 0 callback runs once, the router's host gets flag 0x20,
    // no reply is sent and router 2's session is cleared, so omu_confses_check finds none.
    send_raw(record(8, 0, 0, 2, 100, ""));
    pump([] { return config_end_calls > 0; });
    EXPECT_EQ(config_end_calls, 1);
    EXPECT_TRUE(vr2->host->flags & 0x20);
    EXPECT_FALSE(readable());
    EXPECT_EQ(omu_confses_check(lg->omu_client->sessions, 0, 2), 0);

    // The request goes out at once as a header-only record with code 7 and the router id, whose
    // low byte 2 sits in byte 23.
    EXPECT_EQ(omu_client_send_config_request(vr2), 0);
    Reply r = read_record();
    EXPECT_EQ(r.code, 7);
    EXPECT_EQ(r.length, 32);
    EXPECT_EQ(r.bytes[23], 2);
}

// Each case goes on a fresh connection: a length word of 31, shorter than a header; 625 characters
// of text, 32 + 626 = 658 bytes, one past the longest; and a map naming module 31 rather than the
// registered module 30.
TEST_F(OmuClient, MalformedRecordsDropTheConnection) {
    struct {
        const char *name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"length 31",
         [] {
             auto r = record(2, 5, 16, 2, 1, "");
             r[1] = 31;
             return r;
         }()},
        {"length 658",
         [] {
             auto r = record(2, 5, 16, 2, 1, std::string(625, 'a'));
             return r;
         }()},
        {"not our module", record(2, 5, 16, 2, 1, "no hostname", 31)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        connect_client();
        send_raw(c.bytes);
        // After each drop the disconnect callback has run once, connected is 0 and a reconnect
        // timer is set; the peer is closed and the client deleted so the next case starts from
        // create.
        EXPECT_TRUE(dropped());
        EXPECT_EQ(disconnect_calls, 1);
        EXPECT_EQ(lg->omu_client->connected, 0);
        EXPECT_NE(lg->omu_client->t_reconnect, nullptr);
        disconnect_calls = 0;
        close(peer);
        peer = -1;
        omu_client_delete(lg);
    }
    // 657 is the longest record there is.
    connect_client();
    // A 624-character text makes that 657-byte record; it is read and answered like any unknown
    // command.
    Reply r = command(5, 2, 1, std::string(624, 'a'));
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.text, "% No such command\n");
}

// A management module that stops reading its replies: they queue without
// blocking the daemon, and past the queue's bound the connection is dropped
// and made again.
TEST_F(OmuClient, AModuleThatStopsReadingIsDroppedNotWaitedFor) {
    connect_client();
    // The peer never reads; its non-blocking writes stop counting once its socket buffer is full.
    fcntl(peer, F_SETFL, O_NONBLOCK);
    const std::vector<uint8_t> cmd = record(2, 5, 16, 2, 1, "unknown words");
    int sent = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(kGuardSeconds);
    // Each pass sends one more command and lets the client answer, until the client closes its
    // socket or time runs out.
    while (lg->omu_client->ep->fd >= 0 && std::chrono::steady_clock::now() < end) {
        if (write(peer, cmd.data(), cmd.size()) == static_cast<ssize_t>(cmd.size())) {
            sent++;
        }
        pump();
    }
    EXPECT_LT(lg->omu_client->ep->fd, 0);
    EXPECT_EQ(disconnect_calls, 1);
    EXPECT_NE(lg->omu_client->t_reconnect, nullptr);
    // Far more than the queue's bound was answered before the drop.
    EXPECT_GT(static_cast<size_t>(sent) * 51, static_cast<size_t>(OMU_REPLY_QUEUE_MAX));
}

TEST_F(OmuClient, SpeaksOnlyToItsOwnersSocket) {
    // A socket at the path that belongs to another user is not the module.
    ASSERT_EQ(chown(OMU_LINE_PATH, 4321, 4321), 0);
    ASSERT_EQ(omu_client_create(lg, 0), 0);
    EXPECT_EQ(lg->omu_client->connected, 0);
    EXPECT_NE(lg->omu_client->t_reconnect, nullptr);
    fd_set set;
    FD_ZERO(&set);
    FD_SET(listener, &set);
    timeval tv{0, 0};
    EXPECT_EQ(select(listener + 1, &set, nullptr, nullptr, &tv), 0);
}

// The stand-in management module as a process: it registers the client,
// runs a script and leaves; the client reconnects on its timer (shortened
// here) to the next module that appears.
struct Peer {
    FILE *in = nullptr;
    FILE *out = nullptr;
    pid_t pid = -1;
    // Forks and runs the program at path with its standard input fed through in and its standard
    // output read through out; 127 is the exit status when exec fails.
    explicit Peer(const std::string &path) {
        int to[2], from[2];
        EXPECT_EQ(pipe(to), 0);
        EXPECT_EQ(pipe(from), 0);
        pid = fork();
        if (pid == 0) {
            dup2(to[0], 0);
            dup2(from[1], 1);
            close(to[1]);
            close(from[0]);
            execl(path.c_str(), path.c_str(), static_cast<char *>(nullptr));
            _exit(127);
        }
        close(to[0]);
        close(from[1]);
        in = fdopen(to[1], "w");
        out = fdopen(from[0], "r");
    }
    // Closes both streams and waits for the program to exit.
    ~Peer() {
        fclose(in);
        fclose(out);
        int st;
        waitpid(pid, &st, 0);
    }
    // One line from the program without its newline; empty at end of file.
    std::string line() {
        char buf[2048];
        if (!fgets(buf, sizeof buf, out)) {
            return "";
        }
        std::string s(buf);
        if (!s.empty() && s.back() == '\n') {
            s.pop_back();
        }
        return s;
    }
    bool ready() {
        fd_set set;
        FD_ZERO(&set);
        FD_SET(fileno(out), &set);
        timeval tv{0, 0};
        return select(fileno(out) + 1, &set, nullptr, nullptr, &tv) > 0;
    }
    // Flushing sends the step at once instead of leaving it in the stdio buffer.
    void say(const std::string &step) {
        fprintf(in, "%s\n", step.c_str());
        fflush(in);
    }
};

class OmuPeerProcess : public ::testing::Test {
  protected:
    void SetUp() override {
        TEST_REQUIRE_SANDBOX();
        lg = lib_create("omutest");
        lg->module_id = MODULE_ID_TESK;
        ASSERT_EQ(lib_start(lg), 0);
        cli_install_gen(lg->cli_tree, CLI_MODE_CONFIG, 1, 0, &cmd_no);
        disconnect_calls = 0;
    }
    void TearDown() override { lib_stop(lg); }
    // Runs the loop until done, bounded by time.
    void run_until(const std::function<bool()> &done) {
        EXPECT_TRUE(loop_until(lg, done, kGuardSeconds));
    }
    lib_globals *lg = nullptr;
};

TEST_F(OmuPeerProcess, RegistersRunsAndReconnects) {
    std::string path = test_build_path("tests/omu_peer");
    {
        Peer peer(path);
        // The program prints listening once its socket is ready, so the client is created only
        // after that; its registration comes back as hex bytes.
        ASSERT_EQ(peer.line(), "listening");
        ASSERT_EQ(omu_client_create(lg, 0), 0);
        omu_client_register_event_ntf_cb(lg, 1, on_disconnect);
        EXPECT_EQ(peer.line(),
                  "register 00 20 00 00 40 00 00 00 00 00 00 00 00 00 00 00 05 00 00 00 00 00 00 "
                  "00 00 00 00 00 00 00 00 00");
        peer.say("send 2 5 16 0 4242 no hostname");
        run_until([&] { return peer.ready(); });
        // 38 is the reply's length: 32 header bytes plus done, its newline and NUL.
        EXPECT_EQ(peer.line(), "reply 0 5 16 0 4242 38 done\\n");
        // Test-only: reconnect at once rather than after 5 seconds.
        lg->omu_client->reconnect_interval = 0;
        // On the drop the client sees end of file, runs the slot 1 callback and clears connected.
        peer.say("drop");
        EXPECT_EQ(peer.line(), "dropped");
        run_until([] { return disconnect_calls > 0; });
        EXPECT_EQ(disconnect_calls, 1);
        EXPECT_EQ(lg->omu_client->connected, 0);
    }
    // Leaving the block destroyed the first peer and waited for it; with the interval at 0 the
    // reconnect timer reaches this new program, which again receives a registration.
    Peer again(path);
    ASSERT_EQ(again.line(), "listening");
    run_until([&] { return lg->omu_client->connected == 1; });
    EXPECT_EQ(lg->omu_client->connected, 1);
    EXPECT_EQ(again.line().substr(0, 14), "register 00 20");
    again.say("drop");
}

}  // namespace
