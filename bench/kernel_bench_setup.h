// What the kernel benchmarks share: a private network and mount namespace
// with a veth pair to route over, a started context owning the kernel,
// running iproute2, the routes they install (as requests, as `ip -batch`
// text), the floor of acknowledged requests, their arithmetic and their
// printed cells.
#ifndef KORVI_BENCH_KERNEL_BENCH_SETUP_H
#define KORVI_BENCH_KERNEL_BENCH_SETUP_H

#include <arpa/inet.h>
#include <net/if.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "lib/core/lib.h"
#include "lib/core/vr.h"
#include "lib/ctx/lib_ctx.h"
#include "lib/ctx/vr_ctx.h"
#include "lib/kernel/kernel_event.h"
#include "lib/kernel/kernel_fib.h"
#include "lib/kernel/netlink.h"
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

// What a benchmark runs on.
struct Setup {
    int runs = 3;
    int ifindex = 0;  // of kDev
    lib_globals *lg = nullptr;
    kva_vrf *vrf0 = nullptr;
};

// Everything before the cells: --runs N, the private namespaces with
// 10.k.0.1/24 on kDev for every nexthop k, and a started context that owns
// the kernel, VR 0's default VRF on fib 0, kern_cb set to cb (unless
// NULL). false, told on standard error, when any of it fails.
inline bool start(const char *name, int argc, char **argv, kern_cb_table *cb, Setup *out) {
    for (int i = 1; i + 1 < argc; i++) {
        if (std::strcmp(argv[i], "--runs") == 0) {
            out->runs = std::max(1, std::atoi(argv[++i]));
        }
    }
    if (access(kIp, X_OK) != 0 || !private_namespaces()) {
        std::fprintf(stderr, "%s: needs root and %s\n", name, kIp);
        return false;
    }
    for (int k = 1; k <= kMaxNexthops; k++) {
        run({kIp, "addr", "add", "10." + std::to_string(k) + ".0.1/24", "dev", kDev});
    }
    out->ifindex = static_cast<int>(if_nametoindex(kDev));
    out->lg = lib_create(name);
    lib_start(out->lg);
    out->lg->module_id = KERNEL_MODULE_NSM;
    out->vrf0 = kva_vrf_lookup_by_name(kva_vr_lookup_by_id(out->lg, 0), nullptr);
    kva_vrf_set_id(out->vrf0, 0);
    kva_vrf_set_fib_id(out->vrf0, 0);
    if (cb != nullptr) {
        kern_cb = cb;
    }
    if (lib_kernel_start(out->lg) != 0 || netlink_cmd[0] == nullptr ||
        netlink_listen[0] == nullptr) {
        std::fprintf(stderr, "%s: the kernel interface did not start\n", name);
        return false;
    }
    return true;
}

// The gateway of nexthop k: 10.k.0.2.
inline std::string gateway(int k) {
    return "10." + std::to_string(k) + ".0.2";
}

inline in_addr gateway_addr(int k) {
    in_addr a{};
    inet_pton(AF_INET, gateway(k).c_str(), &a);
    return a;
}

// Destination i of a cell: net.0.0.0 + i + 1, a /32 (network order).
inline uint32_t route_dst(int net, int i) {
    return htonl((static_cast<uint32_t>(net) << 24) | static_cast<uint32_t>(i + 1));
}

inline std::string dst_text(int net, int i) {
    char buf[INET_ADDRSTRLEN];
    uint32_t a = route_dst(net, i);
    inet_ntop(AF_INET, &a, buf, sizeof buf);
    return std::string(buf) + "/32";
}

// Request i of requests laid kMsgRoom bytes apart.
inline nlmsghdr *msg_at(std::vector<uint8_t> &all, int i) {
    return reinterpret_cast<nlmsghdr *>(all.data() + static_cast<size_t>(i) * kMsgRoom);
}

// Request i of an IPv4 cell, its room zeroed: the header (NLM_F_REQUEST
// and the flags), the rtmsg's family and length, RTA_DST, and the nexthops
// via gateway(k) out of ifindex: RTA_GATEWAY and RTA_OIF for one, else an
// RTA_MULTIPATH list. The caller fills in the rest of the rtmsg.
inline rtmsg *route_request(std::vector<uint8_t> &all, int i, uint16_t type, uint16_t flags,
                            uint32_t dst, int nexthops, int ifindex) {
    nlmsghdr *h = msg_at(all, i);
    h->nlmsg_len = NLMSG_LENGTH(sizeof(rtmsg));
    h->nlmsg_type = type;
    h->nlmsg_flags = static_cast<uint16_t>(NLM_F_REQUEST | flags);
    auto *rtm = static_cast<rtmsg *>(NLMSG_DATA(h));
    rtm->rtm_family = AF_INET;
    rtm->rtm_dst_len = 32;
    addattr_l(h, kMsgRoom, RTA_DST, &dst, 4);
    if (nexthops == 1) {
        in_addr gw = gateway_addr(1);
        addattr_l(h, kMsgRoom, RTA_GATEWAY, &gw, 4);
        addattr32(h, kMsgRoom, RTA_OIF, static_cast<uint32_t>(ifindex));
        return rtm;
    }
    alignas(rtattr) uint8_t mp[kMsgRoom] = {};
    auto *outer = reinterpret_cast<rtattr *>(mp);
    outer->rta_type = RTA_MULTIPATH;
    outer->rta_len = RTA_LENGTH(0);
    for (int k = 1; k <= nexthops; k++) {
        auto *nh = reinterpret_cast<rtnexthop *>(mp + outer->rta_len);
        nh->rtnh_len = sizeof(rtnexthop) + RTA_LENGTH(4);
        nh->rtnh_ifindex = ifindex;
        outer->rta_len = static_cast<unsigned short>(outer->rta_len + sizeof(rtnexthop));
        in_addr gw = gateway_addr(k);
        rta_addattr_l(outer, kMsgRoom, RTA_GATEWAY, &gw, 4);
    }
    addattr_l(h, kMsgRoom, RTA_MULTIPATH, RTA_DATA(outer), static_cast<int>(RTA_PAYLOAD(outer)));
    return rtm;
}

// The same routes as `ip -batch` lines: "route <verb> <dst> ... proto 11".
inline void write_batch(const char *path, const char *verb, int net, int n, int nexthops) {
    std::ofstream out(path);
    for (int i = 0; i < n; i++) {
        out << "route " << verb << " " << dst_text(net, i);
        if (nexthops == 1) {
            out << " via " << gateway(1) << " dev " << kDev;
        }
        out << " proto " << kOwnProto;
        for (int k = 1; nexthops > 1 && k <= nexthops; k++) {
            out << " nexthop via " << gateway(k) << " dev " << kDev;
        }
        out << "\n";
    }
}

// The floor of acknowledged requests: the first n prebuilt ones, asked for
// their acknowledgement, on a bare socket, one sendmsg and one recv each,
// nothing else checked. The number refused (all that are left when the
// socket fails).
inline int bare_talk(std::vector<uint8_t> &msgs, int n) {
    int s = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    static uint8_t buf[NETLINK_RECV_SIZE];
    int refused = 0;
    for (int i = 0; i < n; i++) {
        nlmsghdr *h = msg_at(msgs, i);
        h->nlmsg_flags |= NLM_F_ACK;
        h->nlmsg_seq = static_cast<uint32_t>(i + 1);
        if (sendto(s, h, h->nlmsg_len, 0, reinterpret_cast<sockaddr *>(&kernel), sizeof kernel) <
                0 ||
            recv(s, buf, sizeof buf, 0) <= 0) {
            refused += n - i;
            break;
        }
        refused +=
            static_cast<nlmsgerr *>(NLMSG_DATA(reinterpret_cast<nlmsghdr *>(buf)))->error != 0;
    }
    close(s);
    return refused;
}

// One printed line: the rates (median of the runs), ours / the peer ("-"
// without a peer figure) and ours / the floor.
struct Cell {
    std::string name;
    double ours = 0;
    double peer = 0;
    double floor = 0;
    std::string note;
};

inline void print_header(const char *peer) {
    std::printf("%-28s %12s %12s %12s %8s %8s\n", "cell", "ours", peer, "floor", "ours/ip",
                "ours/fl");
}

inline void print(const Cell &c, const char *unit) {
    char peer[16] = "-";
    char ratio[16] = "-";
    if (c.peer > 0) {
        std::snprintf(peer, sizeof peer, "%.0f", c.peer);
        std::snprintf(ratio, sizeof ratio, "%.2f", c.ours / c.peer);
    }
    std::printf("%-28s %12.0f %12s %12.0f %8s %8.2f  %s %s\n", c.name.c_str(), c.ours, peer,
                c.floor, ratio, c.floor > 0 ? c.ours / c.floor : 0, unit, c.note.c_str());
    std::fflush(stdout);
}

// Adds "what: count" to the cell's note when the count is not 0.
inline void note(Cell &c, const std::string &what, int count) {
    if (count > 0) {
        c.note += " " + what + ": " + std::to_string(count);
    }
}

}  // namespace kernel_bench_setup

#endif
