// What the kernel benchmarks share: a private network and mount namespace
// with a veth pair to route over, running iproute2, and their arithmetic.
#ifndef KORVI_BENCH_KERNEL_BENCH_SETUP_H
#define KORVI_BENCH_KERNEL_BENCH_SETUP_H

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "tests/support/child.h"

namespace kernel_bench_setup {

inline constexpr const char *kIp = "/usr/sbin/ip";
// The veth end the routes go out of; its peer is t0b.
inline constexpr const char *kDev = "t0a";
// The suite's own route protocol.
inline constexpr int kOwnProto = 11;
inline constexpr int kMsgRoom = 512;
inline constexpr int kMaxNexthops = 8;

inline double seconds_since(child::Clock::time_point t0) {
    return std::chrono::duration<double>(child::Clock::now() - t0).count();
}

inline double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Runs a program with arguments, output to /dev/null; its exit status.
inline int run(const std::vector<std::string> &args) {
    pid_t pid = child::spawn(args, nullptr, nullptr);
    int st = 0;
    if (pid < 0 || waitpid(pid, &st, 0) < 0) {
        return -1;
    }
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// Leaves the machine's network and mounts: fresh /tmp and /run (with
// /run/netns), lo up and the veth pair kDev - t0b up.
inline bool private_namespaces() {
    if (unshare(CLONE_NEWNET | CLONE_NEWNS) != 0 ||
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", "/tmp", "tmpfs", 0, nullptr) != 0 ||
        mount("tmpfs", "/run", "tmpfs", 0, nullptr) != 0) {
        return false;
    }
    mkdir("/run/netns", 0755);
    return run({kIp, "link", "set", "lo", "up"}) == 0 &&
           run({kIp, "link", "add", kDev, "type", "veth", "peer", "name", "t0b"}) == 0 &&
           run({kIp, "link", "set", kDev, "up"}) == 0 &&
           run({kIp, "link", "set", "t0b", "up"}) == 0;
}

// The gateway of nexthop k: 10.k.0.2.
inline std::string gateway(int k) {
    return "10." + std::to_string(k) + ".0.2";
}

}  // namespace kernel_bench_setup

#endif
