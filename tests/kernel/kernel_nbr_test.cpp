/*
 * Tests the kernel neighbour unit in two groups. Pure-text tests cover hex digits, MAC strings,
 * NUD state codes, /proc/net/arp lines, IPv6 neighbour text and the netlink attribute helpers.
 * Tests on a KernelContext build veth pairs and check the unit against what `ip` then reports.
 * ProcNetFixture swaps in fixture files under /proc/net, and SendLog installs netlink_io hooks
 * that copy each request before passing it to the kernel. nbr_req and unpadded build the exact
 * bytes each request is expected to carry. A SendLog or ProcNetFixture acts only while it is in
 * scope, so each is declared before the calls it watches.
 */
#include "lib/kernel/kernel_nbr.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <linux/neighbour.h>
#include <net/if.h>
#include <sys/mount.h>

#include <fstream>
#include <string>
#include <vector>

#include "lib/core/if_types.h"
#include "lib/core/memory.h"
#include "lib/core/memory_types.h"
#include "lib/if/if.h"
#include "pal/pal_time.h"
#include "tests/kernel/kernel_fixture.h"
#include "tests/support/capture.h"

namespace knbr_test {
namespace {

using ktest::ip4;
using ktest::ip6;
using ktest::Msg;
using ktest::run;
using ktest::sh;

// Hands the four bytes of the address, in network order, to ktest::ip_text for dotted text.
std::string ip4_text(in_addr a) {
    return ktest::ip_text(reinterpret_cast<const uint8_t *>(&a), AF_INET);
}

// The neighbour entries of a device as `ip -j` shows them, one
// "address lladdr STATE" per entry, in the kernel's order.
std::vector<std::string> neighbours(const std::string &dev, const std::string &ns = "") {
    // With a namespace the command gains "-n <ns> ". For example ns "korvifib3" and dev "t3" give
    // "ip -n korvifib3 -j neigh show dev t3".
    std::string j = sh("ip " + (ns.empty() ? "" : "-n " + ns + " ") + "-j neigh show dev " + dev);
    std::vector<std::string> out;
    // Each JSON object of an entry starts with {"dst":". The next search starts one byte past the
    // last match, so every object is visited once, in output order.
    for (size_t at = j.find("{\"dst\":\""); at != std::string::npos;
         at = j.find("{\"dst\":\"", at + 1)) {
        // The object text runs to its first '}', and fields are looked up only inside it.
        size_t end = j.find('}', at);
        std::string obj = j.substr(at, end - at);
        auto field = [&obj](const std::string &key) {
            size_t k = obj.find("\"" + key + "\":");
            if (k == std::string::npos) {
                return std::string("-");
            }
            // Steps over the quote, the key, the closing quote and the colon, landing on the first
            // character of the value.
            k += key.size() + 3;
            // "state" holds an array such as ["STALE"], so '[' and the quote are both skipped. A
            // plain string skips only its quote. The value ends at the next quote.
            size_t start = obj[k] == '[' ? k + 2 : k + 1;
            return obj.substr(start, obj.find('"', start) - start);
        };
        out.push_back(field("dst") + " " + field("lladdr") + " " + field("state"));
    }
    return out;
}

// Lays a tmpfs over this process's /proc/net for fixture files; gone with
// the object.
struct ProcNetFixture {
    // True only when the mount succeeded. Tests assert it before writing any file.
    bool ok;
    // /proc/net resolves to /proc/self/net, so code that opens /proc/net/arp or
    // /proc/net/ipv6_neighbor reads the files written here.
    ProcNetFixture() : ok(mount("tmpfs", "/proc/self/net", "tmpfs", 0, nullptr) == 0) {}
    // Unmounting brings back the real /proc/self/net when the fixture leaves scope.
    ~ProcNetFixture() { umount("/proc/self/net"); }
    void write(const std::string &name, const std::string &text) {
        // Truncates, so each write replaces the file's whole content. Ipv6NeighbourFile relies on
        // this to swap contents between checks.
        std::ofstream("/proc/self/net/" + name, std::ios::trunc) << text;
    }
};

// The requests the transport sends, recorded on their way to the kernel.
struct SendLog {
    // A function-local static holds copies of all messages sent while any SendLog is installed.
    // The constructor empties it.
    static std::vector<std::vector<uint8_t>> &sent() {
        static std::vector<std::vector<uint8_t>> v;
        return v;
    }
    static ssize_t send(int fd, const msghdr *m, int flags) {
        // Only the first iovec is copied, so the check assumes the whole request sits in
        // msg_iov[0].
        auto *p = static_cast<const uint8_t *>(m->msg_iov[0].iov_base);
        sent().emplace_back(p, p + m->msg_iov[0].iov_len);
        // The message still goes to the real socket, so the kernel answers and the unit's call
        // completes as usual.
        return ::sendmsg(fd, m, flags);
    }
    static ssize_t recv(int fd, msghdr *m, int flags) { return ::recvmsg(fd, m, flags); }
    SendLog() {
        // Static, so the table handed to netlink_io_set outlives the constructor.
        static const netlink_io io = {recv, send};
        sent().clear();
        netlink_io_set(&io);
    }
    // Hands nullptr to netlink_io_set when the log goes out of scope at the end of each case.
    ~SendLog() { netlink_io_set(nullptr); }
};

// A neighbour request as this unit sends it: ndm_type 1.
Msg nbr_req(uint16_t type, uint16_t flags, uint32_t seq, uint8_t family, int32_t ifindex,
            uint16_t state) {
    // The header carries the process id as its port id, as the requests of the unit do.
    Msg m(type, flags, seq, static_cast<uint32_t>(getpid()));
    // The ndmsg fields in order: family, two pad fields, ifindex, state, then flags 0 and type
    // RTN_UNICAST, 12 bytes in all.
    m.put8(family).put8(0).put16(0).put32(static_cast<uint32_t>(ifindex)).put16(state);
    m.put8(0).put8(RTN_UNICAST);
    return m;
}

// A message whose last attribute ends unpadded, as the attribute helpers
// leave it: the padding of the builder dropped.
std::vector<uint8_t> unpadded(Msg m, size_t pad) {
    // Works on a copy. It drops `pad` trailing bytes and rewrites nlmsg_len, the first four bytes
    // in host order, to the new size. A 6-byte NDA_LLADDR is 10 bytes, padded by the builder to
    // 12, so pad 2 gives the length as sent.
    std::vector<uint8_t> b = m.b;
    b.resize(b.size() - pad);
    uint32_t len = static_cast<uint32_t>(b.size());
    std::memcpy(b.data(), &len, 4);
    return b;
}

TEST(KernelNbrText, DigitsAddressesAndStates) {
    // Both letter cases count as hex digits; anything else gives -1.
    EXPECT_EQ(pal_hex_digit_value('7'), 7);
    EXPECT_EQ(pal_hex_digit_value('b'), 11);
    EXPECT_EQ(pal_hex_digit_value('F'), 15);
    EXPECT_EQ(pal_hex_digit_value('g'), -1);
    EXPECT_EQ(pal_hex_digit_value(':'), -1);

    struct Mac {
        const char *text;
        int result;
    };
    // Accepted: lower or upper case, and a trailing seventh group is ignored. Rejected: dashes,
    // five groups, a one-digit group, a non-hex digit, and the empty string.
    for (const Mac &c : std::vector<Mac>{{"00:1a:2b:3c:4d:5e", 0},
                                         {"00:1A:2B:3C:4D:5E:ff", 0},
                                         {"00-1a-2b-3c-4d-5e", -1},
                                         {"00:1a:2b:3c:4d", -1},
                                         {"00:1a:2b:3c:4d:5", -1},
                                         {"0g:1a:2b:3c:4d:5e", -1},
                                         {"", -1}}) {
        // Filled with 9s beforehand, so the next check proves that a rejected string leaves the
        // buffer untouched.
        uint8_t mac[6] = {9, 9, 9, 9, 9, 9};
        EXPECT_EQ(pal_mac_str_parse(c.text, mac), c.result) << c.text;
        // hw_text renders lowercase, so the upper-case input must come back as the same lowercase
        // text.
        EXPECT_EQ(ktest::hw_text(mac, 6), c.result == 0 ? "00:1a:2b:3c:4d:5e" : "09:09:09:09:09:09")
            << c.text;
    }

    // IP-MIB states to NUD values and back.
    const std::vector<std::pair<int, int>> to_nud = {{1, 0x02}, {2, 0x04}, {3, 0x08},
                                                     {4, 0x10}, {5, 0x20}, {6, 0x01},
                                                     {7, 0x01}, {9, 0x10}, {0, 0x10}};
    // Codes 6 and 7 both give 0x01. Codes outside those listed, here 9 and 0, fall to 0x10.
    for (auto [code, nud] : to_nud) {
        EXPECT_EQ(pal_arp_state_get(code), nud) << code;
    }
    struct Back {
        int nud;
        int code;
        int type;
    };
    // In these cases the FAILED bit 0x20 wins over REACHABLE (0x22 gives code 5). The PERMANENT
    // bit 0x80 sets type 4, while the code follows a dynamic bit when one is present: 0x84 gives
    // code 2 and 0x80 alone gives 6. NOARP 0x40 gives code 6 and type 1.
    for (const Back &b : std::vector<Back>{{0x20, 5, 2},
                                           {0x22, 5, 2},
                                           {0x02, 1, 1},
                                           {0x01, 7, 1},
                                           {0x10, 4, 1},
                                           {0x08, 3, 1},
                                           {0x04, 2, 1},
                                           {0x80, 6, 4},
                                           {0x84, 2, 4},
                                           {0x40, 6, 1}}) {
        EXPECT_EQ(pal_nbr_state_code(b.nud), b.code) << b.nud;
        EXPECT_EQ(pal_nbr_type_code(b.nud), b.type) << b.nud;
    }
}

TEST(KernelNbrText, RequestRoomAndAttributeTable) {
    // Aligned so the buffer can be viewed as an nlmsghdr.
    alignas(nlmsghdr) uint8_t buf[NBR_REQUEST_SIZE] = {};
    auto *n = reinterpret_cast<nlmsghdr *>(buf);
    // NLMSG_LENGTH(sizeof(ndmsg)) is 16 + 12 = 28 bytes before any attribute.
    n->nlmsg_len = NLMSG_LENGTH(sizeof(ndmsg));
    uint8_t data[196] = {};
    // 28 bytes of header and ndmsg, 200 of attribute: the room is full.
    EXPECT_EQ(nbr_addattr_l(n, NDA_LLADDR, data, sizeof data), 0);
    EXPECT_EQ(n->nlmsg_len, static_cast<uint32_t>(NBR_REQUEST_SIZE));
    // With the room full, even a zero-length attribute and its 4-byte header do not fit, so the
    // call refuses with -1.
    EXPECT_EQ(nbr_addattr_l(n, NDA_DST, data, 0), -1);

    Msg m(RTM_NEWNEIGH);
    // The Msg builder places these attributes directly after its 16-byte header, which is why
    // parsing starts at offset 16.
    m.attr32(NDA_DST, 1).attr32(NDA_PROBES, 2).attr32(NDA_CACHEINFO, 3).attr32(NDA_VLAN, 4);
    std::vector<uint8_t> b = m.done();
    rtattr *tb[5];
    // Each slot is preset to a non-null junk pointer, so the checks prove that the parser clears
    // slots it does not fill.
    std::fill(std::begin(tb), std::end(tb), reinterpret_cast<rtattr *>(&b));
    // The table has 5 slots, NDA_UNSPEC through NDA_PROBES. NDA_VLAN falls past the last slot and
    // must be passed over.
    nbr_parse_rtattr(tb, reinterpret_cast<rtattr *>(b.data() + 16),
                     static_cast<int>(b.size() - 16));
    EXPECT_EQ(tb[NDA_UNSPEC], nullptr);
    EXPECT_EQ(tb[NDA_LLADDR], nullptr);
    ASSERT_NE(tb[NDA_DST], nullptr);
    ASSERT_NE(tb[NDA_PROBES], nullptr);
    // A filled slot points at the attribute of that very type.
    EXPECT_EQ(tb[NDA_CACHEINFO]->rta_type, NDA_CACHEINFO);
}

TEST(KernelNbrText, ArpLinesFitTheirFields) {
    struct Case {
        const char *line;
        int result;
    };
    // Rejected in order: the header line, an extra field, a missing device, a three-part address,
    // a hardware type without 0x, flags beyond 32 bits, a hardware address too long for its field,
    // a 16-character device name, and the empty line.
    const std::vector<Case> cases = {
        {"10.0.0.2         0x1         0x6         02:00:00:00:00:02     *        t0a", 0},
        {"IP address       HW type     Flags       HW address            Mask     Device", -1},
        {"10.0.0.2 0x1 0x6 02:00:00:00:00:02 * t0a extra", -1},
        {"10.0.0.2 0x1 0x6 02:00:00:00:00:02 *", -1},
        {"10.0.0 0x1 0x6 02:00:00:00:00:02 * t0a", -1},
        {"10.0.0.2 1 0x6 02:00:00:00:00:02 * t0a", -1},
        {"10.0.0.2 0x1 0x1ffffffff 02:00:00:00:00:02 * t0a", -1},
        {"10.0.0.2 0x20 0x2 80:00:00:48:fe:80:00:00:00:00:00:00:00:02:c9:03:00:0d:6d:91 * ib0", -1},
        {"10.0.0.2 0x1 0x6 02:00:00:00:00:02 * 0123456789abcdef", -1},
        {"", -1},
    };
    for (const Case &c : cases) {
        pal_arp_line l{};
        EXPECT_EQ(pal_arp_line_parse(c.line, std::strlen(c.line), &l), c.result) << c.line;
    }
    // A NUL inside a field would cut it short.
    const std::string nul("10.0.0.2 0x1 0x6 \0\0:00:00:00:00:02 * t0a", 40);
    pal_arp_line n{};
    EXPECT_EQ(pal_arp_line_parse(nul.data(), nul.size(), &n), -1);
    pal_arp_line l{};
    const char *line = "10.0.0.2 0x1 0x6 02:00:00:00:00:02 * t0a\n(not this)";
    // The length ends at the newline, so the text after it is never read.
    ASSERT_EQ(pal_arp_line_parse(line, std::strchr(line, '\n') - line, &l), 0);
    EXPECT_EQ(ip4_text(l.addr), "10.0.0.2");
    // Hex fields "0x1" and "0x6" are read as the numbers 1 and 6.
    EXPECT_EQ(l.hw_type, 1u);
    EXPECT_EQ(l.flags, 6u);
    EXPECT_STREQ(l.hw_addr, "02:00:00:00:00:02");
    EXPECT_STREQ(l.mask, "*");
    EXPECT_STREQ(l.dev, "t0a");
}

// Each address is written as 32 hex digits, as the IPv6 neighbour text expects.
constexpr const char *kHexA = "fe800000000000000000000000000001";
constexpr const char *kHexB = "20010db8000000000000000000000002";

std::string nbr6(const char *hex, const char *n1, const char *mac, const char *dev,
                 const std::string &last) {
    // Fields in order: address, first number, "80", MAC, device, last number. Numbers are read as
    // hex, so "80" shows as 128.
    return std::string(hex) + " " + n1 + " 80 " + mac + " " + dev + " " + last;
}

TEST(KernelNbrText, Ipv6NeighbourText) {
    struct Case {
        const char *what;
        std::string text;
        int result;
        std::vector<std::string> entries;  // "address mac dev n0 n1 n2"
    };
    const std::string a = nbr6(kHexA, "2", "00:11:22:33:44:55", "eth0", "1");
    // In "entries run into each other", "1f" and the next address form one token: the parser reads
    // 0x1f = 31 as the last number and takes the trailing 32 digits as the next address. When a
    // device is followed at once by a bare 32-digit address, the last number reads as 0. For "a
    // field missing" the error code comes back and no array is handed out. The last case passes
    // over a short MAC, a 16-character device, a non-hex number and a compressed address.
    const std::vector<Case> cases = {
        {"one entry and a newline",
         a + "\n",
         0,
         {"fe80:0000:0000:0000:0000:0000:0000:0001 00:11:22:33:44:55 eth0 2 128 1"}},
        {"entries run into each other",
         nbr6(kHexA, "2", "00:11:22:33:44:55", "eth0", std::string("1f") + kHexB) + " 3 80 " +
             "00:11:22:33:44:66 eth1 " + kHexA + " 4 80 00:11:22:33:44:77 eth2 0",
         0,
         {"fe80:0000:0000:0000:0000:0000:0000:0001 00:11:22:33:44:55 eth0 2 128 31",
          "2001:0db8:0000:0000:0000:0000:0000:0002 00:11:22:33:44:66 eth1 3 128 0",
          "fe80:0000:0000:0000:0000:0000:0000:0001 00:11:22:33:44:77 eth2 4 128 0"}},
        {"empty", "", 0, {}},
        {"blanks only", " \n\t\n", 0, {}},
        {"a field missing", a + " " + kHexB + " 3 80 00:11:22:33:44:66 eth1", -1931, {}},
        {"entries that do not fit are passed over",
         nbr6(kHexA, "2", "00:11:22:33:44:5", "eth0", "1") + " " +
             nbr6(kHexA, "2", "00:11:22:33:44:55", "0123456789abcdef", "1") + " " +
             nbr6(kHexA, "xyz", "00:11:22:33:44:55", "eth0", "1") + " " +
             nbr6("fe80::1", "2", "00:11:22:33:44:55", "eth0", "1") + " " + a,
         0,
         {"fe80:0000:0000:0000:0000:0000:0000:0001 00:11:22:33:44:55 eth0 2 128 1"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        pal_ipv6_nbr_entry *array = nullptr;
        // Preset to -1, so an empty success must set count itself.
        int count = -1;
        ASSERT_EQ(pal_parse_ipv6_neighbors(c.text.c_str(), &array, &count), c.result);
        if (c.result != 0) {
            EXPECT_EQ(array, nullptr);
            continue;
        }
        ASSERT_NE(array, nullptr);
        std::vector<std::string> got;
        for (int i = 0; i < count; i++) {
            const pal_ipv6_nbr_entry &e = array[i];
            // Exactly 17 characters of mac are taken, the length of six colon-separated pairs.
            got.push_back(std::string(e.addr) + " " + std::string(e.mac, 17) + " " + e.dev + " " +
                          std::to_string(e.num[0]) + " " + std::to_string(e.num[1]) + " " +
                          std::to_string(e.num[2]));
        }
        EXPECT_EQ(got, c.entries);
        // The caller owns the array and frees it with MTYPE_IPV6_NBR_ENTRY.
        pal_mem_free(MTYPE_IPV6_NBR_ENTRY, array);
    }
    // Growth past the first ten.
    std::string many;
    for (int i = 0; i < 25; i++) {
        many += a + " ";
    }
    pal_ipv6_nbr_entry *array = nullptr;
    int count = 0;
    ASSERT_EQ(pal_parse_ipv6_neighbors(many.c_str(), &array, &count), 0);
    // 25 entries force the array to grow past its first ten and keep every entry.
    EXPECT_EQ(count, 25);
    EXPECT_STREQ(array[24].dev, "eth0");
    pal_mem_free(MTYPE_IPV6_NBR_ENTRY, array);
}

class KernelNbr : public ktest::KernelContext {
  protected:
    // t0a (10.0.0.1/24, up) and its peer t0b; t1a and t1b the same on
    // 10.0.1.1/24.
    void veths() {
        // Both pairs must come up, with addresses on t0a and t1a, before any case runs.
        ASSERT_TRUE(
            run("ip link add t0a type veth peer name t0b && ip link set t0a up && "
                "ip link set t0b up && ip addr add 10.0.0.1/24 dev t0a && "
                "ip link add t1a type veth peer name t1b && ip link set t1a up && "
                "ip link set t1b up && ip addr add 10.0.1.1/24 dev t1a"));
        // Indexes are kept for cases that name devices by ifindex.
        t0a = static_cast<int>(if_nametoindex("t0a"));
        t1a = static_cast<int>(if_nametoindex("t1a"));
    }
    // Zero until veths() runs.
    int t0a = 0;
    int t1a = 0;
};

TEST_F(KernelNbr, ArpIoctls) {
    veths();
    // Three 16-bit words, each high byte first: 0x0200, 0x0000, 0x0a02 read as 02:00:00:00:0a:02.
    const uint16_t mac[3] = {0x0200, 0x0000, 0x0a02};
    in_addr a2 = ip4("10.0.0.2");
    // With no device given, the entry lands on t0a, whose subnet holds 10.0.0.2. A last argument
    // of 0 makes it a PERMANENT entry.
    ASSERT_EQ(pal_set_arp(&a2, mac, nullptr, 0), 0);
    EXPECT_EQ(neighbours("t0a"), std::vector<std::string>{"10.0.0.2 02:00:00:00:0a:02 PERMANENT"});
    in_addr a9 = ip4("10.0.0.9");
    // A last argument of 1 makes a proxy entry instead, listed by "ip neigh show proxy".
    ASSERT_EQ(pal_set_arp(&a9, mac, nullptr, 1), 0);
    EXPECT_NE(sh("ip neigh show proxy").find("10.0.0.9 proxy"), std::string::npos);

    EXPECT_EQ(pal_unset_arp(&a2, nullptr), 0);
    EXPECT_EQ(neighbours("t0a"), std::vector<std::string>{});
    // Gone already, a device that does not exist or is no device name,
    // no address: each refusal is reported.
    EXPECT_EQ(pal_unset_arp(&a2, nullptr), -1);
    ASSERT_EQ(pal_set_arp(&a2, mac, nullptr, 0), 0);
    EXPECT_EQ(pal_unset_arp_dev(&a2, "nosuch0"), -1);
    // A name with a path step is refused, even though it ends in t0a.
    EXPECT_EQ(pal_unset_arp_dev(&a2, "../t0a"), -1);
    EXPECT_EQ(pal_unset_arp(nullptr, nullptr), -1);
    EXPECT_EQ(pal_set_arp(nullptr, mac, nullptr, 0), -1);
    // The refused calls left the re-added entry in place.
    EXPECT_EQ(neighbours("t0a").size(), 1u);
    EXPECT_EQ(pal_unset_arp_dev(&a2, "t0a"), 0);
    EXPECT_EQ(neighbours("t0a"), std::vector<std::string>{});
}

TEST_F(KernelNbr, ArpTableWalkAndFlush) {
    veths();
    ASSERT_TRUE(
        run("ip neigh add 10.0.0.2 lladdr 02:00:00:00:00:02 dev t0a nud permanent && "
            "ip neigh add 10.0.0.3 lladdr 02:00:00:00:00:03 dev t0a nud stale && "
            "ip neigh add 10.0.0.4 dev t0a nud incomplete && "
            // One address on two devices: each entry goes from its own.
            "ip neigh add 10.0.0.5 lladdr 02:00:00:00:00:05 dev t0a nud stale && "
            "ip neigh add 10.0.0.5 lladdr 02:00:00:00:01:05 dev t1a nud stale"));
    std::vector<std::string> seen;
    // Each entry is recorded as address, hardware address, device and the numeric state the walk
    // reports.
    auto collect = [](pal_arp_walk_entry *e, void *arg) {
        static_cast<std::vector<std::string> *>(arg)->push_back(
            ip4_text(e->addr) + " " + e->hw_addr + " " + e->dev + " " + std::to_string(e->state));
        return 0;
    };
    ASSERT_EQ(pal_arp_table_walk(collect, &seen), 0);
    // Sorted, because the kernel's order is not fixed.
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<std::string>{
                        "10.0.0.2 02:00:00:00:00:02 t0a 2", "10.0.0.3 02:00:00:00:00:03 t0a 1",
                        "10.0.0.5 02:00:00:00:00:05 t0a 1", "10.0.0.5 02:00:00:00:01:05 t1a 1"}));
    int calls = 0;
    auto stop = [](pal_arp_walk_entry *, void *arg) {
        ++*static_cast<int *>(arg);
        return -1;
    };
    // A callback that returns -1 ends the walk after its first entry, and the walk returns that
    // -1.
    EXPECT_EQ(pal_arp_table_walk(stop, &calls), -1);
    EXPECT_EQ(calls, 1);

    // Removes the stale and incomplete entries on both devices and keeps only the permanent one.
    EXPECT_EQ(pal_arp_flush_dynamic(), 0);
    EXPECT_EQ(neighbours("t0a"), std::vector<std::string>{"10.0.0.2 02:00:00:00:00:02 PERMANENT"});
    EXPECT_EQ(neighbours("t1a"), std::vector<std::string>{});
}

// /proc/net/arp in an order of our choosing.
TEST_F(KernelNbr, ArpEntryFindModes) {
    ProcNetFixture proc;
    // Nothing below can run without the fixture mount.
    ASSERT_TRUE(proc.ok);
    proc.write("arp",
               "IP address       HW type     Flags       HW address            Mask     Device\n"
               "10.0.0.1         0x1         0x2         00:00:00:00:00:01     *        eth0\n"
               "10.0.0.2         0x1         0x2         00:00:00:00:00:02     *        eth1\n"
               "10.0.0.3         0x1         0x6         00:00:00:00:00:03     *        eth0\n"
               "not a line of the table\n"
               "10.0.0.9 0x20 0x2 80:00:00:48:fe:80:00:00:00:00:00:00:00:02:c9:03:00:0d:6d:91 * "
               "ib0\n"
               "10.0.0.4         0x1         0x2         00:00:00:00:00:04     *        eth1\n");
    struct Case {
        int mode;
        const char *addr;
        const char *dev;
        int result;
        const char *found;  // "address device mac"
    };
    // FIND_DEV returns the first entry on the named device, whatever address is given. FIND_FIRST
    // returns the file's first entry. NEXT_ON_DEV returns the next entry on the same device, and
    // NO_NEXT after its last one. SECOND_ON_DEV returns the second entry on a device. FIND_NEXT
    // follows file order across devices, stepping over the malformed and ib0 lines. An unknown
    // address, device or mode gives FAIL.
    const std::vector<Case> cases = {
        {PAL_NBR_FIND_DEV, "10.0.0.3", "eth1", 0, "10.0.0.2 eth1 00:00:00:00:00:02"},
        {PAL_NBR_FIND_FIRST, "0.0.0.0", "", 0, "10.0.0.1 eth0 00:00:00:00:00:01"},
        {PAL_NBR_FIND_NEXT_ON_DEV, "10.0.0.1", "eth0", 0, "10.0.0.3 eth0 00:00:00:00:00:03"},
        {PAL_NBR_FIND_NEXT_ON_DEV, "10.0.0.3", "eth0", PAL_NBR_NO_NEXT, nullptr},
        {PAL_NBR_FIND_SECOND_ON_DEV, "0.0.0.0", "eth1", 0, "10.0.0.4 eth1 00:00:00:00:00:04"},
        {PAL_NBR_FIND_SECOND_ON_DEV, "0.0.0.0", "eth7", PAL_NBR_FAIL, nullptr},
        {PAL_NBR_FIND_NEXT, "10.0.0.2", "", 0, "10.0.0.3 eth0 00:00:00:00:00:03"},
        {PAL_NBR_FIND_NEXT, "10.0.0.3", "", 0, "10.0.0.4 eth1 00:00:00:00:00:04"},
        {PAL_NBR_FIND_NEXT, "10.0.0.4", "", PAL_NBR_NO_NEXT, nullptr},
        {PAL_NBR_FIND_NEXT, "10.0.0.99", "", PAL_NBR_FAIL, nullptr},
        {5, "10.0.0.1", "eth0", PAL_NBR_FAIL, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + " " + c.addr + " " + c.dev);
        in_addr a = ip4(c.addr);
        char dev[PAL_NBR_DEV_SIZE] = {};
        // The device goes into a buffer of PAL_NBR_DEV_SIZE because the call writes the found
        // device back into it, as it does the address and MAC.
        std::snprintf(dev, sizeof dev, "%s", c.dev);
        uint8_t mac[6] = {};
        EXPECT_EQ(pal_arp_entry_find(&a, dev, mac, c.mode), c.result);
        if (c.found != nullptr) {
            EXPECT_EQ(ip4_text(a) + " " + dev + " " + ktest::hw_text(mac, 6), c.found);
        }
    }
    in_addr a = ip4("10.0.0.1");
    uint8_t mac[6];
    // A null device buffer fails before any lookup.
    EXPECT_EQ(pal_arp_entry_find(&a, nullptr, mac, 0), PAL_NBR_FAIL);
    // Once the file is gone, both the lookup and the flush fail, so both read /proc/net/arp.
    unlink("/proc/self/net/arp");
    char dev[PAL_NBR_DEV_SIZE] = "eth0";
    EXPECT_EQ(pal_arp_entry_find(&a, dev, mac, 0), PAL_NBR_FAIL);
    EXPECT_EQ(pal_arp_flush_dynamic(), -1);
}

TEST_F(KernelNbr, Ipv6NeighbourFile) {
    ProcNetFixture proc;
    ASSERT_TRUE(proc.ok);
    const std::string c = "20010db8000000000000000000000003";
    // Three entries whose last numbers ("1" and "0") run into the next address, as in the text
    // tests.
    proc.write("ipv6_neighbor",
               nbr6(kHexA, "2", "00:11:22:33:44:55", "eth0", std::string("1") + kHexB) +
                   " 3 80 00:11:22:33:44:66 eth1 " + std::string("0") + c +
                   " 4 80 00:11:22:33:44:77 eth2 0\n");
    char *text = nullptr;
    int size = 0;
    // The unit asks for /proc/net/ipv6_neighbor and gets the fixture file.
    ASSERT_EQ(pal_read_ipv6_neigh_file("/proc/net/ipv6_neighbor", &text, &size), 0);
    // size counts the terminating NUL as well as the text.
    EXPECT_EQ(size, static_cast<int>(std::strlen(text)) + 1);
    // The text buffer is the caller's to free, with MTYPE_IPV6_NBR_TEXT.
    pal_mem_free(MTYPE_IPV6_NBR_TEXT, text);
    EXPECT_EQ(pal_read_ipv6_neigh_file("/proc/net/none", &text, &size), PAL_NBR_FAIL);

    struct Case {
        int mode;
        const char *addr;
        int result;
        const char *found;  // "address device mac"
    };
    // The dev buffer starts empty. FIND_DEV looks up the address and writes back its device and
    // MAC. NEXT and NEXT_ON_DEV from the last entry give NO_NEXT. An absent address and
    // SECOND_ON_DEV both give FAIL.
    const std::vector<Case> cases = {
        {PAL_NBR_FIND_DEV, "2001:db8::2", 0, "2001:db8::2 eth1 00:11:22:33:44:66"},
        {PAL_NBR_FIND_FIRST, "::", 0, "fe80::1 eth0 00:11:22:33:44:55"},
        {PAL_NBR_FIND_NEXT_ON_DEV, "fe80::1", 0, "fe80::1 eth1 00:11:22:33:44:66"},
        {PAL_NBR_FIND_NEXT, "fe80::1", 0, "2001:db8::2 eth1 00:11:22:33:44:66"},
        {PAL_NBR_FIND_NEXT, "2001:db8::3", PAL_NBR_NO_NEXT, nullptr},
        {PAL_NBR_FIND_NEXT_ON_DEV, "2001:db8::3", PAL_NBR_NO_NEXT, nullptr},
        {PAL_NBR_FIND_DEV, "2001:db8::9", PAL_NBR_FAIL, nullptr},
        {PAL_NBR_FIND_SECOND_ON_DEV, "fe80::1", PAL_NBR_FAIL, nullptr},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(std::to_string(k.mode) + " " + k.addr);
        in6_addr a = ip6(k.addr);
        char dev[PAL_NBR_DEV_SIZE] = {};
        uint8_t mac[6] = {};
        EXPECT_EQ(pal_ipv6_nbr_entry_find(&a, dev, mac, k.mode), k.result);
        if (k.found != nullptr) {
            EXPECT_EQ(
                ktest::ip_text(a.s6_addr, AF_INET6) + " " + dev + " " + ktest::hw_text(mac, 6),
                k.found);
        }
    }
    // Shorter than one address, or not parsed.
    for (const char *bad : {"fe80 1 80", "x"}) {
        proc.write("ipv6_neighbor", bad);
        in6_addr a{};
        char dev[PAL_NBR_DEV_SIZE];
        uint8_t mac[6];
        EXPECT_EQ(pal_ipv6_nbr_entry_find(&a, dev, mac, PAL_NBR_FIND_FIRST), PAL_NBR_FAIL);
    }
    // A line whose fields do not make a full entry: "2" in place of "80" and no last number.
    proc.write("ipv6_neighbor", std::string(kHexA) + " 1 2 00:11:22:33:44:55 eth0");
    in6_addr a{};
    char dev[PAL_NBR_DEV_SIZE];
    uint8_t mac[6];
    EXPECT_EQ(pal_ipv6_nbr_entry_find(&a, dev, mac, PAL_NBR_FIND_FIRST), PAL_NBR_FAIL);
    // A null address fails like an unreadable file.
    EXPECT_EQ(pal_ipv6_nbr_entry_find(nullptr, dev, mac, PAL_NBR_FIND_FIRST), PAL_NBR_FAIL);
}

TEST_F(KernelNbr, EntryGetAnswersForTheEntryAskedFor) {
    veths();
    // The same address on both devices, and one more after it: the answer
    // is t0a's, whatever the dump's order.
    ASSERT_TRUE(
        run("ip neigh add 10.0.0.5 lladdr 02:00:00:00:00:05 dev t0a nud stale && "
            "ip neigh add 10.0.0.5 lladdr 02:00:00:00:01:05 dev t1a nud permanent && "
            "ip neigh add 10.0.1.7 lladdr 02:00:00:00:01:07 dev t1a nud reachable && "
            "ip -6 neigh add 2001:db8::5 lladdr 02:00:00:00:06:05 dev t0a nud stale && "
            "ip -6 neigh add 2001:db8::5 lladdr 02:00:00:00:06:15 dev t1a nud permanent"));
    struct Case {
        int ifindex;
        const char *addr;
        const char *lladdr;
        int code;
        int type;
    };
    const std::vector<Case> cases = {
        {t0a, "10.0.0.5", "02:00:00:00:00:05", PAL_NBR_STATE_STALE, PAL_NBR_TYPE_OTHER},
        {t1a, "10.0.0.5", "02:00:00:00:01:05", PAL_NBR_STATE_UNKNOWN, PAL_NBR_TYPE_STATIC},
        {t0a, "2001:db8::5", "02:00:00:00:06:05", PAL_NBR_STATE_STALE, PAL_NBR_TYPE_OTHER},
        {t1a, "2001:db8::5", "02:00:00:00:06:15", PAL_NBR_STATE_UNKNOWN, PAL_NBR_TYPE_STATIC},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.addr + std::string(c.ifindex == t0a ? " t0a" : " t1a"));
        uint8_t ll[6] = {};
        // age starts at -1, so a success must set it.
        int len = 6, code = 0, type = 0, age = -1;
        // The family is chosen by whether the text holds a colon. Both forms are parsed, but only
        // the matching one is passed on.
        bool v6 = std::strchr(c.addr, ':') != nullptr;
        in_addr a4 = ip4(c.addr);
        in6_addr a6 = ip6(c.addr);
        int rc = v6 ? pal_ipv6_nbr_entry_get(c.ifindex, &a6, ll, &len, &code, &type, &age)
                    : pal_arp_entry_get(c.ifindex, &a4, ll, &len, &code, &type, &age);
        ASSERT_EQ(rc, 0);
        EXPECT_EQ(ktest::hw_text(ll, 6), c.lladdr);
        EXPECT_EQ(len, 6);
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(type, c.type);
        time_t now = pal_time_current(nullptr);
        // age is a time stamp, not a span: it must lie within the last ten seconds of
        // pal_time_current.
        EXPECT_LE(age, now);
        EXPECT_GE(age, now - 10);
    }
    // Absent entries and arguments that cannot hold the answer.
    uint8_t ll[6];
    int len = 6, code = 0, type = 0, age = 0;
    in_addr a = ip4("10.0.0.77");
    // An address with no entry at all fails.
    EXPECT_EQ(pal_arp_entry_get(t0a, &a, ll, &len, &code, &type, &age), PAL_NBR_FAIL);
    a = ip4("10.0.1.7");
    EXPECT_EQ(pal_arp_entry_get(t0a, &a, ll, &len, &code, &type, &age), PAL_NBR_FAIL);
    EXPECT_EQ(pal_arp_entry_get(t1a, &a, ll, &len, &code, &type, &age), 0);
    EXPECT_EQ(code, PAL_NBR_STATE_REACHABLE);
    // A length of 5 cannot hold the 6-byte address, so the call fails.
    len = 5;
    EXPECT_EQ(pal_arp_entry_get(t1a, &a, ll, &len, &code, &type, &age), PAL_NBR_FAIL);
    len = 6;
    // A null output for the type fails even though every other argument is valid.
    EXPECT_EQ(pal_arp_entry_get(t1a, &a, ll, &len, &code, nullptr, &age), PAL_NBR_FAIL);
    EXPECT_EQ(pal_arp_entry_get(t1a, nullptr, ll, &len, &code, &type, &age), PAL_NBR_FAIL);
}

TEST_F(KernelNbr, StatesAreSetAndAcknowledged) {
    veths();
    ASSERT_TRUE(
        run("ip neigh add 10.0.0.5 lladdr 02:00:00:00:00:05 dev t0a nud stale && "
            "ip -6 neigh add 2001:db8::5 lladdr 02:00:00:00:06:05 dev t0a nud reachable"));
    in_addr a = ip4("10.0.0.5");
    in6_addr a6 = ip6("2001:db8::5");
    // Moves the existing stale entry to REACHABLE, and the IPv6 one from REACHABLE to STALE.
    EXPECT_EQ(pal_set_arp_entry_extra_info(0, t0a, &a, PAL_NBR_STATE_REACHABLE), 0);
    EXPECT_EQ(pal_set_ipv6_nbr_entry_extra_info(0, t0a, &a6, PAL_NBR_STATE_STALE), 0);
    std::vector<std::string> want = {"10.0.0.5 02:00:00:00:00:05 REACHABLE",
                                     "2001:db8::5 02:00:00:00:06:05 STALE"};
    EXPECT_EQ(neighbours("t0a"), want);
    // The INVALID state removes the entry rather than setting a state.
    EXPECT_EQ(pal_set_arp_entry_extra_info(0, t0a, &a, PAL_NBR_STATE_INVALID), 0);
    EXPECT_EQ(neighbours("t0a"), std::vector<std::string>{want[1]});
    // The kernel's refusals come back: no such entry, no such device.
    EXPECT_EQ(pal_set_arp_entry_extra_info(0, t0a, &a, PAL_NBR_STATE_INVALID), -ENOENT);
    EXPECT_EQ(pal_set_arp_entry_extra_info(0, t0a, &a, PAL_NBR_STATE_STALE), -ENOENT);
    // Ifindex 9999 names no device, and the kernel's -ENODEV comes back unchanged.
    EXPECT_EQ(pal_set_arp_entry_extra_info(0, 9999, &a, PAL_NBR_STATE_STALE), -ENODEV);
    // A null address is refused with PAL_NBR_FAIL.
    EXPECT_EQ(pal_set_arp_entry_extra_info(0, t0a, nullptr, PAL_NBR_STATE_STALE), PAL_NBR_FAIL);
}

TEST_F(KernelNbr, RequestBytes) {
    veths();
    ASSERT_TRUE(run("ip neigh add 10.0.0.5 lladdr 02:00:00:00:00:05 dev t0a nud stale"));
    in_addr a = ip4("10.0.0.5");
    in6_addr a6 = ip6("2001:db8::5");
    const uint8_t mac[6] = {2, 0, 0, 0, 6, 5};
    const uint16_t req = NLM_F_REQUEST, ack = NLM_F_ACK;
    // Appends the 4- or 16-byte NDA_DST that every expected request carries.
    auto with_dst = [](Msg m, const void *addr, size_t n) { return m.attr(NDA_DST, addr, n); };
    struct Case {
        const char *what;
        std::function<void()> call;
        std::vector<uint8_t> bytes;
    };
    // The query sends whatever these six bytes hold as its NDA_LLADDR.
    uint8_t ll[6] = {0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};
    int len = 6, type = 0, age = 0;
    // The code arguments of the two queries start with different values, and the expected
    // ndm_state differs between them (NUD_PERMANENT and NUD_FAILED).
    int stale = PAL_NBR_STATE_STALE, other = PAL_NBR_STATE_REACHABLE;
    // Every case expects sequence number 1. State changes add NLM_F_REPLACE to the request and ack
    // flags, removal sends RTM_DELNEIGH with NUD_FAILED, and queries use NETLINK_DUMP_FLAGS with
    // an unpadded final NDA_LLADDR.
    const std::vector<Case> cases = {
        {"state", [&] { pal_set_arp_entry_extra_info(0, t0a, &a, PAL_NBR_STATE_REACHABLE); },
         with_dst(nbr_req(RTM_NEWNEIGH, req | NLM_F_REPLACE | ack, 1, AF_INET, t0a, NUD_REACHABLE),
                  &a, 4)
             .done()},
        {"removal", [&] { pal_set_arp_entry_extra_info(0, t0a, &a, PAL_NBR_STATE_INVALID); },
         with_dst(nbr_req(RTM_DELNEIGH, req | ack, 1, AF_INET, t0a, NUD_FAILED), &a, 4).done()},
        {"IPv6 state",
         [&] { pal_set_ipv6_nbr_entry_extra_info(0, t1a, &a6, PAL_NBR_STATE_INCOMPLETE); },
         with_dst(
             nbr_req(RTM_NEWNEIGH, req | NLM_F_REPLACE | ack, 1, AF_INET6, t1a, NUD_INCOMPLETE),
             &a6, 16)
             .done()},
        {"query", [&] { pal_arp_entry_get(t0a, &a, ll, &len, &other, &type, &age); },
         unpadded(
             with_dst(nbr_req(RTM_GETNEIGH, NETLINK_DUMP_FLAGS, 1, AF_INET, t0a, NUD_PERMANENT), &a,
                      4)
                 .attr(NDA_LLADDR, ll, 6),
             2)},
        {"query for a stale entry",
         [&] { pal_ipv6_nbr_entry_get(t0a, &a6, ll, &len, &stale, &type, &age); },
         unpadded(with_dst(nbr_req(RTM_GETNEIGH, NETLINK_DUMP_FLAGS, 1, AF_INET6, t0a, NUD_FAILED),
                           &a6, 16)
                      .attr(NDA_LLADDR, ll, 6),
                  2)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh log per case clears what earlier cases sent and installs the hooks for this one
        // call.
        SendLog log;
        c.call();
        // Each call must send exactly one request.
        ASSERT_EQ(SendLog::sent().size(), 1u);
        EXPECT_EQ(SendLog::sent()[0], c.bytes);
    }

    // The IPv6 request of the neighbour table goes out as it is.
    ktest::FakeKernel k;
    netlink_sock nl{};
    char name[] = "fake";
    // The fake kernel's socket stands in for a netlink socket and records each message written to
    // it.
    nl.sock = k.fd();
    nl.name = name;
    auto v6 = [&](uint16_t mtype, uint16_t flags, uint16_t state) {
        // Sequence 0 here, unlike the requests of the transport above.
        Msg m(mtype, flags, 0, static_cast<uint32_t>(getpid()));
        m.put8(AF_INET6).put8(0).put16(0).put32(static_cast<uint32_t>(t0a)).put16(state);
        m.put8(0).put8(RTN_UNICAST);
        return m.attr(NDA_DST, &a6, 16);
    };
    std::vector<uint8_t> add =
        unpadded(v6(RTM_NEWNEIGH, 0x601, NUD_PERMANENT).attr(NDA_LLADDR, mac, 6), 2);
    struct Send {
        int type;
        std::vector<uint8_t> bytes;
    };
    // Removal carries only the address with state 0. For RTM_GETNEIGH the expected bytes have
    // type, flags and state all 0.
    for (const Send &s : std::vector<Send>{{RTM_NEWNEIGH, add},
                                           {RTM_DELNEIGH, v6(RTM_DELNEIGH, req, 0).done()},
                                           {RTM_GETNEIGH, v6(0, 0, 0).done()}}) {
        // The return value is the number of bytes written.
        EXPECT_EQ(netlink_ipv6_nbr_send(&nl, s.type, &a6, mac, t0a),
                  static_cast<ssize_t>(s.bytes.size()));
        EXPECT_EQ(k.sent(), std::vector<std::vector<uint8_t>>{s.bytes}) << s.type;
    }
    // An add with no MAC is refused with -1.
    EXPECT_EQ(netlink_ipv6_nbr_send(&nl, RTM_NEWNEIGH, &a6, nullptr, t0a), -1);
}

TEST_F(KernelNbr, TableStatesInsideTheFib) {
    ASSERT_TRUE(ktest::make_handle(0, false));
    ASSERT_TRUE(ktest::make_handle(3, true));
    // The namespace inode is recorded so the test can check that the calls come back to the
    // caller's own namespace.
    ino_t start = ktest::self_ns();
    ASSERT_TRUE(
        run("ip -n korvifib3 link add t3 type veth peer name t3b && "
            "ip -n korvifib3 link add t3x type veth peer name t3y && "
            "ip -n korvifib3 link set t3 up && ip -n korvifib3 link set t3x up && "
            "ip -n korvifib3 neigh add 10.3.0.2 lladdr 02:00:00:00:03:02 dev t3 nud stale && "
            "ip -n korvifib3 neigh add 10.3.0.3 lladdr 02:00:00:00:03:03 dev t3 nud permanent && "
            "ip -n korvifib3 neigh add 10.3.0.4 lladdr 02:00:00:00:03:04 dev t3 nud stale && "
            "ip -n korvifib3 neigh add 10.3.0.2 lladdr 02:00:00:00:03:12 dev t3x nud stale"));
    std::string j = sh("ip -n korvifib3 -j link show dev t3");
    // "\"ifindex\":" is 10 characters, so the number starts right after them.
    int idx = std::stoi(j.substr(j.find("\"ifindex\":") + 10));
    add_if("t3", idx);
    // The interface is bound to vr1 and then to blue, and each binding must succeed before the fib
    // calls.
    ASSERT_EQ(if_vr_bind(&vr1->ifm, idx), 1);
    ASSERT_EQ(if_vrf_bind(&blue->ifm, idx), 1);

    // Dynamic entries of t3 (looked up in the fib's VRF); the permanent one
    // and t3x's stay as they were.
    EXPECT_EQ(pal_arp_table_extra_info_set(3, "t3", -1, nullptr, PAL_NBR_STATE_REACHABLE, nullptr),
              0);
    // The change was made inside korvifib3, yet the caller is back in its own namespace.
    EXPECT_EQ(ktest::self_ns(), start);
    std::vector<std::string> t3 = neighbours("t3", "korvifib3");
    // Sorted, because the kernel's order is not fixed.
    std::sort(t3.begin(), t3.end());
    EXPECT_EQ(t3, (std::vector<std::string>{"10.3.0.2 02:00:00:00:03:02 REACHABLE",
                                            "10.3.0.3 02:00:00:00:03:03 PERMANENT",
                                            "10.3.0.4 02:00:00:00:03:04 REACHABLE"}));
    EXPECT_EQ(neighbours("t3x", "korvifib3"),
              std::vector<std::string>{"10.3.0.2 02:00:00:00:03:12 STALE"});

    // One address, given its ifindex.
    in_addr a = ip4("10.3.0.4");
    EXPECT_EQ(pal_arp_table_extra_info_set(3, nullptr, idx, &a, PAL_NBR_STATE_INVALID, nullptr), 0);
    EXPECT_EQ(neighbours("t3", "korvifib3").size(), 2u);
    // t3x is no interface of the VRF: the kernel's refusal is the result.
    EXPECT_EQ(pal_arp_table_extra_info_set(3, "t3x", -1, nullptr, PAL_NBR_STATE_DELAY, nullptr),
              -ENODEV);
    EXPECT_EQ(ktest::self_ns(), start);
    // Fib 7 was never set up, so the call fails with -1.
    EXPECT_EQ(pal_arp_table_extra_info_set(7, nullptr, -1, nullptr, PAL_NBR_STATE_DELAY, nullptr),
              -1);
}

TEST(KernelNbrText, DisplayLine) {
    interface ifp {};
    // The device column of the line comes from this interface name.
    std::snprintf(ifp.name, sizeof ifp.name, "%s", "eth0");
    struct Case {
        uint16_t state;
        const char *line;
    };
    // PERMANENT 0x80 prints "static" and REACHABLE 0x02 prints "dynamic". FAILED 0x20 prints
    // nothing. The MAC words print as three dotted groups of four hex digits.
    const std::vector<Case> cases = {
        {0x80, "2001:db8::7                              0200.001a.2b3c   eth0       static   \n"},
        {0x02, "2001:db8::7                              0200.001a.2b3c   eth0       dynamic  \n"},
        {0x20, ""},
    };
    for (const Case &c : cases) {
        pal_nbr_entry e{};
        inet_pton(AF_INET6, "2001:db8::7", &e.addr);
        e.mac[0] = 0x0200;
        e.mac[1] = 0x001a;
        e.mac[2] = 0x2b3c;
        e.ifp = &ifp;
        e.state = c.state;
        std::string out;
        // capture appends everything written through this output to `out`.
        pal_nbr_output o{capture, &out};
        int rc = pal_raq_nbr_entry(&e, &o);
        EXPECT_EQ(out, c.line) << c.state;
        // The result is the number of bytes written, 0 when the entry is skipped.
        EXPECT_EQ(rc, static_cast<int>(out.size()));
    }
}

}  // namespace
}  // namespace knbr_test
