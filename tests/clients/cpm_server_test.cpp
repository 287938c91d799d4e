#include "lib/clients/cpm_server.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/clients/cpm_fixture.h"
#include "tests/support/files.h"
#include "tests/support/sandbox.h"

using namespace cpmtest;

namespace {

int count_entries(const cpm_server *srv) {
    int n = 0;
    for (auto *e = srv->entries; e != nullptr; e = e->all_next) {
        n++;
    }
    return n;
}

TEST(CpmServer, CreateNeedsAPath) {
    TEST_REQUIRE_SANDBOX();
    Loop loop;
    EXPECT_EQ(
        cpm_server_create(&loop.lg, nullptr, nullptr, 0, kEntrySize, 0, nullptr, nullptr, nullptr),
        nullptr);
    Server s(loop);
    ASSERT_NE(s.srv, nullptr);
    EXPECT_EQ(s.srv->len, 4096);
    cpm_server_set_version(s.srv, 3);
    cpm_server_set_protocol(s.srv, 42);
    EXPECT_EQ(s.srv->service.version, 3);
    EXPECT_EQ(s.srv->service.protocol, 42u);
}

// Whatever another local user plants at the server's path (a file, a link,
// a directory with something in it) is moved aside, untouched, and the
// server serves.
TEST(CpmServer, ServesWhateverIsPlantedAtItsPath) {
    TEST_REQUIRE_SANDBOX();
    constexpr uid_t kOther = 65534;
    const std::string path = kPath;
    const std::string victim = "/tmp/victim";
    struct Case {
        const char *what;
        mode_t type;
    };
    for (const Case &c :
         {Case{"file", S_IFREG}, Case{"link", S_IFLNK}, Case{"directory", S_IFDIR}}) {
        SCOPED_TRACE(c.what);
        for (const auto &e : std::filesystem::directory_iterator("/tmp")) {
            if (e.path().filename().string().starts_with(".cpmtest")) {
                std::filesystem::remove_all(e.path());
            }
        }
        { std::ofstream(victim) << "keep"; }
        if (c.type == S_IFREG) {
            std::ofstream(path) << "planted";
            ASSERT_EQ(chown(kPath, kOther, kOther), 0);
        } else if (c.type == S_IFLNK) {
            ASSERT_EQ(symlink(victim.c_str(), kPath), 0);
            ASSERT_EQ(lchown(kPath, kOther, kOther), 0);
        } else {
            ASSERT_EQ(mkdir(kPath, 0755), 0);
            std::ofstream(path + "/inside") << "planted";
            ASSERT_EQ(chown((path + "/inside").c_str(), kOther, kOther), 0);
            ASSERT_EQ(chown(kPath, kOther, kOther), 0);
        }

        Loop loop;
        Server s(loop);
        ASSERT_NE(s.srv, nullptr);
        Client a(loop, 4);
        ASSERT_EQ(cpm_client_start(a.cl), 0);
        ASSERT_TRUE(loop.run_until([&] { return a.client_id == 4; }));

        // The planted thing stands beside the path as it was; what a link
        // named is untouched.
        std::string moved;
        DIR *dir = opendir("/tmp");
        ASSERT_NE(dir, nullptr);
        while (dirent *d = readdir(dir)) {
            if (std::string(d->d_name).starts_with(".cpmtest.moved-")) {
                moved = std::string("/tmp/") + d->d_name;
            }
        }
        closedir(dir);
        ASSERT_FALSE(moved.empty());
        struct stat st {};
        ASSERT_EQ(lstat(moved.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & S_IFMT, c.type);
        EXPECT_EQ(st.st_uid, kOther);
        EXPECT_EQ(test_files::slurp(victim), "keep");
        if (c.type == S_IFDIR) {
            EXPECT_EQ(test_files::slurp(moved + "/inside"), "planted");
        }
    }
}

TEST(CpmServer, RefusesConnectionsBelowTheEntrySize) {
    TEST_REQUIRE_SANDBOX();
    Loop loop;
    Server s(loop, CPM_SERVER_ENTRY_MIN_SIZE - 1);
    int fd = raw_connect();
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(loop.run_until([&] { return raw_closed(fd); }));
    EXPECT_EQ(s.connects, 0);
    close(fd);
}

// Two clients of one protocol that both present client id 0 get the same
// id; the slot names the newer group, which a later client joins by id.
// Groups leave the vector with their last connection, and an older group
// never clears a newer one's slot.
TEST(CpmServer, ClientIdGroups) {
    TEST_REQUIRE_SANDBOX();
    Loop loop;
    Server s(loop);
    Client a(loop, 4), b(loop, 4), c(loop, 4);
    ASSERT_EQ(cpm_client_start(a.cl), 0);
    ASSERT_TRUE(loop.run_until([&] { return a.client_id != 0; }));
    cpm_server_group *first = s.group(4);
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(cpm_client_start(b.cl), 0);
    ASSERT_TRUE(loop.run_until([&] { return b.client_id != 0; }));
    EXPECT_EQ(a.client_id, 4u);
    EXPECT_EQ(b.client_id, 4u);
    cpm_server_group *second = s.group(4);
    EXPECT_NE(second, first);
    EXPECT_EQ(s.srv->service.client_id, 4u);

    c.present_id = 4;
    ASSERT_EQ(cpm_client_start(c.cl), 0);
    ASSERT_TRUE(loop.run_until([&] { return c.client_id != 0; }));
    EXPECT_EQ(s.group(4), second);
    EXPECT_EQ(Server::group_size(second), 2);
    EXPECT_EQ(second->tail->service.client_id, 4u);

    cpm_client_stop(a.cl);
    ASSERT_TRUE(loop.run_until([&] { return s.disconnects == 1; }));
    EXPECT_EQ(s.group(4), second);
    cpm_client_stop(b.cl);
    cpm_client_stop(c.cl);
    ASSERT_TRUE(loop.run_until([&] { return s.disconnects == 3; }));
    EXPECT_EQ(s.group(4), nullptr);
    EXPECT_EQ(s.frees, 3);
    EXPECT_EQ(count_entries(s.srv), 0);
}

TEST(CpmServer, ServiceRegistration) {
    TEST_REQUIRE_SANDBOX();
    Loop loop;
    Server s(loop);
    int fd = raw_connect();
    ASSERT_TRUE(loop.run_until([&] { return s.connects == 1; }));
    cpm_server_entry *e = s.srv->entries;
    cpm_msg_header h{};
    cpm_service svc{};

    // A protocol beyond the module numbers founds no group.
    svc.protocol = 0x7fffffff;
    EXPECT_EQ(cpm_server_service_register(&h, e, &svc), nullptr);
    EXPECT_EQ(e->group, nullptr);
    // An unknown client id founds a group at the protocol's index.
    svc = {1, 2, 3, 5, 9, 0x10};
    cpm_server_group *g5 = cpm_server_service_register(&h, e, &svc);
    ASSERT_NE(g5, nullptr);
    EXPECT_EQ(e->service.client_id, 5u);
    EXPECT_EQ(e->service.bits, 0x10u);
    EXPECT_EQ(s.srv->service.cindex, 0u);
    // Registering again moves the connection; the emptied group goes.
    svc.protocol = 6;
    svc.client_id = 0;
    cpm_server_group *g6 = cpm_server_service_register(&h, e, &svc);
    ASSERT_NE(g6, nullptr);
    EXPECT_EQ(s.group(5), nullptr);
    EXPECT_EQ(Server::group_size(g6), 1);
    // Another module's connection presenting that client id founds its own
    // group instead of joining.
    int fd2 = raw_connect();
    ASSERT_TRUE(loop.run_until([&] { return s.connects == 2; }));
    cpm_server_entry *other = s.srv->entries;
    svc.protocol = 7;
    svc.client_id = 6;
    EXPECT_NE(cpm_server_service_register(&h, other, &svc), g6);
    EXPECT_EQ(other->service.client_id, 7u);
    EXPECT_EQ(Server::group_size(g6), 1);
    // A refusal's reply block carries no client id, not the one registered
    // before it.
    ASSERT_EQ(s.srv->service.client_id, 7u);
    svc.protocol = CPM_SERVER_GROUP_MAX;
    svc.client_id = 0;
    EXPECT_EQ(cpm_server_service_register(&h, other, &svc), nullptr);
    EXPECT_EQ(s.srv->service.client_id, 0u);
    EXPECT_EQ(other->service.client_id, 0u);
    EXPECT_EQ(s.group(7), nullptr);
    close(fd2);
    close(fd);
    // Only a connection in a group is reported as a client leaving.
    ASSERT_TRUE(loop.run_until([&] { return s.frees == 2; }));
    EXPECT_EQ(s.disconnects, 1);
    EXPECT_EQ(s.group(6), nullptr);
}

// How the server takes each message a client may send: header-only ones
// are whole messages, a length outside 16..4112 drops the connection, and a
// message that arrives in pieces is taken once it is whole.
TEST(CpmServer, MessageLengths) {
    TEST_REQUIRE_SANDBOX();
    struct Case {
        uint16_t length;
        size_t body;  // bytes sent behind the header
        bool dropped;
    };
    const Case cases[] = {
        {15, 0, true},  {4113, 4097, true}, {0, 0, true},
        {16, 0, false}, {17, 1, false},     {4112, 4096, false},
    };
    for (const auto &c : cases) {
        Loop loop;
        Server s(loop);
        int fd = raw_connect();
        ASSERT_GE(fd, 0);
        std::string bytes = frame(0, kTypeData, c.length, 5, std::string(c.body, 'q'));
        ASSERT_EQ(write(fd, bytes.data(), 10), 10);
        loop.settle();
        EXPECT_TRUE(s.got.empty());
        ASSERT_EQ(write(fd, bytes.data() + 10, bytes.size() - 10),
                  static_cast<ssize_t>(bytes.size() - 10));
        if (c.dropped) {
            EXPECT_TRUE(loop.run_until([&] { return raw_closed(fd); })) << c.length;
            EXPECT_TRUE(s.got.empty());
        } else {
            ASSERT_TRUE(loop.run_until([&] { return s.got.size() == 1; })) << c.length;
            EXPECT_EQ(s.got[0].body, std::string(c.body, 'q'));
            EXPECT_EQ(s.srv->entries->recv_msg_count, 1u);
            EXPECT_FALSE(raw_closed(fd));
        }
        close(fd);
    }
}

TEST(CpmServer, UndispatchedTypesAndParserFailures) {
    TEST_REQUIRE_SANDBOX();
    Loop loop;
    Server s(loop);
    int fd = raw_connect();
    std::string bytes = frame(0, 2, 17, 1, "x") + frame(0, kTypeCount, 17, 2, "x") +
                        frame(0, 0xffff, 17, 3, "x") + frame(0, kTypeData, 18, 4, "ok");
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ASSERT_TRUE(loop.run_until([&] { return s.got.size() == 1; }));
    cpm_server_entry *e = s.srv->entries;
    EXPECT_EQ(e->recv_msg_count, 4u);
    EXPECT_EQ(e->last_recv_type, kTypeData);
    bytes = frame(0, kTypeData, 20, 5, "fail");
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    EXPECT_TRUE(loop.run_until([&] { return raw_closed(fd); }));
    // It never registered: no disconnect callback, but its entry is freed.
    EXPECT_EQ(s.disconnects, 0);
    EXPECT_EQ(s.frees, 1);
    close(fd);
}

// Replies to a client that does not read wait in its queue, in order, and
// a new message never overtakes the queue.
TEST(CpmServer, SendQueueKeepsOrder) {
    TEST_REQUIRE_SANDBOX();
    Loop loop;
    Server s(loop);
    int fd = raw_connect();
    ASSERT_TRUE(loop.run_until([&] { return s.connects == 1; }));
    cpm_server_entry *e = s.srv->entries;
    const std::string body(4000, 'r');
    constexpr uint32_t kCount = 300;
    for (uint32_t id = 1; id <= kCount; id++) {
        memcpy(e->send_buf + CPM_MSG_HEADER_SIZE, body.data(), body.size());
        ASSERT_EQ(cpm_server_send_message(e, 1, 2, kTypeData, id, 4000), 0);
    }
    EXPECT_LT(e->send_msg_count, kCount);
    EXPECT_NE(e->t_write, nullptr);
    EXPECT_EQ(cpm_server_send_message(e, 0, 0, kTypeData, 1, 4096 - 15), -1);

    std::string in;
    std::vector<uint32_t> ids;
    char buf[65536];
    loop.run_until([&] {
        ssize_t n;
        while ((n = recv(fd, buf, sizeof buf, MSG_DONTWAIT)) > 0) {
            in.append(buf, static_cast<size_t>(n));
        }
        while (in.size() >= 4016) {
            cpm_msg_header h{};
            auto *p = reinterpret_cast<uint8_t *>(in.data());
            uint16_t left = 16;
            cpm_decode_header(&p, &left, &h);
            EXPECT_EQ(h.length, 4016);
            EXPECT_EQ(h.vr_id, 1u);
            EXPECT_EQ(h.vrf_id, 2u);
            ids.push_back(h.msg_id);
            in.erase(0, 4016);
        }
        return ids.size() == kCount;
    });
    ASSERT_EQ(ids.size(), kCount);
    for (uint32_t i = 0; i < kCount; i++) {
        ASSERT_EQ(ids[i], i + 1);
    }
    EXPECT_EQ(e->t_write, nullptr);
    EXPECT_EQ(e->queue_bytes, 0u);
    close(fd);
}

TEST(CpmServer, DeleteReleasesEveryConnection) {
    TEST_REQUIRE_SANDBOX();
    Loop loop;
    auto *s = new Server(loop);
    Client a(loop, 4);
    ASSERT_EQ(cpm_client_start(a.cl), 0);
    ASSERT_TRUE(loop.run_until([&] { return a.client_id != 0; }));
    int fd = raw_connect();
    ASSERT_TRUE(loop.run_until([&] { return s->connects == 2; }));
    Server &ref = *s;
    cpm_server_delete(ref.srv);
    ref.srv = nullptr;
    EXPECT_EQ(ref.frees, 2);
    delete s;
    ASSERT_TRUE(loop.run_until([&] { return !a.connected(); }));
    EXPECT_TRUE(raw_closed(fd));
    close(fd);
}

}  // namespace
