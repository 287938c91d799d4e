/*
 * Puts the test process in a private mount namespace where /tmp, /run and /var/local/korvi are
 * fresh tmpfs mounts, and can add a network namespace with lo up and a private /dev.
 * test_sandbox_enter makes the whole mount tree private first, so the tmpfs mounts made here and
 * by test_sandbox_dev stay inside this process's namespace. A build or source tree that lies under
 * a covered directory is kept reachable: an O_PATH descriptor is opened on it before the tmpfs
 * goes on and is then bound back over the same path.
 */
#include "tests/support/sandbox.h"

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// Set only after every step of test_sandbox_enter succeeded, so a second call returns 0 without
// unsharing again.
bool sandboxed = false;

// Mounted in this order; /run is empty afterwards, which is why /run/netns is made again later.
constexpr const char *kFreshDirs[] = {"/tmp", "/run", "/var/local/korvi"};

// A prefix match that must end at a path boundary: "/tmp" and "/tmp/a" are under "/tmp", "/tmpx"
// is not.
bool under(const std::string &path, const char *dir) {
    size_t n = std::strlen(dir);
    return path.compare(0, n, dir) == 0 && (path.size() == n || path[n] == '/');
}

// Creates each prefix that ends before a '/', then the whole path. For "/a/b": the search from 1
// finds 2, so "/a" is made, then npos gives "/a/b". Starting at pos + 1 skips the leading slash so
// "" is never made. EEXIST is accepted; any other error stops at that level with -1.
int mkdir_p(const std::string &path, mode_t mode) {
    std::string cur;
    size_t pos = 0;
    while (pos != std::string::npos) {
        pos = path.find('/', pos + 1);
        cur = path.substr(0, pos);
        if (mkdir(cur.c_str(), mode) < 0 && errno != EEXIST) {
            return -1;
        }
    }
    return 0;
}

// A tree that lies under a directory about to be covered by tmpfs is kept
// reachable at its own path: hold it open, mount, then bind it back.
struct Keep {
    std::string path;
    int fd = -1;
};

}  // namespace

int test_sandbox_enter() {
    if (sandboxed) {
        return 0;
    }
    if (unshare(CLONE_NEWNS) < 0) {
        return -1;
    }
    // Without MS_PRIVATE the copied mounts may still propagate to the host, so the tmpfs mounts
    // below would show up there.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) < 0) {
        return -1;
    }
    // fd stays -1 for a tree that is not under a fresh directory; the bind-back loop skips those.
    Keep keep[2] = {{KORVI_BUILD_DIR}, {KORVI_SOURCE_DIR}};
    for (auto &k : keep) {
        for (const char *d : kFreshDirs) {
            if (under(k.path, d)) {
                // The descriptor pins the old directory; once tmpfs hides the path,
                // /proc/self/fd/N still leads to it.
                k.fd = open(k.path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
            }
        }
    }
    for (const char *d : kFreshDirs) {
        // The result is ignored; a missing mount point then makes the mount fail and report.
        mkdir_p(d, 0755);
        if (mount("tmpfs", d, "tmpfs", 0, nullptr) < 0) {
            std::fprintf(stderr, "sandbox: mount tmpfs on %s: %s\n", d, std::strerror(errno));
            return -1;
        }
    }
    chmod("/tmp", 01777);
    mkdir("/run/netns", 0755);
    for (auto &k : keep) {
        if (k.fd < 0) {
            continue;
        }
        char src[64];
        std::snprintf(src, sizeof src, "/proc/self/fd/%d", k.fd);
        // The path does not exist on the fresh tmpfs, so the mount point is made first; errors of
        // this step and the bind are not checked.
        mkdir_p(k.path, 0755);
        mount(src, k.path.c_str(), nullptr, MS_BIND | MS_REC, nullptr);
        // The bind mount now holds the tree, so the descriptor is no longer needed.
        close(k.fd);
    }
    sandboxed = true;
    return 0;
}

bool test_sandboxed() {
    return sandboxed;
}

int test_sandbox_net() {
    // A new network namespace has lo down; its flags are read and written through any AF_INET
    // socket made inside it.
    if (unshare(CLONE_NEWNET) < 0) {
        return -1;
    }
    int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0) {
        return -1;
    }
    struct ifreq ifr {};
    // Copying at most IFNAMSIZ - 1 bytes keeps the last byte zero from the value-initialised ifr.
    std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
    int rc = ioctl(s, SIOCGIFFLAGS, &ifr);
    if (rc == 0) {
        ifr.ifr_flags |= IFF_UP;
        rc = ioctl(s, SIOCSIFFLAGS, &ifr);
    }
    close(s);
    return rc < 0 ? -1 : 0;
}

int test_sandbox_dev() {
    // The real /dev is bound aside first; once tmpfs covers /dev its nodes are reachable only
    // through /tmp/realdev.
    mkdir("/tmp/realdev", 0755);
    if (mount("/dev", "/tmp/realdev", nullptr, MS_BIND | MS_REC, nullptr) < 0 ||
        mount("tmpfs", "/dev", "tmpfs", 0, nullptr) < 0) {
        return -1;
    }
    auto bind_file = [](const std::string &src, const std::string &dst) {
        // A bind mount needs an existing target, so an empty file is created first.
        close(open(dst.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
        mount(src.c_str(), dst.c_str(), nullptr, MS_BIND, nullptr);
    };
    for (const char *d : {"null", "zero", "random", "urandom", "full", "tty"}) {
        bind_file(std::string("/tmp/realdev/") + d, std::string("/dev/") + d);
    }
    // A plain file bound over /dev/console, so console output lands where a test can read it.
    close(open("/tmp/console", O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
    bind_file("/tmp/console", "/dev/console");
    return 0;
}

std::string test_build_path(const std::string &rel) {
    return std::string(KORVI_BUILD_DIR) + "/" + rel;
}

std::string test_source_path(const std::string &rel) {
    return std::string(KORVI_SOURCE_DIR) + "/" + rel;
}
