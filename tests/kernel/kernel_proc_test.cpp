/*
 * Checks the /proc setters and getters of kernel_proc against the files the kernel shows in the
 * test's namespace. The neighbour setters take a device, a family, a fib and a value. Family
 * PAL_PROC_FAMILY_IPV4 or PAL_PROC_FAMILY_IPV6 writes one tree and 0 writes both. Further tests
 * show that refused values and bad device names leave every file as it was, and that a write in
 * another fib returns to the caller's namespace. Over a tmpfs, the setters open existing files
 * only, never create them and never follow symlinks. The generic accessors read and write plain
 * files the same way.
 */
#include "lib/kernel/kernel_proc.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/kernel/kernel_fixture.h"
#include "tests/support/files.h"

namespace kproc_test {
namespace {

// A /proc value as the kernel shows it, without the newline.
std::string value_of(const std::string &path) {
    std::string s = test_files::slurp(path);
    while (!s.empty() && s.back() == '\n') {
        s.pop_back();
    }
    return s;
}

// The device name is joined into the path as given; these helpers are only called with "lo" or a
// parameter from the case table.
std::string v4(const std::string &dev, const std::string &param) {
    return value_of("/proc/sys/net/ipv4/neigh/" + dev + "/" + param);
}

std::string v6(const std::string &dev, const std::string &param) {
    return value_of("/proc/sys/net/ipv6/neigh/" + dev + "/" + param);
}

class KernelProc : public ktest::KernelContext {};

TEST_F(KernelProc, NeighbourSettersWriteTheirFamilies) {
    using Setter = int (*)(const char *, int, int, int);
    // One setter with the file name it must change under neigh/<dev> in each family's tree and a
    // base value the written values are derived from.
    struct Case {
        Setter set;
        const char *param;
        int value;
    };
    const std::vector<Case> cases = {
        {pal_nbr_delay_first_probe_set, "delay_first_probe_time", 7},
        {pal_nbr_reachable_time_set, "base_reachable_time", 40},
        {pal_nbr_reachable_time_ms_set, "base_reachable_time_ms", 21000},
        {pal_nbr_retrans_time_set, "retrans_time", 150},
        {pal_nbr_retrans_time_ms_set, "retrans_time_ms", 2000},
        {pal_nbr_gc_stale_time_set, "gc_stale_time", 90},
    };
    int bump = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.param);
        // One family, the other, then both (IPv4 first).
        for (int family : {PAL_PROC_FAMILY_IPV4, PAL_PROC_FAMILY_IPV6, 0}) {
            // Both files are read before each write so the family that was not named can be
            // checked to be unchanged.
            std::string old4 = v4("lo", c.param), old6 = v6("lo", c.param);
            // bump grows across every iteration of both loops, so each write differs from whatever
            // the file held and a write that did nothing cannot pass. Traced:
            // delay_first_probe_time writes 8, 9, 10; base_reachable_time writes 44, 45, 46;
            // base_reachable_time_ms writes 28000, 29000, 30000, since values of 1000 and more
            // step by 1000.
            int value = c.value + (++bump) * (c.value >= 1000 ? 1000 : 1);
            // The third argument is the fib, 0 here; a nonzero result stops the test because the
            // reads below would compare against a value never written.
            ASSERT_EQ(c.set("lo", family, 0, value), 0) << family;
            std::string want = std::to_string(value);
            EXPECT_EQ(v4("lo", c.param), family == PAL_PROC_FAMILY_IPV6 ? old4 : want);
            EXPECT_EQ(v6("lo", c.param), family == PAL_PROC_FAMILY_IPV4 ? old6 : want);
        }
    }
    // Family 0 writes ucast_solicit in both trees, as the two reads that follow show.
    EXPECT_EQ(pal_nbr_solicit_set("lo", 0, 0, PAL_NBR_SOLICIT_UCAST, 5), 0);
    EXPECT_EQ(pal_nbr_solicit_set("lo", 2, 0, PAL_NBR_SOLICIT_MCAST, 6), 0);
    EXPECT_EQ(v4("lo", "ucast_solicit"), "5");
    EXPECT_EQ(v6("lo", "ucast_solicit"), "5");
    EXPECT_EQ(v4("lo", "mcast_solicit"), "6");
    // A kind other than PAL_NBR_SOLICIT_UCAST and PAL_NBR_SOLICIT_MCAST is refused with -1.
    EXPECT_EQ(pal_nbr_solicit_set("lo", 0, 0, 2, 5), -1);
}

TEST_F(KernelProc, RefusedValuesAndBadNamesChangeNothing) {
    // Snapshot of both files, compared after the refused write.
    std::string u4 = v4("lo", "ucast_solicit"), u6 = v6("lo", "ucast_solicit");
    // The kernel refuses a negative count: reported, and the IPv6 file of
    // "both" is not written after the IPv4 one failed.
    EXPECT_EQ(pal_nbr_solicit_set("lo", 0, 0, PAL_NBR_SOLICIT_UCAST, -5), -1);
    EXPECT_EQ(v4("lo", "ucast_solicit"), u4);
    EXPECT_EQ(v6("lo", "ucast_solicit"), u6);
    // The fixed-path setters report a refusal as PAL_PROC_FAIL, not -1, and the default TTL stays
    // at the 64 the namespace started with.
    EXPECT_EQ(pal_ipv4_default_ttl_set(300), PAL_PROC_FAIL);
    EXPECT_EQ(value_of(PAL_PROC_IPV4_DEFAULT_TTL), "64");
    EXPECT_EQ(pal_ipv6_if_mtu_set("lo", 100), -1);

    // Each name must be refused before any path is built: null, empty, the dot names, names with a
    // slash that would climb to another directory, a colon, a blank, a 16-character name, and a
    // device that does not exist.
    for (const char *bad : {static_cast<const char *>(nullptr), "", ".", "..", "../conf/all",
                            "lo/..", "lo:1", "a b", "0123456789abcdef", "nosuchdev"}) {
        SCOPED_TRACE(bad == nullptr ? "(null)" : bad);
        EXPECT_EQ(pal_nbr_gc_stale_time_set(bad, 0, 0, 77), -1);
        EXPECT_EQ(pal_ipv6_if_hop_limit_set(bad, 0, 12), -1);
        EXPECT_EQ(pal_ipv6_nbr_reachable_time_set(bad, 0, 5000), -1);
        int v = 0;
        // The getter reports a bad name with PAL_PROC_FAIL, as the fixed-path setters do, while
        // the setters above return -1.
        EXPECT_EQ(pal_ipv6_nbr_retrans_time_get(bad, &v), PAL_PROC_FAIL);
    }
    // Had "../conf/all" reached the filesystem, the hop-limit write of 12 would show up in
    // conf/all.
    EXPECT_NE(value_of("/proc/sys/net/ipv6/conf/all/hop_limit"), "12");
}

TEST_F(KernelProc, InterfaceAndFixedPathValues) {
    // 300 leaves its low 8 bits: 44.
    EXPECT_EQ(pal_ipv6_if_hop_limit_set("lo", 0, 300), 0);
    EXPECT_EQ(value_of("/proc/sys/net/ipv6/conf/lo/hop_limit"), "44");
    EXPECT_EQ(pal_ipv6_if_mtu_set("lo", 1400), 0);
    EXPECT_EQ(value_of("/proc/sys/net/ipv6/conf/lo/mtu"), "1400");
    // The milliseconds stay though the seconds are written too.
    EXPECT_EQ(pal_ipv6_nbr_reachable_time_set("lo", 0, 1500), 0);
    EXPECT_EQ(v6("lo", "base_reachable_time_ms"), "1500");
    // 1500 ms appears in the seconds file as 1, the whole seconds.
    EXPECT_EQ(v6("lo", "base_reachable_time"), "1");

    int64_t v = 0;
    EXPECT_EQ(pal_ipv4_default_ttl_set(100), 0);
    EXPECT_EQ(pal_ipv4_default_ttl_get(&v), 0);
    EXPECT_EQ(v, 100);
    EXPECT_EQ(pal_ipv6_default_hop_limit_set(33), 0);
    EXPECT_EQ(pal_ipv6_default_hop_limit_get(&v), 0);
    EXPECT_EQ(v, 33);
    EXPECT_EQ(pal_ipv4_frag_time_get(&v), 0);
    EXPECT_EQ(std::to_string(v), value_of(PAL_PROC_IPV4_FRAG_TIME));
    EXPECT_EQ(pal_ipv4_nbr_retrans_time_get("lo", &v), 0);
    // The IPv4 getter's value is the retrans_time file's value times 1000.
    EXPECT_EQ(v, std::stoll(v4("lo", "retrans_time")) * 1000);
    int i = 0;
    ASSERT_EQ(pal_nbr_retrans_time_set("lo", 10, 0, 120), 0);
    EXPECT_EQ(pal_ipv6_nbr_retrans_time_get("lo", &i), 0);
    // The setter's family argument here is 10, and the IPv6 getter then reads back the 120
    // written.
    EXPECT_EQ(i, 120);
    EXPECT_EQ(pal_ipv6_nbr_reachable_time_get("lo", &i), 0);
    // 1 is the whole-second value left by the 1500 ms write earlier in this test.
    EXPECT_EQ(i, 1);
    EXPECT_EQ(pal_proc_vr_set(0), 0);
}

TEST_F(KernelProc, FibNamespaceIsWrittenAndLeft) {
    // Both handles must be made before any write names fib 3.
    ASSERT_TRUE(ktest::make_handle(0, false));
    ASSERT_TRUE(ktest::make_handle(3, true));
    // The inode of the calling thread's network namespace; each call below must leave it
    // unchanged.
    ino_t start = ktest::self_ns();
    std::string here = v4("lo", "retrans_time_ms");
    EXPECT_EQ(pal_nbr_retrans_time_ms_set("lo", 2, 3, 4000), 0);
    // The write happened inside fib 3 yet the caller is back in its own namespace, and the file
    // here keeps its value.
    EXPECT_EQ(ktest::self_ns(), start);
    EXPECT_EQ(v4("lo", "retrans_time_ms"), here);
    EXPECT_EQ(ktest::sh("ip netns exec korvifib3 cat /proc/sys/net/ipv4/neigh/lo/retrans_time_ms"),
              "4000\n");
    // A failure inside the fib still comes back.
    EXPECT_EQ(pal_nbr_retrans_time_ms_set("nosuch", 2, 3, 4000), -1);
    EXPECT_EQ(ktest::self_ns(), start);
    // A fib that cannot be entered is not written in fib 0 instead.
    EXPECT_EQ(pal_nbr_retrans_time_ms_set("lo", 2, 7, 5000), -1);
    // The failed entry into fib 7 also leaves the caller where it was.
    EXPECT_EQ(ktest::self_ns(), start);
    EXPECT_EQ(v4("lo", "retrans_time_ms"), here);
}

// Files the kernel shows only in the first namespace ("default"), and what
// is not a /proc file at all, on a tmpfs laid over the neighbour tree.
TEST_F(KernelProc, FilesAreOpenedNeverMadeOrFollowed) {
    const std::string base = PAL_PROC_IPV4_NEIGH;
    // The mount hides the real neighbour tree for the rest of the test and is removed at the end.
    ASSERT_EQ(mount("tmpfs", base.c_str(), "tmpfs", 0, nullptr), 0);
    ASSERT_EQ(mkdir((base + "/default").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((base + "/eth0").c_str(), 0755), 0);
    auto touch = [](const std::string &p, const std::string &text) { std::ofstream(p) << text; };
    // An empty file that exists: the setter opens and writes it.
    touch(base + "/default/base_reachable_time_ms", "");
    touch(base + "/default/gc_thresh3", "1024\n");
    touch("/tmp/target", "keep");
    // Symlinks at the places of a fixed-path file and an interface file; any write through them
    // would change /tmp/target.
    ASSERT_EQ(symlink("/tmp/target", (base + "/default/gc_stale_time").c_str()), 0);
    ASSERT_EQ(symlink("/tmp/target", (base + "/eth0/retrans_time").c_str()), 0);

    // The setter writes the value followed by a newline, as the exact read shows.
    EXPECT_EQ(pal_nbr_default_reachable_time_ms_set(2, 0, 25000), 0);
    EXPECT_EQ(test_files::slurp(base + "/default/base_reachable_time_ms"), "25000\n");
    int64_t v = 0;
    EXPECT_EQ(pal_ipv4_nbr_gc_thresh3_get(&v), 0);
    EXPECT_EQ(v, 1024);

    // Each access through a symlink fails, for setters and the getter alike, and the read of
    // /tmp/target proves nothing was written through them.
    EXPECT_EQ(pal_nbr_default_gc_stale_time_set(2, 0, 60), -1);
    EXPECT_EQ(pal_nbr_retrans_time_set("eth0", 2, 0, 60), -1);
    EXPECT_EQ(pal_ipv4_nbr_retrans_time_get("eth0", &v), PAL_PROC_FAIL);
    EXPECT_EQ(test_files::slurp("/tmp/target"), "keep");
    // These files do not exist on the tmpfs, so each setter fails, and the checks after the loop
    // show that none of them created its file.
    for (auto set : {pal_nbr_default_retrans_time_ms_set, pal_nbr_default_retrans_time_ms_set2,
                     pal_nbr_default_reachable_time_set}) {
        EXPECT_EQ(set(2, 0, 60), -1);
    }
    EXPECT_FALSE(test_files::exists(base + "/default/retrans_time_ms"));
    EXPECT_FALSE(test_files::exists(base + "/default/base_reachable_time"));
    umount(base.c_str());
}

TEST_F(KernelProc, GenericAccessors) {
    // The first line holds a value above 32 bits; the text after the newline must not be read into
    // it.
    std::ofstream("/tmp/big") << "8589934593\nsecond line 7\n";
    std::ofstream("/tmp/empty");
    int64_t v = 0;
    EXPECT_EQ(proc_get_file_value("/tmp/big", &v), 0);
    EXPECT_EQ(v, 8589934593LL);
    // An empty file gives no value and fails, as does a missing one.
    EXPECT_EQ(proc_get_file_value("/tmp/empty", &v), PAL_PROC_FAIL);
    EXPECT_EQ(proc_get_file_value("/tmp/none", &v), PAL_PROC_FAIL);
    // Setting a missing file fails without creating it.
    EXPECT_EQ(proc_set_file_value("/tmp/none", 5), PAL_PROC_FAIL);
    EXPECT_FALSE(test_files::exists("/tmp/none"));
    ASSERT_EQ(symlink("/tmp/big", "/tmp/link"), 0);
    // A symlink to a readable file is refused for reading and writing.
    EXPECT_EQ(proc_get_file_value("/tmp/link", &v), PAL_PROC_FAIL);
    EXPECT_EQ(proc_set_file_value("/tmp/link", 5), PAL_PROC_FAIL);

    EXPECT_EQ(proc_set_file_value(PAL_PROC_IPV6_DEFAULT_HOP_LIMIT, 200), 0);
    EXPECT_EQ(value_of(PAL_PROC_IPV6_DEFAULT_HOP_LIMIT), "200");
    // -1 as unsigned 32 bits is above what the kernel takes.
    EXPECT_EQ(pal_proc_value_set(PAL_PROC_IPV6_DEFAULT_HOP_LIMIT, -1), PAL_PROC_FAIL);
    EXPECT_EQ(pal_proc_value_set(PAL_PROC_IPV6_DEFAULT_HOP_LIMIT, 17), 0);
    EXPECT_EQ(value_of(PAL_PROC_IPV6_DEFAULT_HOP_LIMIT), "17");
    std::ofstream("/tmp/digits");
    // The largest unsigned 64-bit value is written in full and without a trailing newline, unlike
    // the neighbour setter above.
    EXPECT_EQ(proc_set_file_value("/tmp/digits", 18446744073709551615ULL), 0);
    EXPECT_EQ(test_files::slurp("/tmp/digits"), "18446744073709551615");
}

}  // namespace
}  // namespace kproc_test
