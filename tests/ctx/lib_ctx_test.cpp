/*
 * Tests the library context through its lifecycle. lib_create fills in names, log levels and empty
 * containers; lib_start makes router 0 current with its default VRF; the context can then be
 * switched by router, VRF, ids or interface; lib_stop tears down what the context owns. The
 * Context fixture stops the context when a test ends. Tests marked as needing the sandbox
 * bind-mount files or create network state, so they run only where that is allowed.
 */
#include "lib/ctx/lib_ctx.h"
#include "lib/ctx/vr_ctx.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <utility>

#include "lib/clients/rib_client.h"
#include "lib/core/lib.h"
#include "lib/core/list.h"
#include "lib/core/vector.h"
#include "lib/core/vr.h"
#include "lib/if/if.h"
#include "lib/kernel/kernel_fib.h"
#include "lib/kernel/netlink.h"
#include "tests/support/sandbox.h"

namespace {

// Stops the context on destruction; a test that stops it itself sets lg to null first, and
// lib_stop accepts null.
struct Context {
    lib_globals *lg = nullptr;
    explicit Context(const char *name = "libtest") { lg = lib_create(name); }
    ~Context() { lib_stop(lg); }
};

TEST(LibTest, CreateFillsNamesLevelsAndDefaults) {
    Context c("a_program_name_20chr");
    lib_globals *lg = c.lg;
    ASSERT_NE(lg, nullptr);
    // The 20-character name is cut to 15 for progname, but the log-level entry keeps the full
    // name.
    EXPECT_STREQ(lg->progname, "a_program_name_");
    struct utsname u {};
    uname(&u);
    EXPECT_STREQ(lg->hostname, u.nodename);
    EXPECT_EQ(lg->flags & LIB_FLAG_STOPPING, 0);
    // Both the global level and the program's own log-level entry start at 6.
    EXPECT_EQ(lg->log_level, 6);
    ASSERT_NE(lg->log_levels, nullptr);
    ASSERT_EQ(lg->log_levels->count, 1);
    auto *ll = static_cast<lib_log_level *>(lg->log_levels->head->data);
    EXPECT_STREQ(ll->name, "a_program_name_20chr");
    EXPECT_EQ(ll->default_level, 6);
    EXPECT_EQ(ll->level, 6);
    EXPECT_STREQ(lg->motd, "\r\n");
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    EXPECT_STREQ(lg->cwd, cwd);
    EXPECT_NE(lg->master, nullptr);
    EXPECT_NE(lg->cli_tree, nullptr);
    EXPECT_EQ(lg->pend_task, nullptr);
    EXPECT_EQ(lg->ifg.lg, lg);
    EXPECT_NE(lg->vr_vec, nullptr);
    EXPECT_NE(lg->vr_deleted_vec, nullptr);
    EXPECT_NE(lg->vrf_fib_vec, nullptr);
    EXPECT_EQ(lg->vr_current, nullptr);
}

TEST(LibTest, StartMakesRouterZeroCurrentWithItsDefaultVrf) {
    Context c;
    lib_globals *lg = c.lg;
    ASSERT_EQ(lib_start(lg), 0);
    ASSERT_NE(lg->vr_current, nullptr);
    EXPECT_EQ(lg->vr_current, kva_vr_lookup_by_id(lg, 0));
    // Router 0 has no name, and its default VRF is the one found under a null name.
    EXPECT_EQ(lg->vr_current->name, nullptr);
    EXPECT_EQ(vector_count(lg->vr_vec), 1u);
    EXPECT_NE(kva_vrf_lookup_by_name(lg->vr_current, nullptr), nullptr);
    EXPECT_EQ(lg->smux_sock, -1);
    EXPECT_NE(lg->smux_subtrees, nullptr);
}

TEST(LibTest, SetContextByRouterAndVrf) {
    Context c;
    lib_globals *lg = c.lg;
    lib_start(lg);
    kva_vr *vr0 = lg->vr_current;
    kva_vr *vr3 = kva_vr_get_by_id(lg, 3);
    kva_vrf *def3 = kva_vrf_lookup_by_name(vr3, nullptr);
    kva_vrf *blue = kva_vrf_get_by_name(vr3, "blue");

    // A null VRF selects the router's default VRF.
    EXPECT_EQ(lib_set_context(lg, vr3, nullptr), 0);
    EXPECT_EQ(lg->vr_current, vr3);
    EXPECT_EQ(vr3->vrf_current, def3);

    // A null router keeps the current router and changes only its VRF.
    EXPECT_EQ(lib_set_context(lg, nullptr, blue), 0);
    EXPECT_EQ(lg->vr_current, vr3);
    EXPECT_EQ(vr3->vrf_current, blue);

    // With both null, the current router goes back to its default VRF.
    EXPECT_EQ(lib_set_context(lg, nullptr, nullptr), 0);
    EXPECT_EQ(vr3->vrf_current, def3);

    kva_vrf *def0 = kva_vrf_lookup_by_name(vr0, nullptr);
    EXPECT_EQ(lib_set_context(lg, vr0, def0), 0);
    EXPECT_EQ(lg->vr_current, vr0);
    EXPECT_EQ(vr0->vrf_current, def0);

    // A router without its default VRF is refused and nothing changes.
    kva_vrf_delete(def3);
    // After its default VRF is deleted, router 3 is refused and vr_current stays on router 0.
    EXPECT_EQ(lib_set_context(lg, vr3, nullptr), LIB_ERR_FAILURE);
    EXPECT_EQ(lg->vr_current, vr0);
    // Forcing router 3 to be current shows that the null-router path also needs a default VRF.
    lg->vr_current = vr3;
    EXPECT_EQ(lib_set_context(lg, nullptr, nullptr), LIB_ERR_FAILURE);
    // With no current router, even an explicit VRF is refused.
    lg->vr_current = nullptr;
    EXPECT_EQ(lib_set_context(lg, nullptr, blue), LIB_ERR_FAILURE);
    EXPECT_EQ(lib_set_context(lg, nullptr, nullptr), LIB_ERR_FAILURE);
}

TEST(LibTest, SetContextByIdNeedsBothNumbers) {
    Context c;
    lib_globals *lg = c.lg;
    lib_start(lg);
    kva_vr *vr2 = kva_vr_get_by_id(lg, 2);
    kva_vrf *red = kva_vrf_get_by_name(vr2, "red");
    // Router 9 is unknown, and router 2 has nothing in slot 4 yet.
    EXPECT_EQ(lib_set_context_by_id(lg, 9, 0), LIB_ERR_FAILURE);
    EXPECT_EQ(lib_set_context_by_id(lg, 2, 4), LIB_ERR_FAILURE);
    // The VRF is found by id only once it sits in slot 4 of the router's vrf_vec.
    red->vrf_id = 4;
    vector_set_index(vr2->vrf_vec, 4, red);
    EXPECT_EQ(lib_set_context_by_id(lg, 2, 4), 0);
    EXPECT_EQ(lg->vr_current, vr2);
    EXPECT_EQ(vr2->vrf_current, red);
}

TEST(LibTest, SetContextByInterface) {
    Context c;
    lib_globals *lg = c.lg;
    lib_start(lg);
    kva_vr *vr4 = kva_vr_get_by_id(lg, 4);
    interface *ifp = ifg_get_by_name(&lg->ifg, "eth4");
    // The interface gets ifindex 4, and that index is bound to router 4, so the context follows
    // the binding and takes that router's default VRF.
    if_set_ifindex(&lg->ifg, ifp, 4);
    if_vr_bind(&vr4->ifm, 4);
    EXPECT_EQ(lib_set_context_by_if(lg, ifp), 0);
    EXPECT_EQ(lg->vr_current, vr4);
    EXPECT_EQ(vr4->vrf_current, kva_vrf_lookup_by_name(vr4, nullptr));
}

// No-op callbacks; the test only compares the stored pointers.
int set_cb(lib_globals *, uint32_t, char *) {
    return 0;
}
int unset_cb(lib_globals *, uint32_t) {
    return 0;
}
int get_cb(lib_globals *, uint32_t, char **) {
    return 0;
}

TEST(LibTest, TeskCallbacksNeedAContext) {
    // Registering without a context returns -1.
    EXPECT_EQ(lib_reg_tesk_cbs(nullptr, set_cb, unset_cb, get_cb), -1);
    Context c;
    EXPECT_EQ(lib_reg_tesk_cbs(c.lg, set_cb, unset_cb, get_cb), 0);
    EXPECT_EQ(c.lg->tesk_set_log_file_cb, set_cb);
    EXPECT_EQ(c.lg->tesk_unset_log_file_cb, unset_cb);
    EXPECT_EQ(c.lg->tesk_get_log_file_cb, get_cb);
}

TEST(LibTest, NameZeroIsDefault) {
    // Any name that starts with '0' maps to "default"; a '0' elsewhere does not, and null passes
    // through.
    EXPECT_STREQ(lib_name_zero_to_default("0"), "default");
    EXPECT_STREQ(lib_name_zero_to_default("0red"), "default");
    EXPECT_STREQ(lib_name_zero_to_default("red0"), "red0");
    EXPECT_EQ(lib_name_zero_to_default(nullptr), nullptr);
}

// The context's module clients go with it (the sanitizer run sees a leak
// otherwise).
TEST(LibTest, StopDeletesTheRibClient) {
    TEST_REQUIRE_SANDBOX();
    lib_globals *lg = lib_create("korvi");
    ASSERT_NE(lg, nullptr);
    ASSERT_EQ(lib_start(lg), 0);
    // The client is created even though no service listens on the socket path.
    ASSERT_NE(rib_client_create(lg, 2, "/tmp/.no_rib", 0, 0), nullptr);
    EXPECT_EQ(lib_stop(lg), 0);
}

TEST(LibTest, StopOfNothingIsNothing) {
    EXPECT_EQ(lib_stop(nullptr), 0);
    EXPECT_EQ(lib_clean(nullptr), nullptr);
}

TEST(LibTest, CpuPlatformFromTheFirstPlatformLine) {
    TEST_REQUIRE_SANDBOX();
    // Only the first platform line decides, whatever separator it uses: an unrecognised first line
    // gives 0 even when a later line would match, and text with no platform line gives 0.
    const std::pair<const char *, int> cases[] = {
        {"processor : 0\nplatform : Quasp 9000\n", 1},
        {"platform\t: VARNOTH board\n", 2},
        {"platform : other\nplatform : Quasp\n", 0},
        {"processor : 0\nmodel name : x\n", 0},
        {"", 0},
    };
    for (const auto &[text, want] : cases) {
        FILE *f = std::fopen("/tmp/cpuinfo", "w");
        ASSERT_NE(f, nullptr);
        std::fputs(text, f);
        std::fclose(f);
        // The bind mount makes the function read the test text; unmounting after each case lets
        // the next case mount cleanly.
        ASSERT_EQ(mount("/tmp/cpuinfo", "/proc/cpuinfo", nullptr, MS_BIND, nullptr), 0);
        EXPECT_EQ(lib_cpu_platform_get(), want) << text;
        umount("/proc/cpuinfo");
    }
}

// The daemon that owns the kernel starts it once its id is set; the
// context's teardown closes every kernel socket and its read task before
// the event loop goes, and leaves the namespace handles in place.
TEST(LibTest, KernelStartsWithTheDaemonAndStopsWithTheContext) {
    TEST_REQUIRE_SANDBOX();
    ASSERT_EQ(test_sandbox_net(), 0);
    Context c;
    lib_globals *lg = c.lg;
    lib_start(lg);
    lg->module_id = KERNEL_MODULE_NSM;
    ASSERT_EQ(lib_kernel_start(lg), 0);
    // Starting the kernel sets both global context pointers to this context, and the stop below
    // clears them.
    EXPECT_EQ(pal_qg, lg);
    EXPECT_EQ(QG, lg);
    EXPECT_NE(lg->flags & LIB_FLAG_KERNEL, 0);
    ASSERT_NE(netlink_listen[0], nullptr);
    EXPECT_NE(netlink_listen[0]->t_read, nullptr);
    EXPECT_NE(netlink_cmd[0], nullptr);
    EXPECT_GE(netlink_poll.sock, 0);
    lib_stop(lg);
    // The context is already stopped, so the fixture must not stop it again.
    c.lg = nullptr;
    EXPECT_EQ(netlink_listen[0], nullptr);
    EXPECT_EQ(netlink_cmd[0], nullptr);
    EXPECT_EQ(netlink_poll.sock, -1);
    EXPECT_EQ(pal_qg, nullptr);
    EXPECT_EQ(QG, nullptr);
    struct stat st {};
    EXPECT_EQ(stat("/var/run/netns/korvifib0", &st), 0);
}

}  // namespace
