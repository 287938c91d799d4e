#include "lib/cli/show_server.h"
#include "lib/core/modbmap.h"
#include "lib/ctx/lib_ctx.h"
#include "lib/ctx/vr_ctx.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "lib/cli/omu_client.h"
#include "lib/core/lib.h"
#include "lib/core/thread.h"
#include "lib/core/vr.h"
#include "tests/support/fake_clock.h"
#include "tests/support/loop_until.h"
#include "tests/support/sandbox.h"

namespace {

int show_big(cli_ctx *ctx, int, char **) {
    // 125 lines of 80 bytes.
    for (int i = 0; i < 125; i++) {
        cli_out(ctx, "%-78d\r\n", i);
    }
    return 0;
}
int show_vr(cli_ctx *ctx, int argc, char **argv) {
    cli_out(ctx, "vr %u argc %d %s\n", kva_vr_lookup_by_id(ctx->lg, 0) == ctx->vr ? 0u : 9u, argc,
            argc ? argv[0] : "-");
    return 0;
}
int show_quiet(cli_ctx *, int, char **) {
    return 0;
}
int ran_clear = 0;
int clear_counters(cli_ctx *ctx, int, char **) {
    ran_clear++;
    cli_out(ctx, "cleared\n");
    return 0;
}

const char *help2[] = {"a", "b", nullptr};
const char *help3[] = {"a", "b", "c", nullptr};
cli_element cmd_big = CLI_ELEMENT("show big", show_big, help2);
cli_element cmd_vr = CLI_ELEMENT("show vr (WORD|)", show_vr, help3);
cli_element cmd_quiet = CLI_ELEMENT("show quiet", show_quiet, help2);
cli_element cmd_clear = CLI_ELEMENT("clear counters", clear_counters, help2);

class ShowServer : public ::testing::Test {
  protected:
    void SetUp() override {
        TEST_REQUIRE_SANDBOX();
        ran_clear = 0;
        lg = lib_create("teskd");
        lg->module_id = MODULE_ID_TESK;
        ASSERT_EQ(lib_start(lg), 0);
        cli_install_gen(lg->cli_tree, CLI_MODE_EXEC, 1, 0, &cmd_big);
        cli_install_gen(lg->cli_tree, CLI_MODE_EXEC, 1, 0, &cmd_vr);
        cli_install_gen(lg->cli_tree, CLI_MODE_EXEC, 1, 0, &cmd_quiet);
        cli_install_gen(lg->cli_tree, CLI_MODE_EXEC, 1, 0, &cmd_clear);
        kva_vr_get_by_id(lg, 3);
        ASSERT_EQ(omu_client_create(lg, 0), 0);  // no module: it keeps retrying
        ASSERT_NE(show_server_init(lg), nullptr);
        EXPECT_EQ(lg->show_server->free_limit, 100u);
    }
    void TearDown() override {
        if (lg) {
            lib_stop(lg);
        }
    }

    static int tick(thread *) { return 0; }
    static int mark(thread *t) {
        static_cast<ShowServer *>(THREAD_ARG(t))->marks++;
        return 0;
    }

    // Turns the loop until done() holds, bounded by real time. Each turn
    // first queues a timer due at once: the tests that hold the loop's
    // clock (FakeClock) have no other timer that would end a wait.
    bool turn_until(const std::function<bool()> &done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(kGuardSeconds);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) {
                return false;
            }
            thread_add_timer_timeval(lg, tick, this, 0, 0);
            thread rec;
            if (thread_fetch(lg, &rec) == nullptr) {
                return done();
            }
            thread_call(&rec);
        }
        return true;
    }

    // Runs what is due by the loop's clock now: a timer queued now runs
    // after every timer that expires no later.
    bool run_due() {
        int before = marks;
        thread_add_timer_timeval(lg, mark, this, 0, 0);
        return turn_until([&] { return marks > before; });
    }

    // Reads what the server sent on fd; true once it closed the connection.
    static bool drained(int fd, std::string *out) {
        char buf[4096];
        ssize_t n;
        while ((n = read(fd, buf, sizeof buf)) > 0) {
            out->append(buf, static_cast<size_t>(n));
        }
        return n == 0;
    }

    // Sends the request in the given pieces, one per turn of the loop, and
    // collects the answer until the server closes the connection.
    std::string ask(const std::vector<std::string> &pieces) {
        int fd = show_client_socket(lg, 30);
        EXPECT_GE(fd, 0);
        fcntl(fd, F_SETFL, O_NONBLOCK);
        std::string out;
        size_t next = 0;
        bool closed = loop_until(
            lg,
            [&] {
                if (next < pieces.size()) {
                    EXPECT_EQ(write(fd, pieces[next].data(), pieces[next].size()),
                              static_cast<ssize_t>(pieces[next].size()));
                    next++;
                }
                return drained(fd, &out);
            },
            kGuardSeconds);
        close(fd);
        return closed ? out : "(still open) " + out;
    }

    static std::string request(uint32_t vr, const std::string &cmd) {
        std::string r(4, '\0');
        r[0] = static_cast<char>(vr >> 24);
        r[3] = static_cast<char>(vr);
        return r + cmd;
    }

    static constexpr int kGuardSeconds = 20;
    lib_globals *lg = nullptr;
    int marks = 0;
};

TEST_F(ShowServer, ServesShowCommandsOnly) {
    struct stat st;
    ASSERT_EQ(stat("/tmp/.tesk_show", &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0660u);

    EXPECT_EQ(ask({request(0, "show vr")}), "vr 0 argc 0 -\n");
    EXPECT_EQ(ask({request(3, "sh vr blue")}), "vr 9 argc 1 blue\n");
    // The command ends at its first NUL.
    EXPECT_EQ(ask({request(0, std::string("show vr x\0garbage", 17))}), "vr 0 argc 1 x\n");
    // Unknown router, a hidden router, not a show command, no command: nothing.
    EXPECT_EQ(ask({request(9, "show vr")}), "");
    kva_vr_lookup_by_id(lg, 3)->flags |= 0x04;
    EXPECT_EQ(ask({request(3, "show vr")}), "");
    EXPECT_EQ(ask({request(0, "clear counters")}), "");
    EXPECT_EQ(ran_clear, 0);
    EXPECT_EQ(ask({request(0, "show")}), "");
    EXPECT_EQ(ask({request(0, "show quiet")}), "");
}

TEST_F(ShowServer, LongOutputArrivesWholeInPages) {
    std::string expect;
    for (int i = 0; i < 125; i++) {
        char line[81];
        snprintf(line, sizeof line, "%-78d\r\n", i);
        expect += line;
    }
    ASSERT_EQ(expect.size(), 10000u);
    EXPECT_EQ(ask({request(0, "show big")}), expect);
    // The three pages went back to the pool.
    EXPECT_EQ(lg->show_server->free_count, 3u);
    EXPECT_EQ(ask({request(0, "show big")}), expect);
    EXPECT_EQ(lg->show_server->free_count, 3u);
}

TEST_F(ShowServer, RequestInPieces) {
    std::string r = request(0, "show vr z");
    EXPECT_EQ(ask({r.substr(0, 2), r.substr(2, 2), r.substr(4)}), "vr 0 argc 1 z\n");
}

TEST_F(ShowServer, WithoutManagementClientNothingRuns) {
    omu_client_delete(lg);
    EXPECT_EQ(ask({request(0, "show vr")}), "");
}

TEST_F(ShowServer, SecondInstanceExits) {
    EXPECT_EXIT(show_server_socket(lg), ::testing::ExitedWithCode(0),
                "Other teskd may be running. Please check it");
}

TEST_F(ShowServer, FinishClosesAndClears) {
    show_server_finish(lg);
    EXPECT_EQ(lg->show_server, nullptr);
    EXPECT_LT(show_client_socket(lg, 30), 0);
    EXPECT_EQ(show_server_path(18), std::string("/tmp/.omu_show"));
    EXPECT_EQ(show_server_path(30), std::string("/tmp/.tesk_show"));
    EXPECT_EQ(show_server_path(19), nullptr);
    EXPECT_EQ(show_client_socket(lg, 19), -1);
}

// Connections that send nothing: at most SHOW_CONN_MAX are served at once,
// and the next waits in the backlog until one of them goes.
TEST_F(ShowServer, CapsConnections) {
    std::vector<int> fds;
    auto open_conns = [&] { return lg->show_server->conn_count; };
    for (int i = 0; i < SHOW_CONN_MAX + 1; i++) {
        fds.push_back(show_client_socket(lg, 30));
        ASSERT_GE(fds.back(), 0);
        fcntl(fds.back(), F_SETFL, O_NONBLOCK);
        // Each is taken (the one past the cap never is).
        auto want = static_cast<uint32_t>(std::min(i + 1, SHOW_CONN_MAX));
        ASSERT_TRUE(loop_until(
            lg, [&] { return open_conns() >= want; }, kGuardSeconds));
    }
    ASSERT_TRUE(run_due());
    EXPECT_EQ(open_conns(), static_cast<uint32_t>(SHOW_CONN_MAX));
    EXPECT_EQ(lg->show_server->t_accept, nullptr);
    // One asks and is answered; the one that waited is served then.
    const std::string r = request(0, "show vr");
    for (int fd : {fds.front(), fds.back()}) {
        ASSERT_EQ(write(fd, r.data(), r.size()), static_cast<ssize_t>(r.size()));
        std::string answer;
        ASSERT_TRUE(loop_until(
            lg, [&] { return drained(fd, &answer); }, kGuardSeconds));
        EXPECT_EQ(answer, "vr 0 argc 0 -\n");
    }
    for (int fd : fds) {
        close(fd);
    }
}

// Out of descriptors, accepting pauses instead of spinning on the pending
// connection, and resumes once descriptors are there again.
TEST_F(ShowServer, PausesAcceptingWithoutDescriptors) {
    FakeClock clock;
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    rlimit old{};
    getrlimit(RLIMIT_NOFILE, &old);
    rlimit low = old;
    low.rlim_cur = static_cast<rlim_t>(fd + 1);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    sockaddr_un sun{};
    sun.sun_family = AF_UNIX;
    strcpy(sun.sun_path, "/tmp/.tesk_show");
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr *>(&sun), sizeof sun), 0);
    ASSERT_TRUE(turn_until([&] { return lg->show_server->t_accept_pause != nullptr; }));
    EXPECT_EQ(lg->show_server->t_accept, nullptr);
    EXPECT_EQ(lg->show_server->conn_count, 0u);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &old), 0);
    clock.advance(SHOW_ACCEPT_PAUSE_SECONDS + 1);
    EXPECT_TRUE(turn_until([&] { return lg->show_server->conn_count == 1; }));
    close(fd);
}

// A connection that moves no bytes for SHOW_IDLE_SECONDS is closed; a byte
// restarts its clock.
TEST_F(ShowServer, ClosesAnIdleConnection) {
    FakeClock clock;
    int fd = show_client_socket(lg, 30);
    ASSERT_GE(fd, 0);
    fcntl(fd, F_SETFL, O_NONBLOCK);
    auto open_conns = [&] { return lg->show_server->conn_count; };
    ASSERT_TRUE(turn_until([&] { return open_conns() == 1; }));
    char buf[16];
    // Short of the idle time, with all that is due run: still open.
    clock.advance(SHOW_IDLE_SECONDS - 1);
    ASSERT_TRUE(run_due());
    EXPECT_EQ(open_conns(), 1u);
    // The first byte of a request, then as long again: still open.
    ASSERT_EQ(write(fd, "\0", 1), 1);
    ASSERT_TRUE(turn_until([&] { return lg->show_server->conns->in_have == 1; }));
    clock.advance(SHOW_IDLE_SECONDS - 1);
    ASSERT_TRUE(run_due());
    EXPECT_EQ(open_conns(), 1u);
    EXPECT_EQ(read(fd, buf, sizeof buf), -1);
    // Past it: closed.
    clock.advance(2);
    EXPECT_TRUE(turn_until([&] { return open_conns() == 0; }));
    EXPECT_EQ(read(fd, buf, sizeof buf), 0);
    close(fd);
}

// A process named `name` holding `path`: it listens and waits to be killed.
pid_t hold_path(const char *path, const char *name) {
    int ready[2];
    if (pipe(ready) != 0) {
        return -1;
    }
    pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_NAME, name);
        int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un sun{};
        sun.sun_family = AF_UNIX;
        strncpy(sun.sun_path, path, sizeof sun.sun_path - 1);
        unlink(path);
        if (bind(fd, reinterpret_cast<sockaddr *>(&sun), sizeof sun) != 0 || listen(fd, 5) != 0) {
            _exit(1);
        }
        (void)!write(ready[1], "x", 1);
        for (;;) {
            pause();
        }
    }
    char c;
    close(ready[1]);
    bool ok = read(ready[0], &c, 1) == 1;
    close(ready[0]);
    return ok ? pid : -1;
}

TEST(ShowClient, TakesItsPathOnlyFromTheServiceThatMayHoldIt) {
    TEST_REQUIRE_SANDBOX();
    struct Case {
        int module;
        const char *holder;
        bool taken;
        bool stopped;
    };
    const Case cases[] = {
        {7, "ntpd", true, true},     {7, "sshd", true, false},  {7, "fenwad", false, false},
        {1, "dhclient", true, true}, {1, "sshd", false, false}, {30, "dhclient", false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.module) + " " + c.holder);
        lib_globals lg{};
        lg.module_id = c.module;
        pid_t pid = hold_path(show_server_path(c.module), c.holder);
        ASSERT_GT(pid, 0);
        int fd = show_client_socket(&lg, c.module);
        EXPECT_EQ(fd < 0, c.taken);
        if (fd >= 0) {
            close(fd);
        }
        if (!c.stopped) {
            kill(pid, SIGKILL);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(WTERMSIG(status), c.stopped ? SIGTERM : SIGKILL);
    }
}

}  // namespace
