// The collector through its real socket, in process: records in, lines out.
#include "teskd/tesk_server.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "lib/core/list.h"
#include "lib/core/message.h"
#include "lib/core/vector.h"
#include "teskd/pal_tesk.h"
#include "teskd/tesk_admin.h"
#include "teskd/tesk_fanout.h"
#include "teskd/tesk_vr.h"
#include "tests/teskd/syslog_sink.h"
#include "tests/teskd/tesk_fixture.h"

namespace {

using tesk_test::data;
using tesk_test::record;
using tesk_test::send_all;
using tesk_test::slurp;
using tesk_test::untime;

constexpr const char *kPvrLog = "/var/local/korvi/log/pvr/pvr_log";
constexpr const char *kBlueLog = "/var/local/korvi/log/blue/blue-log";

// The server closed the connection: the client reads end of file.
bool closed_by_server(int fd) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 0) != 1) {
        return false;
    }
    char c;
    return read(fd, &c, 1) == 0;
}

class Collector : public tesk_test::Daemon {
  protected:
    size_t lines() const { return tesk_vr_stats_get()->lines; }
    bool wait_lines(size_t want) {
        return run_until([&] { return lines() >= want; });
    }
};

TEST_F(Collector, ExactLinesInTheFilesOfVr0AndVr3) {
    ASSERT_EQ(tesk_add_vr("blue", 3), 0);
    ASSERT_EQ(tesk_set_log_file(0, nullptr), 0);
    ASSERT_EQ(tesk_set_log_file(3, nullptr), 0);
    int fd = tesk_test::connect_collector();
    ASSERT_GE(fd, 0);
    size_t base = lines();
    ASSERT_TRUE(send_all(fd, record(TESK_MSG_TYPE_REGISTER, 0, 44, 0, "") +
                                 data(0, 3, "neighbour down") + data(3, -1, "no priority") +
                                 data(3, 6, "") + data(0, 4, "esc\x1b[31mred\r\nforged")));
    ASSERT_TRUE(wait_lines(base + 4));
    EXPECT_EQ(untime(slurp(kPvrLog)),
              "<pvr> : T errors: BGP[ 4242]: neighbour down\n"
              "blue  : T BGP[ 4242]: no priority\n"
              "blue  : T informational: BGP[ 4242]: \n"
              "<pvr> : T warnings: BGP[ 4242]: esc^[[31mred^M^Jforged\n");
    EXPECT_EQ(untime(slurp(kBlueLog)),
              "T BGP[ 4242]: no priority\n"
              "T informational: BGP[ 4242]: \n");
    close(fd);
}

// A connection's input starts small, so that idle connections hold little,
// and grows while its sender keeps it full; records cut by the growth
// arrive whole.
TEST_F(Collector, InputGrowsForBusySendersOnly) {
    ASSERT_EQ(tesk_set_log_file(0, nullptr), 0);
    int idle = tesk_test::connect_collector();
    int busy = tesk_test::connect_collector();
    ASSERT_GE(idle, 0);
    ASSERT_GE(busy, 0);
    tesk_server *server = tesk_vgb->server;
    ASSERT_TRUE(run_until([&] { return server->conns->count == 2; }));
    size_t base = lines();
    ASSERT_TRUE(send_all(busy, record(TESK_MSG_TYPE_REGISTER, 0, 44, 0, "")));
    // Blocking sender, loop between batches of 46 KB, each more than a
    // small input takes in one read.
    constexpr int kBatch = 50;
    constexpr int kRecords = 8 * kBatch;
    for (int sent = 0; sent < kRecords; sent += kBatch) {
        std::string batch;
        for (int i = 0; i < kBatch; i++) {
            batch += data(0, 6, std::string(900, static_cast<char>('a' + (sent + i) % 26)));
        }
        ASSERT_TRUE(send_all(busy, batch));
        ASSERT_TRUE(wait_lines(base + static_cast<size_t>(sent + kBatch)));
    }
    std::vector<uint32_t> sizes;
    for (listnode *n = server->conns->head; n != nullptr; n = n->next) {
        sizes.push_back(static_cast<tesk_server_client *>(n->data)->entry->in.size);
    }
    ASSERT_EQ(sizes.size(), 2u);
    std::sort(sizes.begin(), sizes.end());
    EXPECT_EQ(sizes[0], 16u * 1024);
    EXPECT_GT(sizes[1], 16u * 1024);
    std::string file = slurp(kPvrLog);
    EXPECT_EQ(std::count(file.begin(), file.end(), '\n'), kRecords);
    close(idle);
    close(busy);
}

TEST_F(Collector, RegisterFillsTheModuleSlotAndTheLaterConnectionHoldsIt) {
    tesk_server *server = tesk_vgb->server;
    int a = tesk_test::connect_collector();
    int b = tesk_test::connect_collector();
    ASSERT_TRUE(send_all(a, record(TESK_MSG_TYPE_REGISTER, 0, 7, 0, "")));
    ASSERT_TRUE(run_until([&] { return vector_lookup_index(server->clients, 7) != nullptr; }));
    auto *first = static_cast<tesk_server_client *>(vector_lookup_index(server->clients, 7));
    EXPECT_EQ(first->msg_count, 1u);
    ASSERT_TRUE(send_all(b, record(TESK_MSG_TYPE_REGISTER, 0, 7, 0, "")));
    ASSERT_TRUE(run_until([&] { return vector_lookup_index(server->clients, 7) != first; }));
    close(a);
    // Closing the connection that lost the slot leaves the holder alone.
    settle(std::chrono::milliseconds(200));
    EXPECT_NE(vector_lookup_index(server->clients, 7), nullptr);
    close(b);
    EXPECT_TRUE(run_until([&] { return vector_lookup_index(server->clients, 7) == nullptr; }));
}

TEST_F(Collector, PiecesOfARecordWaitAndStallNobody) {
    ASSERT_EQ(tesk_set_log_file(0, nullptr), 0);
    int slow = tesk_test::connect_collector();
    int fast = tesk_test::connect_collector();
    std::string late = data(0, 6, "slow one");
    ASSERT_TRUE(send_all(slow, late.substr(0, 10)));
    settle();
    ASSERT_TRUE(send_all(fast, data(0, 6, "fast one")));
    size_t base = lines();
    ASSERT_TRUE(wait_lines(base + 1));
    ASSERT_TRUE(send_all(slow, late.substr(10, 20)));
    settle();
    EXPECT_EQ(lines(), base + 1);
    ASSERT_TRUE(send_all(slow, late.substr(30)));
    ASSERT_TRUE(wait_lines(base + 2));
    EXPECT_EQ(untime(slurp(kPvrLog)),
              "<pvr> : T informational: BGP[ 4242]: fast one\n"
              "<pvr> : T informational: BGP[ 4242]: slow one\n");
    EXPECT_FALSE(closed_by_server(slow));
    close(slow);
    close(fast);
}

TEST_F(Collector, RecordsThatCloseTheConnection) {
    struct Case {
        const char *what;
        std::string bytes;
    };
    const std::vector<Case> cases = {
        {"type 3", record(3, 0, 44, 6, "x")},
        {"type 0", record(0, 0, 44, 6, "")},
        {"module 0", record(TESK_MSG_TYPE_DATA, 0, 0, 6, "x")},
        {"module 67", record(TESK_MSG_TYPE_DATA, 0, 67, 6, "x")},
        {"register of module 0", record(TESK_MSG_TYPE_REGISTER, 0, 0, 0, "")},
        {"text of 1024", data(0, 6, std::string(1024, 'x'))},
        {"length far beyond",
         record(TESK_MSG_TYPE_DATA, 0, 44, 6, "").replace(20, 4, "\xff\xff\xff\x7f")},
    };
    tesk_server *server = tesk_vgb->server;
    size_t base = lines();
    for (const Case &c : cases) {
        int fd = tesk_test::connect_collector();
        ASSERT_GE(fd, 0);
        uint32_t refused = server->refused;
        ASSERT_TRUE(send_all(fd, c.bytes + data(0, 6, "behind")));
        EXPECT_TRUE(run_until([&] { return closed_by_server(fd); })) << c.what;
        EXPECT_EQ(server->refused, refused + 1) << c.what;
        close(fd);
    }
    EXPECT_EQ(lines(), base);
    EXPECT_EQ(vector_count(server->clients), 0u);
}

TEST_F(Collector, EdgesThatAreAccepted) {
    ASSERT_EQ(tesk_set_log_file(0, nullptr), 0);
    tesk_server *server = tesk_vgb->server;
    int fd = tesk_test::connect_collector();
    size_t base = lines();
    // The longest text, then a record for a router the daemon does not
    // know (dropped and counted), then one more that still arrives.
    ASSERT_TRUE(send_all(fd, data(0, 6, std::string(1023, 'y')) + data(9, 6, "nowhere") +
                                 data(200000, 6, "far") + data(0, 6, "after")));
    ASSERT_TRUE(wait_lines(base + 2));
    EXPECT_EQ(server->unknown_vr_drops, 2u);
    std::string log = untime(slurp(kPvrLog));
    EXPECT_EQ(log, "<pvr> : T informational: BGP[ 4242]: " + std::string(1023, 'y') +
                       "\n<pvr> : T informational: BGP[ 4242]: after\n");
    EXPECT_FALSE(closed_by_server(fd));
    close(fd);
}

TEST_F(Collector, HalfAHeaderThenCloseLeavesNoLine) {
    int fd = tesk_test::connect_collector();
    size_t base = lines();
    ASSERT_TRUE(send_all(fd, data(0, 6, "cut").substr(0, 12)));
    settle();
    close(fd);
    tesk_server *server = tesk_vgb->server;
    EXPECT_TRUE(run_until([&] { return server->conns->count == 0; }));
    EXPECT_EQ(lines(), base);
}

TEST_F(Collector, RotationAtTenMebibytesLosesNothing) {
    ASSERT_EQ(tesk_set_log_file(0, nullptr), 0);
    int fd = tesk_test::connect_collector();
    ASSERT_GE(fd, 0);
    // Blocking sender, loop between batches: 11,000 lines of 1,000 text
    // bytes pass the limit once.
    const std::string text(1000, 'r');
    const size_t total = 11000;
    size_t base = lines();
    std::string batch;
    for (int i = 0; i < 50; i++) {
        batch += data(0, 6, text);
    }
    for (size_t sent = 0; sent < total; sent += 50) {
        ASSERT_TRUE(send_all(fd, batch));
        ASSERT_TRUE(wait_lines(base + sent + 50));
    }
    std::string cur = slurp(kPvrLog);
    std::string old = slurp(std::string(kPvrLog) + ".1");
    size_t n_cur = std::count(cur.begin(), cur.end(), '\n');
    size_t n_old = std::count(old.begin(), old.end(), '\n');
    EXPECT_EQ(n_cur + n_old, total);
    EXPECT_GT(n_old, 0u);
    // The backup holds what was counted up to the limit, lines whole.
    size_t line_len = old.find('\n');
    size_t counted = line_len;  // the newline is not counted
    EXPECT_EQ(n_old, (PAL_TESK_FILE_LIMIT + counted - 1) / counted);
    EXPECT_EQ(old.size() % (line_len + 1), 0u);
    close(fd);
}

}  // namespace

namespace {

// Many modules starting together: every connection finds room in the
// backlog at once, and one pass of the loop takes a whole burst.
TEST_F(Collector, ABurstOfSendersIsAcceptedTogether) {
    constexpr int kSenders = 100;
    std::vector<int> fds;
    for (int i = 0; i < kSenders; i++) {
        int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_un sa{};
        sa.sun_family = AF_UNIX;
        strcpy(sa.sun_path, TESK_SERVER_PATH);
        ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa), 0) << i;
        fds.push_back(fd);
    }
    EXPECT_TRUE(run_until([] { return tesk_vgb->server->conns->count == kSenders; }));
    for (int fd : fds) {
        close(fd);
    }
}

}  // namespace

namespace {

// The entry under which a planted thing was moved aside, or "".
std::string moved_aside() {
    std::error_code ec;
    for (const auto &e : std::filesystem::directory_iterator("/tmp", ec)) {
        std::string name = e.path().string();
        if (name.rfind(std::string(TESK_SERVER_PATH) + ".moved-", 0) == 0) {
            return name;
        }
    }
    return "";
}

// Whatever a local user put at the collector's path before it started (a
// file, a link, a directory of another user, empty or not) is moved aside
// whole, never followed, and the collector listens at once.
TEST_F(Collector, MovesASquatterAsideAndListensAtOnce) {
    tesk_server_finish(tesk_vgb->server);
    tesk_vgb->server = nullptr;
    unlink(TESK_SERVER_PATH);
    std::ofstream("/tmp/target") << "kept";
    struct Plant {
        const char *what;
        std::function<void()> make;
        std::function<bool(const std::string &)> intact;
    };
    auto is_link_to = [](const char *to) {
        return [to](const std::string &p) {
            std::error_code ec;
            return std::filesystem::read_symlink(p, ec) == to;
        };
    };
    auto dir_of_another_user = [](bool with_file) {
        return [with_file] {
            ASSERT_EQ(mkdir(TESK_SERVER_PATH, 0700), 0);
            if (with_file) {
                std::ofstream(std::string(TESK_SERVER_PATH) + "/theirs") << "data";
            }
            ASSERT_EQ(lchown(TESK_SERVER_PATH, 1234, 1234), 0);
        };
    };
    const Plant plants[] = {
        {"file", [] { std::ofstream(TESK_SERVER_PATH) << "squat"; },
         [](const std::string &p) { return slurp(p) == "squat"; }},
        {"link", [] { ASSERT_EQ(symlink("/tmp/target", TESK_SERVER_PATH), 0); },
         is_link_to("/tmp/target")},
        {"dangling link", [] { ASSERT_EQ(symlink("/tmp/nowhere", TESK_SERVER_PATH), 0); },
         is_link_to("/tmp/nowhere")},
        {"empty directory", dir_of_another_user(false),
         [](const std::string &p) { return std::filesystem::is_empty(p); }},
        {"directory with a file", dir_of_another_user(true),
         [](const std::string &p) { return slurp(p + "/theirs") == "data"; }},
    };
    for (const Plant &plant : plants) {
        plant.make();
        tesk_server *server = tesk_server_init(lg);
        ASSERT_NE(server, nullptr);
        EXPECT_EQ(server->t_retry, nullptr) << plant.what;
        int fd = tesk_test::connect_collector();
        EXPECT_GE(fd, 0) << plant.what;
        close(fd);
        std::string aside = moved_aside();
        EXPECT_TRUE(plant.intact(aside)) << plant.what << " at " << aside;
        std::filesystem::remove_all(aside);
        tesk_server_finish(server);
        unlink(TESK_SERVER_PATH);
    }
    EXPECT_EQ(slurp("/tmp/target"), "kept");
}

// A path that cannot be had (a mount point cannot be moved) is told once,
// with the reason, and the bind retried until it works.
TEST_F(Collector, AnUnusablePathIsToldAndRetried) {
    tesk_server_finish(tesk_vgb->server);
    tesk_vgb->server = nullptr;
    unlink(TESK_SERVER_PATH);
    ASSERT_EQ(mkdir(TESK_SERVER_PATH, 0755), 0);
    ASSERT_EQ(mount("tmpfs", TESK_SERVER_PATH, "tmpfs", 0, nullptr), 0);
    {
        syslog_sink::Stderr err;
        tesk_vgb->server = tesk_server_init(lg);
        ASSERT_NE(tesk_vgb->server, nullptr);
        EXPECT_NE(tesk_vgb->server->t_retry, nullptr);
        EXPECT_LT(tesk_test::connect_collector(), 0);
        const std::string line =
            "teskd: cannot listen on /tmp/.teskserv: Address already in use; retrying every 5 "
            "seconds\n";
        EXPECT_NE(err.text().find(line), std::string::npos) << err.text();
    }
    ASSERT_EQ(umount(TESK_SERVER_PATH), 0);
    ASSERT_TRUE(run_until([] { return tesk_vgb->server->t_retry == nullptr; }));
    int fd = tesk_test::connect_collector();
    EXPECT_GE(fd, 0);
    close(fd);
}

// Silent connections make room when descriptors run short: a flood of idle
// connections held by another process takes every descriptor the collector
// may use, and still a module that connects behind the flood is logged; the
// oldest silent connection goes, one that sent a record stays.
TEST_F(Collector, ShortOfDescriptorsSilentConnectionsMakeRoom) {
    ASSERT_EQ(tesk_set_log_file(0, nullptr), 0);
    tesk_server *server = tesk_vgb->server;
    int old = tesk_test::connect_collector();
    int busy = tesk_test::connect_collector();
    ASSERT_TRUE(send_all(busy, data(0, 6, "busy first")));
    ASSERT_TRUE(wait_lines(lines() + 1));

    // Room for about twenty connections in this process, then the reserve.
    int lowest = dup(0);
    close(lowest);
    rlimit was{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &was), 0);
    server->fd_reserve = 8;
    rlimit low = was;
    low.rlim_cur = static_cast<rlim_t>(lowest + 20 + 8);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);

    int hold[2];
    ASSERT_EQ(pipe(hold), 0);
    auto in_child = [&](const std::function<void()> &work) {
        pid_t pid = fork();
        if (pid == 0) {
            // Only the daemon holds its side of the connections.
            setrlimit(RLIMIT_NOFILE, &was);
            for (int fd = 3; fd < lowest + 64; fd++) {
                if (fd != hold[0]) {
                    close(fd);
                }
            }
            work();
            _exit(0);
        }
        return pid;
    };
    pid_t flood = in_child([&] {
        for (int i = 0; i < 200; i++) {
            tesk_test::connect_collector();
        }
        char c;
        ssize_t n = read(hold[0], &c, 1);  // holds them until the end
        (void)n;
    });
    close(hold[0]);
    ASSERT_TRUE(run_until([&] { return server->evicted >= 100; }));
    pid_t module = in_child([] {
        int fd = tesk_test::connect_collector();
        send_all(fd, data(0, 6, "behind the flood"));
    });
    EXPECT_TRUE(
        run_until([] { return slurp(kPvrLog).find("behind the flood") != std::string::npos; }));
    EXPECT_TRUE(closed_by_server(old));
    EXPECT_FALSE(closed_by_server(busy));
    ASSERT_TRUE(send_all(busy, data(0, 6, "busy again")));
    EXPECT_TRUE(run_until([] { return slurp(kPvrLog).find("busy again") != std::string::npos; }));

    close(hold[1]);
    waitpid(flood, nullptr, 0);
    waitpid(module, nullptr, 0);
    setrlimit(RLIMIT_NOFILE, &was);
    close(old);
    close(busy);
}

}  // namespace
