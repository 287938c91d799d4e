// Stand-in until SNMP support lands: the empty subtree list, no community.
#include "lib/snmp/snmp.h"

#include "lib/core/lib.h"
#include "lib/core/list.h"

int snmp_make_tree(struct lib_globals *lg) {
    lg->smux_sock = -1;
    lg->smux_subtrees = list_new();
    return 0;
}

void snmp_community_init(struct kva_vr *) {}
