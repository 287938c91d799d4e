/*
 * Exercises the kernel interface calls against real links made with the ip tool, checking each
 * result both in the interface record and in what ip, sysfs or /proc report afterwards. The
 * helpers above the fixtures read that state back from `ip -j` JSON and from single-line files.
 * KernelIf adds veth pairs and fib handles; KernelIfAddresses also runs kernel_init and binds
 * links to a VR and VRF before the address calls. One test scripts the kernel's netlink answers
 * through a fake slot, and several mount tmpfs or sysfs over system paths so that the inputs are
 * the test's own.
 */
#include "lib/kernel/kernel_if.h"

#include <gtest/gtest.h>
#include <net/if.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <climits>
#include <fstream>
#include <string>
#include <vector>

#include "lib/core/prefix.h"
#include "lib/if/if_addr.h"
#include "lib/kernel/kernel_fib.h"
#include "tests/kernel/kernel_fixture.h"
#include "tests/kernel/kernel_route_fixture.h"
#include "tests/support/files.h"

namespace kif_test {
namespace {

using ktest::run;
using ktest::sh;

// One field of the first object of `ip -j` output: its text (quotes
// dropped), "" when absent.
std::string json_field(const std::string &json, const std::string &key) {
    // The key must be followed directly by a colon, which matches ip's compact JSON; the first
    // occurrence anywhere in the text is used. Example: with {"ifindex":5,"mtu":1400} and key mtu,
    // at lands on '1' and the value runs to the comma, giving "1400".
    std::string head = "\"" + key + "\":";
    size_t at = json.find(head);
    if (at == std::string::npos) {
        return "";
    }
    at += head.size();
    if (json[at] == '"') {
        return json.substr(at + 1, json.find('"', at + 1) - at - 1);
    }
    // An unquoted value ends at the first comma, brace or bracket; if none follows, npos minus at
    // makes substr take the rest of the text.
    return json.substr(at, json.find_first_of(",}]", at) - at);
}

std::string link_json(const std::string &dev, const std::string &ns = "") {
    // A non-empty ns adds "-n ns ", so the query runs in that named namespace, e.g. "ip -n
    // korvifib3 -j link show dev t3".
    return sh("ip " + (ns.empty() ? "" : "-n " + ns + " ") + "-j link show dev " + dev);
}

bool link_up(const std::string &dev) {
    // A plain substring test: any quoted UP anywhere in the link's JSON counts, not only an entry
    // in the flags list.
    return link_json(dev).find("\"UP\"") != std::string::npos;
}

std::string first_line(const std::string &path) {
    std::string s = test_files::slurp(path);
    // With no newline, find gives npos and the whole text is returned.
    return s.substr(0, s.find('\n'));
}

class KernelIf : public ktest::KernelContext {
  protected:
    // A veth pair t0a (ours) and t0b, both down.
    interface *veth() {
        // The record's ifindex is the kernel's index for t0a, read right after the pair is
        // created.
        EXPECT_TRUE(run("ip link add t0a type veth peer name t0b"));
        return add_if("t0a", static_cast<int32_t>(if_nametoindex("t0a")));
    }
    // Fib 0's handle and a fresh namespace for fib 3 (VRF blue).
    void fib3() {
        ASSERT_TRUE(ktest::make_handle(0, false));
        ASSERT_TRUE(ktest::make_handle(3, true));
    }
};

TEST_F(KernelIf, IoctlsReadAndSetTheKernelsValues) {
    interface *ifp = veth();
    // Zeroing ifindex first shows that get_index both returns the kernel's index and stores it in
    // the record.
    ifp->ifindex = 0;
    int idx = pal_kernel_if_get_index(ifp);
    EXPECT_EQ(idx, static_cast<int>(if_nametoindex("t0a")));
    EXPECT_EQ(ifp->ifindex, idx);

    // A new veth is down but broadcast-capable; flags_get copies the kernel's flags into
    // ifp->flags.
    ASSERT_EQ(pal_kernel_if_flags_get(ifp), 0);
    EXPECT_EQ(ifp->flags & IFF_UP, 0u);
    EXPECT_NE(ifp->flags & IFF_BROADCAST, 0u);
    ASSERT_TRUE(run("ip link set t0a up"));
    // refresh has to reread the flags after ip changed the link behind the record's back.
    ASSERT_EQ(pal_kernel_if_flags_refresh(ifp), 0);
    EXPECT_NE(ifp->flags & IFF_UP, 0u);

    ASSERT_EQ(pal_kernel_if_mtu_get(ifp), 0);
    EXPECT_EQ(ifp->mtu, 1500u);
    ASSERT_EQ(pal_kernel_if_mtu_set(ifp, 1400), 0);
    EXPECT_EQ(ifp->mtu, 1400u);
    EXPECT_EQ(json_field(link_json("t0a"), "mtu"), "1400");
    // The kernel's refusal is the result, and the record keeps its value.
    errno = 0;
    EXPECT_EQ(pal_kernel_if_mtu_set(ifp, 50), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(ifp->mtu, 1400u);

    EXPECT_EQ(pal_kernel_if_hwaddr_get(ifp), 0);
    EXPECT_EQ(ifp->hw_addr_len, 6u);
    // hw_text prints the six bytes in ip's colon form, so the record can be compared with the
    // address field.
    EXPECT_EQ(ktest::hw_text(ifp->hw_addr, 6), json_field(link_json("t0a"), "address"));

    // A point-to-point tun has no hardware address: length 0.
    ASSERT_TRUE(run("ip tuntap add tn0 mode tun"));
    interface *tun = add_if("tn0", static_cast<int32_t>(if_nametoindex("tn0")));
    // The stale length of 6 shows the call clears it rather than leaving it.
    tun->hw_addr_len = 6;
    EXPECT_EQ(pal_kernel_if_hwaddr_get(tun), 0);
    EXPECT_EQ(tun->hw_addr_len, 0u);
    EXPECT_EQ(pal_kernel_if_const_128(), 128);
}

TEST_F(KernelIf, UnknownAndInvalidNamesChangeNothing) {
    // An unknown name, one with a slash, one of 16 characters, an alias-style name and an empty
    // one. The index, flags and MTU calls fail and leave the sentinels below alone, while
    // hwaddr_get returns 0 with the length cleared and bandwidth_update fails yet zeroes the
    // bandwidth.
    for (const char *name : {"nosuch0", "a/b", "0123456789abcdef", "x:1", ""}) {
        SCOPED_TRACE(name);
        interface ifp {};
        std::snprintf(ifp.name, sizeof ifp.name, "%s", name);
        ifp.ifindex = 77;
        ifp.flags = 0x1043;
        ifp.mtu = 1234;
        ifp.hw_addr_len = 6;
        ifp.type = IF_TYPE_ETHERNET;
        ifp.bandwidth = 9;
        EXPECT_EQ(pal_kernel_if_get_index(&ifp), -1);
        EXPECT_EQ(pal_kernel_if_flags_get(&ifp), -1);
        EXPECT_EQ(pal_kernel_if_flags_set(&ifp, IFF_UP), -1);
        EXPECT_EQ(pal_kernel_if_mtu_set(&ifp, 1400), -1);
        EXPECT_EQ(pal_kernel_if_mtu_get(&ifp), -1);
        EXPECT_EQ(pal_kernel_if_hwaddr_get(&ifp), 0);
        int duplex = 5;
        // On failure the duplex output keeps the caller's value.
        EXPECT_EQ(pal_kernel_if_duplex_get(&ifp, &duplex), -1);
        EXPECT_EQ(duplex, 5);
        EXPECT_EQ(ifp.ifindex, 77);
        EXPECT_EQ(ifp.flags, 0x1043u);
        EXPECT_EQ(ifp.mtu, 1234u);
        EXPECT_EQ(ifp.hw_addr_len, 0u);
        EXPECT_EQ(pal_kernel_if_bandwidth_update(&ifp), -1);
        EXPECT_EQ(ifp.bandwidth, 0.0);
    }
    // A null record is refused as well.
    EXPECT_EQ(pal_kernel_if_flags_get(nullptr), -1);
}

TEST_F(KernelIf, FlagsAreSentFromTheStoredOnes) {
    interface *ifp = veth();
    ASSERT_TRUE(run("ip link set t0a up"));
    // Stale stored flags (not up) plus promiscuous: the link goes down.
    ifp->flags = IFF_BROADCAST | IFF_MULTICAST;
    // flags_set sends the stored flags ORed with the new bit rather than the kernel's current
    // ones, so the missing IFF_UP takes the link down; the stored flags themselves stay as they
    // were.
    ASSERT_EQ(pal_kernel_if_flags_set(ifp, IFF_PROMISC), 0);
    EXPECT_EQ(ifp->flags, static_cast<uint32_t>(IFF_BROADCAST | IFF_MULTICAST));
    std::string j = link_json("t0a");
    EXPECT_NE(j.find("\"PROMISC\""), std::string::npos);
    EXPECT_EQ(j.find("\"UP\""), std::string::npos);
    // unset likewise sends the stored flags without the bit; these include IFF_UP, so the link
    // stays up.
    ifp->flags = IFF_UP | IFF_BROADCAST | IFF_MULTICAST | IFF_PROMISC;
    ASSERT_EQ(pal_kernel_if_flags_unset(ifp, IFF_PROMISC), 0);
    j = link_json("t0a");
    EXPECT_EQ(j.find("\"PROMISC\""), std::string::npos);
    EXPECT_NE(j.find("\"UP\""), std::string::npos);
}

TEST_F(KernelIf, HardwareAddressBringsTheLinkBackUp) {
    // sysfs of this namespace shows the link's carrier drops.
    ASSERT_EQ(mount("sysfs", "/sys", "sysfs", 0, nullptr), 0);
    interface *ifp = veth();
    // A veth only gets carrier once both ends are up, so the test polls until the carrier file
    // shows 1.
    ASSERT_TRUE(run("ip link set t0b up && ip link set t0a up"));
    auto drops = [] { return first_line("/sys/class/net/t0a/carrier_down_count"); };
    ASSERT_TRUE(until([&] { return first_line("/sys/class/net/t0a/carrier") == "1"; }));
    // result is what hwaddr_set must return; went_down is whether carrier_down_count must change
    // during the call.
    struct Case {
        const char *what;
        bool up;
        std::vector<uint8_t> mac;
        int len;
        int result;
        bool went_down;
    };
    // Only the refusal while up is expected to bounce the link and be counted as a carrier drop; a
    // refusal while down and a five-byte length leave the counter unchanged.
    const std::vector<Case> cases = {
        {"taken while up", true, {0x02, 0, 0, 0, 0, 7}, 6, 0, false},
        // A multicast address is refused up and down: the link comes back.
        {"refused while up", true, {0x01, 0, 0x5e, 0, 0, 1}, 6, PAL_KERNEL_IF_FAIL, true},
        {"refused while down", false, {0x01, 0, 0x5e, 0, 0, 2}, 6, PAL_KERNEL_IF_FAIL, false},
        {"length 5", true, {0x02, 0, 0, 0, 0, 9}, 5, PAL_KERNEL_IF_FAIL, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(run(std::string("ip link set t0a ") + (c.up ? "up" : "down")));
        ASSERT_EQ(pal_kernel_if_flags_get(ifp), 0);
        std::string before = json_field(link_json("t0a"), "address");
        std::string down_before = drops();
        EXPECT_EQ(pal_kernel_if_hwaddr_set(nullptr, ifp, c.mac.data(), c.len), c.result);
        std::string after = json_field(link_json("t0a"), "address");
        // On success ip must show exactly the requested bytes; on failure the address seen before
        // the call.
        EXPECT_EQ(after, c.result == 0 ? ktest::hw_text(c.mac.data(), 6) : before);
        EXPECT_EQ(link_up("t0a"), c.up);
        // A change in the drop counter shows the call took the link down around the attempt.
        EXPECT_EQ(drops() != down_before, c.went_down);
    }
}

TEST_F(KernelIf, IoctlsRunInTheInterfacesFib) {
    fib3();
    // The namespace inode is taken here so the later checks show that each call enters fib 3's
    // namespace and always returns to this one.
    ino_t start = ktest::self_ns();
    ASSERT_TRUE(run("ip -n korvifib3 link add t3 type veth peer name t3b"));
    int idx3 = std::stoi(json_field(link_json("t3", "korvifib3"), "ifindex"));
    // An index of 0 makes get_index find t3 by name inside korvifib3.
    interface *ifp = add_if("t3", 0);
    ifp->vrf = blue;
    ifp->type = IF_TYPE_ETHERNET;
    EXPECT_EQ(pal_kernel_if_get_index(ifp), idx3);
    EXPECT_EQ(ktest::self_ns(), start);
    EXPECT_EQ(pal_kernel_if_mtu_set(ifp, 1300), 0);
    EXPECT_EQ(json_field(link_json("t3", "korvifib3"), "mtu"), "1300");
    EXPECT_EQ(pal_kernel_if_mtu_set(ifp, 50), -1);
    EXPECT_EQ(ktest::self_ns(), start);
    const uint8_t mac[6] = {0x02, 0, 0, 0, 3, 3};
    EXPECT_EQ(pal_kernel_if_hwaddr_set(nullptr, ifp, mac, 6), 0);
    EXPECT_EQ(json_field(link_json("t3", "korvifib3"), "address"), "02:00:00:00:03:03");
    int duplex = -1;
    EXPECT_EQ(pal_kernel_if_duplex_get(ifp, &duplex), 0);
    // A veth reports full duplex, which ethtool encodes as 1.
    EXPECT_EQ(duplex, 1);
    EXPECT_EQ(pal_kernel_if_bandwidth_update(ifp), 0);
    // veth reports 10000 Mb/s; stored as bytes per second that is 10000 × 1e6 / 8 = 1.25e9.
    EXPECT_EQ(ifp->bandwidth, 1.25e9);
    EXPECT_EQ(ktest::self_ns(), start);

    // A fib that cannot be entered: nothing is done to fib 0's namesake.
    kva_vrf *red = kva_vrf_get_by_name(kva_vr_get_by_id(lg, 2), "red");
    // Fib 7 has no namespace to enter. A t3 of the same name is made in this namespace, and its
    // MTU staying 1500 shows the failed call did not fall back to it.
    ASSERT_EQ(kva_vrf_set_fib_id(red, 7), 0);
    ASSERT_TRUE(run("ip link add t3 type veth peer name t3c"));
    ifp->vrf = red;
    EXPECT_EQ(pal_kernel_if_mtu_set(ifp, 1280), -1);
    EXPECT_EQ(json_field(link_json("t3"), "mtu"), "1500");
    EXPECT_EQ(ktest::self_ns(), start);
}

TEST_F(KernelIf, SpeedGivesTheBandwidth) {
    // Three kinds of device: a veth that reports a speed, a bridge whose reported speed is
    // refused, and an ifb with no ethtool support.
    ASSERT_TRUE(
        run("ip link add t0a type veth peer name t0b && ip link add br0 type bridge && ip link add "
            "ifb0 type ifb"));
    struct Case {
        const char *dev;
        int result;
        double bandwidth;
        const char *log;
    };
    // The bridge still returns 0 but logs and stores 0; the ifb returns -1. Both overwrite the
    // preset bandwidth of 7.
    const std::vector<Case> cases = {
        {"t0a", 0, 1.25e9, "10 GB \n"},
        {"br0", 0, 0.0, "ioctl() returned illegal value. Setting bandwidth to 0"},
        {"ifb0", -1, 0.0, "Operation not supported \n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.dev);
        interface *ifp = add_if(c.dev, static_cast<int32_t>(if_nametoindex(c.dev)));
        ifp->type = IF_TYPE_ETHERNET;
        ifp->bandwidth = 7;
        // Standard error is captured so the logged text of each case can be matched.
        testing::internal::CaptureStderr();
        EXPECT_EQ(pal_kernel_if_bandwidth_get(ifp), c.result);
        std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(ifp->bandwidth, c.bandwidth);
        EXPECT_NE(log.find(c.log), std::string::npos) << log;
    }
    interface *ifp = add_if("t0a", static_cast<int32_t>(if_nametoindex("t0a")));
    // A configured bandwidth stays; other types have none.
    ifp->bandwidth_configured = 1;
    ifp->bandwidth = 5;
    EXPECT_EQ(pal_kernel_if_bandwidth_update(ifp), 0);
    EXPECT_EQ(ifp->bandwidth, 5.0);
    ifp->bandwidth_configured = 0;
    // A PPP record gets bandwidth 0 and still returns 0.
    ifp->type = IF_TYPE_PPP;
    EXPECT_EQ(pal_kernel_if_bandwidth_update(ifp), 0);
    EXPECT_EQ(ifp->bandwidth, 0.0);

    int duplex = -1;
    // duplex_get writes both the output and ifp->duplex.
    EXPECT_EQ(pal_kernel_if_duplex_get(ifp, &duplex), 0);
    EXPECT_EQ(duplex, 1);
    EXPECT_EQ(ifp->duplex, 1u);
    // veth takes no settings: the refusal is the result.
    for (int mode : {PAL_IF_DUPLEX_HALF, PAL_IF_DUPLEX_AUTO}) {
        // errno is cleared per mode so each EOPNOTSUPP check belongs to its own call.
        errno = 0;
        EXPECT_EQ(pal_kernel_if_duplex_set(ifp, mode), -1);
        EXPECT_EQ(errno, EOPNOTSUPP);
    }
}

TEST_F(KernelIf, ForwardingSwitches) {
    fib3();
    int on = -1;
    for (int want : {1, 0}) {
        // The second argument is the fib; fib 0 writes the switch files of this namespace, which
        // are read back directly.
        ASSERT_EQ(pal_kernel_ipv4_forwarding_set(want, 0), 0);
        EXPECT_EQ(first_line(PAL_PROC_IPV4_FORWARD), std::to_string(want));
        ASSERT_EQ(pal_kernel_ipv4_forwarding_get(&on), 0);
        EXPECT_EQ(on, want);
        ASSERT_EQ(pal_kernel_ipv6_forwarding_set(want, 0), 0);
        EXPECT_EQ(first_line(PAL_PROC_IPV6_FORWARD), std::to_string(want));
        ASSERT_EQ(pal_kernel_ipv6_forwarding_get(&on), 0);
        EXPECT_EQ(on, want);
    }
    // Fib 3's switches, not fib 0's.
    ino_t start = ktest::self_ns();
    EXPECT_EQ(pal_kernel_ipv4_forwarding_set(1, 3), 0);
    EXPECT_EQ(pal_kernel_ipv6_forwarding_set(1, 3), 0);
    // Writing fib 3's switches leaves the test in its own namespace, and fib 0's IPv4 switch keeps
    // the 0 from the loop.
    EXPECT_EQ(ktest::self_ns(), start);
    EXPECT_EQ(sh("ip netns exec korvifib3 sysctl -n net.ipv4.ip_forward"), "1\n");
    EXPECT_EQ(sh("ip netns exec korvifib3 sysctl -n net.ipv6.conf.all.forwarding"), "1\n");
    EXPECT_EQ(first_line(PAL_PROC_IPV4_FORWARD), "0");
    // Fib 7 cannot be entered, so both calls fail and fib 0's switch is still 0 afterwards.
    EXPECT_EQ(pal_kernel_ipv4_forwarding_set(1, 7), -1);
    EXPECT_EQ(pal_kernel_ipv6_forwarding_set(1, 7), -1);
    EXPECT_EQ(first_line(PAL_PROC_IPV4_FORWARD), "0");

    // The per-interface IPv6 switch is written to that interface's conf directory under /proc.
    EXPECT_EQ(pal_kernel_ipv6_forwarding_set_if("lo", 1), 0);
    EXPECT_EQ(first_line("/proc/sys/net/ipv6/conf/lo/forwarding"), "1");
    EXPECT_EQ(pal_kernel_ipv6_forwarding_set_if("lo", 0), 0);
    EXPECT_EQ(first_line("/proc/sys/net/ipv6/conf/lo/forwarding"), "0");
    // An unknown name, a path climbing into another conf directory, an empty name and a
    // 16-character one are each refused; the all-interfaces switch stays 0 afterwards.
    for (const char *bad : {"nosuch0", "../conf/all", "", "0123456789abcdef"}) {
        EXPECT_EQ(pal_kernel_ipv6_forwarding_set_if(bad, 1), -1) << bad;
    }
    EXPECT_EQ(first_line(PAL_PROC_IPV6_FORWARD), "0");
}

// /proc/net/snmp as a fixture: this process's /proc/self/net under tmpfs.
TEST_F(KernelIf, ForwardingFromSnmpText) {
    // tmpfs over /proc/self/net hides the real snmp file so each case writes its own text.
    ASSERT_EQ(mount("tmpfs", "/proc/self/net", "tmpfs", 0, nullptr), 0);
    struct Case {
        const char *text;
        int result;
        int on;
    };
    // In the Ip line a Forwarding value of 1 means on and 2 means off; a missing value line, a
    // line from another section or an empty file fails and sets the output to 0, overwriting the
    // preset 7.
    const std::vector<Case> cases = {
        {"Ip: Forwarding DefaultTTL\nIp: 1 64\n", 0, 1},
        {"Ip: Forwarding DefaultTTL\nIp: 2 64\n", 0, 0},
        {"Ip: Forwarding DefaultTTL\n", PAL_KERNEL_IF_FAIL, 0},
        {"Ip: Forwarding DefaultTTL\nIcmp: 1\n", PAL_KERNEL_IF_FAIL, 0},
        {"", PAL_KERNEL_IF_FAIL, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        std::ofstream("/proc/self/net/snmp", std::ios::trunc) << c.text;
        int on = 7;
        EXPECT_EQ(pal_kernel_ipv4_forwarding_get(&on), c.result);
        EXPECT_EQ(on, c.on);
    }
    unlink("/proc/self/net/snmp");
    // With the file gone, a null output and a real one both give -1.
    EXPECT_EQ(pal_kernel_ipv4_forwarding_get(nullptr), -1);
    int on = 7;
    EXPECT_EQ(pal_kernel_ipv4_forwarding_get(&on), -1);
    umount("/proc/self/net");
}

// The ethtool program is absent here: a recording stand-in takes its path.
TEST_F(KernelIf, VlanOffloadRunsEthtoolDirectly) {
    char dir[PATH_MAX];
    // realpath resolves /sbin in case it is a link, so tmpfs covers the directory that is actually
    // searched.
    ASSERT_NE(realpath("/sbin", dir), nullptr);
    ASSERT_EQ(mount("tmpfs", dir, "tmpfs", 0, nullptr), 0);
    const std::string fake = std::string(dir) + "/ethtool";
    // Each run: its arguments, whether our descriptor 5 reached it; it
    // writes to its error output and exits with its run number.
    std::ofstream(fake) << "#!/bin/sh\n"
                           "n=$(($(cat /tmp/runs 2>/dev/null | wc -l) + 1))\n"
                           "if [ -e /proc/$$/fd/5 ]; then fd=leak; else fd=clean; fi\n"
                           "echo \"$#|$*|$fd\" >> /tmp/runs\n"
                           "echo noise >&2\n"
                           "exit $n\n";
    // The script must be executable for the call to run it in ethtool's place.
    ASSERT_EQ(chmod(fake.c_str(), 0755), 0);
    // Descriptor 5 stays open across exec unless the call closes it, which the script reports as
    // leak.
    int leak = open("/dev/null", O_RDONLY);
    ASSERT_EQ(dup2(leak, 5), 5);

    // Null, option-like, spaced, slashed and empty names are refused before any run, so no runs
    // file appears.
    for (const char *bad : {static_cast<const char *>(nullptr), "-x", "--help", "a b", "a/b", ""}) {
        EXPECT_EQ(pal_if_vlan_offload_reset(bad), -1);
    }
    EXPECT_FALSE(test_files::exists("/tmp/runs"));
    testing::internal::CaptureStderr();
    // Four runs, each with four arguments and without descriptor 5, in the order rxvlan off,
    // txvlan off, rxvlan on, txvlan on; the result 4 is the last run's exit status, and the
    // script's noise does not reach this process's standard error.
    EXPECT_EQ(pal_if_vlan_offload_reset("t0a"), 4);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(test_files::slurp("/tmp/runs"),
              "4|-K t0a rxvlan off|clean\n"
              "4|-K t0a txvlan off|clean\n"
              "4|-K t0a rxvlan on|clean\n"
              "4|-K t0a txvlan on|clean\n");
    close(5);
    close(leak);
    umount(dir);
}

// An address record of the interface's list, or (listed false) one of
// its own.
connected_address *address(interface *ifp, const char *text, bool listed = true) {
    // str2prefix returns 1 on success, and the family decides whether an IPv4 or IPv6 record is
    // made.
    prefix p{};
    EXPECT_EQ(str2prefix(text, &p), 1) << text;
    connected_address *ifc = p.family == AF_INET ? ifc_new_ipv4(&p.u.prefix4, p.prefixlen, ifp)
                                                 : ifc_new_ipv6(&p.u.prefix6, p.prefixlen, ifp);
    // An unlisted record belongs only to the caller, which must free it, as the tests do with
    // ifc_free.
    if (listed) {
        if (p.family == AF_INET) {
            if_add_ifc_ipv4(ifp, ifc);
        } else {
            if_add_ifc_ipv6(ifp, ifc);
        }
    }
    return ifc;
}

// What each address call makes of the kernel's answer.
TEST_F(KernelIf, AddressResults) {
    interface *eth0 = add_if("eth0", 2);
    // Binding index 2 to vr0 lets the address calls reach fib 0's netlink slot.
    ASSERT_EQ(if_vr_bind(&vr0->ifm, 2), 1);
    connected_address *a4 = address(eth0, "10.0.0.1/24", false);
    connected_address *a6 = address(eth0, "2001:db8::1/64", false);
    using Call = int (*)(interface *, connected_address *);
    struct Case {
        const char *what;
        Call call;
        bool v6;
        int32_t answer;
        int result;
    };
    // add passes the kernel's negative errno through, while add2 and both deletes turn any refusal
    // into -1; IPv6 add counts EEXIST, EAGAIN and EOPNOTSUPP as success but passes EINVAL through.
    const std::vector<Case> cases = {
        {"add", pal_kernel_if_ipv4_address_add, false, 0, 0},
        {"add refused", pal_kernel_if_ipv4_address_add, false, -EEXIST, -EEXIST},
        {"add2 refused", pal_kernel_if_ipv4_address_add2, false, -EEXIST, -1},
        {"add2", pal_kernel_if_ipv4_address_add2, false, 0, 0},
        {"delete refused", pal_kernel_if_ipv4_address_delete, false, -EADDRNOTAVAIL, -1},
        {"delete2 refused", pal_kernel_if_ipv4_address_delete2, false, -EADDRNOTAVAIL, -1},
        {"delete", pal_kernel_if_ipv4_address_delete, false, 0, 0},
        {"IPv6 add", pal_kernel_if_ipv6_address_add, true, 0, 0},
        {"IPv6 add there", pal_kernel_if_ipv6_address_add, true, -EEXIST, 0},
        {"IPv6 add again", pal_kernel_if_ipv6_address_add, true, -EAGAIN, 0},
        {"IPv6 add unsupported", pal_kernel_if_ipv6_address_add, true, -EOPNOTSUPP, 0},
        {"IPv6 add refused", pal_kernel_if_ipv6_address_add, true, -EINVAL, -EINVAL},
        {"IPv6 delete refused", pal_kernel_if_ipv6_address_delete, true, -EADDRNOTAVAIL, -1},
        {"IPv6 delete", pal_kernel_if_ipv6_address_delete, true, 0, 0},
    };
    // The fake slot stands in for fib 0's netlink socket: each case queues one answer, and each
    // call must send exactly one message.
    kwrite::FakeSlot fib0(&netlink_listen[0]);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        fib0.answer({c.answer});
        EXPECT_EQ(c.call(eth0, c.v6 ? a6 : a4), c.result);
        EXPECT_EQ(fib0.sent().size(), 1u);
    }
    // Nothing reaches a kernel without an interface.
    EXPECT_EQ(pal_kernel_if_ipv4_address_add(nullptr, a4), -1);
    EXPECT_EQ(pal_kernel_if_ipv6_address_add(nullptr, a6), -1);
    EXPECT_EQ(fib0.sent().size(), 0u);
    ifc_free(lg, a4);
    ifc_free(lg, a6);
}

class KernelIfAddresses : public KernelIf {
  protected:
    // kernel_init runs only when the base setup neither skipped nor failed fatally.
    void SetUp() override {
        KernelIf::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        ASSERT_EQ(kernel_init(), 0);
    }
    // A kernel link bound to the VRF (looked up in fib 3's namespace when
    // ns is "korvifib3").
    interface *bound(const char *name, kva_vr *vr, kva_vrf *vrf, const std::string &ns = "") {
        // The index is read from ip in the given namespace, then bound to both the VR and the VRF.
        int32_t idx = std::stoi(json_field(link_json(name, ns), "ifindex"));
        interface *ifp = add_if(name, idx);
        if_vr_bind(&vr->ifm, idx);
        if_vrf_bind(&vrf->ifm, idx);
        ifp->flags = IF_FLAG_BROADCAST;
        return ifp;
    }
    // One line per global-scope address with its local, prefixlen and secondary fields.
    static std::string addrs(const std::string &dev, const std::string &ns = "") {
        return kwrite::ip_json(
            (ns.empty() ? "" : "-n " + ns + " ") + "addr show dev " + dev + " scope global",
            {"local", "prefixlen", "secondary"}, "addr_info");
    }
};

TEST_F(KernelIfAddresses, DeleteAllKeepsLoopbackAddresses) {
    ASSERT_TRUE(run("ip link add t0a type veth peer name t0b"));
    interface *t0a = bound("t0a", vr0, vrf0);
    for (const char *a : {"10.1.0.1/24", "10.1.0.2/24", "127.0.0.5/8"}) {
        EXPECT_EQ(pal_kernel_if_ipv4_address_add(t0a, address(t0a, a)), 0) << a;
    }
    EXPECT_EQ(pal_kernel_if_ipv4_address_delete_all(t0a, t0a->ifc_ipv4), 0);
    EXPECT_EQ(kwrite::ip_json("addr show dev t0a", {"local"}, "addr_info"), "local=127.0.0.5\n");
}

TEST_F(KernelIfAddresses, UpdateKeepsTheOrderAndReportsAFailedAdd) {
    ASSERT_TRUE(run("ip link add t0a type veth peer name t0b"));
    interface *t0a = bound("t0a", vr0, vrf0);
    connected_address *old_ifc = address(t0a, "10.1.0.1/24");
    connected_address *second = address(t0a, "10.1.0.2/24");
    ASSERT_EQ(pal_kernel_if_ipv4_address_add(t0a, old_ifc), 0);
    ASSERT_EQ(pal_kernel_if_ipv4_address_add(t0a, second), 0);
    // The second address in the same subnet is marked secondary by the kernel.
    EXPECT_EQ(addrs("t0a"),
              "local=10.1.0.1 prefixlen=24\n"
              "local=10.1.0.2 prefixlen=24 secondary=true\n");
    // The daemon has replaced the old address in its list by the new one.
    if_delete_ifc_ipv4(t0a, old_ifc);
    connected_address *new_ifc = address(t0a, "10.1.0.9/24");
    EXPECT_EQ(pal_kernel_if_ipv4_address_update(t0a, old_ifc, new_ifc), 0);
    EXPECT_EQ(addrs("t0a"),
              "local=10.1.0.9 prefixlen=24\n"
              "local=10.1.0.2 prefixlen=24 secondary=true\n");

    // A listed address the kernel refuses is reported.
    connected_address *bad = address(t0a, "10.2.0.1/24");
    // A prefix length of 40 is impossible for IPv4, so re-adding this listed address is refused;
    // update returns the kernel's -EINVAL while the addresses already on the link are unchanged.
    bad->address->prefixlen = 40;
    EXPECT_EQ(pal_kernel_if_ipv4_address_update(t0a, nullptr, new_ifc), -EINVAL);
    EXPECT_EQ(addrs("t0a"),
              "local=10.1.0.9 prefixlen=24\n"
              "local=10.1.0.2 prefixlen=24 secondary=true\n");
    // old_ifc was taken off the list earlier, so the test frees it itself.
    ifc_free(lg, old_ifc);
    // A null interface gives -1.
    EXPECT_EQ(pal_kernel_if_ipv4_address_update(nullptr, nullptr, new_ifc), -1);
}

TEST_F(KernelIfAddresses, Ipv6RefreshInTheFib) {
    ASSERT_EQ(kernel_fib_create_for_ns(3), 0);
    ASSERT_TRUE(run("ip -n korvifib3 link add t3 type veth peer name t3b"));
    interface *t3 = bound("t3", vr1, blue, "korvifib3");
    connected_address *a6 = address(t3, "2001:db8:3::1/64");
    a6->conf = IFC_CONF_KERNEL_02;
    ASSERT_EQ(pal_kernel_if_ipv6_address_add(t3, a6), 0);
    const std::string fwd = "ip netns exec korvifib3 sysctl -n net.ipv6.conf.t3.forwarding";
    ASSERT_EQ(pal_kernel_ipv6_forwarding_set(1, 3), 0);
    // The interface's switch is turned off so the refresh visibly turns it back on.
    ASSERT_TRUE(run("ip netns exec korvifib3 sysctl -qw net.ipv6.conf.t3.forwarding=0"));
    ino_t start = ktest::self_ns();
    // The refresh runs in fib 3 without moving this thread, and with fib 3 forwarding on it sets
    // t3's switch to 1 again.
    EXPECT_EQ(pal_kernel_ipv6_address_refresh(a6), 0);
    EXPECT_EQ(ktest::self_ns(), start);
    EXPECT_EQ(sh(fwd), "1\n");
    EXPECT_EQ(addrs("t3", "korvifib3"), "local=2001:db8:3::1 prefixlen=64\n");

    // Without forwarding the switch is left alone; an address the kernel
    // did not have is added, and the failed removal reported.
    ASSERT_EQ(pal_kernel_ipv6_forwarding_set(0, 3), 0);
    ASSERT_EQ(pal_kernel_if_ipv6_address_delete(t3, a6), 0);
    // The refresh reports the failed removal of an address the kernel no longer had, yet still
    // adds it back, as the listing below shows.
    EXPECT_EQ(pal_kernel_ipv6_address_refresh(a6), -EADDRNOTAVAIL);
    EXPECT_EQ(sh(fwd), "0\n");
    EXPECT_EQ(addrs("t3", "korvifib3"), "local=2001:db8:3::1 prefixlen=64\n");
    EXPECT_EQ(ktest::self_ns(), start);
}

}  // namespace
}  // namespace kif_test
