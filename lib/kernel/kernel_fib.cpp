/*
 * Runs fibs as network namespaces and keeps on disk where each moved interface went. Namespaces
 * are made in a forked child that unshares and bind-mounts its own namespace onto the fib's
 * handle, so the daemon's namespace never changes; removal unmounts and unlinks the handle and
 * closes the fib's sockets. An interface is moved by an RTM_NEWLINK request carrying the target
 * namespace's handle as IFLA_NET_NS_FD, and each successful move rewrites that ifindex's record in
 * the record directory. At start-up the owning modules read those records back and move every
 * recorded interface to fib 0 before the sockets of fib 0 are opened.
 */
#include "lib/kernel/kernel_fib.h"

#include <dirent.h>
#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "lib/core/if_types.h"
#include "lib/core/lib.h"
#include "lib/fmt/zprintf.h"
#include "lib/kernel/kernel_scope.h"
#include "lib/kernel/netlink.h"
#include "lib/log/zlog.h"
#include "pal/pal_socket.h"

namespace {

constexpr const char *kSelfNetns = "/proc/self/ns/net";
constexpr const char *kNetnsPath = "/var/run/netns";
constexpr const char *kTempKind = "netlink-temp";
constexpr mode_t kRecordsMode = 0700;
constexpr mode_t kNetnsDirMode = 0755;
// The request that moves an interface: header, ifinfomsg, one attribute.
constexpr int kLinkRequest = 1056;
constexpr size_t kRecordText = 16;

// True only in the two modules that own the namespaces and the records; every other module skips
// the handle, directory and record steps.
bool owning_module() {
    return pal_qg != nullptr &&
           (pal_qg->module_id == KERNEL_MODULE_NSM || pal_qg->module_id == KERNEL_MODULE_HSL);
}

// The record directory, open, when it is ours: a directory (not a link)
// owned by our user, made private if an older run left it open to others.
int records_open(const char *dir) {
    // O_NOFOLLOW refuses a symbolic link as the last path part, and the checks below run on this
    // descriptor, so they apply to the very directory that was opened.
    int fd = open(dir, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    struct stat st {};
    if (fstat(fd, &st) < 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) {
        close(fd);
        errno = EPERM;
        return -1;
    }
    // Only the permission bits are compared; a directory already at 0700 is left untouched,
    // otherwise it is tightened in place.
    if ((st.st_mode & 07777) != kRecordsMode && fchmod(fd, kRecordsMode) < 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// An all-digit name of at most 10 digits, as a positive int.
bool record_name(const char *name, int32_t *ifindex) {
    size_t n = std::strlen(name);
    // Ten digits at most keeps v below 10^10, so the long long cannot overflow before the INT_MAX
    // check; "0" is rejected, while "007" is read as 7.
    if (n == 0 || n > 10) {
        return false;
    }
    long long v = 0;
    for (size_t i = 0; i < n; i++) {
        if (name[i] < '0' || name[i] > '9') {
            return false;
        }
        v = v * 10 + (name[i] - '0');
    }
    if (v <= 0 || v > INT_MAX) {
        return false;
    }
    *ifindex = static_cast<int32_t>(v);
    return true;
}

// The fib a record holds: 0 to 251, or -1 when it holds nothing usable.
int record_read(int dfd, const char *name) {
    int fd = openat(dfd, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    struct stat st {};
    char text[kRecordText] = {};
    // One byte is kept back so text stays terminated; a non-regular file or an empty read both
    // give -1.
    ssize_t n = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? read(fd, text, sizeof text - 1) : -1;
    close(fd);
    if (n <= 0) {
        return -1;
    }
    int fib = 0;
    for (ssize_t i = 0; i < n; i++) {
        // Checking the bound before each multiply stops the value growing past the range: "12"
        // gives 1 then 12, while a trailing newline or any non-digit gives -1.
        if (text[i] < '0' || text[i] > '9' || fib >= NETLINK_FIB_MAX) {
            return -1;
        }
        fib = fib * 10 + (text[i] - '0');
    }
    return fib < NETLINK_FIB_MAX ? fib : -1;
}

// The move request of an ifindex into the namespace of nsfd.
struct LinkMove {
    // Aligned for the header that n points at; addattr32 is given the buffer size as its limit.
    alignas(nlmsghdr) uint8_t buf[kLinkRequest] = {};
    // n points into this object's own buf, so the request is built and sent in place.
    nlmsghdr *n = reinterpret_cast<nlmsghdr *>(buf);

    LinkMove(int32_t ifindex, int nsfd) {
        n->nlmsg_len = NLMSG_LENGTH(sizeof(ifinfomsg));
        n->nlmsg_type = RTM_NEWLINK;
        n->nlmsg_flags = NLM_F_REQUEST;
        auto *ifi = static_cast<ifinfomsg *>(NLMSG_DATA(n));
        ifi->ifi_family = AF_INET;
        ifi->ifi_index = ifindex;
        // The kernel resolves nsfd when the request is handled, so the descriptor has to stay open
        // until netlink_talk returns.
        addattr32(n, kLinkRequest, IFLA_NET_NS_FD, static_cast<uint32_t>(nsfd));
    }
};

int open_handle(int fib) {
    char path[64];
    // The handle path for the fib comes from pal_sock_fib_handle; the descriptor refers to the
    // namespace bound there.
    pal_sock_fib_handle(path, sizeof path, fib);
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        zlog_err(pal_qg, "Could not create %s: %s\n", path, strerror(errno));
    }
    return fd;
}

// Inside fib N, asks the kernel to move the interface into the namespace
// of fd0: on the fib's listen socket, or on a socket made there (where the
// interface is) when it has none.
int move_back(int32_t ifindex, int fib, int fd0) {
    kernel_scope::FibScope scope(fib);
    if (!scope.ok()) {
        return -1;
    }
    // fd0 was opened before the scope entered fib N, so it still refers to fib 0's namespace.
    LinkMove req(ifindex, fd0);
    if (netlink_listen[fib] != nullptr) {
        return netlink_talk(req.n, netlink_listen[fib]);
    }
    char name[32];
    zsnprintf(name, sizeof name, "%s-%d", kTempKind, fib);
    kernel_scope::PrivateSock temp(name, true);
    return temp.ok ? netlink_talk(req.n, &temp.nl) : -1;
}

int unbind_ifindex(int32_t ifindex, int fib) {
    // Fib 0 is where interfaces already are, so there is nothing to move or record.
    if (fib == 0) {
        return 0;
    }
    if (fib < 0 || fib >= NETLINK_FIB_MAX) {
        return -1;
    }
    // Fib N's handle is opened only to confirm it can be reached before anything moves; it is
    // closed unused.
    int fdn = open_handle(fib);
    if (fdn < 0) {
        return -1;
    }
    int fd0 = open_handle(0);
    if (fd0 < 0) {
        close(fdn);
        return -1;
    }
    close(fdn);
    int rc = move_back(ifindex, fib, fd0);
    close(fd0);
    if (rc < 0) {
        return rc;
    }
    // The record is rewritten to 0 only after the kernel accepted the move.
    pal_if_fib_set(ifindex, 0);
    return 0;
}

void lo_up() {
    ifreq ifr{};
    std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
    // The flags are read first so that setting IFF_UP keeps every other flag; nothing is set when
    // the read fails.
    if (kernel_scope::inet_ioctl(SIOCGIFFLAGS, &ifr, nullptr) == 0) {
        ifr.ifr_flags = static_cast<short>(ifr.ifr_flags | IFF_UP);
        kernel_scope::inet_ioctl(SIOCSIFFLAGS, &ifr, nullptr);
    }
}

// What the child that makes a namespace reports when it fails.
struct ChildFailure {
    int step;  // 1 unshare, 2 mount
    int err;
};

[[noreturn]] void child_fail(int fd, int step) {
    ChildFailure f{step, errno};
    // The parent reads this struct from the pipe; a child that succeeds writes nothing, so the
    // parent reads end of file.
    ssize_t w = write(fd, &f, sizeof f);
    (void)w;
    // _exit leaves the forked copy without running exit handlers or flushing stdio buffers it
    // shares with the parent.
    _exit(1);
}

// In a child: a new network namespace with its loopback up, bound onto the
// handle. The parent's namespace is never left.
[[noreturn]] void child_make_ns(const char *path, int report_fd, bool mount_first) {
    // Only this child enters the new namespace; the bind mount below is what keeps it alive once
    // the child exits.
    if (unshare(CLONE_NEWNET) < 0) {
        child_fail(report_fd, 1);
    }
    // The two orders differ only in whether loopback is raised before or after the namespace is
    // bound onto its handle.
    if (!mount_first) {
        lo_up();
    }
    if (mount(kSelfNetns, path, "none", MS_BIND, nullptr) < 0) {
        child_fail(report_fd, 2);
    }
    if (mount_first) {
        lo_up();
    }
    _exit(0);
}

int create_ns(int fib, bool variant) {
    if (fib <= 0 || fib >= NETLINK_FIB_MAX) {
        return -1;
    }
    char path[64];
    pal_sock_fib_handle(path, sizeof path, fib);
    int flags = O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    // Mode 0 with O_EXCL: the file only serves as a mount point and must be new; an existing file
    // is dealt with below.
    int fd = open(path, flags, 0);
    if (fd < 0) {
        // A handle in use as a mount: the namespace is there already.
        if (unlink(path) < 0 && errno == EBUSY) {
            // unlink fails with EBUSY on a mounted handle, so the namespace exists and only its
            // listen socket is opened; any other unlinkable stale file is replaced.
            return netlink_listen_sock_init(static_cast<uint32_t>(fib));
        }
        fd = open(path, flags, 0);
        if (fd < 0) {
            std::fprintf(stderr, "Could not create %s: %s\n", path, strerror(errno));
            return -1;
        }
    }
    close(fd);
    int report[2];
    // O_CLOEXEC keeps the pipe out of any program the child might run; the parent closes its write
    // end so the read below ends when the child exits.
    if (pipe2(report, O_CLOEXEC) < 0) {
        unlink(path);
        return -1;
    }
    pid_t pid = fork();
    if (pid == 0) {
        close(report[0]);
        child_make_ns(path, report[1], variant);
    }
    close(report[1]);
    int status = -1;
    // Retries only on EINTR; if fork failed, pid is negative and no wait happens.
    while (pid > 0 && waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    ChildFailure f{};
    ssize_t got = read(report[0], &f, sizeof f);
    close(report[0]);
    if (pid < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        // A failed mount is reported only for the variant, and only when the child delivered a
        // complete ChildFailure with step 2.
        if (variant && got == static_cast<ssize_t>(sizeof f) && f.step == 2) {
            std::fprintf(stderr, "Could not mount %s: %s\n", kSelfNetns, strerror(f.err));
        }
        // No handle is left for a namespace that was not made.
        umount2(path, MNT_DETACH);
        unlink(path);
        return -1;
    }
    return netlink_listen_sock_init(static_cast<uint32_t>(fib));
}

int delete_ns(int fib, bool variant) {
    if (fib <= 0 || fib >= NETLINK_FIB_MAX) {
        return -1;
    }
    char path[64];
    pal_sock_fib_handle(path, sizeof path, fib);
    // MNT_DETACH unmounts lazily, so users still inside the namespace do not block the removal.
    if (umount2(path, MNT_DETACH) < 0) {
        int err = errno;
        if (variant) {
            std::fprintf(stderr, "Cannot  unmount %s: %s\n", path, strerror(err));
        }
        // Not a mount point (a stale file) is removed below; anything else
        // still holds the namespace, which is then not deleted.
        if (err != EINVAL && err != ENOENT) {
            return -1;
        }
    }
    if (unlink(path) < 0) {
        std::fprintf(stderr, "Cannot remove %s: %s\n", path, strerror(errno));
        return -1;
    }
    // The variant stops here, leaving the fib's sockets open.
    if (variant) {
        return 0;
    }
    // A socket left in the namespace would keep it alive.
    netlink_cmd_sock_uninit(static_cast<uint32_t>(fib));
    return netlink_listen_sock_uninit(static_cast<uint32_t>(fib));
}

bool same_file(const char *a, const char *b) {
    struct stat sa {
    }, sb{};
    // Comparing device and inode tells whether the handle is already a bind of the current
    // namespace.
    return stat(a, &sa) == 0 && stat(b, &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

// Fib 0's handle: the namespace the daemon runs in.
int fib0_handle_make() {
    char path[64];
    pal_sock_fib_handle(path, sizeof path, 0);
    // A new empty file is created as the mount point; EEXIST falls back to opening the existing
    // one.
    int fd = open(path, O_RDONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0);
    if (fd < 0 && errno == EEXIST) {
        fd = open(path, O_RDONLY | O_CLOEXEC);
    }
    if (fd < 0) {
        zlog_err(pal_qg, "Could not create %s: %s\n", path, strerror(errno));
        return -1;
    }
    close(fd);
    // A handle of this namespace already (a restart): nothing to stack.
    if (!same_file(path, kSelfNetns) && mount(kSelfNetns, path, "none", MS_BIND, nullptr) < 0) {
        // A failed mount is only logged; the function still reports success.
        zlog_info(pal_qg, "Could not mount %s: %s\n", kSelfNetns, strerror(errno));
    }
    return 0;
}

void records_remove() {
    int dfd = records_open(KERNEL_IFP_DIR);
    if (dfd < 0) {
        return;
    }
    DIR *d = fdopendir(dfd);
    if (d == nullptr) {
        close(dfd);
        return;
    }
    std::vector<std::string> names;
    // Names are collected first and removed afterwards, so the directory is not changed while
    // readdir walks it.
    while (dirent *e = readdir(d)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
            names.emplace_back(e->d_name);
        }
    }
    for (const std::string &n : names) {
        // unlinkat works relative to the checked directory's descriptor, not the path string.
        unlinkat(dirfd(d), n.c_str(), 0);
    }
    closedir(d);
    rmdir(KERNEL_IFP_DIR);
}

}  // namespace

extern "C" {

int kernel_init(void) {
    if (pal_qg == nullptr) {
        return LIB_ERR_FAILURE;
    }
    if (owning_module()) {
        // Working directory moves to the root before any handle or record work.
        if (chdir("/") < 0) {
            return -1;
        }
        if (!pal_file_exists(kNetnsPath)) {
            mkdir(PAL_NETNS_DIR, kNetnsDirMode);
        }
        mkdir(KERNEL_IFP_DIR, kRecordsMode);
        int dfd = records_open(KERNEL_IFP_DIR);
        if (dfd < 0) {
            zlog_err(pal_qg,
                     "%s is not a directory of ours: interfaces moved to fibs are not "
                     "recorded",
                     KERNEL_IFP_DIR);
        } else {
            close(dfd);
        }
        // A failure here stops the start-up before any socket is opened.
        if (fib0_handle_make() < 0) {
            return -1;
        }
        if (dfd >= 0) {
            // Moves back the previous run's interfaces, only when the record directory passed the
            // ownership checks.
            pal_if_info_cleanup(KERNEL_IFP_DIR);
        }
    }
    netlink_listen_sock_init(0);
    netlink_cmd_sock_init(0);
    // The poll socket is opened only once; a later call keeps the existing one.
    if (netlink_poll.sock < 0) {
        netlink_socket(&netlink_poll, 0, 0);
    }
    return 0;
}

int kernel_uninit(void) {
    // The records belong to the modules that move interfaces.
    if (owning_module() && !pal_file_exists(KERNEL_LSM_PID)) {
        records_remove();
    }
    return netlink_cmd_sock_uninit(0);
}

int pal_kernel_stop(void) {
    kernel_uninit();
    return 0;
}

int kernel_fib_create_for_ns(int fib) {
    return create_ns(fib, false);
}

int pal_kernel_fib_create(int fib) {
    return create_ns(fib, false);
}

int kernel_fib_delete_for_ns(int fib) {
    return delete_ns(fib, false);
}

int pal_kernel_fib_delete(int fib) {
    return delete_ns(fib, false);
}

int pal_kernel_fib_ns_create(int fib) {
    return create_ns(fib, true);
}

int pal_kernel_fib_ns_delete(int fib) {
    return delete_ns(fib, true);
}

int pal_kernel_if_bind_vrf(struct interface *ifp, int fib) {
    if (fib == 0) {
        return 0;
    }
    // The request goes out on fib 0's command socket, because the interface is still in fib 0's
    // namespace.
    if (ifp == nullptr || fib < 0 || fib >= NETLINK_FIB_MAX || netlink_cmd[0] == nullptr) {
        return -1;
    }
    int fdn = open_handle(fib);
    if (fdn < 0) {
        return -1;
    }
    LinkMove req(ifp->ifindex, fdn);
    int rc = netlink_talk(req.n, netlink_cmd[0]);
    close(fdn);
    if (rc < 0) {
        return rc;
    }
    // Recorded only after the kernel accepted the move; a refusal returns the kernel's code with
    // no record written.
    pal_if_fib_set(ifp->ifindex, fib);
    return 0;
}

int pal_kernel_if_unbind_vrf(struct interface *ifp, int fib) {
    if (fib == 0) {
        return 0;
    }
    if (ifp == nullptr) {
        return -1;
    }
    return unbind_ifindex(ifp->ifindex, fib);
}

int pal_if_fib_set(int32_t ifindex, int fib) {
    char path[64];
    zsnprintf(path, sizeof path, "%s/%d", KERNEL_IFP_DIR, ifindex);
    char name[16];
    zsnprintf(name, sizeof name, "%d", ifindex);
    // The ifindex and fib are range-checked before the directory is opened; a bad value gives -1
    // as if the file could not be opened.
    int dfd = ifindex > 0 && fib >= 0 && fib < NETLINK_FIB_MAX ? records_open(KERNEL_IFP_DIR) : -1;
    int fd = dfd >= 0
                 ? openat(dfd, name, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600)
                 : -1;
    if (dfd >= 0) {
        close(dfd);
    }
    if (fd < 0) {
        zlog_err(QG, "could not open %s\n", path);
        return -1;
    }
    char text[kRecordText];
    int n = zsnprintf(text, sizeof text, "%d", fib);
    ssize_t w = write(fd, text, static_cast<size_t>(n));
    close(fd);
    // Succeeds only when every byte was written: fib 3 writes "3", n = 1.
    return w == n ? 0 : -1;
}

int pal_if_fib_get(int32_t ifindex) {
    char name[16];
    zsnprintf(name, sizeof name, "%d", ifindex);
    int32_t check;
    // Passing the generated name through record_name turns a zero or negative ifindex into "no
    // record": -5 gives "-5", which is rejected, so 0 is returned.
    int dfd = record_name(name, &check) ? records_open(KERNEL_IFP_DIR) : -1;
    if (dfd < 0) {
        return 0;
    }
    int fib = record_read(dfd, name);
    close(dfd);
    return fib < 0 ? 0 : fib;
}

int pal_if_info_cleanup(const char *dir) {
    int dfd = dir != nullptr ? records_open(dir) : -1;
    DIR *d = dfd >= 0 ? fdopendir(dfd) : nullptr;
    if (d == nullptr) {
        if (dfd >= 0) {
            close(dfd);
        }
        zlog_err(QG, "Could not open %s", dir != nullptr ? dir : "");
        return -1;
    }
    struct Move {
        int32_t ifindex;
        int fib;
    };
    std::vector<Move> moves;
    while (dirent *e = readdir(d)) {
        int32_t ifindex;
        // Dot names and any name that is not a valid positive ifindex are skipped.
        if (e->d_name[0] == '.' || !record_name(e->d_name, &ifindex)) {
            continue;
        }
        int fib = record_read(dirfd(d), e->d_name);
        // A record of fib 0 needs no move.
        if (fib > 0) {
            moves.push_back({ifindex, fib});
        }
    }
    closedir(d);
    // Moves happen after the directory is closed, because each one rewrites a record in this same
    // directory; a failed move is not reflected in the result.
    for (const Move &m : moves) {
        unbind_ifindex(m.ifindex, m.fib);
    }
    return 0;
}

int pal_get_info(const char *text, int *num, char *name) {
    const char *us = std::strchr(text, '_');
    size_t n = us != nullptr ? static_cast<size_t>(us - text) : std::strlen(text);
    // name receives everything before the first '_', or the whole text when there is none.
    std::memcpy(name, text, n);
    name[n] = '\0';
    long long v = 0;
    // Digits after the first '_' are joined with further '_' skipped and the scan stops at the
    // first other character: "vr1_2_3x" gives name "vr1" and number 23; with no '_' the number is
    // 0.
    for (const char *p = us != nullptr ? us + 1 : text + n; *p != '\0'; p++) {
        if (*p == '_') {
            continue;
        }
        if (*p < '0' || *p > '9') {
            break;
        }
        v = v * 10 + (*p - '0');
        // Clamped at INT_MAX, so a long digit run cannot overflow v.
        if (v > INT_MAX) {
            v = INT_MAX;
        }
    }
    *num = static_cast<int>(v);
    return *num;
}

int pal_vr_chroot(const char *vr_name, int fib) {
    if (vr_name == nullptr) {
        return -1;
    }
    // Without the directory, or below without a matching entry, nothing changes and 0 is returned.
    DIR *d = opendir(KERNEL_VR_ROOT);
    if (d == nullptr) {
        return 0;
    }
    std::string entry;
    while (dirent *e = readdir(d)) {
        if (e->d_name[0] == '.') {
            continue;
        }
        std::vector<char> name(std::strlen(e->d_name) + 1);
        int num;
        pal_get_info(e->d_name, &num, name.data());
        // The first entry whose name part matches is taken; its number part is not compared.
        if (std::strcmp(name.data(), vr_name) == 0) {
            entry = e->d_name;
            break;
        }
    }
    closedir(d);
    if (entry.empty()) {
        return 0;
    }
    // The handle is opened before the root moves away from it.
    int nsfd = -1;
    // Only the low byte of fib selects the namespace; a zero low byte means no fib is entered.
    if ((fib & 0xff) != 0) {
        nsfd = open_handle(fib);
        if (nsfd < 0) {
            return -1;
        }
    }
    std::string root = std::string(KERNEL_VR_ROOT) + entry;
    // chdir("/") follows chroot so the working directory lies inside the new root.
    if (chroot(root.c_str()) < 0 || chdir("/") < 0) {
        zlog_err(pal_qg, "Could not change root to %s: %s", root.c_str(), strerror(errno));
        if (nsfd >= 0) {
            close(nsfd);
        }
        return -1;
    }
    if (nsfd >= 0) {
        int rc = setns(nsfd, CLONE_NEWNET);
        close(nsfd);
        if (rc < 0) {
            zlog_err(pal_qg, "Could not enter fib %d: %s", fib & 0xff, strerror(errno));
            return -1;
        }
    }
    return 0;
}

struct lib_globals **pal_kernel_set_qg(struct lib_globals *lg) {
    // Stores the globals that this unit's logging through QG uses, and returns QG's address.
    QG = lg;
    return &QG;
}

struct lib_globals **pal_kernel_set_qg2(struct lib_globals *lg) {
    return pal_kernel_set_qg(lg);
}

}  // extern "C"
