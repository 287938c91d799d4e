/*
 * Builds and sends SNMPv1 Trap PDUs on the SMUX association. smux_send_trap looks each object up
 * with smux_get, and smux_send_trap_varbinds takes the caller's varbinds. Either way they become
 * trap_var entries, which send_trap encodes into one stack buffer of SMUX_PACKET_MAX bytes and
 * passes to smux_send_content. The entries only point at OIDs and values, so what they point to
 * must stay alive until send_trap returns.
 */
#include "lib/snmp/smux_trap.h"

#include "lib/core/lib.h"
#include "lib/core/memory_types.h"
#include "lib/log/zlog.h"
#include "lib/snmp/asn1.h"
#include "pal/pal_memory.h"

namespace {

// Generic-trap value 6, enterpriseSpecific in SNMPv1, so the receiver reads the specific number
// that follows it.
constexpr int32_t kTrapEnterpriseSpecific = 6;
constexpr uint8_t kListTag = ASN_SEQUENCE;
// Bytes of the varbind-list header that send_trap writes first with length 0 and rewrites in place
// once the list is built.
constexpr size_t kSequenceHeader = 4;

bool debug_on(lib_globals *lg) {
    return lg->snmp_debug != 0;
}

struct trap_var {
    const uint32_t *oid;
    size_t oid_len;
    uint8_t type;
    size_t val_len;
    const void *val;
};

int send_trap(lib_globals *lg, const uint32_t *enterprise, size_t enterprise_len, int32_t specific,
              const trap_var *vars, size_t count) {
    static const uint8_t kNoAddress[4] = {0, 0, 0, 0};
    uint8_t content[SMUX_PACKET_MAX];
    size_t room = sizeof content;
    uint8_t *p = asn1_set_object_id(content, &room, ASN_OBJECT_ID, enterprise, enterprise_len);
    if (p != nullptr) {
        p = asn1_set_string(p, &room, ASN_IPADDRESS, kNoAddress, sizeof kNoAddress);
    }
    if (p != nullptr) {
        p = asn1_set_int(p, &room, ASN_INTEGER, kTrapEnterpriseSpecific, 4);
    }
    if (p != nullptr) {
        p = asn1_set_int(p, &room, ASN_INTEGER, specific, 4);
    }
    if (p != nullptr) {
        p = asn1_set_unsigned_int(p, &room, ASN_TIMETICKS, 0, 4);
    }
    // The start of the varbind list, so its header can be filled in after the varbinds are
    // appended.
    uint8_t *list = p;
    if (p != nullptr) {
        p = asn1_set_sequence(p, &room, kListTag, 0);
    }
    for (size_t i = 0; i < count && p != nullptr; i++) {
        p = smux_build_var_op(p, vars[i].oid, vars[i].oid_len, vars[i].type, vars[i].val_len,
                              vars[i].val, &room);
    }
    // Any encoding step that runs out of room leaves p null, and then nothing is sent.
    if (p == nullptr) {
        return -1;
    }
    // Example: 30 bytes of varbinds after the header give p - list = 34, so the header is
    // rewritten with length 30; room of kSequenceHeader keeps the rewrite inside the header.
    size_t list_room = kSequenceHeader;
    asn1_set_sequence(list, &list_room, kListTag, static_cast<size_t>(p - list) - kSequenceHeader);
    return smux_send_content(lg->smux_sock, SMUX_TRAP, content, p);
}

}  // namespace

int smux_send_trap(lib_globals *lg, const uint32_t *enterprise, size_t enterprise_len,
                   int32_t specific, const uint32_t *prefix, size_t prefix_len,
                   const uint32_t *suffix, size_t suffix_len, const trap_object *objects,
                   size_t object_count) {
    if (lg->smux_sock < 0) {
        return 0;
    }
    struct found_var {
        uint32_t oid[SMUX_OID_MAX];
        size_t oid_len;
    };
    // One spare entry in each array, so an object_count of 0 still asks for a nonzero size.
    auto *found = static_cast<found_var *>(
        pal_mem_calloc(MTYPE_SMUX_VARBIND, (object_count + 1) * sizeof(found_var)));
    auto *vars = static_cast<trap_var *>(
        pal_mem_calloc(MTYPE_SMUX_VARBIND, (object_count + 1) * sizeof(trap_var)));
    if (found == nullptr || vars == nullptr) {
        pal_mem_free(MTYPE_SMUX_VARBIND, found);
        pal_mem_free(MTYPE_SMUX_VARBIND, vars);
        return -1;
    }
    size_t count = 0;
    for (size_t i = 0; i < object_count; i++) {
        const trap_object &obj = objects[i];
        // Objects are skipped when the name length is negative or when prefix, name and suffix
        // together pass SMUX_OID_MAX; for example, prefix 7, name 2 and suffix 1 make 10
        // sub-identifiers.
        if (obj.namelen < 0 ||
            prefix_len + static_cast<size_t>(obj.namelen) + suffix_len > SMUX_OID_MAX) {
            continue;
        }
        found_var &f = found[count];
        oid_copy(f.oid, prefix, prefix_len);
        oid_copy(f.oid + prefix_len, obj.name, static_cast<size_t>(obj.namelen));
        oid_copy(f.oid + prefix_len + obj.namelen, suffix, suffix_len);
        f.oid_len = prefix_len + static_cast<size_t>(obj.namelen) + suffix_len;
        if (debug_on(lg)) {
            snmp_oid_dump(lg, "Trap", f.oid, f.oid_len);
        }
        uint8_t type = 0;
        void *val = nullptr;
        size_t val_len = 0;
        // This is an exact lookup. Only objects that are found take a slot, so after a miss
        // found[count] is reused by the next object. The vars entries point into found, which is
        // freed only after send_trap.
        int ret = smux_get(lg, f.oid, &f.oid_len, 1, &type, &val, &val_len);
        if (debug_on(lg)) {
            zlog_debug(lg, "smux_get result %d", ret);
        }
        if (ret == 0) {
            vars[count] = {f.oid, f.oid_len, type, val_len, val};
            count++;
        }
    }
    int sent = send_trap(lg, enterprise, enterprise_len, specific, vars, count);
    pal_mem_free(MTYPE_SMUX_VARBIND, found);
    pal_mem_free(MTYPE_SMUX_VARBIND, vars);
    return sent;
}

// The two unnamed parameters are ignored; the varbinds are referenced, never copied or freed, so
// they stay the caller's.
int smux_send_trap_varbinds(lib_globals *lg, const uint32_t *enterprise, size_t enterprise_len,
                            int32_t specific, const void *, size_t, smux_varbind **varbinds,
                            size_t count) {
    if (lg->smux_sock < 0) {
        return 0;
    }
    auto *vars =
        static_cast<trap_var *>(pal_mem_calloc(MTYPE_SMUX_VARBIND, (count + 1) * sizeof(trap_var)));
    if (vars == nullptr) {
        return -1;
    }
    for (size_t i = 0; i < count; i++) {
        smux_varbind *vb = varbinds[i];
        if (debug_on(lg)) {
            snmp_oid_dump(lg, "Trap", vb->oid, vb->oid_len);
        }
        vars[i] = {vb->oid, vb->oid_len, vb->val_type, vb->val_len, vb->val};
    }
    int sent = send_trap(lg, enterprise, enterprise_len, specific, vars, count);
    pal_mem_free(MTYPE_SMUX_VARBIND, vars);
    return sent;
}
