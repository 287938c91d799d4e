#include "lib/cli/vty.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>

#include <cstddef>

#include <cstring>
#include <string>

#include "lib/if/if_addr.h"
#include "lib/policy/access_list.h"
#include "lib/policy/access_list_api.h"
#include "tests/cli/vty_fixture.h"

namespace {

using vty_fixture::kIntro;
using vty_fixture::kVerify;
using vty_fixture::Peer;
using Vty = vty_fixture::Terminal;

bool contains(const std::string &text, const std::string &part) {
    return text.find(part) != std::string::npos;
}

// ---- test commands ----

// Prints a text longer than the formatting buffer, with newlines and a
// data byte 255.
int long_text_func(cli_ctx *ctx, int, char **) {
    std::string text(3000, 'x');
    text[1500] = '\n';
    text[2000] = '\xff';
    cli_out(ctx, "%s\n", text.c_str());
    return CLI_RESULT_OK;
}
const char *long_text_help[] = {"Test", "Long text", nullptr};
cli_element long_text_cli = CLI_ELEMENT("test long", long_text_func, long_text_help);

int lines_func(cli_ctx *ctx, int argc, char **argv) {
    int n = argc > 0 ? std::atoi(argv[0]) : 0;
    for (int i = 1; i <= n; i++) {
        cli_out(ctx, "line %d\n", i);
    }
    return CLI_RESULT_OK;
}
const char *lines_help[] = {"Test", "Lines", "Count", nullptr};
cli_element lines_cli = CLI_ELEMENT("test lines <1-100000>", lines_func, lines_help);

// Closes the session's own virtual router from inside its handler.
int close_own_func(cli_ctx *ctx, int, char **) {
    vty_vr_close(ctx->vr);
    cli_out(ctx, "after\n");
    return CLI_RESULT_OK;
}
const char *close_own_help[] = {"Test", "Close", nullptr};
cli_element close_own_cli = CLI_ELEMENT("test close", close_own_func, close_own_help);

// Writes "line 1" to "line N" a thousand at a time, as the terminal takes
// them (a continuation).
struct Stream {
    int next;
    int last;
};
int stream_cont(cli_ctx *ctx) {
    auto *s = static_cast<Stream *>(ctx->hook);
    for (int i = 0; i < 1000 && s->next <= s->last && ctx->status != CLI_STATUS_CLOSE; i++) {
        cli_out(ctx, "line %d\n", s->next++);
    }
    if (s->next > s->last || ctx->status == CLI_STATUS_CLOSE) {
        delete s;
        ctx->hook = nullptr;
        ctx->cont = nullptr;
    }
    return CLI_RESULT_OK;
}
int stream_func(cli_ctx *ctx, int argc, char **argv) {
    ctx->hook = new Stream{1, argc > 0 ? std::atoi(argv[0]) : 0};
    ctx->cont = stream_cont;
    ctx->status = CLI_STATUS_MORE_START;
    return stream_cont(ctx);
}
const char *stream_help[] = {"Test", "Stream", "Count", nullptr};
cli_element stream_cli = CLI_ELEMENT("test stream <1-100000>", stream_func, stream_help);

std::string numbered(int from, int to) {
    std::string s;
    for (int i = from; i <= to; i++) {
        s += "line " + std::to_string(i) + "\r\n";
    }
    return s;
}

// ---- session start ----

// Where a session starts, by the login settings and the credentials set:
// with no login set, root and the daemon's own user on this machine start
// at the command line; every other peer, another local user whatever its
// loopback address, one whose user cannot be told, and another machine,
// needs the credentials that are set, or is refused.
TEST_F(Vty, SessionStartFollowsTheCredentialsAndThePeer) {
    const std::string exec = kIntro + "router#";
    const std::string password = kVerify + kIntro + "Password:";
    const std::string username = kVerify + kIntro + "Username: ";
    const std::string refused = "Vty password is not set.\r\n";
    struct {
        uint8_t flags;
        bool password;
        bool users;
        const std::string &own;
        const std::string &others;
    } settings[] = {
        {0, false, false, exec, refused},
        {0, true, false, exec, password},
        {0, false, true, exec, username},
        {0, true, true, exec, password},
        {HOST_FLAG_LOGIN, false, false, refused, refused},
        {HOST_FLAG_LOGIN, true, false, password, password},
        {HOST_FLAG_LOGIN, false, true, refused, refused},
        {HOST_FLAG_LOGIN, true, true, password, password},
        {HOST_FLAG_LOGIN_LOCAL, false, false, username, username},
        {HOST_FLAG_LOGIN_LOCAL, true, false, username, username},
        {HOST_FLAG_LOGIN_LOCAL, false, true, username, username},
        {HOST_FLAG_LOGIN_LOCAL, true, true, username, username},
    };
    struct {
        const char *name;
        const char *from;
        uint32_t uid;
        bool own;
    } kinds[] = {
        {"root over 127.0.0.1", "127.0.0.1", 0, true},
        {"root over ::1", "::1", 0, true},
        {"another user over 127.0.0.2", "127.0.0.2", 65534, false},
        {"another user over ::ffff:127.0.0.9", "::ffff:127.0.0.9", 65534, false},
        {"a local user that cannot be told", "127.0.0.1", VTY_UID_UNKNOWN, false},
        {"another machine", "192.0.2.7", VTY_UID_UNKNOWN, false},
    };
    host *h = pvr->host;
    for (const auto &s : settings) {
        h->flags = static_cast<uint8_t>(HOST_FLAG_ADVANCED_VTY | s.flags);
        host_internal::text_free(MTYPE_HOST_PASSWORD, &h->password_encrypt);
        if (s.password) {
            set_line_password(h, "secret");
        }
        host_user_delete(h, "alice");
        if (s.users) {
            add_user(h, "alice", "wonder");
        }
        for (const auto &c : kinds) {
            std::string name = std::string(c.name) + ", flags " + std::to_string(s.flags) +
                               (s.password ? ", line password" : "") + (s.users ? ", users" : "");
            const std::string &expect = c.own ? s.own : s.others;
            Peer &p = connect(c.from, nullptr, c.uid);
            EXPECT_EQ(talk(p, ""), expect) << name;
            EXPECT_EQ(p.eof, &expect == &refused) << name;
            EXPECT_EQ(session(p) == nullptr, &expect == &refused) << name;
            if (session(p) != nullptr) {
                vty_close(session(p));
            }
        }
    }
}

TEST_F(Vty, OpenSessionStartsAtTheRoutersAdministratorPrivilege) {
    kva_vr *blue = kva_vr_get_by_name(lg, "blue");
    ASSERT_NE(blue, nullptr);
    Peer &a = connect("127.0.0.1");
    Peer &b = connect("127.0.0.1", blue);
    talk(a, "");
    talk(b, "");
    EXPECT_EQ(session(a)->ctx.privilege, CLI_PRIV_PVR_ADMIN);
    EXPECT_EQ(session(b)->ctx.privilege, CLI_PRIV_VR_ADMIN);
    EXPECT_EQ(session(b)->ctx.mode, CLI_MODE_EXEC);
}

// ---- login dialogue ----

TEST_F(Vty, LinePasswordFailuresPauseThenClose) {
    host *h = pvr->host;
    h->flags |= HOST_FLAG_LOGIN;
    set_line_password(h, "secret");
    Peer &p = connect("192.0.2.7");
    talk(p, "");
    // A failure pauses the session: the line typed ahead is no try, and the
    // prompt comes back after the pause.
    std::string out = talk(p, "wrong\r\nsecret\r\n", 100);
    EXPECT_EQ(out.find("Password:"), std::string::npos);
    EXPECT_EQ(until(p, "Password:"), "Password:");
    ASSERT_NE(session(p), nullptr);
    EXPECT_EQ(session(p)->ctx.mode, CLI_MODE_AUTH);
    EXPECT_EQ(session(p)->fail_count, 1);
    // nothing typed is echoed
    out = talk(p, "secret\r\n");
    EXPECT_EQ(out, "\r\nrouter>");
    EXPECT_EQ(session(p)->ctx.privilege, CLI_PRIV_USER);

    Peer &q = connect("192.0.2.8");
    talk(q, "");
    for (const char *word : {"a\r\n", "b\r\n"}) {
        talk(q, word);
        until(q, "Password:");
    }
    out = talk(q, "c\r\n");
    out += until(q, "failures!\r\n");
    EXPECT_EQ(out, "\r\n% Bad passwords, too many failures!\r\n");
    EXPECT_TRUE(q.eof);
    EXPECT_EQ(session(q), nullptr);
}

TEST_F(Vty, LocalUsersLogInByNameAndPassword) {
    host *h = pvr->host;
    h->flags |= HOST_FLAG_LOGIN_LOCAL;
    add_user(h, "alice", "wonder");
    Peer &p = connect("192.0.2.7");
    talk(p, "");
    EXPECT_EQ(talk(p, "alice\r\n"), "alice\r\nPassword:");
    EXPECT_EQ(talk(p, "wonder\r\n"), "\r\nrouter>");
    EXPECT_EQ(session(p)->ctx.privilege, CLI_PRIV_USER);
    EXPECT_EQ(session(p)->ctx.index, nullptr);

    // an unknown name is asked for a password all the same, then refused
    Peer &q = connect("192.0.2.8");
    talk(q, "");
    EXPECT_EQ(talk(q, "bob\r\n"), "bob\r\nPassword:");
    talk(q, "wonder\r\n");
    EXPECT_EQ(until(q, "Username: "), "Username: ");
    EXPECT_EQ(session(q)->ctx.mode, CLI_MODE_LOGIN);
    EXPECT_EQ(session(q)->fail_count, 1);
}

TEST_F(Vty, EnableNeedsAnEnablePasswordAndStopsAfterThreeFailures) {
    host *h = pvr->host;
    h->flags |= HOST_FLAG_LOGIN;
    set_line_password(h, "secret");
    Peer &p = connect("192.0.2.7");
    talk(p, "");
    talk(p, "secret\r\n");
    EXPECT_EQ(talk(p, "enable\r\n"), "enable\r\n% Enable password is not set.\r\nrouter>");
    EXPECT_EQ(session(p)->ctx.privilege, CLI_PRIV_USER);

    set_enable_password(h, "boss");
    EXPECT_EQ(talk(p, "enable\r\n"), "enable\r\nPassword:");
    EXPECT_EQ(talk(p, "boss\r\n"), "\r\nrouter#");
    EXPECT_EQ(session(p)->ctx.privilege, CLI_PRIV_PVR_ADMIN);

    talk(p, "disable\r\n");
    talk(p, "enable\r\n");
    for (const char *word : {"x\r\n", "y\r\n"}) {
        talk(p, word);
        until(p, "Password:");
    }
    std::string last = talk(p, "z\r\n");
    last += until(p, "failures!\r\n");
    EXPECT_EQ(last, "\r\n% Bad enable passwords, too many failures!\r\n");
    EXPECT_TRUE(p.eof);
}

TEST_F(Vty, UnauthenticatedSessionsTimeOut) {
    vty_login_timeout_set(1);
    host *h = pvr->host;
    h->flags |= HOST_FLAG_LOGIN;
    set_line_password(h, "secret");
    Peer &idle = connect("192.0.2.7");
    Peer &in = connect("192.0.2.8");
    talk(idle, "");
    talk(in, "secret\r\n");
    EXPECT_EQ(talk(idle, "", 1300), "\r\nVty connection is timed out.\r\n");
    EXPECT_TRUE(idle.eof);
    // a session that logged in is not bound by the login timer
    EXPECT_NE(session(in), nullptr);
}

TEST_F(Vty, IdleSessionsTimeOutAfterTheExecTimeout) {
    Peer &p = connect();
    talk(p, "");
    talk(p, "configure terminal\r\nline vty\r\nexec-timeout 0 1\r\nend\r\n");
    EXPECT_EQ(session(p)->idle_timeout, 1);
    EXPECT_EQ(talk(p, "", 1300), "\r\nVty connection is timed out.\r\n");
    EXPECT_TRUE(p.eof);
}

// ---- commands and output ----

TEST_F(Vty, CommandResultsPrintTheirTexts) {
    install(&long_text_cli);
    Peer &p = connect();
    talk(p, "");
    struct {
        const char *line;
        std::string out;
    } cases[] = {
        {"show privilege", "Current privilege level is 16\r\n"},
        {"show", "% Incomplete command.\r\n\r\n"},
        {"show nothing",
         std::string(12, ' ') + "^\r\n% Invalid input detected at '^' marker.\r\n\r\n"},
        {"", ""},
    };
    for (const auto &c : cases) {
        std::string out = talk(p, std::string(c.line) + "\r\n");
        EXPECT_EQ(out, std::string(c.line) + "\r\n" + c.out + "router#") << c.line;
    }
}

TEST_F(Vty, OutputBeyondTheFormatBufferArrivesWholeWithCrLfAndDoubledIac) {
    install(&long_text_cli);
    Peer &p = connect();
    talk(p, "");
    std::string text(3000, 'x');
    text[1500] = '\n';
    text[2000] = '\xff';
    std::string expect;
    for (char c : text + "\n") {
        if (c == '\n') {
            expect += "\r\n";
        } else if (c == '\xff') {
            expect += "\xff\xff";
        } else {
            expect += c;
        }
    }
    EXPECT_EQ(talk(p, "test long\r\n"), "test long\r\n" + expect + "router#");
}

TEST_F(Vty, PagingStopsAtTheTerminalLengthAndGoesOnByKey) {
    install(&lines_cli);
    Peer &p = connect();
    talk(p, "");
    talk(p, "terminal length 5\r\n");
    const std::string more(" --More-- \0", 11);
    const std::string erase = std::string(10, '\b') + std::string(10, ' ') + std::string(10, '\b');
    // five rows: the command's own line, three of output and the prompt
    EXPECT_EQ(talk(p, "test lines 10\r\n"),
              "test lines 10\r\nline 1\r\nline 2\r\nline 3\r\n" + more);
    EXPECT_EQ(session(p)->ctx.status, CLI_STATUS_MORE);
    EXPECT_EQ(talk(p, " "), erase + "line 4\r\nline 5\r\nline 6\r\nline 7\r\n" + more);
    EXPECT_EQ(talk(p, " "), erase + "line 8\r\nline 9\r\nline 10\r\nrouter#");
    EXPECT_EQ(session(p)->ctx.status, CLI_STATUS_NORMAL);

    talk(p, "test lines 10\r\n");
    std::string out = talk(p, "q");
    EXPECT_TRUE(contains(out, "router#")) << out;
    EXPECT_FALSE(contains(out, "line 4"));
    EXPECT_EQ(session(p)->ctx.status, CLI_STATUS_NORMAL);

    // length 0: no pausing at all
    talk(p, "terminal length 0\r\n");
    out = talk(p, "test lines 50\r\n");
    EXPECT_TRUE(contains(out, "line 50\r\nrouter#"));
    EXPECT_FALSE(contains(out, "More"));
}

TEST_F(Vty, FullWidthLinesFillAWholePage) {
    install(&long_text_cli);
    Peer &p = connect();
    talk(p, "");
    // the client reports 80 columns and 24 lines
    talk(p, std::string("\xff\xfa\x1f\x00\x50\x00\x18\xff\xf0", 9));
    vty *v = session(p);
    ASSERT_EQ(v->telnet.width, 80);
    ASSERT_EQ(v->telnet.height, 24);
    v->ctx.mode = CLI_MODE_EXEC;
    // 40 lines of exactly 80 characters: 23 fit on the first page
    for (int i = 0; i < 40; i++) {
        vty_out(v, "%s\n", std::string(80, static_cast<char>('a' + i % 26)).c_str());
    }
    vty_event(lg, VTY_WRITE, v->fd, v);
    std::string out = talk(p, "");
    EXPECT_EQ(out.find(" --More-- "), 23u * 82u);
}

// ---- sessions that go away ----

// What a session queued before it ended still leaves, however slowly the
// peer reads; a line after output that has not left yet waits for it.
TEST_F(Vty, OutputQueuedBeforeTheEndStillLeaves) {
    install(&lines_cli);
    struct {
        int lines;
        bool lingering;  // "exit" runs at once, the output still leaving
    } cases[] = {{5000, true}, {20000, false}};
    for (const auto &c : cases) {
        Peer &p = connect();
        int small = 4096;
        setsockopt(p.server, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
        talk(p, "terminal length 0\r\n");
        std::string out = talk(p, "test lines " + std::to_string(c.lines) + "\r\nexit\r\n");
        ASSERT_NE(session(p), nullptr) << c.lines;
        EXPECT_EQ(session(p)->lingering, c.lingering) << c.lines;
        out += gather(p, [](const std::string &) { return false; });
        EXPECT_TRUE(p.eof) << c.lines;
        std::string last = "line " + std::to_string(c.lines) + "\r\n";
        EXPECT_NE(out.find(last + "router#exit\r\n"), std::string::npos) << c.lines;
        EXPECT_EQ(session(p), nullptr) << c.lines;
    }
}

// Output written bit by bit as the peer takes it: every bit in order, then
// the prompt, and only then a line typed ahead, however slowly the socket
// takes it.
TEST_F(Vty, AContinuationEndsWithItsPromptBeforeTheNextLine) {
    install(&stream_cli);
    Peer &p = connect();
    int small = 4096;
    setsockopt(p.server, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    talk(p, "terminal length 0\r\n");
    std::string expect = "test stream 20000\r\n" + numbered(1, 20000) + "router#test stream 2\r\n" +
                         numbered(1, 2) + "router#";
    (void)!write(p.fd, "test stream 20000\r\ntest stream 2\r\n", 34);
    std::string got =
        gather(p, [&](const std::string &text) { return text.size() >= expect.size(); });
    EXPECT_EQ(got, expect);
    EXPECT_EQ(session(p)->ctx.cont, nullptr);
    EXPECT_EQ(session(p)->ctx.status, CLI_STATUS_NORMAL);
}

TEST_F(Vty, AHandlerMayCloseItsOwnSession) {
    install(&close_own_cli);
    kva_vr *blue = kva_vr_get_by_name(lg, "blue");
    Peer &p = connect();
    Peer &other = connect("127.0.0.1", blue);
    talk(other, "");
    talk(p, "");
    std::string out = talk(p, "test close\r\n");
    // the close drops what was queued; the handler's later output still
    // goes with the session's last words
    EXPECT_EQ(out, "\r\nVR session has been closed.\r\nafter\r\n");
    EXPECT_TRUE(p.eof);
    EXPECT_EQ(session(p), nullptr);
    EXPECT_NE(session(other), nullptr);
}

TEST_F(Vty, InterfaceModeSessionsReturnToConfigureWhenTheirRouterUnbinds) {
    Peer &p = connect();
    talk(p, "");
    session(p)->ctx.mode = CLI_MODE_INTERFACE;
    vty_vr_unbind(pvr);
    EXPECT_EQ(talk(p, ""), "\r\nrouter(config)#");
    EXPECT_EQ(session(p)->ctx.mode, CLI_MODE_CONFIG);
}

// ---- monitor lines ----

TEST_F(Vty, MonitorLinesStayInTheirVirtualRouter) {
    kva_vr *blue = kva_vr_get_by_name(lg, "blue");
    Peer &admin = connect();
    Peer &user = connect();
    Peer &tenant = connect("127.0.0.1", blue);
    Peer &quiet = connect("127.0.0.1", blue);
    for (Peer *p : {&admin, &user, &tenant}) {
        talk(*p, "terminal monitor\r\n");
    }
    talk(quiet, "");
    session(user)->ctx.privilege = CLI_PRIV_USER;

    struct {
        kva_vr *origin;
        bool admin, user, tenant;
    } cases[] = {
        {blue, true, false, true},
        {pvr, true, true, false},
    };
    for (const auto &c : cases) {
        lg->vr_current = c.origin;
        vty_monitor_log(lg, "", "TEST", "hello");
        pump();
        EXPECT_EQ(contains(received(admin), "TEST: hello\r\n"), c.admin);
        EXPECT_EQ(contains(received(user), "TEST: hello\r\n"), c.user);
        EXPECT_EQ(contains(received(tenant), "TEST: hello\r\n"), c.tenant);
        EXPECT_EQ(received(quiet), "");
    }
    lg->vr_current = pvr;
    vty_monitor_log(lg, "blue", "TEST", "tagged");
    pump();
    EXPECT_TRUE(contains(received(admin), " blue: TEST: tagged\r\n"));
}

// A peer that stops reading never holds the daemon: what it does not take
// waits, bounded, and past the bound the session goes.
TEST_F(Vty, APeerThatStopsReadingIsBoundedAndDropped) {
    install(&lines_cli);
    Peer &p = connect();
    int small = 4096;
    setsockopt(p.fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    setsockopt(p.server, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    talk(p, "terminal length 0\r\nterminal monitor\r\n");
    // Commands keep coming but their output is not read: once the output
    // waiting passes the hold mark the session reads no more input.
    std::string burst;
    for (int i = 0; i < 5; i++) {
        burst += "test lines 2000\r\n";
    }
    (void)!write(p.fd, burst.data(), burst.size());
    pump(100);
    vty *v = session(p);
    ASSERT_NE(v, nullptr);
    uint32_t waiting = v->obuf->total + v->wbuf->total;
    EXPECT_GT(waiting, static_cast<uint32_t>(VTY_OUTPUT_HOLD));
    EXPECT_EQ(v->read_thread, nullptr);
    for (int i = 0; i < 10; i++) {
        (void)!write(p.fd, burst.data(), burst.size());
        pump(20);
    }
    EXPECT_EQ(v->obuf->total + v->wbuf->total, waiting);
    // monitor lines past the bound end the session
    std::string text(1000, 'm');
    for (int i = 0; i < VTY_OUTPUT_MAX / 1000 + 10 && session(p) != nullptr; i++) {
        vty_monitor_log(lg, "", "TEST", text.c_str());
    }
    EXPECT_EQ(session(p), nullptr);
}

// ---- the listener ----

class VtyServer : public Vty {
  protected:
    void SetUp() override {
        Vty::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        ASSERT_EQ(test_sandbox_net(), 0);
        // Other machines: the addresses of 192.0.2.0/24, all on loopback.
        ASSERT_EQ(std::system("ip addr add 192.0.2.1/24 dev lo"), 0);
        ASSERT_EQ(vty_server_start(lg, kPort), 0);
    }
    // A TCP client, from `source` when given; what it received within the
    // loop's next steps.
    int dial(const char *source = nullptr) {
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        if (source != nullptr) {
            sockaddr_in own{};
            own.sin_family = AF_INET;
            inet_pton(AF_INET, source, &own.sin_addr);
            EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&own), sizeof own), 0);
        }
        sockaddr_in sin{};
        sin.sin_family = AF_INET;
        sin.sin_port = htons(kPort);
        sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connect_result = ::connect(fd, reinterpret_cast<sockaddr *>(&sin), sizeof sin);
        pump(10);
        clients.push_back(fd);
        return fd;
    }
    std::string from(int fd, bool *eof) {
        Peer p{fd, -1, false};
        std::string out = received(p);
        *eof = p.eof;
        return out;
    }
    void TearDown() override {
        for (int fd : clients) {
            close(fd);
        }
        Vty::TearDown();
    }
    static constexpr uint16_t kPort = 2601;
    int connect_result = 0;
    std::vector<int> clients;
};

TEST_F(VtyServer, SessionsAreCapped) {
    EXPECT_EQ(vty_server_port(lg), kPort);
    bool eof = false;
    for (int i = 0; i < VTY_SESSIONS_MAX; i++) {
        int fd = dial();
        EXPECT_EQ(from(fd, &eof), kIntro + "router#") << i;
        EXPECT_FALSE(eof);
    }
    int extra = dial();
    EXPECT_EQ(from(extra, &eof), "");
    EXPECT_TRUE(eof);
    // a place that frees up is taken again
    close(clients.front());
    clients.erase(clients.begin());
    pump(10);
    EXPECT_EQ(from(dial(), &eof), kIntro + "router#");
}

// From here on this process may open no netlink socket, as in a sandbox
// that forbids the kernel's socket diagnostics. False where that cannot be
// set up.
bool forbid_netlink_sockets() {
#if defined(__x86_64__)
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_socket, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AF_NETLINK, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog prog{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &prog) == 0;
#else
    return false;
#endif
}

// Where the kernel cannot be asked which user holds a local connection,
// nobody on this machine can be told from another user: root too needs
// credentials, and the log says why, once.
TEST_F(VtyServer, WithoutSocketDiagnosticsEveryLocalPeerNeedsCredentials) {
    if (!forbid_netlink_sockets()) {
        GTEST_SKIP() << "no seccomp filter here";
    }
    lg->zlog->flags = ZLOG_FLAG_STDERR;
    testing::internal::CaptureStderr();
    bool eof = false;
    for (int i = 0; i < 2; i++) {
        EXPECT_EQ(from(dial(), &eof), "Vty password is not set.\r\n") << i;
        EXPECT_TRUE(eof) << i;
    }
    std::string log = testing::internal::GetCapturedStderr();
    const std::string why =
        "vty: cannot ask the kernel which user holds a local connection "
        "(Operation not permitted): every local peer, root included, must "
        "log in";
    size_t first = log.find(why);
    EXPECT_NE(first, std::string::npos) << log;
    EXPECT_EQ(log.find(why, first + 1), std::string::npos) << log;
    set_line_password(pvr->host, "secret");
    EXPECT_EQ(from(dial(), &eof), kVerify + kIntro + "Password:");
}

TEST_F(VtyServer, AccessClassAdmitsOnlyWhatItsListPermits) {
    host *h = pvr->host;
    set_line_password(h, "secret");
    host_internal::text_set(MTYPE_VTY, &h->aclass_ipv4, "guard");
    const std::string login = kVerify + kIntro + "Password:";
    const std::string open = kIntro + "router#";
    bool eof = false;
    // No list of that name: other machines are refused, and the log names
    // the list; this machine still gets in to mend it.
    lg->zlog->flags = ZLOG_FLAG_STDERR;
    testing::internal::CaptureStderr();
    EXPECT_EQ(from(dial("192.0.2.7"), &eof), "");
    EXPECT_TRUE(eof);
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(contains(log, "vty: access-class guard names no access list: refused 192.0.2.7"))
        << log;
    EXPECT_EQ(from(dial(), &eof), open);
    EXPECT_FALSE(eof);

    struct Judge {
        static int admit(kva_vr *, int afi, const char *name, const prefix *peer) {
            return afi == AFI_IP && std::strcmp(name, "guard") == 0 &&
                           peer->u.prefix4.s_addr != htonl(INADDR_LOOPBACK)
                       ? 1
                       : 0;
        }
    };
    const vty_hooks saved = *vty_hooks_get();
    vty_hooks hooks = saved;
    hooks.access_class_admits = Judge::admit;
    vty_hooks_set(&hooks);
    // A list there is decides, for this machine too.
    EXPECT_EQ(from(dial("192.0.2.8"), &eof), login);
    EXPECT_EQ(from(dial(), &eof), "");
    EXPECT_TRUE(eof);
    // Without hooks the name is taken as naming no list.
    vty_hooks_set(nullptr);
    EXPECT_EQ(from(dial("192.0.2.9"), &eof), "");
    EXPECT_TRUE(eof);
    EXPECT_EQ(from(dial(), &eof), open);
    vty_hooks_set(&saved);
}

// Out of descriptors, the listener rests instead of spinning, and takes
// the waiting connection once descriptors are back.
TEST_F(VtyServer, AcceptOutOfDescriptorsPausesTheListener) {
    rlimit saved{};
    getrlimit(RLIMIT_NOFILE, &saved);
    int next = dup(0);
    close(next);
    // the client's socket takes the last descriptor: accept finds none
    rlimit tight = saved;
    tight.rlim_cur = static_cast<rlim_t>(next + 1);
    // (no member calls while the limit holds: a sanitizer may need a
    // descriptor of its own for them)
    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    sin.sin_port = htons(kPort);
    sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    lib_globals *ctx = lg;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    ::connect(fd, reinterpret_cast<sockaddr *>(&sin), sizeof sin);
    bool done = false;
    thread_add_timer_timeval(
        ctx,
        [](thread *t) {
            *static_cast<bool *>(THREAD_ARG(t)) = true;
            return 0;
        },
        &done, 0, 20000);
    thread t{};
    while (!done && thread_fetch(ctx, &t) != nullptr) {
        thread_call(&t);
    }
    setrlimit(RLIMIT_NOFILE, &saved);
    ASSERT_EQ(fd, next);
    clients.push_back(fd);
    bool eof = false;
    EXPECT_EQ(from(fd, &eof), "");
    int listener = -1;
    for (uint32_t i = 0; i < lg->vty_server->listeners->active; i++) {
        if (vector_lookup_index(lg->vty_server->listeners, i) != nullptr) {
            listener = static_cast<int>(i);
        }
    }
    ASSERT_GE(listener, 0);
    auto *task = static_cast<thread *>(vector_lookup_index(lg->vty_server->listeners, listener));
    EXPECT_EQ(task->type, THREAD_TIMER);
    pump(1100);
    EXPECT_EQ(from(fd, &eof), kIntro + "router#");
}

// A local address that goes away takes the sessions that reached it along.
TEST_F(VtyServer, SessionsOfARemovedAddressClose) {
    int a = dial();
    int b = dial();
    bool eof = false;
    from(a, &eof);
    from(b, &eof);
    in_addr other{};
    inet_pton(AF_INET, "192.0.2.1", &other);
    connected_address *elsewhere = ifc_new_ipv4(&other, 24, nullptr);
    lg->ifg.ifc_hooks[2](elsewhere);
    pump(10);
    EXPECT_EQ(from(a, &eof), "");
    EXPECT_FALSE(eof);
    in_addr loopback{htonl(INADDR_LOOPBACK)};
    connected_address *gone = ifc_new_ipv4(&loopback, 8, nullptr);
    lg->ifg.ifc_hooks[2](gone);
    pump(10);
    from(a, &eof);
    EXPECT_TRUE(eof);
    from(b, &eof);
    EXPECT_TRUE(eof);
    ifc_free(lg, elsewhere);
    ifc_free(lg, gone);
}

// The hooks the library context installs: access classes by the virtual
// router's access lists, the implicit deny included.
TEST_F(Vty, LibraryHooksApplyTheAccessListsOfTheRouter) {
    const vty_hooks *hooks = vty_hooks_get();
    ASSERT_NE(hooks->access_class_admits, nullptr);
    ASSERT_EQ(access_list_korvi_set(pvr, "guard", FILTER_PERMIT, AFI_IP, "127.0.0.0/8"), 0);
    ASSERT_EQ(access_list_korvi_set(pvr, "guard", FILTER_DENY, AFI_IP, "10.0.0.0/8"), 0);
    struct {
        const char *name;
        const char *peer;
        int admits;
    } cases[] = {
        {"guard", "127.0.0.1/32", 1},
        {"guard", "10.1.2.3/32", 0},
        {"guard", "192.0.2.7/32", 0},  // no entry matches: denied
        {"nothing", "127.0.0.1/32", -1},
    };
    for (const auto &c : cases) {
        prefix peer{};
        str2prefix(c.peer, &peer);
        EXPECT_EQ(hooks->access_class_admits(pvr, AFI_IP, c.name, &peer), c.admits)
            << c.name << " " << c.peer;
    }
    EXPECT_EQ(hooks->access_list_exists(pvr, AFI_IP, "guard"), 1);
    EXPECT_EQ(hooks->access_list_exists(pvr, AFI_IP6, "guard"), 0);
    EXPECT_EQ(hooks->access_list_exists(pvr, AFI_IP, "nothing"), 0);
    prefix local{};
    str2prefix("127.0.0.1/32", &local);
    EXPECT_EQ(hooks->vr_of_local(lg, &local), nullptr);
}

// ---- input: what the session does with the keys ----

namespace vty_keys {

// A mode of its own for the test commands, so completion sees only them.
constexpr int kMode = 150;

int runs = 0;
int count_func(cli_ctx *, int, char **) {
    runs++;
    return 0;
}
int quiet_func(cli_ctx *, int, char **) {
    return 0;
}
// A report longer than the session's output bound.
int report_func(cli_ctx *ctx, int, char **) {
    std::string row(99, 'r');
    for (int i = 0; i < VTY_OUTPUT_MAX / 100 + 1000; i++) {
        cli_out(ctx, "%s\n", row.c_str());
    }
    return 0;
}
const char *help1[] = {"h", nullptr};
const char *help2[] = {"h", "h", nullptr};
cli_element count_cmd = CLI_ELEMENT("count", count_func, help1);
cli_element shutdown_cmd = CLI_ELEMENT("shutdown", quiet_func, help1);
cli_element show_clock_cmd = CLI_ELEMENT("show clock", quiet_func, help2);
cli_element show_clients_cmd = CLI_ELEMENT("show clients", quiet_func, help2);
cli_element report_cmd = CLI_ELEMENT("report", report_func, help1);

class VtyKeys : public ::testing::Test {
  protected:
    void SetUp() override {
        TEST_REQUIRE_SANDBOX();
        runs = 0;
        lg = lib_create("korvi");
        ASSERT_NE(lg, nullptr);
        ASSERT_EQ(lib_start(lg), 0);
        lg->module_id = 30;
        ASSERT_EQ(host_vty_init(lg), 0);
        for (cli_element *cel :
             {&count_cmd, &shutdown_cmd, &show_clock_cmd, &show_clients_cmd, &report_cmd}) {
            cli_install_gen(lg->cli_tree, kMode, CLI_PRIV_USER, 0, cel);
        }
        cli_install_gen(lg->cli_tree, CLI_MODE_EXEC, CLI_PRIV_USER, 0, &count_cmd);
        cli_sort(lg->cli_tree);
        pvr = kva_vr_get_privileged(lg);
        v = session(kMode);
    }
    void TearDown() override {
        if (v != nullptr) {
            vty_close(v);
        }
        if (lg != nullptr) {
            lib_stop(lg);
        }
    }

    // A session as the server makes one, without a socket.
    vty *session(int mode) {
        vty *s = vty_new(lg);
        s->server = lg->vty_server;
        s->type = VTY_TERM;
        s->ctx.vr = pvr;
        s->ctx.tree = lg->cli_tree;
        s->ctx.mode = mode;
        s->ctx.privilege = CLI_PRIV_PVR_ADMIN;
        s->lines = -1;
        return s;
    }

    // Everything the session has queued for its terminal since the last call.
    std::string output() { return vty_fixture::take(v->obuf); }
    void feed(const std::string &bytes) {
        vty_read_process(v, reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
    }
    // Sets the line and the cursor without echo.
    void set_line(const std::string &text, int cursor) {
        feed(text);
        while (v->edit.cursor > cursor) {
            vty_cursor_left(&v->edit);
        }
        output();
    }
    std::string line() const { return std::string(v->edit.line, v->edit.length); }
    std::string prompt() { return host_prompt(pvr->host, &v->ctx); }
    size_t count_of(const std::string &hay, const std::string &needle) {
        size_t n = 0;
        for (size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1)) {
            n++;
        }
        return n;
    }

    lib_globals *lg = nullptr;
    kva_vr *pvr = nullptr;
    vty *v = nullptr;
};

// ---- Enter ----

TEST_F(VtyKeys, EnterPairsInOneReadRunOnce) {
    for (const std::string &keys :
         {std::string("count\r\n"), std::string("count\n\r"), std::string("count\r\0", 7)}) {
        runs = 0;
        output();
        feed(keys);
        EXPECT_EQ(runs, 1);
        EXPECT_EQ(count_of(output(), prompt()), 1u);
    }
}

TEST_F(VtyKeys, EnterPairSplitAcrossReadsRunsTwice) {
    feed("count\r");
    feed("\n");
    EXPECT_EQ(runs, 1);
    // The second Enter is an empty line: one more prompt.
    EXPECT_EQ(output(), "count\r\n" + prompt() + "\r\n" + prompt());
    EXPECT_EQ(v->edit.length, 0);
}

TEST_F(VtyKeys, TwoLinesInOneReadRunBoth) {
    feed("count\r\ncount\r\n");
    EXPECT_EQ(runs, 2);
}

// A line that ends the session ends the read: what follows is not run.
TEST_F(VtyKeys, NothingRunsAfterTheSessionCloses) {
    v->ctx.mode = CLI_MODE_EXEC;
    feed(
        "\x04"
        "count\r\n");
    EXPECT_EQ(v->ctx.status, CLI_STATUS_CLOSE);
    EXPECT_EQ(runs, 0);
}

// A resize changes the window height only: a terminal length the operator
// set stays, 0 (no paging) included; -1 follows the height.
TEST_F(VtyKeys, WindowSizeKeepsTerminalLength) {
    const std::string naws("\xff\xfa\x1f\x00\x50\x00\x30\xff\xf0", 9);
    for (int lines : {-1, 0, 24}) {
        v->lines = lines;
        feed(naws);
        EXPECT_EQ(v->lines, lines);
        EXPECT_EQ(v->telnet.height, 48);
    }
}

// ---- login dialogue ----

TEST_F(VtyKeys, PasswordPromptTakesQuestionMarkAndTabSilently) {
    for (int mode : {CLI_MODE_AUTH, CLI_MODE_AUTH_ENABLE}) {
        v->ctx.mode = mode;
        vty_clear_buf(&v->edit);
        feed("se?cr\tet");
        EXPECT_EQ(line(), "se?cret") << mode;
        feed(
            "\x08\x08\x08"
            "ET");
        EXPECT_EQ(line(), "se?cET") << mode;
        EXPECT_EQ(output(), "") << mode;
    }
}

TEST_F(VtyKeys, UserNamePromptEchoesQuestionMarkAndIgnoresTab) {
    v->ctx.mode = CLI_MODE_LOGIN;
    feed("sh\t?");
    EXPECT_EQ(line(), "sh?");
    EXPECT_EQ(output(), "sh?");
}

// Ctrl-D on an empty line leaves the mode as the mode's exit does, but
// never out of the login dialogue.
TEST_F(VtyKeys, CtrlDOnEmptyLineLeavesTheMode) {
    struct {
        int mode;
        int mode_after;
        int status_after;
    } cases[] = {
        {CLI_MODE_CONFIG, CLI_MODE_EXEC, CLI_STATUS_NORMAL},
        {CLI_MODE_KEYCHAIN_KEY, CLI_MODE_KEYCHAIN, CLI_STATUS_NORMAL},
        {CLI_MODE_INTERFACE, CLI_MODE_CONFIG, CLI_STATUS_NORMAL},
        {CLI_MODE_EXEC, CLI_MODE_EXEC, CLI_STATUS_CLOSE},
        {CLI_MODE_LOGIN, CLI_MODE_LOGIN, CLI_STATUS_NORMAL},
        {CLI_MODE_AUTH, CLI_MODE_AUTH, CLI_STATUS_NORMAL},
        {CLI_MODE_AUTH_ENABLE, CLI_MODE_AUTH_ENABLE, CLI_STATUS_NORMAL},
    };
    for (const auto &c : cases) {
        v->ctx.mode = c.mode;
        v->ctx.status = CLI_STATUS_NORMAL;
        feed("\x04");
        EXPECT_EQ(v->ctx.mode, c.mode_after) << c.mode;
        EXPECT_EQ(v->ctx.status, c.status_after) << c.mode;
    }
}

TEST_F(VtyKeys, LineIsCappedBeforeAndAfterLogin) {
    v->ctx.mode = CLI_MODE_AUTH;
    feed(std::string(20000, 'p'));
    EXPECT_EQ(v->edit.length, VTY_LINE_MAX_LOGIN - 1);
    EXPECT_EQ(v->edit.line_size, VTY_LINE_MAX_LOGIN);
    v->ctx.mode = kMode;
    vty_clear_buf(&v->edit);
    feed(std::string(100000, 'x'));
    EXPECT_EQ(v->edit.length, VTY_LINE_MAX - 1);
    EXPECT_EQ(v->edit.line_size, VTY_LINE_MAX);
    EXPECT_EQ(v->edit.line[v->edit.length], '\0');
    output();
    feed("\x08y");
    EXPECT_EQ(v->edit.line[v->edit.length - 1], 'y');
}

// Inserting before a long tail echoes the whole tail per key: a read of such
// keys may not pile up output without bound.
TEST_F(VtyKeys, EchoPastTheOutputBoundClosesTheSession) {
    feed(std::string(60000, 'x'));
    output();
    feed("\x01" + std::string(200, 'y'));
    EXPECT_EQ(v->ctx.status, CLI_STATUS_CLOSE);
    EXPECT_LT(v->edit.length, 60200);
    EXPECT_LE(v->obuf->total, static_cast<uint32_t>(VTY_OUTPUT_MAX + 2 * 60200));
}

// A command's report stops at the session's output bound and says so; the
// session stays, and a line typed after the report waits until the report
// has left.
TEST_F(VtyKeys, ALongReportIsCutAtTheBoundAndTheNextLineWaits) {
    const std::string keys = "report\rcount\r";
    size_t taken = vty_read_process(v, reinterpret_cast<const uint8_t *>(keys.data()), keys.size());
    EXPECT_EQ(taken, std::string("report\r").size());
    EXPECT_NE(v->ctx.status, CLI_STATUS_CLOSE);
    EXPECT_EQ(runs, 0);
    std::string out = output();
    EXPECT_LE(out.size(), static_cast<size_t>(VTY_OUTPUT_MAX) + 200);
    const std::string cut = "\r\n% Output cut short: this terminal is not taking it.\r\n";
    EXPECT_EQ(out.substr(out.size() - cut.size() - prompt().size()), cut + prompt());
    feed(keys.substr(taken));
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(output(), "count\r\n" + prompt());
}

// ---- Ctrl-C, Ctrl-Z ----

TEST_F(VtyKeys, CtrlCAndCtrlZLeaveConfigurationModes) {
    struct {
        int mode;
        int mode_after;
    } cases[] = {{CLI_MODE_CONFIG, CLI_MODE_EXEC}, {CLI_MODE_INTERFACE, CLI_MODE_EXEC},
                 {CLI_MODE_VR, CLI_MODE_EXEC},     {8, CLI_MODE_EXEC},
                 {CLI_MODE_EXEC, CLI_MODE_EXEC},   {CLI_MODE_AUTH, CLI_MODE_AUTH}};
    for (const char *key : {"\x03", "\x1a"}) {
        for (const auto &c : cases) {
            v->ctx.mode = c.mode;
            feed("abc");
            output();
            feed(key);
            EXPECT_EQ(v->ctx.mode, c.mode_after) << c.mode;
            EXPECT_EQ(v->edit.length, 0);
            EXPECT_EQ(output(), "\r\n" + prompt());
        }
    }
}

// ---- paging ----

TEST_F(VtyKeys, PausedOutputStopsOnQ) {
    static int calls;
    static int status_seen;
    calls = 0;
    v->ctx.cont = [](cli_ctx *ctx) {
        calls++;
        status_seen = ctx->status;
        return 0;
    };
    set_line("ab", 2);
    v->ctx.status = CLI_STATUS_MORE;
    buffer_write(v->obuf, "page", 4);
    feed("x ");
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(line(), "ab");
    feed("q");
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(status_seen, CLI_STATUS_CLOSE);
    EXPECT_EQ(v->ctx.status, CLI_STATUS_MORE);
    EXPECT_EQ(output(), prompt() + "ab");
}

// ---- completion and help ----

TEST_F(VtyKeys, TabCompletesOneCandidate) {
    feed("shu");
    output();
    feed("\t");
    EXPECT_EQ(line(), "shutdown ");
    EXPECT_EQ(output(), "\r\n" + prompt() + "shu\b\b\bshutdown ");
}

TEST_F(VtyKeys, TabCompletesCommonPrefix) {
    feed("show c");
    output();
    feed("\t");
    EXPECT_EQ(line(), "show cl");
    EXPECT_EQ(output(), "\r\n" + prompt() + "show c\bcl");
}

TEST_F(VtyKeys, TabListsCandidatesWithoutProgress) {
    feed("show cl");
    output();
    feed("\t");
    EXPECT_EQ(line(), "show cl");
    EXPECT_EQ(output(), "\r\n" + prompt() + "show cl\b\bcl" + "\r\n" + "clients    clock      " +
                            "\r\n" + prompt() + "show cl");
}

TEST_F(VtyKeys, TabWithoutCandidatesDoesNothing) {
    feed("xyz");
    output();
    feed("\t");
    EXPECT_EQ(line(), "xyz");
    EXPECT_EQ(output(), "");
}

TEST_F(VtyKeys, QuestionMarkDescribesAndRedraws) {
    feed("show ");
    output();
    feed("?");
    std::string out = output();
    EXPECT_EQ(out.rfind("?\r\n", 0), 0u) << out;
    EXPECT_NE(out.find("clients"), std::string::npos) << out;
    EXPECT_NE(out.find("clock"), std::string::npos) << out;
    EXPECT_EQ(out.substr(out.size() - prompt().size() - 5), prompt() + "show ");
    EXPECT_EQ(line(), "show ");
}

// ---- the read task ----

TEST_F(VtyKeys, ReadTaskRunsLinesAndClosesAtEndOfFile) {
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    // Root on this machine, which needs no login.
    prefix *peer = prefix_new();
    ASSERT_EQ(str2prefix("127.0.0.1/32", peer), 1);
    lg->vty_server->accepting_uid = 0;
    vty *s = vty_create(lg, pvr, lg->vty_server, fds[0], nullptr, peer);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(vector_lookup_index(lg->vty_server->vtys, static_cast<uint32_t>(fds[0])), s);
    thread task{};
    task.arg = s;
    // A wake-up with nothing to read (the socket does not block) is no end.
    ASSERT_EQ(fcntl(fds[0], F_SETFL, fcntl(fds[0], F_GETFL) | O_NONBLOCK), 0);
    vty_read_cb(&task);
    ASSERT_EQ(vector_lookup_index(lg->vty_server->vtys, static_cast<uint32_t>(fds[0])), s);
    ASSERT_EQ(write(fds[1], "cou", 3), 3);
    vty_read_cb(&task);
    ASSERT_EQ(write(fds[1], "nt\r\n", 4), 4);
    vty_read_cb(&task);
    EXPECT_EQ(runs, 1);
    close(fds[1]);
    vty_read_cb(&task);
    EXPECT_EQ(vector_lookup_index(lg->vty_server->vtys, static_cast<uint32_t>(fds[0])), nullptr);
}

}  // namespace vty_keys

}  // namespace
