/*
 * Exercises the kernel fib layer against real network namespaces in the sandbox. It covers
 * kernel_init and kernel_uninit, which set up handle 0, the record directory and the netlink
 * sockets, and the per-interface fib records kept as files in KERNEL_IFP_DIR. It also covers
 * creating and deleting per-fib namespaces behind bind-mounted handle files, moving a veth end
 * between fib 0 and fib 3, the name splitting of pal_get_info, and pal_vr_chroot. The helpers read
 * records, count descriptors and count mounts so that side effects the API does not return can be
 * checked.
 */
#include "lib/kernel/kernel_fib.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <climits>
#include <fstream>
#include <string>
#include <vector>

#include "tests/kernel/kernel_fixture.h"
#include "tests/support/files.h"

namespace {

using ktest::handle;
using ktest::ns_inode;
using ktest::run;
using ktest::self_ns;
using ktest::sh;

// The record of an interface is the file named by its decimal ifindex, e.g. ifindex 7 reads
// KERNEL_IFP_DIR + "/7"; a missing file reads as "".
std::string record(int32_t ifindex) {
    return test_files::slurp(std::string(KERNEL_IFP_DIR) + "/" + std::to_string(ifindex));
}

void write_file(const std::string &path, const std::string &text) {
    // The temporary stream is closed at the end of the statement, so the text is on disk before
    // the next check runs.
    std::ofstream(path) << text;
}

// The count includes ".", ".." and the directory's own descriptor, so only the difference between
// two calls is meaningful.
int open_fds() {
    int n = 0;
    DIR *d = opendir("/proc/self/fd");
    while (d != nullptr && readdir(d) != nullptr) {
        n++;
    }
    if (d != nullptr) {
        closedir(d);
    }
    return n;
}

// Mounts of a path in this mount namespace.
int mounts_at(const std::string &path) {
    char real[PATH_MAX];
    // mountinfo lists resolved paths; if realpath fails, e.g. because the path is gone, the text
    // is searched as given.
    std::string where = realpath(path.c_str(), real) != nullptr ? real : path;
    std::ifstream in("/proc/self/mountinfo");
    int n = 0;
    for (std::string line; std::getline(in, line);) {
        // The spaces on both sides stop "/a/b" from also matching a mount at "/a/b2".
        if (line.find(" " + where + " ") != std::string::npos) {
            n++;
        }
    }
    return n;
}

class KernelFib : public ktest::KernelContext {};

TEST_F(KernelFib, InitInTheOwningModule) {
    ino_t start = self_ns();
    // The fixture's module is the owning one, so init binds handle 0 to the current namespace,
    // makes the 0700 record directory and opens listen, command and poll sockets, leaving the poll
    // socket blocking.
    ASSERT_EQ(kernel_init(), 0);
    EXPECT_EQ(ns_inode(handle(0)), start);
    struct stat st {};
    ASSERT_EQ(lstat(KERNEL_IFP_DIR, &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    ASSERT_NE(netlink_listen[0], nullptr);
    ASSERT_NE(netlink_cmd[0], nullptr);
    EXPECT_GE(netlink_poll.sock, 0);
    EXPECT_EQ(fcntl(netlink_poll.sock, F_GETFL) & O_NONBLOCK, 0);
    // A restart in the same namespace stacks no second mount.
    netlink_close_all();
    // After the sockets close, handle 0 stays mounted, so a second init must find it rather than
    // mount over it again.
    ASSERT_EQ(kernel_init(), 0);
    EXPECT_EQ(mounts_at(handle(0)), 1);

    // Uninit closes the command socket and removes the record directory.
    EXPECT_EQ(kernel_uninit(), 0);
    EXPECT_EQ(netlink_cmd[0], nullptr);
    EXPECT_FALSE(test_files::exists(KERNEL_IFP_DIR));
}

TEST_F(KernelFib, InitElsewhereOnlyOpensSockets) {
    pal_qg = nullptr;
    // Without pal_qg, init fails with its own error code.
    EXPECT_EQ(kernel_init(), -1931);
    pal_qg = lg;
    // Module 5 is not the owning module, so init opens sockets but creates neither handle 0 nor
    // the record directory.
    lg->module_id = 5;
    ASSERT_EQ(kernel_init(), 0);
    EXPECT_FALSE(test_files::exists(handle(0)));
    EXPECT_FALSE(test_files::exists(KERNEL_IFP_DIR));
    EXPECT_NE(netlink_listen[0], nullptr);
    EXPECT_NE(netlink_cmd[0], nullptr);
    // The records are the owning module's: another module leaves them.
    mkdir(KERNEL_IFP_DIR, 0700);
    write_file(std::string(KERNEL_IFP_DIR) + "/4", "3");
    EXPECT_EQ(kernel_uninit(), 0);
    EXPECT_EQ(record(4), "3");
}

TEST_F(KernelFib, Records) {
    ASSERT_EQ(kernel_init(), 0);
    // Set writes the fib as decimal text in a 0600 file. Fib 0 is written as "0" instead of
    // removing the file, and an index with no file reads as fib 0.
    EXPECT_EQ(pal_if_fib_set(7, 3), 0);
    EXPECT_EQ(record(7), "3");
    struct stat st {};
    ASSERT_EQ(stat((std::string(KERNEL_IFP_DIR) + "/7").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(pal_if_fib_get(7), 3);
    EXPECT_EQ(pal_if_fib_set(7, 0), 0);
    EXPECT_EQ(record(7), "0");
    EXPECT_EQ(pal_if_fib_get(8), 0);
    // Indexes must be positive, and fib 252 is refused, so the valid fibs end at 251.
    for (int32_t bad : {0, -3}) {
        EXPECT_EQ(pal_if_fib_set(bad, 3), -1);
    }
    EXPECT_EQ(pal_if_fib_set(9, 252), -1);
    // What does not hold a fib reads as none.
    const std::string dir = KERNEL_IFP_DIR;
    // Text, an out-of-range number, an empty file and a symlink to a file holding a valid fib must
    // each read as 0.
    write_file(dir + "/20", "abc");
    write_file(dir + "/21", "300");
    write_file(dir + "/22", "");
    write_file("/tmp/elsewhere", "5");
    ASSERT_EQ(symlink("/tmp/elsewhere", (dir + "/23").c_str()), 0);
    for (int32_t i : {20, 21, 22, 23}) {
        EXPECT_EQ(pal_if_fib_get(i), 0) << i;
    }
    // A link at a record is not followed when writing either.
    EXPECT_EQ(pal_if_fib_set(23, 4), -1);
    EXPECT_EQ(test_files::slurp("/tmp/elsewhere"), "5");

    // Unless an upgrade is under way, the records go with the kernel layer.
    write_file(KERNEL_LSM_PID, "1");
    EXPECT_EQ(kernel_uninit(), 0);
    EXPECT_EQ(record(7), "0");
}

// Each loop plants the directory before init: first as a symlink to /tmp/target, then as a
// world-writable directory owned by uid 4321. Neither set nor get may use it, and uninit must
// leave it in place.
TEST_F(KernelFib, PlantedRecordDirectoryIsNotUsed) {
    ASSERT_EQ(mkdir("/tmp/target", 0777), 0);
    for (bool link : {true, false}) {
        SCOPED_TRACE(link ? "a link" : "another user's directory");
        if (link) {
            ASSERT_EQ(symlink("/tmp/target", KERNEL_IFP_DIR), 0);
        } else {
            ASSERT_EQ(mkdir(KERNEL_IFP_DIR, 0777), 0);
            ASSERT_EQ(chown(KERNEL_IFP_DIR, 4321, 4321), 0);
            write_file(std::string(KERNEL_IFP_DIR) + "/5", "3");
        }
        ASSERT_EQ(kernel_init(), 0);
        EXPECT_EQ(pal_if_fib_set(5, 3), -1);
        EXPECT_EQ(pal_if_fib_get(5), 0);
        EXPECT_FALSE(test_files::exists("/tmp/target/5"));
        kernel_uninit();
        EXPECT_TRUE(test_files::exists(KERNEL_IFP_DIR));
        // Closing the sockets and removing the planted path makes the second pass start from
        // nothing.
        netlink_close_all();
        sh("rm -rf " KERNEL_IFP_DIR);
    }
}

TEST_F(KernelFib, CreateAndDeleteNamespaces) {
    ino_t start = self_ns();
    ASSERT_EQ(kernel_init(), 0);
    // The namespace for fib 3 is made without moving the calling thread. Its listen socket must
    // live inside it, and its loopback must be up.
    ASSERT_EQ(kernel_fib_create_for_ns(3), 0);
    ino_t ns3 = ns_inode(handle(3));
    EXPECT_NE(ns3, 0u);
    EXPECT_NE(ns3, start);
    EXPECT_EQ(self_ns(), start);
    ASSERT_NE(netlink_listen[3], nullptr);
    EXPECT_EQ(ktest::sock_ns(netlink_listen[3]->sock), ns3);
    EXPECT_NE(sh("ip -n korvifib3 link show lo").find("UP"), std::string::npos);
    // Again: the namespace is there; only the socket is opened.
    ASSERT_EQ(kernel_fib_create_for_ns(3), 0);
    EXPECT_EQ(ns_inode(handle(3)), ns3);
    // In the network-services module the socket takes the handle with it.
    EXPECT_EQ(netlink_listen_sock_uninit(3), 0);
    EXPECT_FALSE(test_files::exists(handle(3)));

    // A stale, unmounted handle file is replaced.
    write_file(handle(4), "");
    ASSERT_EQ(pal_kernel_fib_create(4), 0);
    EXPECT_NE(ns_inode(handle(4)), start);
    EXPECT_EQ(mounts_at(handle(4)), 1);

    ASSERT_EQ(kernel_fib_delete_for_ns(4), 0);
    EXPECT_FALSE(test_files::exists(handle(4)));
    EXPECT_EQ(netlink_listen[4], nullptr);
    // Deleting a fib whose handle is already gone reports -1.
    EXPECT_EQ(kernel_fib_delete_for_ns(4), -1);

    ASSERT_EQ(pal_kernel_fib_ns_create(6), 0);
    EXPECT_EQ(pal_kernel_fib_ns_delete(6), 0);
    EXPECT_FALSE(test_files::exists(handle(6)));
    // The result is ignored, so the test passes whether or not fib 6 has a listen socket to close.
    netlink_listen_sock_uninit(6);

    // Fib 0 belongs to the starting namespace, so 0, negative values and values above 251 are
    // refused by both calls.
    for (int fib : {0, -1, 252}) {
        EXPECT_EQ(kernel_fib_create_for_ns(fib), -1) << fib;
        EXPECT_EQ(kernel_fib_delete_for_ns(fib), -1) << fib;
    }
}

TEST_F(KernelFib, NamespaceThatCannotBeMadeLeavesNoHandle) {
    ASSERT_EQ(kernel_init(), 0);
    // Without /proc the child has nothing to bind onto the handle.
    ASSERT_EQ(mount("tmpfs", "/proc", "tmpfs", 0, nullptr), 0);
    int rc = kernel_fib_create_for_ns(5);
    int rc2 = pal_kernel_fib_ns_create(5);
    umount2("/proc", MNT_DETACH);
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(rc2, -1);
    EXPECT_FALSE(test_files::exists(handle(5)));
    EXPECT_EQ(netlink_listen[5], nullptr);
}

// Interfaces move between fib 0 and fib 3, and the records say where.
class KernelFibMove : public ktest::KernelContext {
  protected:
    // A fatal assertion in the base SetUp only returns from that function, so this check keeps the
    // rest from running after a skip or failure.
    void SetUp() override {
        KernelContext::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        // The veth pair lives in the test's private namespace, and t0a is registered in the global
        // table under its kernel ifindex.
        ASSERT_TRUE(run("ip link add t0a type veth peer name t0b"));
        ifindex = static_cast<int32_t>(if_nametoindex("t0a"));
        ASSERT_GT(ifindex, 0);
        ifp = add_if("t0a", ifindex);
        ASSERT_EQ(kernel_init(), 0);
        ASSERT_EQ(kernel_fib_create_for_ns(3), 0);
    }
    // run is true only when ip exits 0, i.e. t0a is visible in that namespace.
    bool in_fib3() { return run("ip -n korvifib3 link show t0a"); }
    bool in_fib0() { return run("ip link show t0a"); }

    int32_t ifindex = 0;
    interface *ifp = nullptr;
};

TEST_F(KernelFibMove, BindAndUnbind) {
    // Binding to fib 0 and unbinding leaves no record at all. Binding to fib 3 writes "3", and
    // unbinding from it writes "0".
    EXPECT_EQ(pal_kernel_if_bind_vrf(ifp, 0), 0);
    EXPECT_EQ(pal_kernel_if_unbind_vrf(ifp, 0), 0);
    EXPECT_TRUE(in_fib0());
    EXPECT_EQ(record(ifindex), "");

    ASSERT_EQ(pal_kernel_if_bind_vrf(ifp, 3), 0);
    EXPECT_TRUE(in_fib3());
    EXPECT_FALSE(in_fib0());
    EXPECT_EQ(record(ifindex), "3");
    ASSERT_EQ(pal_kernel_if_unbind_vrf(ifp, 3), 0);
    EXPECT_TRUE(in_fib0());
    EXPECT_EQ(record(ifindex), "0");

    // Without a listen socket in fib 3 a socket of the moment does it,
    // and is gone afterwards.
    ASSERT_EQ(pal_kernel_if_bind_vrf(ifp, 3), 0);
    // With this module id, closing the fib 3 listen socket keeps handle 3. The unbind must then
    // open its own socket there, close it (equal descriptor counts) and return the thread to the
    // handle 0 namespace.
    lg->module_id = KERNEL_MODULE_HSL;  // closing keeps the handle here
    ASSERT_EQ(netlink_listen_sock_uninit(3), 0);
    int fds = open_fds();
    ASSERT_EQ(pal_kernel_if_unbind_vrf(ifp, 3), 0);
    EXPECT_TRUE(in_fib0());
    EXPECT_EQ(open_fds(), fds);
    EXPECT_EQ(self_ns(), ns_inode(handle(0)));
}

TEST_F(KernelFibMove, RefusedOrUnreachableMoveRecordsNothing) {
    interface *ghost = add_if("ghost0", 9999);
    // Index 9999 has no kernel device, so both moves report -ENODEV and write no record.
    EXPECT_EQ(pal_kernel_if_bind_vrf(ghost, 3), -ENODEV);
    EXPECT_FALSE(test_files::exists(std::string(KERNEL_IFP_DIR) + "/9999"));
    EXPECT_EQ(pal_kernel_if_unbind_vrf(ghost, 3), -ENODEV);
    EXPECT_FALSE(test_files::exists(std::string(KERNEL_IFP_DIR) + "/9999"));
    // A fib with no namespace: nothing moves, nothing lands in fib 0.
    EXPECT_EQ(pal_kernel_if_bind_vrf(ifp, 7), -1);
    EXPECT_EQ(pal_kernel_if_unbind_vrf(ifp, 7), -1);
    EXPECT_EQ(self_ns(), ns_inode(handle(0)));
    EXPECT_TRUE(in_fib0());
    EXPECT_EQ(record(ifindex), "");
}

TEST_F(KernelFibMove, RestartMovesInterfacesBack) {
    ASSERT_EQ(pal_kernel_if_bind_vrf(ifp, 3), 0);
    ASSERT_TRUE(in_fib3());
    const std::string dir = KERNEL_IFP_DIR;
    // Only all-digit names with a fib 0 to 251 are read back.
    write_file(dir + "/abc", "3");
    write_file(dir + "/77", "300");
    write_file(dir + "/.5", "3");
    // The daemon goes (its namespaces stay) and starts again.
    netlink_close_all();
    ASSERT_EQ(kernel_init(), 0);
    EXPECT_TRUE(in_fib0());
    EXPECT_EQ(record(ifindex), "0");
    EXPECT_EQ(test_files::slurp(dir + "/77"), "300");
}

TEST(KernelFibText, GetInfo) {
    struct Case {
        const char *text;
        const char *name;
        int num;
    };
    // The name is the text before the first underscore. In these cases "vr_1_2" yields 12 from
    // "1_2", "a_x9" yields 0, and the return value equals num.
    const std::vector<Case> cases = {
        {"vr1_2", "vr1", 2},  {"vr1", "vr1", 0}, {"vr10_3", "vr10", 3},
        {"vr_1_2", "vr", 12}, {"a_x9", "a", 0},  {"_7", "", 7},
    };
    for (const Case &c : cases) {
        char name[32];
        // num starts at -1, so the check proves the function writes it even when the answer is 0.
        int num = -1;
        EXPECT_EQ(pal_get_info(c.text, &num, name), c.num) << c.text;
        EXPECT_EQ(num, c.num) << c.text;
        EXPECT_STREQ(name, c.name) << c.text;
    }
}

// Runs fn in a child (a chroot is for good) and gives its exit status.
int in_child(const std::function<int()> &fn) {
    // The child takes the chroot and the namespace change, so the test process keeps its root.
    // _exit skips the atexit handlers a child copy of gtest would run, and a death by signal gives
    // -1.
    pid_t pid = fork();
    if (pid == 0) {
        _exit(fn());
    }
    int st = 0;
    waitpid(pid, &st, 0);
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

TEST(KernelFibChroot, WholeNameOnly) {
    TEST_REQUIRE_SANDBOX();
    ASSERT_EQ(test_sandbox_net(), 0);
    // The tmpfs holds two directories whose names both begin with "vr1". Handle 0 pins the current
    // namespace and handle 3 a new one.
    ASSERT_EQ(mount("tmpfs", "/var/lib", "tmpfs", 0, nullptr), 0);
    for (const char *d : {"/var/lib/korvi", "/var/lib/korvi/vr10_3", "/var/lib/korvi/vr1_2"}) {
        ASSERT_EQ(mkdir(d, 0755), 0);
    }
    write_file("/var/lib/korvi/vr10_3/here", "vr10_3");
    write_file("/var/lib/korvi/vr1_2/here", "vr1_2");
    ASSERT_TRUE(ktest::make_handle(0, false));
    ASSERT_TRUE(ktest::make_handle(3, true));
    ino_t ns3 = ns_inode(handle(3));
    // vr1 is vr1_2, never vr10_3; the process ends up in the fib.
    EXPECT_EQ(in_child([ns3] {
                  // "vr1" must pick vr1_2 by whole name. A socket made afterwards must belong to
                  // fib 3's namespace.
                  if (pal_vr_chroot("vr1", 3) != 0) {
                      return 1;
                  }
                  int s = socket(AF_INET, SOCK_DGRAM, 0);
                  bool in_fib = ktest::sock_ns(s) == ns3;
                  return test_files::slurp("/here") == "vr1_2" && in_fib ? 0 : 2;
              }),
              0);
    // No entry: nothing happens.
    EXPECT_EQ(in_child([] {
                  // No directory is named "vr", so the call succeeds and /var/lib/korvi is still
                  // reachable, i.e. the root is unchanged.
                  return pal_vr_chroot("vr", 0) == 0 && test_files::exists("/var/lib/korvi") ? 0
                                                                                             : 1;
              }),
              0);
    // A fib without a namespace: reported, the root unchanged.
    EXPECT_EQ(in_child([] {
                  // Fib 9 has no handle, so the call reports -1 before changing root.
                  return pal_vr_chroot("vr10", 9) == -1 && test_files::exists("/var/lib/korvi") ? 0
                                                                                                : 1;
              }),
              0);
}

}  // namespace
