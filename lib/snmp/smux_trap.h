/* SNMPv1 traps through the SMUX association: the enterprise, specific
 * trap number and varbinds of a Trap PDU, the varbinds either looked up in
 * the registered subtrees or given by the caller. */
#ifndef KORVI_LIB_SNMP_SMUX_TRAP_H
#define KORVI_LIB_SNMP_SMUX_TRAP_H

#include <stddef.h>
#include <stdint.h>

#include "lib/snmp/smux_pdu.h"

#ifdef __cplusplus
extern "C" {
#endif

struct lib_globals;

/* One object of a trap: its name between the caller's prefix and suffix. */
struct trap_object {
    int namelen;
    uint32_t name[SMUX_OID_MAX];
};

/* 0 without an association, else the send's result. */
int smux_send_trap(struct lib_globals *lg, const uint32_t *enterprise, size_t enterprise_len,
                   int32_t specific, const uint32_t *prefix, size_t prefix_len,
                   const uint32_t *suffix, size_t suffix_len, const struct trap_object *objects,
                   size_t object_count);
int smux_send_trap_varbinds(struct lib_globals *lg, const uint32_t *enterprise,
                            size_t enterprise_len, int32_t specific, const void *unused1,
                            size_t unused2, struct smux_varbind **varbinds, size_t count);

#ifdef __cplusplus
}
#endif

#endif
