/*
 * Tests the sockunion wrapper around IPv4 and IPv6 socket addresses: text parsing and printing,
 * allocation helpers, equality and ordering. In a sandboxed network namespace it also tests socket
 * creation, bind, connect, accept and the getsockname and getpeername readers. The pure tests
 * build records with su_of and read them back with text_of. The SockunionNet fixture skips when no
 * sandbox is available, sets up networking in SetUp, and closes in TearDown every descriptor
 * registered through keep, so each network test hands its sockets to that list.
 */
#include "lib/core/sockunion.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "lib/core/memory.h"
#include "tests/support/sandbox.h"

namespace {

union sockunion su_of(const char *text, unsigned short port = 0) {
    union sockunion su;
    EXPECT_EQ(sockunion_parse(text, &su), 0) << text;
    // sin_port and sin6_port sit at the same offset in both socket address layouts, so this sets
    // the port for either family.
    su.sin.sin_port = htons(port);
    return su;
}

std::string text_of(const union sockunion &su) {
    // The buffer starts as "-", so a record sockunion_to_str cannot print keeps that marker; the
    // Parse table uses it for failed inputs.
    char buf[SU_ADDRSTRLEN6] = "-";
    return sockunion_to_str(&su, buf);
}

TEST(Sockunion, Parse) {
    struct {
        const char *text;
        int result;
        int family;
        const char *back;
    } cases[] = {
        {"1.2.3.4", 0, AF_INET, "1.2.3.4"},
        {"::ffff:1.2.3.4", 0, AF_INET6, "::ffff:1.2.3.4"},
        {"2001:DB8:0::1", 0, AF_INET6, "2001:db8::1"},
        {"::", 0, AF_INET6, "::"},
        {"1.2.3", -1, 0, "-"},
        {"1.2.3.4/8", -1, 0, "-"},
        {"fe80::1%lo", -1, 0, "-"},
        {"", -1, 0, "-"},
    };
    for (const auto &c : cases) {
        union sockunion su;
        // Filling with 0xab first shows the record is cleared even when parsing fails, since
        // family, port and scope all read 0 afterwards. Only plain IPv4 and IPv6 texts are
        // accepted; a prefix length or a %zone suffix is refused.
        std::memset(&su, 0xab, sizeof su);
        EXPECT_EQ(sockunion_parse(c.text, &su), c.result) << c.text;
        EXPECT_EQ(su.sa.sa_family, c.family) << c.text;
        EXPECT_EQ(text_of(su), c.back) << c.text;
        EXPECT_EQ(su.sin.sin_port, 0) << c.text;  // the whole record was cleared
        EXPECT_EQ(su.sin6.sin6_scope_id, 0u) << c.text;
    }
}

TEST(Sockunion, TextForms) {
    union sockunion v4 = su_of("255.255.255.255");
    union sockunion v6 = su_of("ffff:ffff:ffff:ffff:ffff:ffff:255.255.255.255");
    union sockunion other {};
    other.sa.sa_family = AF_UNIX;

    char buf[64];
    // Size 16 fits the 15 characters plus terminator and size 15 does not; the IPv6 text needs 40
    // bytes for its 39 characters. The embedded-IPv4 input prints as plain hex groups.
    EXPECT_STREQ(sockunion_to_str_buf(&v4, buf, 16), "255.255.255.255");
    EXPECT_EQ(sockunion_to_str_buf(&v4, buf, 15), nullptr);
    EXPECT_STREQ(sockunion_to_str_buf(&v6, buf, 40), "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff");
    EXPECT_EQ(sockunion_to_str_buf(&v6, buf, 39), nullptr);
    // An AF_UNIX record gives null here, while sockunion_to_str returns the buffer unchanged.
    EXPECT_EQ(sockunion_to_str_buf(&other, buf, sizeof buf), nullptr);

    std::strcpy(buf, "untouched");
    EXPECT_EQ(sockunion_to_str(&other, buf), buf);
    EXPECT_STREQ(buf, "untouched");

    // The copy is allocated under MTYPE_SOCKUNION_STR and freed with that type. An unprintable
    // record gives an empty string, not null.
    char *dup = sockunion_to_strdup(&v4);
    EXPECT_STREQ(dup, "255.255.255.255");
    pal_mem_free(MTYPE_SOCKUNION_STR, dup);
    dup = sockunion_to_strdup(&other);
    EXPECT_STREQ(dup, "");
    pal_mem_free(MTYPE_SOCKUNION_STR, dup);

    EXPECT_EQ(sockunion_log(&v6, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff");
    union sockunion one {};
    one.sa.sa_family = 1;
    // An unknown family prints as af_unknown followed by its number, and the result is still 0.
    // With size 8 the text is truncated to 7 characters.
    EXPECT_EQ(sockunion_log(&one, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "af_unknown 1 ");
    EXPECT_EQ(sockunion_log(&v4, buf, 8), 0);
    EXPECT_STREQ(buf, "255.255");
}

TEST(Sockunion, FromStrDupAndSize) {
    union sockunion *su = sockunion_from_str("10.1.2.3");
    ASSERT_NE(su, nullptr);
    EXPECT_EQ(su->sa.sa_family, AF_INET);
    // The result is the socket address length for the family: 16 for IPv4, 28 for IPv6 and 0 for a
    // zeroed record.
    EXPECT_EQ(sockunion_sizeof(su), 16);
    // The duplicate matches the source byte for byte, and each allocation is released with
    // sockunion_free.
    union sockunion *copy = sockunion_dup(su);
    EXPECT_EQ(std::memcmp(copy, su, sizeof *su), 0);
    sockunion_free(copy);
    sockunion_free(su);
    EXPECT_EQ(sockunion_from_str("10.1.2"), nullptr);
    su = sockunion_from_str("fe80::1");
    ASSERT_NE(su, nullptr);
    EXPECT_EQ(sockunion_sizeof(su), 28);
    sockunion_free(su);
    union sockunion none {};
    EXPECT_EQ(sockunion_sizeof(&none), 0);
}

TEST(Sockunion, SameAndCompare) {
    union sockunion a = su_of("10.0.0.2", 1);
    union sockunion b = su_of("10.0.0.2", 2);
    union sockunion c = su_of("9.255.255.255");
    union sockunion d = su_of("::1");
    union sockunion e = su_of("::2");
    union sockunion f = su_of("::ffff:10.0.0.2");
    union sockunion x {
    }, y{};
    x.sa.sa_family = y.sa.sa_family = AF_UNIX;
    x.sin.sin_port = 5;

    EXPECT_EQ(sockunion_same(&a, &b), 1);  // ports are not compared
    EXPECT_EQ(sockunion_same(&a, &c), 0);
    // An IPv4-mapped IPv6 address is not the same as the IPv4 address it carries.
    EXPECT_EQ(sockunion_same(&a, &f), 0);
    EXPECT_EQ(sockunion_same(&d, &d), 1);
    EXPECT_EQ(sockunion_same(&d, &e), 0);
    // Records of other families count as the same even when their ports differ.
    EXPECT_EQ(sockunion_same(&x, &y), 1);

    struct {
        const union sockunion *a;
        const union sockunion *b;
        int want;
    } cases[] = {
        {&a, &c, 1},  // numeric, not byte order in memory
        {&c, &a, -1}, {&a, &b, 0}, {&d, &a, 1}, {&a, &d, -1},     {&d, &e, -1},
        {&e, &d, 1},  {&f, &a, 1}, {&x, &y, 0}, {&a, nullptr, 0}, {nullptr, &a, 0},
    };
    // Addresses compare as numbers. IPv6 records, including the mapped form, sort after IPv4 ones,
    // and a null on either side gives 0.
    for (const auto &k : cases) {
        EXPECT_EQ(sockunion_cmp(k.a, k.b), k.want)
            << (k.a ? text_of(*k.a) : "NULL") << " " << (k.b ? text_of(*k.b) : "NULL");
    }
    EXPECT_EQ(in6addr_cmp(&d.sin6.sin6_addr, &d.sin6.sin6_addr), 0);
    in6_addr hi, lo;
    inet_pton(AF_INET6, "8000::", &hi);
    inet_pton(AF_INET6, "7fff::ffff", &lo);
    EXPECT_EQ(in6addr_cmp(&hi, &lo), 1);  // bytes compare unsigned
    EXPECT_EQ(in6addr_cmp(&lo, &hi), -1);
}

class SockunionNet : public testing::Test {
  protected:
    void SetUp() override {
        // Network tests run only inside the sandbox and are skipped elsewhere rather than failed.
        // test_sandbox_net must succeed before any socket is made.
        if (!test_sandboxed()) {
            GTEST_SKIP() << "no sandbox here";
        }
        ASSERT_EQ(test_sandbox_net(), 0);
    }
    void TearDown() override {
        for (int fd : fds) {
            close(fd);
        }
    }
    // Only valid descriptors are recorded, so a call that returns -1 can still be wrapped in keep
    // and checked directly.
    int keep(int fd) {
        if (fd >= 0) {
            fds.push_back(fd);
        }
        return fd;
    }
    bool nonblocking(int fd) { return (fcntl(fd, F_GETFL) & O_NONBLOCK) != 0; }
    std::vector<int> fds;
};

TEST_F(SockunionNet, SocketsOfEachFamily) {
    union sockunion su {};
    // With no family in the record, an IPv6 socket is opened and AF_INET6 is written back into the
    // record.
    int fd = keep(sockunion_stream_socket(nullptr, &su));
    EXPECT_GE(fd, 0);
    EXPECT_EQ(su.sa.sa_family, AF_INET6);
    int domain = 0;
    socklen_t len = sizeof domain;
    getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &len);
    EXPECT_EQ(domain, AF_INET6);

    union sockunion v4 = su_of("127.0.0.1");
    fd = keep(sockunion_socket(nullptr, &v4));
    EXPECT_GE(fd, 0);
    int type = 0;
    getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &len);
    EXPECT_EQ(type, SOCK_STREAM);

    union sockunion bad {};
    bad.sa.sa_family = 99;
    // An unknown family gives -1 from sockunion_socket and a negative result from the stream
    // variant.
    EXPECT_EQ(sockunion_socket(nullptr, &bad), -1);
    EXPECT_LT(sockunion_stream_socket(nullptr, &bad), 0);
}

TEST_F(SockunionNet, BindWritesThePortBack) {
    union sockunion su = su_of("0.0.0.0");
    int fd = keep(sockunion_socket(nullptr, &su));
    union sockunion at = su_of("127.0.0.1");
    ASSERT_EQ(sockunion_bind(nullptr, fd, &su, 23, &at), 0);
    EXPECT_EQ(su.sin.sin_port, htons(23));
    union sockunion *local = sockunion_getsockname(nullptr, fd);
    ASSERT_NE(local, nullptr);
    EXPECT_EQ(text_of(*local), "127.0.0.1");
    EXPECT_EQ(local->sin.sin_port, htons(23));
    sockunion_free(local);

    // The wildcard when no address is given.
    union sockunion su6 = su_of("::1");
    fd = keep(sockunion_socket(nullptr, &su6));
    // With no address the socket binds to the wildcard, so getsockname reports :: even though the
    // record held ::1.
    ASSERT_EQ(sockunion_bind(nullptr, fd, &su6, 2323, nullptr), 0);
    local = sockunion_getsockname(nullptr, fd);
    ASSERT_NE(local, nullptr);
    EXPECT_EQ(text_of(*local), "::");
    EXPECT_EQ(local->sin6.sin6_port, htons(2323));
    sockunion_free(local);

    // Another family binds with length 0 and fails.
    union sockunion other {};
    other.sa.sa_family = AF_UNIX;
    EXPECT_EQ(sockunion_bind(nullptr, fd, &other, 5, nullptr), -1);
}

TEST_F(SockunionNet, ConnectKeepsTheBlockingMode) {
    union sockunion srv = su_of("127.0.0.1");
    int lfd = keep(sockunion_socket(nullptr, &srv));
    ASSERT_EQ(sockunion_bind(nullptr, lfd, &srv, 4000, nullptr), 0);
    ASSERT_EQ(listen(lfd, 5), 0);

    for (bool start_nonblocking : {false, true}) {
        int fd = keep(sockunion_socket(nullptr, &srv));
        if (start_nonblocking) {
            fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
        }
        // The port is passed already in network order. The test accepts result 0 or 1, and either
        // way the socket's blocking flag must be as it was before the call.
        int rc = sockunion_connect(nullptr, fd, &srv, htons(4000), 0);
        EXPECT_TRUE(rc == 0 || rc == 1) << rc;
        EXPECT_EQ(nonblocking(fd), start_nonblocking);
        union sockunion peer {};
        int afd = keep(sockunion_accept(nullptr, lfd, &peer));
        ASSERT_GE(afd, 0);
        EXPECT_EQ(text_of(peer), "127.0.0.1");
    }

    // A failure leaves the descriptor non-blocking.
    int fd = keep(sockunion_socket(nullptr, &srv));
    union sockunion far = su_of("10.9.9.9");  // no route in this namespace
    EXPECT_EQ(sockunion_connect(nullptr, fd, &far, htons(80), 0), -1);
    EXPECT_TRUE(nonblocking(fd));
}

TEST_F(SockunionNet, ConnectScopesLinkLocalPeers) {
    // Creates a veth pair with a link-local address on t0a, using nodad so the address can be used
    // at once.
    ASSERT_EQ(std::system("ip link add t0a type veth peer name t0b && ip link set t0a up && "
                          "ip link set t0b up && ip -6 addr add fe80::1/64 dev t0a nodad"),
              0);
    unsigned ifindex = if_nametoindex("t0a");
    union sockunion srv = su_of("fe80::1");
    int lfd = keep(sockunion_socket(nullptr, &srv));
    // The listener is bound directly with the interface index as its scope, since a link-local
    // address needs one.
    srv.sin6.sin6_scope_id = ifindex;
    srv.sin6.sin6_port = htons(4001);
    ASSERT_EQ(bind(lfd, &srv.sa, sizeof srv.sin6), 0);
    ASSERT_EQ(listen(lfd, 5), 0);

    union sockunion peer = su_of("fe80::1");
    int fd = keep(sockunion_socket(nullptr, &peer));
    // The last argument gives the interface index used as scope for the link-local peer, and
    // getpeername later reports that scope.
    int rc = sockunion_connect(nullptr, fd, &peer, htons(4001), ifindex);
    ASSERT_TRUE(rc == 0 || rc == 1) << rc;
    EXPECT_EQ(peer.sin6.sin6_scope_id, 0u);  // the caller's record is not changed
    union sockunion accepted {};
    ASSERT_GE(keep(sockunion_accept(nullptr, lfd, &accepted)), 0);
    union sockunion *remote = sockunion_getpeername(nullptr, fd);
    ASSERT_NE(remote, nullptr);
    EXPECT_EQ(remote->sin6.sin6_scope_id, ifindex);
    sockunion_free(remote);

    // Without an interface the link-local peer has no scope and fails.
    fd = keep(sockunion_socket(nullptr, &peer));
    EXPECT_EQ(sockunion_connect(nullptr, fd, &peer, htons(4001), 0), -1);
}

TEST_F(SockunionNet, MappedPeersBecomeIpv4) {
    ASSERT_EQ(std::system("ip addr add 1.2.3.4/32 dev lo"), 0);
    union sockunion srv {};
    int lfd = keep(sockunion_stream_socket(nullptr, &srv));  // dual-stack [::]
    // With no address the listener sits on the IPv6 wildcard, so the IPv4 client below reaches it
    // as a mapped address.
    ASSERT_EQ(sockunion_bind(nullptr, lfd, &srv, 4002, nullptr), 0);
    ASSERT_EQ(listen(lfd, 5), 0);

    union sockunion from = su_of("1.2.3.4");
    int cfd = keep(sockunion_socket(nullptr, &from));
    ASSERT_EQ(sockunion_bind(nullptr, cfd, &from, 4003, &from), 0);
    union sockunion to = su_of("1.2.3.4");
    int rc = sockunion_connect(nullptr, cfd, &to, htons(4002), 0);
    ASSERT_TRUE(rc == 0 || rc == 1);

    union sockunion peer;
    std::memset(&peer, 0xab, sizeof peer);
    // The mapped peer comes back as an AF_INET record with port 0, unlike the records from the two
    // readers below.
    int afd = keep(sockunion_accept(nullptr, lfd, &peer));
    ASSERT_GE(afd, 0);
    EXPECT_EQ(peer.sa.sa_family, AF_INET);
    EXPECT_EQ(text_of(peer), "1.2.3.4");
    EXPECT_EQ(peer.sin.sin_port, 0);

    // Local and remote addresses keep their ports.
    union sockunion *local = sockunion_getsockname(nullptr, afd);
    union sockunion *remote = sockunion_getpeername(nullptr, afd);
    ASSERT_NE(local, nullptr);
    ASSERT_NE(remote, nullptr);
    EXPECT_EQ(local->sa.sa_family, AF_INET);
    EXPECT_EQ(text_of(*local), "1.2.3.4");
    EXPECT_EQ(local->sin.sin_port, htons(4002));
    EXPECT_EQ(remote->sa.sa_family, AF_INET);
    EXPECT_EQ(remote->sin.sin_port, htons(4003));
    sockunion_free(local);
    sockunion_free(remote);
}

TEST_F(SockunionNet, AddressesOfOtherSockets) {
    int ufd = keep(socket(AF_UNIX, SOCK_STREAM, 0));
    // A UNIX socket, an invalid descriptor and the peer of an unconnected socket each give null.
    EXPECT_EQ(sockunion_getsockname(nullptr, ufd), nullptr);
    EXPECT_EQ(sockunion_getsockname(nullptr, -1), nullptr);
    union sockunion v4 = su_of("127.0.0.1");
    int fd = keep(sockunion_socket(nullptr, &v4));
    EXPECT_EQ(sockunion_getpeername(nullptr, fd), nullptr);  // not connected
}

}  // namespace
