/*
 * Reads and changes kernel state of one interface: flags, MTU, index and hardware address through
 * interface ioctls, duplex and link speed through SIOCETHTOOL, addresses through the kernel_route
 * functions, and forwarding through /proc files. Every interface ioctl goes through fib_ioctl,
 * which checks the kernel name, enters the namespace of the interface's fib with a FibScope and
 * issues one request on a socket opened inside it. Fields of the interface record change only
 * after their ioctl succeeds. The flag setters send the stored flags combined with the given bits,
 * so a stored value read earlier by pal_kernel_if_flags_get is the base they build on. VLAN
 * offload is reset by forking and running the ethtool program four times.
 */
#include "lib/kernel/kernel_if.h"

#include <fcntl.h>
#include <linux/ethtool.h>
#include <linux/sockios.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "lib/core/if_types.h"
#include "lib/core/lib.h"
#include "lib/fmt/prefix_types.h"
#include "lib/fmt/zprintf.h"
#include "lib/if/if_addr.h"
#include "lib/if/if_util.h"
#include "lib/kernel/kernel_route.h"
#include "lib/kernel/kernel_scope.h"
#include "lib/log/zlog.h"

namespace {

using kernel_scope::FibScope;
using kernel_scope::Write;

// Ethernet address length; the hardware address getters and setters copy exactly this many bytes
// of sa_data.
constexpr size_t kMacLen = 6;
// Room for the start of /proc/net/snmp: the forwarding check needs only the first line break and
// the "Ip: " head and number that follow it.
constexpr size_t kSnmpRead = 4096;
// The per-interface forwarding path is 24 characters of prefix, at most 15 of name and 11 of
// suffix, 51 bytes with the terminator, so 64 holds it.
constexpr size_t kPathSize = 64;

// One ioctl on the interface inside its fib; -1 with errno when the name
// is no device name or the fib cannot be entered.
int fib_ioctl(struct interface *ifp, unsigned long request, ifreq *ifr) {
    // errno is set here because callers report failures from errno, and a null record would
    // otherwise leave whatever errno held.
    if (ifp == nullptr) {
        errno = EINVAL;
        return -1;
    }
    // The name is checked before the fib is entered, so a bad name never costs a namespace switch.
    if (ifreq_set_name(ifr, ifp) < 0) {
        errno = ENODEV;
        return -1;
    }
    // The scope must live across the ioctl; if_ioctl opens its socket in the current namespace, so
    // the request reaches the fib's own copy of the device.
    FibScope scope(kernel_scope::fib_of(ifp));
    if (!scope.ok()) {
        return -1;
    }
    // The request is sent only after both checks above have passed, with the name filled in by
    // ifreq_set_name.
    return if_ioctl(request, ifr);
}

// Sends the whole flag word, not a change: ifr_flags is a short, so only the low 16 bits reach the
// kernel.
int flags_send(struct interface *ifp, uint32_t flags) {
    ifreq ifr{};
    ifr.ifr_flags = static_cast<short>(flags);
    return fib_ioctl(ifp, SIOCSIFFLAGS, &ifr);
}

// The caller has already checked that addr holds six bytes; the family marks the address as
// Ethernet.
int hwaddr_ioctl(struct interface *ifp, const uint8_t *addr) {
    ifreq ifr{};
    ifr.ifr_hwaddr.sa_family = ARPHRD_ETHER;
    std::memcpy(ifr.ifr_hwaddr.sa_data, addr, kMacLen);
    return fib_ioctl(ifp, SIOCSIFHWADDR, &ifr);
}

// ifr_data points at the caller's cmd, which the kernel reads and fills in place; the call is
// synchronous, so a stack cmd is enough.
int ethtool(struct interface *ifp, ethtool_cmd *cmd) {
    ifreq ifr{};
    ifr.ifr_data = reinterpret_cast<char *>(cmd);
    return fib_ioctl(ifp, SIOCETHTOOL, &ifr);
}

// One supported link speed: Mbit/s as ethtool reports it, the same speed in bytes per second, and
// the line logged when it matches.
struct Speed {
    uint32_t mbit;
    double bytes;
    const char *text;
};

// bytes is mbit times 125000, e.g. 100 Mbit/s gives 12,500,000 bytes/s; a speed not listed here
// leaves the bandwidth at 0.
constexpr Speed kSpeeds[] = {
    {10, 1250000.0, "10 MB\n"},
    {100, 12500000.0, "100 MB \n"},
    {1000, 125000000.0, "1000 MB \n"},
    {10000, 1.25e9, "10 GB \n"},
};

// One run of the program: the standard output is ours, input and error
// output /dev/null, no other descriptor. Its exit status, or -1.
int run_program(const char *path, const char *const argv[]) {
    // A failed fork returns -1 without running anything.
    pid_t pid = fork();
    if (pid < 0) {
        return -1;
    }
    if (pid == 0) {
        // If /dev/null cannot be opened the child keeps the parent's standard input and error
        // output and still runs.
        int null = open("/dev/null", O_RDWR);
        if (null >= 0) {
            dup2(null, STDIN_FILENO);
            dup2(null, STDERR_FILENO);
        }
        // Closes every descriptor above standard error, including the /dev/null one once
        // duplicated, so the program inherits only 0, 1 and 2.
        close_range(STDERR_FILENO + 1, ~0U, 0);
        // execv takes the absolute path as given, with no PATH search and no shell, so the name
        // argument is never split or expanded.
        execv(path, const_cast<char *const *>(argv));
        // _exit rather than exit, so the child does not flush stdio buffers or run exit handlers
        // copied from the parent; 127 comes back as an ordinary exit status.
        _exit(127);
    }
    int status = 0;
    // waitpid is retried when a signal interrupts it; any other error gives -1 while the child may
    // still run.
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return -1;
        }
    }
    // A program killed by a signal gives -1, the same as a failed fork.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Any nonzero on counts as on: 2 writes "1\n".
int forwarding_set(const char *path, int on, int fib) {
    FibScope scope(fib);
    if (!scope.ok()) {
        return -1;
    }
    return kernel_scope::write_file(path, on != 0 ? "1\n" : "0\n") == Write::Done ? 0 : -1;
}

}  // namespace

extern "C" {

int kernel_ifname_valid(const char *name) {
    // strnlen bounded by IFNAMSIZ (16) sees at most 16 characters, so a 16-character name gives 16
    // >= 16 and is rejected, and the longest accepted name is 15.
    if (name == nullptr || name[0] == '\0' || strnlen(name, IFNAMSIZ) >= IFNAMSIZ ||
        std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) {
        return 0;
    }
    // Each character is checked, so a blank or separator anywhere rejects the whole name.
    for (const char *p = name; *p != '\0'; p++) {
        // The kernel's own test: isspace in the C locale.
        if (*p == '/' || *p == ':' || *p == ' ' || (*p >= '\t' && *p <= '\r')) {
            return 0;
        }
    }
    return 1;
}

int ifreq_set_name(struct ifreq *ifr, struct interface *ifp) {
    const char *name = ifp != nullptr ? if_kernel_name(ifp) : nullptr;
    if (ifr == nullptr || kernel_ifname_valid(name) == 0) {
        return -1;
    }
    // The field is zeroed first, so copying strlen bytes leaves a terminator; the validity check
    // guarantees the name is shorter than the field.
    std::memset(ifr->ifr_name, 0, sizeof ifr->ifr_name);
    std::memcpy(ifr->ifr_name, name, std::strlen(name));
    return 0;
}

int if_ioctl(unsigned long request, struct ifreq *ifr) {
    // "socket" is the text of the error line logged when no socket can be opened.
    return kernel_scope::inet_ioctl(request, ifr, "socket");
}

int pal_kernel_if_flags_get(struct interface *ifp) {
    ifreq ifr{};
    if (fib_ioctl(ifp, SIOCGIFFLAGS, &ifr) < 0) {
        return -1;
    }
    // The kernel's short is stored as 16 bits; the record is touched only after the ioctl
    // succeeded.
    ifp->flags = static_cast<uint16_t>(ifr.ifr_flags);
    return 0;
}

int pal_kernel_if_flags_refresh(struct interface *ifp) {
    return pal_kernel_if_flags_get(ifp);
}

int pal_kernel_if_flags_set(struct interface *ifp, uint32_t flags) {
    // Builds on the stored flags rather than a fresh read, and does not update them, so a
    // flags_get before this call keeps the sent word current.
    return ifp == nullptr ? -1 : flags_send(ifp, ifp->flags | flags);
}

int pal_kernel_if_flags_unset(struct interface *ifp, uint32_t flags) {
    return ifp == nullptr ? -1 : flags_send(ifp, ifp->flags & ~flags);
}

int pal_kernel_if_mtu_get(struct interface *ifp) {
    ifreq ifr{};
    if (fib_ioctl(ifp, SIOCGIFMTU, &ifr) < 0) {
        return -1;
    }
    ifp->mtu = static_cast<uint32_t>(ifr.ifr_mtu);
    return 0;
}

int pal_kernel_if_mtu_set(struct interface *ifp, int mtu) {
    ifreq ifr{};
    ifr.ifr_mtu = mtu;
    if (fib_ioctl(ifp, SIOCSIFMTU, &ifr) < 0) {
        return -1;
    }
    // The record follows the kernel only when it accepted the new MTU.
    ifp->mtu = static_cast<uint32_t>(mtu);
    return 0;
}

int pal_kernel_if_get_index(struct interface *ifp) {
    ifreq ifr{};
    if (fib_ioctl(ifp, SIOCGIFINDEX, &ifr) < 0) {
        return -1;
    }
    ifp->ifindex = ifr.ifr_ifindex;
    return ifp->ifindex;
}

int pal_kernel_if_hwaddr_get(struct interface *ifp) {
    if (ifp == nullptr) {
        return 0;
    }
    // Cleared before the ioctl so that a failure leaves length 0.
    ifp->hw_addr_len = 0;
    ifreq ifr{};
    if (fib_ioctl(ifp, SIOCGIFHWADDR, &ifr) < 0) {
        return 0;
    }
    std::memcpy(ifp->hw_addr, ifr.ifr_hwaddr.sa_data, kMacLen);
    // An all-zero address is still copied but gets length 0; a single nonzero byte makes the
    // length 6.
    for (size_t i = 0; i < kMacLen; i++) {
        if (ifp->hw_addr[i] != 0) {
            ifp->hw_addr_len = kMacLen;
            break;
        }
    }
    return 0;
}

int pal_kernel_if_hwaddr_set(void *, struct interface *ifp, const uint8_t *addr, int len) {
    if (ifp == nullptr || addr == nullptr || len != static_cast<int>(kMacLen)) {
        return PAL_KERNEL_IF_FAIL;
    }
    // The first attempt is made without touching the link.
    if (hwaddr_ioctl(ifp, addr) == 0) {
        return 0;
    }
    // A link that if_is_up reports as down gets one more plain attempt, since taking it down would
    // change nothing.
    if (if_is_up(ifp) == 0) {
        return hwaddr_ioctl(ifp, addr) == 0 ? 0 : PAL_KERNEL_IF_FAIL;
    }
    // Some kernels take a new address only while the link is down.
    if (pal_kernel_if_flags_unset(ifp, IFF_UP) < 0) {
        return PAL_KERNEL_IF_FAIL;
    }
    int rc = hwaddr_ioctl(ifp, addr);
    // Up again, whether or not the address was taken.
    pal_kernel_if_flags_set(ifp, IFF_UP | IFF_RUNNING);
    return rc == 0 ? 0 : PAL_KERNEL_IF_FAIL;
}

int pal_kernel_if_duplex_get(struct interface *ifp, int *duplex) {
    ethtool_cmd cmd{};
    cmd.cmd = ETHTOOL_GSET;
    if (ethtool(ifp, &cmd) < 0) {
        return -1;
    }
    // Both the record and the optional output take the duplex only after ETHTOOL_GSET succeeded.
    ifp->duplex = cmd.duplex;
    if (duplex != nullptr) {
        *duplex = cmd.duplex;
    }
    return 0;
}

int pal_kernel_if_duplex_set(struct interface *ifp, int mode) {
    ethtool_cmd cmd{};
    // The current settings are read first so that ETHTOOL_SSET sends back the speed and other
    // fields unchanged.
    cmd.cmd = ETHTOOL_GSET;
    if (ethtool(ifp, &cmd) < 0) {
        return -1;
    }
    cmd.cmd = ETHTOOL_SSET;
    // In auto mode the duplex read above is kept and only autonegotiation is switched on.
    if (mode == PAL_IF_DUPLEX_AUTO) {
        cmd.autoneg = AUTONEG_ENABLE;
    } else {
        cmd.duplex = static_cast<uint8_t>(mode);
        cmd.autoneg = AUTONEG_DISABLE;
    }
    return ethtool(ifp, &cmd) < 0 ? -1 : 0;
}

int pal_kernel_if_bandwidth_update(struct interface *ifp) {
    if (ifp == nullptr) {
        return -1;
    }
    // A bandwidth set by configuration wins over the measured one and is not reset.
    if (ifp->bandwidth_configured) {
        return 0;
    }
    // Reset before the type check, so non-Ethernet interfaces and unknown speeds end at 0.
    ifp->bandwidth = 0;
    if (ifp->type != IF_TYPE_ETHERNET) {
        return 0;
    }
    ethtool_cmd cmd{};
    cmd.cmd = ETHTOOL_GSET;
    if (ethtool(ifp, &cmd) < 0) {
        // errno here comes from the failed ethtool ioctl or from fib_ioctl's own checks.
        zlog_info(pal_qg, "%s \n", std::strerror(errno));
        return -1;
    }
    // ethtool_cmd_speed joins the two halves of the speed field into one Mbit/s value.
    uint32_t speed = ethtool_cmd_speed(&cmd);
    for (const Speed &s : kSpeeds) {
        if (s.mbit == speed) {
            ifp->bandwidth = s.bytes;
            zlog_info(pal_qg, "%s", s.text);
            return 0;
        }
    }
    // Any unlisted speed, e.g. 2500, logs this line and still returns 0 with bandwidth 0.
    zlog_info(pal_qg, "ioctl() returned illegal value. Setting bandwidth to 0");
    return 0;
}

int pal_kernel_if_bandwidth_get(struct interface *ifp) {
    return pal_kernel_if_bandwidth_update(ifp);
}

int pal_kernel_if_const_128(void) {
    return 128;
}

int pal_kernel_if_ipv4_address_add(struct interface *ifp, struct connected_address *ifc) {
    int rc = kernel_address_add_ipv4(ifp, ifc);
    // Positive results of the kernel call are folded into 0; negative ones pass through unchanged.
    return rc > 0 ? 0 : rc;
}

int pal_kernel_if_ipv4_address_add2(struct interface *ifp, struct connected_address *ifc) {
    // Every failure becomes -1, whatever the kernel returned.
    return kernel_address_add_ipv4(ifp, ifc) < 0 ? -1 : 0;
}

int pal_kernel_if_ipv4_address_delete(struct interface *ifp, struct connected_address *ifc) {
    return kernel_address_delete_ipv4(ifp, ifc) < 0 ? -1 : 0;
}

int pal_kernel_if_ipv4_address_delete2(struct interface *ifp, struct connected_address *ifc) {
    return pal_kernel_if_ipv4_address_delete(ifp, ifc);
}

int pal_kernel_if_ipv4_address_delete_all(struct interface *ifp, struct connected_address *first) {
    // Walks to the tail first so that removal can run backwards along prev.
    connected_address *last = first;
    while (last != nullptr && last->next != nullptr) {
        last = last->next;
    }
    // After first is handled c becomes null, so entries before first in the list are never
    // touched.
    for (connected_address *c = last; c != nullptr; c = c == first ? nullptr : c->prev) {
        if (c->address != nullptr && c->address->family == AF_INET &&
            (ntohl(c->address->u.prefix4.s_addr) >> 24) == 127) {
            continue;
        }
        // Results are ignored; the function returns 0 whatever each deletion did.
        kernel_address_delete_ipv4(ifp, c);
    }
    return 0;
}

int pal_kernel_if_ipv4_address_update(struct interface *ifp, struct connected_address *old_ifc,
                                      struct connected_address *new_ifc) {
    if (ifp == nullptr) {
        return -1;
    }
    // Removals of what is not there are no failures: the interface's own
    // addresses, the old one among them, go before all come back in order.
    for (connected_address *c = ifp->ifc_ipv4; c != nullptr; c = c->next) {
        kernel_address_delete_ipv4(ifp, c);
    }
    if (old_ifc != nullptr) {
        kernel_address_delete_ipv4(ifp, old_ifc);
    }
    int rc = 0;
    // Keeps the first real failure of an addition; -EEXIST and later failures do not replace it.
    auto add = [&rc, ifp](connected_address *c) {
        int r = kernel_address_add_ipv4(ifp, c);
        if (r < 0 && r != -EEXIST && rc == 0) {
            rc = r;
        }
    };
    if (new_ifc != nullptr) {
        // The new address goes in before the list is added back, so it comes first in the kernel's
        // order.
        add(new_ifc);
    }
    for (connected_address *c = ifp->ifc_ipv4; c != nullptr; c = c->next) {
        add(c);
    }
    return rc;
}

int pal_kernel_if_ipv6_address_add(struct interface *ifp, struct connected_address *ifc) {
    int rc = kernel_address_add_ipv6(ifp, ifc);
    // Positive results and the three listed answers all count as success.
    if (rc >= 0 || rc == -EAGAIN || rc == -EEXIST || rc == -EOPNOTSUPP) {
        return 0;
    }
    return rc;
}

int pal_kernel_if_ipv6_address_delete(struct interface *ifp, struct connected_address *ifc) {
    return kernel_address_delete_ipv6(ifp, ifc) < 0 ? -1 : 0;
}

int pal_kernel_ipv6_address_refresh(struct connected_address *ifc) {
    if (ifc == nullptr || ifc->ifp == nullptr) {
        return -1;
    }
    interface *ifp = ifc->ifp;
    // Both calls are made even when the deletion fails; the deletion's error is reported before
    // the addition's.
    int del = kernel_address_delete_ipv6(ifp, ifc);
    int add = kernel_address_add_ipv6(ifp, ifc);
    if (del < 0 || add < 0) {
        return del < 0 ? del : add;
    }
    // The interface's forwarding lives in its fib's namespace.
    FibScope scope(kernel_scope::fib_of(ifp));
    if (!scope.ok()) {
        return -1;
    }
    int on = 0;
    // Only a read that succeeds and gives exactly 1 toggles the interface; the toggle is off then
    // on, and the first failure stops it.
    if (pal_kernel_ipv6_forwarding_get(&on) == 0 && on == 1) {
        const char *name = if_kernel_name(ifp);
        if (pal_kernel_ipv6_forwarding_set_if(name, 0) < 0 ||
            pal_kernel_ipv6_forwarding_set_if(name, 1) < 0) {
            return -1;
        }
    }
    return 0;
}

int pal_if_vlan_offload_reset(const char *ifname) {
    // A leading '-' is refused so ethtool cannot take the name as an option.
    if (kernel_ifname_valid(ifname) == 0 || ifname[0] == '-') {
        return -1;
    }
    const char *const steps[][2] = {
        {"rxvlan", "off"}, {"txvlan", "off"}, {"rxvlan", "on"}, {"txvlan", "on"}};
    int status = -1;
    // All four runs are made whatever earlier ones returned, so only the last run's status is
    // reported.
    for (const auto &step : steps) {
        const char *const argv[] = {PAL_ETHTOOL_PATH, "-K", ifname, step[0], step[1], nullptr};
        status = run_program(PAL_ETHTOOL_PATH, argv);
    }
    return status;
}

int pal_kernel_ipv4_forwarding_get(int *on) {
    if (on == nullptr) {
        return -1;
    }
    char buf[kSnmpRead];
    ssize_t n = kernel_scope::read_file(PAL_PROC_NET_SNMP, buf, sizeof buf);
    if (n < 0) {
        return -1;
    }
    *on = 0;
    std::string_view text(buf, static_cast<size_t>(n));
    size_t eol = text.find('\n');
    if (eol == std::string_view::npos) {
        return PAL_KERNEL_IF_FAIL;
    }
    std::string_view second = text.substr(eol + 1);
    constexpr std::string_view kHead = "Ip: ";
    // The second line must start with "Ip: "; the first is the column header.
    if (second.substr(0, kHead.size()) != kHead) {
        return PAL_KERNEL_IF_FAIL;
    }
    second.remove_prefix(kHead.size());
    // 1 is forwarding, 2 not.
    if (second.empty() || second[0] < '0' || second[0] > '9') {
        return PAL_KERNEL_IF_FAIL;
    }
    *on = std::atoi(second.data()) == 1 ? 1 : 0;
    return 0;
}

int pal_kernel_ipv4_forwarding_set(int on, int fib) {
    return forwarding_set(PAL_PROC_IPV4_FORWARD, on, fib);
}

int pal_kernel_ipv6_forwarding_get(int *on) {
    char buf[8];
    if (on == nullptr || kernel_scope::read_file(PAL_PROC_IPV6_FORWARD, buf, sizeof buf) <= 0) {
        return -1;
    }
    *on = buf[0] - '0';
    return 0;
}

int pal_kernel_ipv6_forwarding_set(int on, int fib) {
    return forwarding_set(PAL_PROC_IPV6_FORWARD, on, fib);
}

int pal_kernel_ipv6_forwarding_set_if(const char *ifname, int on) {
    // No fib is entered here; pal_kernel_ipv6_address_refresh calls this inside its own scope.
    if (kernel_ifname_valid(ifname) == 0) {
        return -1;
    }
    char path[kPathSize];
    // zsnprintf fills the device name into the format; a valid name always fits, as worked out for
    // kPathSize.
    zsnprintf(path, sizeof path, PAL_PROC_IPV6_FORWARD_IF, ifname);
    return kernel_scope::write_file(path, on != 0 ? "1" : "0") == Write::Done ? 0 : -1;
}

}  // extern "C"
