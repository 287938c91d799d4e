// A module that owns the kernel, in miniature: the library context as the
// network-services module (fib 0 is virtual router 0's default VRF), the
// kernel interface started with lib_kernel_start, the start-up dumps, and
// every kern_cb call printed as a line; SIGINT or SIGTERM stops it.
//   kernel_peer [--fib N]... [--bind IFNAME=N]...
// --fib makes fib N's namespace (/var/run/netns/korvifibN, with a VRF of
// virtual router 1 on it); --bind moves an interface there. Prints
// "ready" once the dumps are done; a restart moves the interfaces back.
#include <net/if.h>
#include <signal.h>

#include <arpa/inet.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "lib/core/lib.h"
#include "lib/core/thread.h"
#include "lib/core/vr.h"
#include "lib/ctx/lib_ctx.h"
#include "lib/ctx/vr_ctx.h"
#include "lib/fmt/prefix_types.h"
#include "lib/if/if.h"
#include "lib/kernel/kernel_event.h"
#include "lib/kernel/kernel_fib.h"
#include "tests/peers/peer_stop.h"

namespace {

std::string addr(const uint8_t *a, int family) {
    if (a == nullptr) {
        return "-";
    }
    char buf[INET6_ADDRSTRLEN];
    inet_ntop(family, a, buf, sizeof buf);
    return buf;
}

std::string pfx(const prefix *p) {
    return addr(&p->u.prefix, p->family) + "/" + std::to_string(p->prefixlen);
}

void line(const std::string &s) {
    std::printf("%s\n", s.c_str());
    std::fflush(stdout);
}

// The daemon keeps its interfaces by what the kernel tells it.
int link_add(int, char *name, int32_t ifindex, uint16_t type, uint32_t, uint8_t *, uint32_t mtu,
             int) {
    interface *ifp = ifg_get_by_name(&pal_qg->ifg, name);
    if_set_ifindex(&pal_qg->ifg, ifp, ifindex);
    line(std::string("link ") + name + " index " + std::to_string(ifindex) + " type " +
         std::to_string(type) + " mtu " + std::to_string(mtu));
    return 0;
}

int link_del(char *name) {
    line(std::string("link gone ") + name);
    return 0;
}

int address(int type, interface *ifp, prefix *p, uint8_t *dest) {
    line(std::string(type == RTM_NEWADDR ? "address " : "address gone ") + pfx(p) + " on " +
         ifp->name + (dest != nullptr ? " peer/broadcast " + addr(dest, p->family) : ""));
    return 0;
}

// Addresses are taken as their events come, not at the next scan.
int address_now(sockaddr_nl *, nlmsghdr *, uint32_t) {
    return 0;
}

int route_add(int, prefix *p, uint32_t ifindex, uint8_t *gate, uint32_t flags, uint32_t metric,
              uint32_t fib) {
    line("route " + pfx(p) + " via " + addr(gate, p->family) + " ifindex " +
         std::to_string(ifindex) + " metric " + std::to_string(metric) + " fib " +
         std::to_string(fib) + (flags != 0 ? " (ours)" : ""));
    return 0;
}

int route_del(int, prefix *p, uint32_t ifindex, uint8_t *gate, uint32_t fib) {
    line("route gone " + pfx(p) + " via " + addr(gate, p->family) + " ifindex " +
         std::to_string(ifindex) + " fib " + std::to_string(fib));
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    std::vector<int> fibs;
    std::vector<std::pair<std::string, int>> binds;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string v = argv[i + 1];
        if (std::strcmp(argv[i], "--fib") == 0) {
            fibs.push_back(std::atoi(v.c_str()));
        } else if (std::strcmp(argv[i], "--bind") == 0 && v.find('=') != std::string::npos) {
            binds.emplace_back(v.substr(0, v.find('=')), std::atoi(v.c_str() + v.find('=') + 1));
        } else {
            std::fprintf(stderr, "usage: kernel_peer [--fib N]... [--bind IFNAME=N]...\n");
            return 2;
        }
    }
    lib_globals *lg = lib_create("kernel_peer");
    if (lg == nullptr || lib_start(lg) != 0) {
        return 1;
    }
    lg->module_id = KERNEL_MODULE_NSM;
    kva_vrf *vrf0 = kva_vrf_lookup_by_name(kva_vr_lookup_by_id(lg, 0), nullptr);
    kva_vrf_set_id(vrf0, 0);
    kva_vrf_set_fib_id(vrf0, 0);
    static kern_cb_table table{};
    table.ipv4_addr = address;
    table.ipv6_addr = address;
    table.ipv4_route_add = route_add;
    table.ipv6_route_add = route_add;
    table.ipv4_route_del = route_del;
    table.ipv6_route_del = route_del;
    table.addr_gate = address_now;
    table.link_add = link_add;
    table.link_del = link_del;
    kern_cb = &table;
    if (lib_kernel_start(lg) != 0) {
        std::fprintf(stderr, "kernel_peer: the kernel interface did not start\n");
        return 1;
    }
    kva_vr *vr1 = kva_vr_get_by_id(lg, 1);
    for (int fib : fibs) {
        kva_vrf *vrf = kva_vrf_get_by_name(vr1, ("fib" + std::to_string(fib)).c_str());
        kva_vrf_set_id(vrf, static_cast<uint32_t>(fib));
        kva_vrf_set_fib_id(vrf, static_cast<uint8_t>(fib));
        if (kernel_fib_create_for_ns(fib) != 0) {
            std::fprintf(stderr, "kernel_peer: fib %d: no namespace\n", fib);
        }
    }
    pal_kernel_scan_all();
    for (const auto &[name, fib] : binds) {
        interface *ifp = ifg_get_by_name(&lg->ifg, name.c_str());
        if_set_ifindex(&lg->ifg, ifp, static_cast<int32_t>(if_nametoindex(name.c_str())));
        int rc = pal_kernel_if_bind_vrf(ifp, fib);
        line("bind " + name + " fib " + std::to_string(fib) + ": " + std::to_string(rc));
    }

    if (!peer_stop::on(lg, {SIGTERM, SIGINT})) {
        return 1;
    }
    line("ready");
    peer_stop::run(lg);
    lib_stop(lg);
    return 0;
}
