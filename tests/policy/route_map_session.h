// What the route-map tests share beside the policy session: a virtual
// router's route-map text alone, and a session set up as a routing daemon
// that evaluates route maps sees it.
#ifndef KORVI_TESTS_POLICY_ROUTE_MAP_SESSION_H
#define KORVI_TESTS_POLICY_ROUTE_MAP_SESSION_H

#include <string>

#include "lib/core/cfg_vect.h"
#include "lib/core/lib.h"
#include "lib/core/vr.h"
#include "lib/if/if.h"
#include "lib/policy/route_map.h"
#include "lib/policy/route_map_conf.h"
#include "tests/policy/policy_session.h"
#include "tests/support/capture.h"

namespace policy_test {

inline std::string route_map_text(kva_vr *vr) {
    cfg_vect *lines = cfg_vect_init(nullptr);
    std::string out;
    route_map_config_encode(vr, lines);
    cfg_vect_out(lines, capture, &out);
    cfg_vect_del(lines);
    return out;
}

// The rule commands that only daemons install (the library's tables lack
// them) are in the session's virtual router, and so is interface eth1
// (ifindex 1), so that every clause the configuration calls keep can be
// read back there.
inline void as_route_map_daemon(Session &s) {
    static route_map_rule_cmd mac_list = {"mac-list", nullptr, nullptr, nullptr, nullptr};
    static route_map_rule_cmd vlan = {"vlan", nullptr, nullptr, nullptr, nullptr};
    static route_map_rule_cmd ip_peer = {"ip peer", nullptr, nullptr, nullptr, nullptr};
    static route_map_rule_cmd ipv6_peer = {"ipv6 peer", nullptr, nullptr, nullptr, nullptr};
    static route_map_rule_cmd ip_default = {"ip default next-hop", nullptr, nullptr, nullptr,
                                            nullptr};
    static route_map_rule_cmd ipv6_default = {"ipv6 default next-hop", nullptr, nullptr, nullptr,
                                              nullptr};
    kva_vr *vr = s.vr();
    route_map_install_match(vr, &mac_list);
    route_map_install_match(vr, &vlan);
    for (route_map_rule_cmd *cmd : {&ip_peer, &ipv6_peer, &ip_default, &ipv6_default}) {
        route_map_install_set(vr, cmd);
    }
    lib_globals *lg = s.lg();
    if_set_ifindex(&lg->ifg, ifg_get_by_name(&lg->ifg, "eth1"), 1);
    if_vr_bind(&vr->ifm, 1);
}

}  // namespace policy_test

#endif
