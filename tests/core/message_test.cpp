/*
 * Runs the message layer over real sockets: fixed-size record encoding, stream input buffering, a
 * server endpoint that accepts, reads and drops peers through callbacks, a client endpoint, and a
 * queue of pending writes. The tests drive a private event loop until a condition holds and talk
 * to the endpoints through raw sockets. Child processes running as another user check that both
 * sides refuse sockets of other users. Most tests need the sandbox and share the fixed path kPath,
 * which each server must clear before it binds. On the wire a record is a 16-bit length, high byte
 * first, followed by the body.
 */
#include "lib/core/message.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "lib/core/lib.h"
#include "lib/core/thread.h"
#include "lib/core/wire.h"
#include "tests/support/child.h"
#include "tests/support/loop_until.h"
#include "tests/support/sandbox.h"

namespace {

// The domain socket path that every server and client test here binds or connects to.
constexpr const char *kPath = "/tmp/.msgtest";
// The uid that child processes switch to when a test needs another user.
constexpr uid_t kNobody = 65534;

// An event loop for one test. run_until runs tasks until the condition
// holds; a short ticker lets it look again while nothing else happens, and a
// guard ends a test that would otherwise hang.
struct Loop {
    lib_globals lg{};
    thread *tick = nullptr;

    // Each Loop owns its thread master, and destroying the Loop finishes it, so tasks still
    // scheduled die with the test.
    Loop() { lg.master = thread_master_create(); }
    ~Loop() { thread_master_finish(lg.master); }

    bool run_until(const std::function<bool()> &done) { return loop_until(&lg, done, 20); }
    // Runs what is ready now, and then whatever becomes ready within a few
    // ticks.
    void settle() {
        int ticks = 0;
        // count_tick rearms itself until it has run three times, so fetching goes on through three
        // ticks even when no socket event comes, and whatever becomes ready in between runs too.
        tick = thread_add_timer_timeval(&lg, count_tick, &ticks, 0, 5000);
        while (ticks < 3) {
            thread rec;
            // A NULL fetch means there is nothing left to wait for, which ends settle early.
            if (thread_fetch(&lg, &rec) == nullptr) {
                break;
            }
            thread_call(&rec);
        }
        tick = nullptr;
    }
    static int count_tick(thread *t) {
        int *n = static_cast<int *>(THREAD_ARG(t));
        if (++*n < 3) {
            thread_add_timer_timeval(THREAD_LG(t), count_tick, n, 0, 5000);
        }
        return 0;
    }
};

// Returns the connected descriptor, or -1 after closing the socket when connect fails.
int unix_connect(const char *path) {
    int s = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    strncpy(a.sun_path, path, sizeof a.sun_path - 1);
    if (connect(s, reinterpret_cast<sockaddr *>(&a), sizeof a) < 0) {
        close(s);
        return -1;
    }
    return s;
}

// The 2-byte length goes before the body, so record("hi") is 4 bytes.
std::string record(const std::string &body) {
    uint8_t length[2];
    wire::Writer(length, sizeof length).w(static_cast<uint16_t>(body.size()));
    return std::string(reinterpret_cast<char *>(length), sizeof length) + body;
}

void send_all(int fd, const std::string &bytes) {
    // A short write fails the test instead of being retried.
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

// True once the peer has closed the connection (read gives end of file).
bool peer_closed(int fd) {
    char c;
    // MSG_DONTWAIT keeps the check from blocking: pending data and no data yet both give a nonzero
    // result, so only end of file counts as closed.
    return recv(fd, &c, 1, MSG_DONTWAIT) == 0;
}

// A server of length-prefixed records (16-bit length, then the body) that
// records what each connection delivered. The body "bye" makes the read
// callback fail.
struct RecordServer {
    // One body the read callback accepted, with the number of the connection it came on.
    struct Delivery {
        int conn;
        std::string body;
    };
    Loop &loop;
    message_endpoint *ep;
    // Counts connects; the count also becomes each entry's connection number, starting at 1.
    int connections = 0;
    std::vector<Delivery> got;
    std::vector<std::pair<int, int>> disconnects;  // connection, descriptor
    std::vector<message_entry *> live;             // the user frees what stays open

    // The endpoint's owner points back at this object so the static callbacks can find it; nothing
    // listens until start().
    explicit RecordServer(Loop &l) : loop(l), ep(message_server_create(&l.lg)) {
        ep->owner = this;
        message_server_set_callback(ep, MESSAGE_CALLBACK_CONNECT, on_connect);
        message_server_set_callback(ep, MESSAGE_CALLBACK_READ, on_read);
        message_server_set_callback(ep, MESSAGE_CALLBACK_DISCONNECT, on_disconnect);
    }
    // Entries still open are freed before the endpoint is stopped and deleted.
    ~RecordServer() {
        for (message_entry *e : live) {
            message_entry_free(e);
        }
        message_server_stop(ep);
        message_server_delete(ep);
    }
    static RecordServer *self(message_endpoint *ep) {
        return static_cast<RecordServer *>(ep->owner);
    }
    static int on_connect(message_endpoint *ep, message_entry *e, int) {
        // The connection number is kept as an integer in the entry's owner pointer, so deliveries
        // and disconnects can be told apart per connection.
        e->owner = reinterpret_cast<void *>(static_cast<intptr_t>(++self(ep)->connections));
        self(ep)->live.push_back(e);
        return 0;
    }
    static int on_read(message_endpoint *ep, message_entry *e, int) {
        uint8_t hdr[2];
        // A nonpositive result goes straight back to the endpoint; the stall test shows that a
        // record whose body is incomplete is still delivered whole later, so the header read here
        // is not lost.
        int r = message_entry_read(e, hdr, 2);
        if (r <= 0) {
            return r;
        }
        // The decoded 2-byte length sizes the body buffer.
        std::string body(wire::Reader(hdr, 2).w(), '\0');
        // An empty body needs no read and is delivered as "".
        if (!body.empty()) {
            r = message_entry_read(e, body.data(), body.size());
            if (r <= 0) {
                return r;
            }
        }
        if (body == "bye") {
            // Returning -1 makes the endpoint drop this peer, so nothing after "bye" is read.
            return -1;
        }
        self(ep)->got.push_back({static_cast<int>(reinterpret_cast<intptr_t>(e->owner)), body});
        return 0;
    }
    static int on_disconnect(message_endpoint *ep, message_entry *e, int fd) {
        // The entry's descriptor is already -1 here, and the old one comes in as fd; taking the
        // entry out of live leaves only open entries for the destructor.
        EXPECT_EQ(e->fd, -1);
        std::erase(self(ep)->live, e);
        self(ep)->disconnects.push_back(
            {static_cast<int>(reinterpret_cast<intptr_t>(e->owner)), fd});
        return 0;
    }
    // Domain style at kPath; returns message_server_start's result, 0 on success.
    int start() {
        message_server_set_style_domain(ep, kPath);
        return message_server_start(ep);
    }
    std::vector<std::string> bodies(int conn) const {
        std::vector<std::string> out;
        for (auto &d : got) {
            if (d.conn == conn) {
                out.push_back(d.body);
            }
        }
        return out;
    }
};

// A TCP socket of the calling process on 127.0.0.1: connected to port, or
// listening on it.
int tcp_on_loopback(uint16_t port, bool listening) {
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int on = 1;
    // SO_REUSEADDR lets the fixed test ports be bound again soon after an earlier run closed them.
    setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    auto *sa = reinterpret_cast<sockaddr *>(&a);
    // Listening means bind, then listen with a backlog of 5; otherwise connect. Either failure
    // closes the socket and gives -1.
    int r = listening ? (bind(s, sa, sizeof a) == 0 ? listen(s, 5) : -1) : connect(s, sa, sizeof a);
    if (r < 0) {
        close(s);
        return -1;
    }
    return s;
}

// An intruder's record on the connection s, which the server closes: 0
// when it did, 2 when there is no connection.
int intrude(int s) {
    // 2 tells a failed connect apart from a server that kept the connection open (1).
    if (s < 0) {
        return 2;
    }
    // The server may close before this arrives: no SIGPIPE for that.
    std::string r = record("intruder");
    (void)!send(s, r.data(), r.size(), MSG_NOSIGNAL);
    // Closed by the server; with the record unread, as a reset.
    char c;
    ssize_t n = read(s, &c, 1);
    // A reset counts as well as a clean end of file, since the unread record makes the close
    // arrive as a reset.
    return n == 0 || (n < 0 && errno == ECONNRESET) ? 0 : 1;
}

// Runs the loop until the child has exited; its exit status, or -1.
int reap_while_serving(Loop &loop, pid_t pid) {
    // Polling with WNOHANG inside the loop lets the server go on accepting and closing while the
    // child waits on it; a blocking waitpid would stall both.
    int status = -1;
    bool reaped = false;
    loop.run_until([&] {
        int st;
        if (waitpid(pid, &st, WNOHANG) == pid) {
            // A child that was killed by a signal also gives -1.
            status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
            reaped = true;
        }
        return reaped;
    });
    return status;
}

// Two 6-byte fields and a 16-bit value, 14 bytes in all.
TEST(MessageRecord14, EncodeDecode) {
    message_record14 rec = {{1, 2, 3, 4, 5, 6}, {0xa, 0xb, 0xc, 0xd, 0xe, 0xf}, 0x1234};
    uint8_t buf[20];
    memset(buf, 0xee, sizeof buf);
    uint8_t *cur = buf;
    uint16_t left = sizeof buf;
    // Encoding writes 14 bytes, advances the cursor and shrinks the room from 20 to 6; the 16-bit
    // value goes high byte first, and byte 15 keeps its 0xee fill.
    EXPECT_EQ(message_record14_encode(&cur, &left, &rec), 14);
    EXPECT_EQ(cur, buf + 14);
    EXPECT_EQ(left, 6);
    const uint8_t want[] = {1, 2, 3, 4, 5, 6, 0xa, 0xb, 0xc, 0xd, 0xe, 0xf, 0x12, 0x34, 0xee};
    EXPECT_EQ(memcmp(buf, want, sizeof want), 0);

    message_record14 back{};
    cur = buf;
    left = 14;
    // Decoding exactly 14 bytes consumes them all and rebuilds the same record.
    EXPECT_EQ(message_record14_decode(&cur, &left, &back), 14);
    EXPECT_EQ(left, 0);
    EXPECT_EQ(memcmp(&back, &rec, sizeof rec), 0);
}

TEST(MessageRecord14, ShortBufferTouchesNothing) {
    uint8_t buf[14] = {};
    message_record14 rec{};
    memset(&rec, 0x5a, sizeof rec);
    // For every length under 14, both directions refuse without moving the cursor, changing the
    // count, writing the buffer or filling the record.
    for (uint16_t n : {0, 1, 13}) {
        uint8_t *cur = buf;
        uint16_t left = n;
        EXPECT_EQ(message_record14_decode(&cur, &left, &rec), MESSAGE_ERR_SHORT_BUFFER);
        EXPECT_EQ(message_record14_encode(&cur, &left, &rec), -1955);
        EXPECT_EQ(cur, buf);
        EXPECT_EQ(left, n);
    }
    EXPECT_EQ(rec.field1[0], 0x5a);
    for (uint8_t b : buf) {
        EXPECT_EQ(b, 0);
    }
}

// The input of a stream: a fill moves what was not taken to the front, takes
// what has arrived without waiting, up to its room, and tells an open
// connection from a closed one.
TEST(MessageInput, FillCompactsTakesWhatIsThereAndSeesTheClose) {
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    uint8_t room[8];
    // An 8-byte buffer with nothing taken or stored yet.
    message_input in{room, sizeof room, 0, 0, 0, 0};
    // Nothing has arrived: the fill still returns 1 for an open connection, stores nothing and
    // does not block.
    EXPECT_EQ(message_input_fill(&in, sv[0]), 1);
    EXPECT_EQ(in.end, 0u);
    ASSERT_EQ(write(sv[1], "abcdefghij", 10), 10);
    // Only 8 of the 10 bytes fit.
    EXPECT_EQ(message_input_fill(&in, sv[0]), 1);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(room), in.end), "abcdefgh");
    in.start = 5;  // "abcde" taken
    // Trace: start 5 leaves "fgh", which moves to offset 0; the remaining "ij" then fit, giving
    // "fghij" with start back at 0.
    EXPECT_EQ(message_input_fill(&in, sv[0]), 1);
    EXPECT_EQ(in.start, 0u);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(room), in.end), "fghij");
    close(sv[1]);
    // After the peer closes, the fill returns 0 and keeps the 5 unread bytes.
    EXPECT_EQ(message_input_fill(&in, sv[0]), 0);
    EXPECT_EQ(in.end, 5u);
    close(sv[0]);
}

TEST(MessageServer, CreateAndCallbackSlots) {
    Loop loop;
    message_endpoint *ep = message_server_create(&loop.lg);
    // A new server has no socket yet and defaults to domain style.
    EXPECT_EQ(ep->fd, -1);
    EXPECT_EQ(ep->style, MESSAGE_STYLE_DOMAIN);
    EXPECT_EQ(ep->addr_mode, 0);
    ASSERT_NE(ep->vec, nullptr);
    auto fn = [](message_endpoint *, message_entry *, int) { return 0; };
    // Slots 0 to 3 exist: 3 is accepted with 1, while 4 and -1 are refused with 0.
    EXPECT_EQ(message_server_set_callback(ep, 3, fn), 1);
    EXPECT_EQ(message_server_set_callback(ep, 4, fn), 0);
    EXPECT_EQ(message_server_set_callback(ep, -1, fn), 0);
    EXPECT_EQ(ep->cb[3], fn);
    EXPECT_EQ(message_server_set_style_tcp(ep, 2600), 1);
    EXPECT_EQ(ep->style, MESSAGE_STYLE_TCP);
    char *p = message_server_set_style_domain(ep, kPath);
    EXPECT_STREQ(p, kPath);
    // The endpoint keeps its own copy of the path.
    EXPECT_NE(p, kPath);
    // An unknown style makes start fail with -1.
    ep->style = 7;
    EXPECT_EQ(message_server_start(ep), -1);
    message_server_delete(ep);
}

TEST(MessageServer, WithoutConnectCallbackClosesEveryConnection) {
    TEST_REQUIRE_SANDBOX();
    Loop loop;
    message_endpoint *ep = message_server_create(&loop.lg);
    message_server_set_style_domain(ep, kPath);
    ASSERT_EQ(message_server_start(ep), 0);
    int a = unix_connect(kPath), b = unix_connect(kPath);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    // With no connect callback, the server closes each accepted connection, so both clients read
    // end of file.
    EXPECT_TRUE(loop.run_until([&] { return peer_closed(a) && peer_closed(b); }));
    close(a);
    close(b);
    message_server_stop(ep);
    message_server_delete(ep);
}

TEST(MessageServer, SocketFileIsOwnerOnlyAndUnterminated) {
    TEST_REQUIRE_SANDBOX();
    // umask(0) makes sure the 0700 mode checked below comes from the server, not from the process
    // mask.
    umask(0);
    Loop loop;
    RecordServer srv(loop);
    ASSERT_EQ(srv.start(), 0);
    struct stat st;
    ASSERT_EQ(lstat(kPath, &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    // The name carries no trailing terminator byte.
    sockaddr_un a{};
    socklen_t len = sizeof a;
    ASSERT_EQ(getsockname(srv.ep->fd, reinterpret_cast<sockaddr *>(&a), &len), 0);
    EXPECT_STREQ(a.sun_path, kPath);
}

TEST(MessageServer, DeliversWholeRecordsWhileAPeerStallsMidRecord) {
    TEST_REQUIRE_SANDBOX();
    Loop loop;
    RecordServer srv(loop);
    ASSERT_EQ(srv.start(), 0);
    int stalled = unix_connect(kPath);
    int busy = unix_connect(kPath);
    // Connections are numbered in connect order: 1 is stalled, 2 is busy.
    ASSERT_TRUE(loop.run_until([&] { return srv.connections == 2; }));

    // Half a header, then a header with part of its body, and no more.
    send_all(stalled, std::string("\x00", 1));
    // settle lets the server see each fragment on its own.
    loop.settle();
    // The header now reads 0x000a, a 10-byte body, of which only "abc" is sent.
    send_all(stalled, std::string("\x0a", 1) + "abc");
    loop.settle();

    std::string big(20000, 'x');  // beyond the first input size
    std::string stream = record("one") + record("two") + record(big) + record("") + record("end");
    // The first 4 bytes end inside the first record, the next 3000 end inside the 20000-byte body,
    // and the rest completes it along with the last two records.
    send_all(busy, stream.substr(0, 4));
    loop.settle();
    send_all(busy, stream.substr(4, 3000));
    loop.settle();
    send_all(busy, stream.substr(3004));
    ASSERT_TRUE(loop.run_until([&] { return srv.bodies(2).size() == 5; }));
    EXPECT_EQ(srv.bodies(2), (std::vector<std::string>{"one", "two", big, "", "end"}));
    // Meanwhile the stalled connection delivers nothing and does not hold up busy.
    EXPECT_TRUE(srv.bodies(1).empty());

    // The last 7 bytes complete the 10-byte body.
    send_all(stalled, "defghij");
    ASSERT_TRUE(loop.run_until([&] { return srv.bodies(1).size() == 1; }));
    EXPECT_EQ(srv.bodies(1)[0], "abcdefghij");
    // A stall is not a reason to disconnect.
    EXPECT_TRUE(srv.disconnects.empty());
    close(stalled);
    close(busy);
}

TEST(MessageServer, FailingReadCallbackDisconnects) {
    TEST_REQUIRE_SANDBOX();
    Loop loop;
    RecordServer srv(loop);
    ASSERT_EQ(srv.start(), 0);
    int c = unix_connect(kPath);
    ASSERT_TRUE(loop.run_until([&] { return srv.connections == 1; }));
    // The record after "bye" is never read.
    send_all(c, record("hi") + record("bye") + record("later"));
    ASSERT_TRUE(loop.run_until([&] { return !srv.disconnects.empty(); }));
    EXPECT_EQ(srv.bodies(1), std::vector<std::string>{"hi"});
    ASSERT_EQ(srv.disconnects.size(), 1u);
    EXPECT_EQ(srv.disconnects[0].first, 1);
    // The disconnect callback still gets the old, valid descriptor.
    EXPECT_GE(srv.disconnects[0].second, 0);
    // The server has closed its end too.
    EXPECT_TRUE(loop.run_until([&] { return peer_closed(c); }));
    close(c);
}

TEST(MessageServer, PeerCloseDeliversWholeRecordsFirst) {
    TEST_REQUIRE_SANDBOX();
    Loop loop;
    RecordServer srv(loop);
    ASSERT_EQ(srv.start(), 0);
    int c = unix_connect(kPath);
    // "\x00\x09par" announces 9 bytes but sends 3, so only "a" and "b" are delivered before the
    // close.
    send_all(c, record("a") + record("b") + std::string("\x00\x09par", 5));
    close(c);
    ASSERT_TRUE(loop.run_until([&] { return !srv.disconnects.empty(); }));
    EXPECT_EQ(srv.bodies(1), (std::vector<std::string>{"a", "b"}));
}

TEST(MessageServer, ServesSocatPeer) {
    TEST_REQUIRE_SANDBOX();
    Loop loop;
    RecordServer srv(loop);
    ASSERT_EQ(srv.start(), 0);
    // socat writes its input and leaves; the records wait in the socket.
    std::string cmd =
        std::string("printf '\\000\\005hello\\000\\005world' | socat -u - UNIX-CONNECT:") + kPath +
        " 2>/dev/null";
    // The test needs the socat tool; a nonzero exit fails it.
    ASSERT_EQ(system(cmd.c_str()), 0);
    ASSERT_TRUE(loop.run_until([&] { return !srv.disconnects.empty(); }));
    EXPECT_EQ(srv.bodies(1), (std::vector<std::string>{"hello", "world"}));
}

// Whatever sits at the listener's path comes out of the way: a stale socket
// goes, anything a local user planted there is moved aside intact, and the
// listener binds.
TEST(MessageServer, ListenerClearsItsPath) {
    TEST_REQUIRE_SANDBOX();
    struct {
        const char *what;
        std::function<void()> make;
        bool moved;
    } cases[] = {
        {"stale socket",
         [] {
             int s = socket(AF_UNIX, SOCK_STREAM, 0);
             sockaddr_un a{};
             a.sun_family = AF_UNIX;
             strcpy(a.sun_path, kPath);
             // The socket is closed without unlink, leaving a socket file with no listener.
             bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a);
             close(s);
         },
         false},
        {"regular file",
         [] {
             FILE *f = fopen(kPath, "w");
             fputs("keep", f);
             fclose(f);
         },
         true},
        {"symlink", [] { symlink("/tmp/target", kPath); }, true},
        {"empty directory of another user",
         [] {
             mkdir(kPath, 0700);
             // chown to another user needs root, which the sandbox provides.
             ASSERT_EQ(chown(kPath, kNobody, kNobody), 0);
         },
         true},
        {"directory of another user with a file in it",
         [] {
             mkdir(kPath, 0700);
             std::string inner = std::string(kPath) + "/x";
             FILE *f = fopen(inner.c_str(), "w");
             fclose(f);
             ASSERT_EQ(chown(inner.c_str(), kNobody, kNobody), 0);
             ASSERT_EQ(chown(kPath, kNobody, kNobody), 0);
         },
         true},
    };
    for (auto &c : cases) {
        c.make();
        struct stat before;
        ASSERT_EQ(lstat(kPath, &before), 0);
        Loop loop;
        RecordServer srv(loop);
        EXPECT_EQ(srv.start(), 0) << c.what;
        struct stat after;
        ASSERT_EQ(lstat(kPath, &after), 0) << c.what;
        EXPECT_TRUE(S_ISSOCK(after.st_mode)) << c.what;
        // A new inode shows the listener bound a fresh socket instead of reusing what was there.
        EXPECT_NE(after.st_ino, before.st_ino) << c.what;
        // The planted entry is kept beside the path, untouched.
        bool found = false;
        // substr(5) drops "/tmp/", so moved entries are looked for in /tmp as ".msgtest.moved-"
        // followed by more.
        std::string prefix = std::string(kPath).substr(5) + ".moved-";
        DIR *dir = opendir("/tmp");
        while (dirent *e = readdir(dir)) {
            if (strncmp(e->d_name, prefix.c_str(), prefix.size()) == 0) {
                struct stat moved;
                std::string path = std::string("/tmp/") + e->d_name;
                ASSERT_EQ(lstat(path.c_str(), &moved), 0);
                // Only an entry with the original inode counts as the planted one moved intact;
                // every match is removed so the next case starts clean.
                found = moved.st_ino == before.st_ino;
                std::filesystem::remove_all(path);
            }
        }
        closedir(dir);
        EXPECT_EQ(found, c.moved) << c.what;
        message_server_stop(srv.ep);
        // Each case ends with kPath unlinked, so the next case plants its entry on a free path.
        unlink(kPath);
    }
}

TEST(MessageServer, OverlongPathFails) {
    TEST_REQUIRE_SANDBOX();
    Loop loop;
    RecordServer srv(loop);
    // 5 + 120 characters exceed sockaddr_un's path field, so start returns -1.
    std::string path = "/tmp/" + std::string(120, 'p');
    message_server_set_style_domain(srv.ep, path.c_str());
    EXPECT_EQ(message_server_start(srv.ep), -1);
}

TEST(MessageServer, RefusesPeersOfOtherUsers) {
    TEST_REQUIRE_SANDBOX();
    Loop loop;
    RecordServer srv(loop);
    ASSERT_EQ(srv.start(), 0);
    // The file mode already keeps other users out...
    pid_t denied =
        child::as_user(kNobody, [] { return unix_connect(kPath) < 0 && errno == EACCES ? 0 : 1; });
    // The child runs as kNobody and exits 0 only when its connect fails with EACCES.
    EXPECT_EQ(child::exit_code(denied), 0);
    // ...and with the mode opened up, the peer check at accept still does.
    chmod(kPath, 0777);
    // After chmod 0777 the other user can connect, and intrude returns 0 only if the server closes
    // that connection.
    pid_t refused = child::as_user(kNobody, [] { return intrude(unix_connect(kPath)); });
    EXPECT_EQ(reap_while_serving(loop, refused), 0);
    // The refused peer never reached the connect callback and delivered no record.
    EXPECT_EQ(srv.connections, 0);
    EXPECT_TRUE(srv.got.empty());

    // Our own user is served.
    int c = unix_connect(kPath);
    send_all(c, record("friend"));
    ASSERT_TRUE(loop.run_until([&] { return srv.got.size() == 1; }));
    close(c);
}

TEST(MessageServer, AcceptPausesWhenOutOfDescriptors) {
    TEST_REQUIRE_SANDBOX();
    Loop loop;
    RecordServer srv(loop);
    ASSERT_EQ(srv.start(), 0);
    // client is made before the limit drops, and the limit is set 16 above it so filler can take
    // every slot left; connect then needs no new descriptor.
    int client = socket(AF_UNIX, SOCK_STREAM, 0);
    // Take every descriptor the limit leaves.
    rlimit old;
    getrlimit(RLIMIT_NOFILE, &old);
    rlimit low = old;
    low.rlim_cur = static_cast<rlim_t>(client + 16);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    std::vector<int> filler;
    for (int fd; (fd = dup(client)) >= 0;) {
        filler.push_back(fd);
    }
    // dup stops only at the descriptor limit.
    ASSERT_EQ(errno, EMFILE);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    strcpy(a.sun_path, kPath);
    ASSERT_EQ(connect(client, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);

    // accept now fails for lack of descriptors, and the server swaps its listener read task for a
    // pause task.
    ASSERT_TRUE(loop.run_until([&] { return srv.ep->t_accept_pause != nullptr; }));
    EXPECT_EQ(srv.ep->t_read, nullptr);  // not watching the listener meanwhile
    // The pause is logged once; the flag drops back to 0 when accepting resumes.
    EXPECT_EQ(srv.ep->accept_pause_logged, 1);
    EXPECT_EQ(srv.connections, 0);

    for (int fd : filler) {
        close(fd);
    }
    // With descriptors free again, the paused accept takes the waiting connection.
    setrlimit(RLIMIT_NOFILE, &old);
    ASSERT_TRUE(loop.run_until([&] { return srv.connections == 1; }));
    EXPECT_NE(srv.ep->t_read, nullptr);
    EXPECT_EQ(srv.ep->t_accept_pause, nullptr);
    EXPECT_EQ(srv.ep->accept_pause_logged, 0);
    close(client);
}

// Any local user can connect to 127.0.0.1: only the records of root and of
// our own user are read there.
TEST(MessageServer, TcpOnLoopbackServesOnlyRootAndOwnUser) {
    TEST_REQUIRE_SANDBOX();
    ASSERT_EQ(test_sandbox_net(), 0);
    Loop loop;
    RecordServer srv(loop);
    message_server_set_style_tcp(srv.ep, 26011);
    ASSERT_EQ(message_server_start(srv.ep), 0);
    sockaddr_in a{};
    socklen_t len = sizeof a;
    getsockname(srv.ep->fd, reinterpret_cast<sockaddr *>(&a), &len);
    EXPECT_EQ(a.sin_addr.s_addr, htonl(INADDR_LOOPBACK));
    EXPECT_EQ(ntohs(a.sin_port), 26011);

    // As in the domain test, a kNobody child connects, and its record must not be read.
    pid_t refused = child::as_user(kNobody, [] { return intrude(tcp_on_loopback(26011, false)); });
    EXPECT_EQ(reap_while_serving(loop, refused), 0);
    EXPECT_EQ(srv.connections, 0);
    EXPECT_TRUE(srv.got.empty());

    int c = tcp_on_loopback(26011, false);
    ASSERT_GE(c, 0);
    send_all(c, record("tcp"));
    ASSERT_TRUE(loop.run_until([&] { return srv.got.size() == 1; }));
    EXPECT_EQ(srv.bodies(1), std::vector<std::string>{"tcp"});
    close(c);

    // A client endpoint to the same server.
    message_endpoint *cl = message_client_create(&loop.lg, MESSAGE_READ_PLAIN);
    message_client_set_style_tcp(cl, 26011);
    int fd = message_client_start(cl);
    ASSERT_GE(fd, 0);
    send_all(fd, record("via client"));
    ASSERT_TRUE(loop.run_until([&] { return srv.bodies(2).size() == 1; }));
    message_client_delete(cl);
}

// ---- Client side ----

struct ClientState {
    // Counts the callback calls and keeps the descriptor the last one reported.
    int connects = 0;
    int disconnects = 0;
    int last_fd = 0;
    std::string read;
};

int client_on_connect(message_endpoint *ep, message_entry *e, int fd) {
    // A client has no entries, so its callbacks get NULL.
    EXPECT_EQ(e, nullptr);
    auto *st = static_cast<ClientState *>(ep->owner);
    st->connects++;
    st->last_fd = fd;
    return 0;
}

int client_on_disconnect(message_endpoint *ep, message_entry *e, int fd) {
    EXPECT_EQ(e, nullptr);
    auto *st = static_cast<ClientState *>(ep->owner);
    st->disconnects++;
    st->last_fd = fd;
    return 0;
}

// Reads raw bytes, at most 64 at a time; end of file or an error returns -1, which the client
// turns into a disconnect, as ConnectsOnceReadsAndDisconnects shows.
int client_on_read(message_endpoint *ep, message_entry *, int fd) {
    auto *st = static_cast<ClientState *>(ep->owner);
    char buf[64];
    ssize_t r = read(fd, buf, sizeof buf);
    if (r <= 0) {
        return -1;
    }
    st->read.append(buf, r);
    return 0;
}

// Builds a domain-style client for kPath with all three callbacks; mode chooses how reading is
// scheduled, as ReadModes shows.
message_endpoint *new_client(Loop &loop, ClientState &st, int mode) {
    message_endpoint *ep = message_client_create(&loop.lg, mode);
    ep->owner = &st;
    message_client_set_callback(ep, MESSAGE_CALLBACK_CONNECT, client_on_connect);
    message_client_set_callback(ep, MESSAGE_CALLBACK_DISCONNECT, client_on_disconnect);
    message_client_set_callback(ep, MESSAGE_CALLBACK_READ, client_on_read);
    message_client_set_style_domain(ep, kPath);
    return ep;
}

TEST(MessageClient, ConnectsOnceReadsAndDisconnects) {
    TEST_REQUIRE_SANDBOX();
    Loop loop;
    RecordServer srv(loop);
    ASSERT_EQ(srv.start(), 0);
    ClientState st;
    message_endpoint *cl = new_client(loop, st, MESSAGE_READ_PLAIN);
    // A client endpoint has no entry vector.
    EXPECT_EQ(cl->vec, nullptr);
    int fd = message_client_start(cl);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(st.connects, 1);
    EXPECT_EQ(st.last_fd, fd);
    // A second start on a connected client returns 0 and does not connect again.
    EXPECT_EQ(message_client_start(cl), 0);  // already connected
    EXPECT_EQ(st.connects, 1);
    EXPECT_EQ(cl->t_read, nullptr);  // reading starts on request
    message_client_read_register(cl);
    EXPECT_NE(cl->t_read, nullptr);

    send_all(fd, record("hello"));
    ASSERT_TRUE(loop.run_until([&] { return srv.got.size() == 1; }));
    // The server says "bye" to nobody: close its side, the client sees it.
    send_all(fd, record("bye"));
    ASSERT_TRUE(loop.run_until([&] { return st.disconnects == 1; }));
    // The disconnect callback reports fd -1, and the client has dropped both its descriptor and
    // its read task.
    EXPECT_EQ(st.last_fd, -1);
    EXPECT_EQ(cl->fd, -1);
    EXPECT_EQ(cl->t_read, nullptr);
    message_client_delete(cl);
}

TEST(MessageClient, ReadModes) {
    TEST_REQUIRE_SANDBOX();
    Loop loop;
    RecordServer srv(loop);
    ASSERT_EQ(srv.start(), 0);
    struct {
        int mode;
        bool task;
        uint8_t type;
    } cases[] = {{0, true, THREAD_READ}, {1, false, 0}, {2, true, THREAD_READ_HIGH}};
    for (auto &c : cases) {
        ClientState st;
        message_endpoint *cl = new_client(loop, st, c.mode);
        ASSERT_GE(message_client_start(cl), 0);
        message_client_read_register(cl);
        EXPECT_EQ(cl->t_read != nullptr, c.task) << c.mode;
        if (c.task) {
            EXPECT_EQ(cl->t_read->type, c.type);
            message_client_read_reregister(cl);
            EXPECT_EQ(cl->t_read->type, THREAD_READ);
        } else {
            message_client_read_reregister(cl);
            EXPECT_EQ(cl->t_read, nullptr);
        }
        // message_client_stop returns NULL, closes the descriptor and drops the read task without
        // running the disconnect callback.
        EXPECT_EQ(message_client_stop(cl), nullptr);
        EXPECT_EQ(cl->fd, -1);
        EXPECT_EQ(cl->t_read, nullptr);
        EXPECT_EQ(st.disconnects, 0);
        message_client_delete(cl);
    }
}

TEST(MessageClient, FailedStartIsMinusOne) {
    TEST_REQUIRE_SANDBOX();
    Loop loop;
    ClientState st;
    message_endpoint *cl = new_client(loop, st, 0);
    EXPECT_EQ(message_client_start(cl), -1);  // nobody listens
    EXPECT_EQ(st.connects, 0);
    EXPECT_EQ(cl->fd, -1);
    // An unknown style fails the same way.
    cl->style = 5;
    EXPECT_EQ(message_client_start(cl), -1);
    message_client_delete(cl);
}

// A process of another user holding our fixed path is not our server,
// whether it owns the socket file or only the listening process.
TEST(MessageClient, RefusesSquatters) {
    TEST_REQUIRE_SANDBOX();
    struct {
        const char *what;
        bool bind_as_root;
    } cases[] = {{"socket file of another user", false},
                 {"root's file, another user listening", true}};
    for (auto &c : cases) {
        // ready tells the parent the squatter is listening; hold keeps the child alive until the
        // parent closes its write end.
        int ready[2], hold[2];
        ASSERT_EQ(pipe(ready), 0);
        ASSERT_EQ(pipe(hold), 0);
        pid_t pid = fork();
        if (pid == 0) {
            close(ready[0]);
            close(hold[1]);
            int s = socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un a{};
            a.sun_family = AF_UNIX;
            strcpy(a.sun_path, kPath);
            // In the second case the socket is bound while still root, so root owns the file, and
            // the switch to kNobody comes before listen.
            if (c.bind_as_root && bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a) < 0) {
                _exit(2);
            }
            chmod(kPath, 0600);
            if (!child::become(kNobody)) {
                _exit(3);
            }
            // In the first case binding comes after the switch, so kNobody owns the file; umask(0)
            // keeps it open for connects.
            if (!c.bind_as_root) {
                umask(0);
                if (bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a) < 0) {
                    _exit(4);
                }
            }
            if (listen(s, 5) < 0) {
                _exit(5);
            }
            (void)!write(ready[1], "r", 1);
            char b;
            (void)!read(hold[0], &b, 1);
            _exit(0);
        }
        close(ready[1]);
        close(hold[0]);
        char b;
        ASSERT_EQ(read(ready[0], &b, 1), 1) << c.what;

        int raw = unix_connect(kPath);  // the squatter does listen
        EXPECT_GE(raw, 0) << c.what;
        close(raw);
        Loop loop;
        ClientState st;
        message_endpoint *cl = new_client(loop, st, 0);
        // Though the path takes connections, the client's start returns -1 without running the
        // connect callback.
        EXPECT_EQ(message_client_start(cl), -1) << c.what;
        EXPECT_EQ(st.connects, 0);
        EXPECT_EQ(cl->fd, -1);
        message_client_delete(cl);

        // Closing hold releases the child, which exits 0 only if every setup step worked.
        close(hold[1]);
        close(ready[0]);
        EXPECT_EQ(child::exit_code(pid), 0) << c.what;
        unlink(kPath);
    }
}

// Any local user may listen on a free port of 127.0.0.1 before our server
// does: a client there connects only to a listener of root or of our own
// user, also one that accepts only after the client has looked.
TEST(MessageClient, TcpOnLoopbackTalksOnlyToRootOrOwnUser) {
    TEST_REQUIRE_SANDBOX();
    ASSERT_EQ(test_sandbox_net(), 0);
    constexpr uint16_t kPort = 26012;
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    // The squatter listens as kNobody and reports 'y' or 'n' through ready before it accepts.
    pid_t squatter = child::as_user(kNobody, [&] {
        int s = tcp_on_loopback(kPort, true);
        char r = s >= 0 ? 'y' : 'n';
        if (write(ready[1], &r, 1) != 1 || s < 0) {
            return 2;
        }
        // The one connection it gets ends without a byte.
        int conn = accept(s, nullptr, nullptr);
        char b;
        // The client's connection must reach the squatter and close without a byte, so the child
        // exits 0 only if the client sent nothing.
        return conn >= 0 && read(conn, &b, 1) == 0 ? 0 : 1;
    });
    char r = 0;
    ASSERT_EQ(read(ready[0], &r, 1), 1);
    ASSERT_EQ(r, 'y');
    close(ready[0]);
    close(ready[1]);

    Loop loop;
    ClientState st;
    message_endpoint *cl = message_client_create(&loop.lg, MESSAGE_READ_PLAIN);
    cl->owner = &st;
    message_client_set_callback(cl, MESSAGE_CALLBACK_CONNECT, client_on_connect);
    message_client_set_style_tcp(cl, kPort);
    // The client refuses the squatter's listener.
    EXPECT_EQ(message_client_start(cl), -1);
    EXPECT_EQ(st.connects, 0);
    EXPECT_EQ(cl->fd, -1);
    EXPECT_EQ(child::exit_code(squatter), 0);

    // Root's listener takes the connection only after the record is sent.
    int lis = tcp_on_loopback(kPort, true);
    ASSERT_GE(lis, 0);
    int fd = message_client_start(cl);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(st.connects, 1);
    send_all(fd, record("to root"));
    int conn = accept(lis, nullptr, nullptr);
    ASSERT_GE(conn, 0);
    std::string want = record("to root");
    std::string got(want.size(), '\0');
    // MSG_WAITALL waits for the whole record, which must arrive unchanged.
    EXPECT_EQ(recv(conn, got.data(), got.size(), MSG_WAITALL), static_cast<ssize_t>(want.size()));
    EXPECT_EQ(got, want);
    close(conn);
    close(lis);
    message_client_delete(cl);
}

// ---- Write queue ----

struct QueueFixture : public ::testing::Test {
    Loop loop;
    message_queue q;
    int sv[2];
    // Both ends are nonblocking, so the write task meets would-block and drain stops once the
    // socket is empty.
    void SetUp() override {
        message_queue_init(&loop.lg, &q);
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
        fcntl(sv[0], F_SETFL, O_NONBLOCK);
        fcntl(sv[1], F_SETFL, O_NONBLOCK);
    }
    // sv[1] is closed only if the test has not closed it already and set it to -1.
    void TearDown() override {
        message_queue_finish(&q);
        close(sv[0]);
        if (sv[1] >= 0) {
            close(sv[1]);
        }
    }
    // Reads until read returns 0 or fails with would-block.
    std::string drain() {
        std::string out;
        char buf[65536];
        ssize_t r;
        while ((r = read(sv[1], buf, sizeof buf)) > 0) {
            out.append(buf, r);
        }
        return out;
    }
};

TEST_F(QueueFixture, WritesInOrderSkippingDone) {
    EXPECT_EQ(message_queue_top(&q), nullptr);
    // The last argument counts bytes already done: 2 of "xxfirst," are skipped, so 6 + 7 + 5 = 18
    // bytes are pending.
    EXPECT_EQ(message_queue_enqueue(&q, sv[0], "xxfirst,", 8, 2), 0);
    EXPECT_EQ(message_queue_enqueue(&q, sv[0], "second,", 7, 0), 0);
    EXPECT_EQ(message_queue_enqueue(&q, sv[0], "third", 5, 0), 0);
    // Enqueueing with a real descriptor registers the write task.
    EXPECT_NE(q.t_write, nullptr);
    EXPECT_EQ(q.bytes, 18u);
    // The entries go out in order, and the task is not rearmed once the queue is empty.
    ASSERT_TRUE(loop.run_until([&] { return message_queue_top(&q) == nullptr; }));
    EXPECT_EQ(drain(), "first,second,third");
    EXPECT_EQ(q.bytes, 0u);
    EXPECT_EQ(q.t_write, nullptr);
}

TEST_F(QueueFixture, PartialWriteKeepsTheRest) {
    int small = 4096;
    // A 4096-byte send buffer forces the 60000-byte entry out in pieces.
    setsockopt(sv[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    std::string big(60000, 'z');
    ASSERT_EQ(message_queue_enqueue(&q, sv[0], big.data(), big.size(), 0), 0);
    ASSERT_TRUE(loop.run_until([&] { return message_queue_top(&q)->done > 0; }));
    message_queue_entry *top = message_queue_top(&q);
    EXPECT_LT(top->done, top->length);
    // bytes counts only what is still unsent.
    EXPECT_EQ(q.bytes, top->length - top->done);
    std::string got;
    ASSERT_TRUE(loop.run_until([&] {
        got += drain();
        return message_queue_top(&q) == nullptr;
    }));
    got += drain();
    EXPECT_EQ(got, big);
}

TEST_F(QueueFixture, WouldBlockKeepsTheWholeNode) {
    // Fill the socket so that the next write would block.
    std::string chunk(4096, 'f');
    while (write(sv[0], chunk.data(), chunk.size()) > 0) {
    }
    // A descriptor of -1 registers no write task; the task is run by hand.
    ASSERT_EQ(message_queue_enqueue(&q, -1, "abc", 3, 1), 0);
    EXPECT_EQ(q.t_write, nullptr);
    // The hand-built task carries the queue as argument, the socket as descriptor and the globals.
    thread t{};
    t.arg = &q;
    t.u = sv[0];
    t.lg = &loop.lg;
    // Would-block is no error: 0 comes back, done stays at 1, and the task is registered to wait
    // for room.
    EXPECT_EQ(message_queue_entry_get(&t), 0);
    ASSERT_NE(message_queue_top(&q), nullptr);
    EXPECT_EQ(message_queue_top(&q)->done, 1);
    EXPECT_NE(q.t_write, nullptr);  // waits for room
}

TEST_F(QueueFixture, SendErrorStopsWithoutRegistering) {
    ASSERT_EQ(message_queue_enqueue(&q, -1, "abc", 3, 0), 0);
    close(sv[1]);
    sv[1] = -1;
    thread t{};
    t.arg = &q;
    t.u = sv[0];
    t.lg = &loop.lg;
    // With the peer gone the send fails: -1 comes back, the entry stays queued, and no task is
    // registered.
    EXPECT_EQ(message_queue_entry_get(&t), -1);
    EXPECT_NE(message_queue_top(&q), nullptr);
    EXPECT_EQ(q.t_write, nullptr);
}

TEST_F(QueueFixture, RefusesOverlongAndUnboundedBacklog) {
    std::string big(65536, 'b');
    // 65536 does not fit the 16-bit length and is refused; 65535 is the largest length accepted.
    EXPECT_EQ(message_queue_enqueue(&q, -1, big.data(), 65536, 0), -1);
    EXPECT_EQ(message_queue_top(&q), nullptr);
    EXPECT_EQ(message_queue_enqueue(&q, -1, big.data(), 65535, 0), 0);
    EXPECT_EQ(message_queue_top(&q)->length, 65535);
    // A peer that reads nothing: the backlog stops at its limit.
    int accepted = 1;
    while (message_queue_enqueue(&q, -1, big.data(), 65535, 0) == 0) {
        accepted++;
    }
    // Full-size entries stop at the backlog limit, so the count is the integer quotient and bytes
    // stays within the limit.
    EXPECT_EQ(accepted, MESSAGE_QUEUE_MAX_BYTES / 65535);
    EXPECT_LE(q.bytes, static_cast<uint32_t>(MESSAGE_QUEUE_MAX_BYTES));
    // finish drops every entry and resets bytes; TearDown then calls it again on the empty queue.
    message_queue_finish(&q);
    EXPECT_EQ(message_queue_top(&q), nullptr);
    EXPECT_EQ(q.bytes, 0u);
}

}  // namespace
