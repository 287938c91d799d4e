/*
 * Encodes and decodes the SMUX PDUs of the association and answers the agent's Get, GetNext and
 * Set requests from the subtrees the daemon listed in lg->smux_subtrees. smux_read's bytes go to
 * smux_input, which reassembles whole PDUs with smux_frame in the association's buffer and passes
 * each to smux_parse. smux_parse dispatches by tag: Gets and GetNexts to smux_parse_get, Sets to
 * smux_parse_set, Close and RRsp to logging. Each Set is reserved at once and a copy of its PDU
 * waits on the association until an SOut commits or frees it, oldest first. Replies are built with
 * the asn1 helpers into SMUX_PACKET_MAX buffers and sent whole by smux_send_pdu, which shuts the
 * socket down after any short or failed send.
 */
#include "lib/snmp/smux_pdu.h"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <optional>

#include "lib/core/lib.h"
#include "lib/core/list.h"
#include "lib/core/memory_types.h"
#include "lib/log/zlog.h"
#include "lib/snmp/asn1.h"
#include "pal/pal_memory.h"

// Sent as the description string of every Open; it must hold a NUL-terminated string.
char snmp_progname[SNMP_PROGNAME_SIZE];

namespace {

// The version field written first in the Open PDU.
constexpr int32_t kSmuxVersion = 0;
// The priority and operation written into every registration request, one per subtree.
constexpr int32_t kRegisterPriority = -1;
constexpr int32_t kRegisterReadWrite = 2;
// The tooBig error status, used when varbinds cannot be answered within one packet.
constexpr int32_t kErrTooBig = 1;
// At most this many bytes of an OCTET STRING Set value survive the conversion in place.
constexpr size_t kStringValueMax = 255;
constexpr uint8_t kListTag = ASN_SEQUENCE;
// Bytes reserved ahead of SEQUENCE content; end_sequence and smux_build_var_op write the real
// header back into exactly these bytes.
constexpr size_t kSequenceHeader = 4;

bool debug_on(lib_globals *lg) {
    return lg->snmp_debug != 0;
}

void debug_oid(lib_globals *lg, const char *prefix, const uint32_t *oid, size_t len) {
    if (debug_on(lg)) {
        snmp_oid_dump(lg, prefix, oid, len);
    }
}

// Only used for debug logs. Several tags share a label: OBJECT ID, Opaque and NSAP log as
// ASN_OPAQUE, and the unsigned 32-bit kinds log as ASN_COUNTER.
const char *type_name(uint8_t type) {
    switch (type) {
        case ASN_INTEGER:
            return "ASN_INTEGER";
        case ASN_BIT_STR:
            return "ASN_BIT_STR";
        case ASN_OCTET_STR:
            return "ASN_OCTET_STR";
        case ASN_NULL:
            return "ASN_NULL";
        case ASN_OBJECT_ID:
        case ASN_OPAQUE:
        case ASN_NSAP:
            return "ASN_OPAQUE";
        case ASN_IPADDRESS:
            return "ASN_IPADDRESS";
        case ASN_COUNTER:
        case ASN_GAUGE:
        case ASN_TIMETICKS:
        case ASN_UINTEGER:
            return "ASN_COUNTER";
        case ASN_COUNTER64:
            return "ASN_COUNTER64";
        case SNMP_NOSUCHOBJECT:
            return "SNMP_NOSUCHOBJECT";
        case SNMP_NOSUCHINSTANCE:
            return "SNMP_NOSUCHINSTANCE";
        case SNMP_ENDOFMIBVIEW:
            return "SNMP_ENDOFMIBVIEW";
        default:
            return "Unknown type";
    }
}

// The walks step by the entry size the daemon registered, so records that
// embed the variable at their front walk right too.
smux_mib_variable *variable_at(smux_subtree *tree, size_t i) {
    // A registered width below the struct size, including 0, falls back to a plain array. With a
    // width of 48, for example, entry 2 starts 96 bytes into the table.
    size_t width = tree->variables_width >= sizeof(smux_mib_variable) ? tree->variables_width
                                                                      : sizeof(smux_mib_variable);
    return reinterpret_cast<smux_mib_variable *>(reinterpret_cast<uint8_t *>(tree->variables) +
                                                 i * width);
}

// A lookup's value of a fixed-size type; zeros when it gave fewer bytes.
template <typename T>
T value_as(const uint8_t *val, size_t len) {
    // Copies through memcpy, so the bytes need no alignment. A 2-byte value read as an int32_t
    // yields 0.
    T v{};
    if (val != nullptr && len >= sizeof v) {
        std::memcpy(&v, val, sizeof v);
    }
    return v;
}

// Writes the length of the SEQUENCE whose header, written before its
// content, starts at `header`, now that the content ends at `end`.
void end_sequence(uint8_t *header, const uint8_t *end) {
    // room is limited to the 4 reserved bytes. With the header at buf and the end at buf+30, the
    // content length written is 26.
    size_t room = kSequenceHeader;
    asn1_set_sequence(header, &room, header[0],
                      static_cast<size_t>(end - header) - kSequenceHeader);
}

// A Set that waits for the SOut that commits or rolls it back.
struct saved_set {
    size_t len;
    uint8_t *pdu;
};

// Frees the PDU copy and the record; it is the sets list's delete callback and is also called
// directly after a pop.
void set_free(void *data) {
    auto *s = static_cast<saved_set *>(data);
    pal_mem_free(MTYPE_SMUX_ASSOC, s->pdu);
    pal_mem_free(MTYPE_SMUX_ASSOC, s);
}

}  // namespace

// What one association with the agent holds beyond its socket: the bytes
// of a PDU still arriving, and the Sets waiting for their SOut, oldest
// first. It lives as long as the socket it was made for; the context holds
// it (lib_globals.smux_assoc).
struct smux_association {
    int sock;
    size_t in_len;
    uint8_t in[SMUX_PACKET_MAX];
    list sets;
};

namespace {

using association = smux_association;

// Returns whatever is stored, stale or not; callers that care compare sock themselves.
association *association_find(lib_globals *lg) {
    return lg->smux_assoc;
}

// The association of the context's socket, made when missing; what was
// kept for an earlier socket goes first.
association *association_of(lib_globals *lg) {
    association *a = association_find(lg);
    if (a != nullptr && a->sock == lg->smux_sock) {
        return a;
    }
    smux_association_end(lg);
    if (lg->smux_sock < 0) {
        return nullptr;
    }
    a = static_cast<association *>(pal_mem_calloc(MTYPE_SMUX_ASSOC, sizeof(association)));
    if (a == nullptr) {
        return nullptr;
    }
    lg->smux_assoc = a;
    a->sock = lg->smux_sock;
    link_list_init(&a->sets, nullptr, set_free);
    return a;
}

// Copies the Set's content onto the association's list. Allocating at least 1 byte keeps an empty
// content from failing the allocation. On any failure the partial record is released and -1
// returned.
int set_push(lib_globals *lg, const uint8_t *pdu, size_t len) {
    association *a = association_of(lg);
    if (a == nullptr) {
        return -1;
    }
    auto *s = static_cast<saved_set *>(pal_mem_calloc(MTYPE_SMUX_ASSOC, sizeof(saved_set)));
    if (s == nullptr) {
        return -1;
    }
    s->pdu = static_cast<uint8_t *>(pal_mem_malloc(MTYPE_SMUX_ASSOC, len > 0 ? len : 1));
    if (s->pdu == nullptr || listnode_add(&a->sets, s) == nullptr) {
        set_free(s);
        return -1;
    }
    std::memcpy(s->pdu, pdu, len);
    s->len = len;
    return 0;
}

// The oldest Set still waiting, taken off the association; NULL for none.
saved_set *set_pop(lib_globals *lg) {
    association *a = association_of(lg);
    if (a == nullptr || a->sets.head == nullptr) {
        return nullptr;
    }
    auto *s = static_cast<saved_set *>(a->sets.head->data);
    list_delete_node(&a->sets, a->sets.head);
    return s;
}

}  // namespace

// Unhooks the association from lg before freeing it. list_delete_all_node releases each saved Set
// through set_free, and any partial input is dropped with the buffer.
void smux_association_end(lib_globals *lg) {
    association *a = association_find(lg);
    if (a == nullptr) {
        return;
    }
    lg->smux_assoc = nullptr;
    list_delete_all_node(&a->sets);
    pal_mem_free(MTYPE_SMUX_ASSOC, a);
}

// MSG_NOSIGNAL turns a closed peer into EPIPE instead of SIGPIPE. A short send is reported as
// EAGAIN. After any failure both directions are shut down, since the rest of a cut PDU could not
// follow it, and errno is kept across the shutdown call.
int smux_send_pdu(int sock, const uint8_t *buf, size_t len) {
    ssize_t n = send(sock, buf, len, MSG_NOSIGNAL);
    if (n == static_cast<ssize_t>(len)) {
        return static_cast<int>(n);
    }
    if (n >= 0) {
        errno = EAGAIN;
    }
    int saved = errno;
    shutdown(sock, SHUT_RDWR);
    errno = saved;
    return -1;
}

// Wraps the bytes from content to end in one TLV carrying tag and sends it whole. A null end is
// refused with EINVAL and nothing is sent.
int smux_send_content(int sock, uint8_t tag, const uint8_t *content, const uint8_t *end) {
    uint8_t packet[SMUX_PACKET_MAX];
    size_t room = sizeof packet;
    uint8_t *p = end != nullptr ? asn1_set_string(packet, &room, tag, content,
                                                  static_cast<size_t>(end - content))
                                : nullptr;
    if (p == nullptr) {
        errno = EINVAL;
        return -1;
    }
    return smux_send_pdu(sock, packet, static_cast<size_t>(p - packet));
}

// Returns 0 while more bytes are needed, -1 for a PDU that can never be whole, and otherwise the
// byte count of the first PDU. With 30 05 the header is 2 bytes and the PDU is 7, so four bytes
// give 0. With 30 82 01 00 the header is 4 bytes and the PDU is 260.
int smux_frame(const uint8_t *p, size_t n) {
    if (n < 2) {
        return 0;
    }
    size_t header = 2;
    if ((p[1] & 0x80) != 0) {
        header += p[1] & 0x7f;
    }
    if (n < header) {
        return 0;
    }
    uint32_t len = 0;
    // A refused identifier or length form, or a PDU larger than the agent
    // ever sends, can never become whole.
    if ((p[0] & 0x1f) == 0x1f || asn1_get_length(p + 1, &len) == nullptr ||
        len > SMUX_PACKET_MAX - header) {
        return -1;
    }
    size_t whole = header + len;
    return n < whole ? 0 : static_cast<int>(whole);
}

// Appends in chunks no larger than the free space. After each chunk it parses every whole PDU and
// then moves the unparsed tail to the front. It returns -1 on a framing error, on a failed parse,
// or when a handler changed smux_sock.
int smux_input(lib_globals *lg, const uint8_t *bytes, size_t n) {
    association *a = association_of(lg);
    if (a == nullptr) {
        return -1;
    }
    int sock = a->sock;
    while (n > 0) {
        size_t take = std::min(n, sizeof a->in - a->in_len);
        std::memcpy(a->in + a->in_len, bytes, take);
        a->in_len += take;
        bytes += take;
        n -= take;
        size_t used = 0;
        for (;;) {
            int whole = smux_frame(a->in + used, a->in_len - used);
            if (whole < 0) {
                return -1;
            }
            if (whole == 0) {
                break;
            }
            // Parsed from a copy: a handler may end the association, and
            // its buffer with it.
            uint8_t pdu[SMUX_PACKET_MAX];
            std::memcpy(pdu, a->in + used, static_cast<size_t>(whole));
            used += static_cast<size_t>(whole);
            // When the socket changed, the handler may have freed `a`, so the function returns
            // before touching a->in again.
            if (smux_parse(lg, pdu, static_cast<size_t>(whole)) < 0 || lg->smux_sock != sock) {
                return -1;
            }
        }
        // Keeps only the incomplete PDU, now at the start of the buffer, for the next read.
        std::memmove(a->in, a->in + used, a->in_len - used);
        a->in_len -= used;
    }
    return 0;
}

// A stale association counts as no Sets waiting.
size_t smux_sets_waiting(lib_globals *lg) {
    association *a = association_find(lg);
    return a != nullptr && a->sock == lg->smux_sock ? static_cast<size_t>(a->sets.count) : 0;
}

// Handles one PDU per loop pass and loops again only after an SOut followed by more bytes. It
// returns -1 for a Close, for PDU kinds the agent does not send to a sub-agent, and for errors,
// which makes smux_read reset the association. An RRsp or an unknown tag returns ret, which is 0
// unless an earlier SOut in the same packet set it.
int smux_parse(lib_globals *lg, uint8_t *packet, size_t length) {
    int ret = 0;
    for (;;) {
        size_t len = length;
        uint8_t type = 0;
        const uint8_t *p = asn1_get_header(packet, &len, &type);
        if (p == nullptr) {
            return -1;
        }
        if (debug_on(lg)) {
            zlog_debug(lg, "SMUX message received type: %d rest len: %d", type,
                       static_cast<int>(len));
        }
        switch (type) {
            case SMUX_CLOSE:
                if (debug_on(lg)) {
                    zlog_debug(lg, "SMUX_CLOSE");
                }
                smux_parse_close(lg, p, len);
                return -1;
            case SMUX_RRSP:
                if (debug_on(lg)) {
                    zlog_debug(lg, "SMUX_RRSP");
                }
                smux_parse_rrsp(lg, p, len);
                return ret;
            case SMUX_SOUT: {
                // The first content byte decides: 00 commits and 01 rolls back through SMUX_FREE.
                // An empty SOut commits.
                bool rollback = len > 0 && p[0] != 0;
                if (debug_on(lg)) {
                    zlog_debug(lg, "SMUX_SOUT(%s)", rollback ? "rollback" : "commit");
                }
                // Each SOut settles the oldest Set still waiting.
                saved_set *set = set_pop(lg);
                if (set == nullptr) {
                    // An SOut with no Set waiting is logged and otherwise ignored.
                    zlog_warn(lg, "SMUX_SOUT sout_save_len=%d - invalid", 0);
                } else {
                    ret =
                        smux_parse_set(lg, set->pdu, set->len, rollback ? SMUX_FREE : SMUX_COMMIT);
                    set_free(set);
                    if (ret < 0) {
                        zlog_err(lg, "SMUX_SOUT smux_parse_set: Error returning !");
                        return ret;
                    }
                }
                // A PDU behind the SOut in the same packet is handled now.
                size_t used = static_cast<size_t>(p - packet) + len;
                if (length > used) {
                    packet += used;
                    length -= used;
                    continue;
                }
                return ret;
            }
            case SMUX_OPEN:
                zlog_warn(lg, "SMUX_OPEN received: resetting connection.");
                return -1;
            case SMUX_RREQ:
                zlog_warn(lg, "SMUX_RREQ received: resetting connection.");
                return -1;
            case SMUX_GETRSP:
                zlog_warn(lg, "SMUX_GETRSP received: resetting connection.");
                return -1;
            case SMUX_GET:
            case SMUX_GETNEXT:
                if (debug_on(lg)) {
                    zlog_debug(lg, type == SMUX_GET ? "SMUX_GET" : "SMUX_GETNEXT");
                }
                return smux_parse_get(lg, p, len, type == SMUX_GET ? 1 : 0);
            case SMUX_SET:
                if (debug_on(lg)) {
                    zlog_debug(lg, "SMUX_SET");
                }
                // Kept, behind any other still waiting, for the SOut that
                // commits or rolls it back.
                if (len > SMUX_PACKET_MAX || set_push(lg, p, len) < 0) {
                    return -1;
                }
                // The copy is saved before reserving, so even a Set whose reserve fails still
                // waits for the SOut that the agent sends for it.
                ret = smux_parse_set(lg, p, len, SMUX_RESERVE1);
                if (ret < 0) {
                    zlog_err(lg, "SMUX_SOUT smux_parse_set: Error returning !");
                }
                return ret;
            default:
                zlog_info(lg, "Unknown type: %d", type);
                return ret;
        }
    }
}

// Reads request-id, error-status and error-index in order, reducing *length by each. Only the
// request id is returned to the caller; it gives nullptr as soon as one of the three fails to
// decode.
const uint8_t *smux_parse_get_header(lib_globals *lg, const uint8_t *p, size_t *length,
                                     int32_t *reqid) {
    uint8_t type = 0;
    int32_t errstat = 0;
    int32_t errindex = 0;
    p = asn1_get_int(p, length, &type, reqid, sizeof *reqid);
    if (p == nullptr) {
        return nullptr;
    }
    if (debug_on(lg)) {
        zlog_debug(lg, "SMUX GET reqid: %d len: %d", *reqid, static_cast<int>(*length));
    }
    p = asn1_get_int(p, length, &type, &errstat, sizeof errstat);
    if (p == nullptr) {
        return nullptr;
    }
    if (debug_on(lg)) {
        zlog_debug(lg, "SMUX GET errstat %d len: %d", errstat, static_cast<int>(*length));
    }
    p = asn1_get_int(p, length, &type, &errindex, sizeof errindex);
    if (p == nullptr) {
        return nullptr;
    }
    if (debug_on(lg)) {
        zlog_debug(lg, "SMUX GET errindex %d len: %d", errindex, static_cast<int>(*length));
    }
    return p;
}

namespace {

// The varbind list's header: the list's content, or NULL.
const uint8_t *parse_list_header(lib_globals *lg, const uint8_t *p, size_t *length) {
    uint8_t type = 0;
    p = asn1_get_header(p, length, &type);
    if (p == nullptr) {
        return nullptr;
    }
    if (debug_on(lg)) {
        zlog_debug(lg, "SMUX var parse: type %d len %d", type, static_cast<int>(*length));
        zlog_debug(lg, "SMUX var parse: type must be %d", kListTag);
    }
    return type == kListTag ? p : nullptr;
}

// What a Get, GetNext or Set carries ahead of its varbinds: the request
// id, error status and index, then the list's header. The list's content,
// or NULL.
const uint8_t *parse_request_head(lib_globals *lg, const uint8_t *p, size_t *length,
                                  int32_t *reqid) {
    p = smux_parse_get_header(lg, p, length, reqid);
    return p != nullptr ? parse_list_header(lg, p, length) : nullptr;
}

// Starts with a NULL value, which is what an answer carries when no value is attached.
smux_varbind *varbind_new(const uint32_t *oid, size_t oid_len) {
    auto *vb =
        static_cast<smux_varbind *>(pal_mem_calloc(MTYPE_SMUX_VARBIND, sizeof(smux_varbind)));
    if (vb != nullptr) {
        oid_copy(vb->oid, oid, oid_len);
        vb->oid_len = oid_len;
        vb->val_type = ASN_NULL;
    }
    return vb;
}

// Frees the first count entries; the array itself belongs to the caller.
void varbinds_free(smux_varbind **list, size_t count) {
    for (size_t i = 0; i < count; i++) {
        smux_varbind_del(list[i]);
    }
}

// A lookup's suffix lives in a buffer of SMUX_OID_MAX; the whole OID it
// gives back must still fit.
bool suffix_fits(const smux_subtree *tree, size_t suffix_len) {
    return tree->name_len + suffix_len <= SMUX_OID_MAX;
}

}  // namespace

// Looks up each varbind in order. The first failure stops the walk and answers with that varbind
// alone, its 1-based position as errindex and the lookup's code as errstat. An empty list is
// answered with SMUX_ERR_EMPTY_LIST. Values are copied so the answer owns them apart from the
// lookup's buffer.
int smux_parse_get(lib_globals *lg, const uint8_t *p, size_t length, int exact) {
    if (debug_on(lg)) {
        zlog_debug(lg, "SMUX GET message parse: len %d", static_cast<int>(length));
    }
    int32_t reqid = 0;
    p = parse_request_head(lg, p, &length, &reqid);
    if (p == nullptr) {
        return -1;
    }
    if (length == 0) {
        return smux_getresp_send(lg, reqid, SMUX_ERR_EMPTY_LIST, 0, nullptr, 0) < 0 ? -1 : 0;
    }
    // Every varbind takes at least a SEQUENCE and an OID header.
    smux_varbind *list[SMUX_PACKET_MAX / 4];
    size_t count = 0;
    int32_t errstat = 0;
    int32_t errindex = 0;
    while (length > 0) {
        // Running out of slots answers tooBig without varbinds.
        if (count == std::size(list)) {
            // More varbinds than a packet of the agent's holds.
            varbinds_free(list, count);
            return smux_getresp_send(lg, reqid, kErrTooBig, 0, nullptr, 0) < 0 ? -1 : 0;
        }
        uint32_t oid[SMUX_OID_MAX];
        size_t oid_len = 0;
        size_t val_len = 0;
        uint8_t type = 0;
        const uint8_t *val = nullptr;
        p = smux_var(lg, p, &length, oid, &oid_len, &val_len, &type, &val);
        if (p == nullptr) {
            varbinds_free(list, count);
            return -1;
        }
        smux_varbind *vb = varbind_new(oid, oid_len);
        if (vb == nullptr) {
            varbinds_free(list, count);
            return -1;
        }
        void *value = nullptr;
        size_t value_len = 0;
        uint8_t value_type = 0;
        // The lookup rewrites vb->oid in place with the OID it answers for; GetNext ignores its
        // fourth argument.
        int ret = exact
                      ? smux_get(lg, vb->oid, &vb->oid_len, 1, &value_type, &value, &value_len)
                      : smux_getnext(lg, vb->oid, &vb->oid_len, 0, &value_type, &value, &value_len);
        if (ret != 0) {
            // The answer names only the failing varbind.
            varbinds_free(list, count);
            // Restores the requested OID, which the lookup may have changed. When the third
            // varbind fails, count is 2, so errindex is 3.
            oid_copy(vb->oid, oid, oid_len);
            vb->oid_len = oid_len;
            errindex = static_cast<int32_t>(count + 1);
            errstat = ret;
            list[0] = vb;
            count = 1;
            break;
        }
        vb->val_type = value_type;
        vb->val_len = value_len;
        if (value_len > 0 && value != nullptr) {
            vb->val = static_cast<uint8_t *>(pal_mem_malloc(MTYPE_SMUX_VARBIND, value_len));
            if (vb->val == nullptr) {
                smux_varbind_del(vb);
                varbinds_free(list, count);
                return -1;
            }
            std::memcpy(vb->val, value, value_len);
        }
        list[count++] = vb;
    }
    int sent = smux_getresp_send(lg, reqid, errstat, errindex, list, count);
    varbinds_free(list, count);
    return sent < 0 ? -1 : 0;
}

namespace {

// Walks what an exact OID can name: each subtree whose name begins the OID
// and, in it, the variable whose name begins the rest (the suffix).
// visit(subtree, variable, suffix, suffix length) gives the answer, or
// nothing to try the next subtree; a variable sorted past the OID ends the
// walk with noSuchName. Without an answer: matched_code when some variable
// was visited, else unmatched_code.
template <typename Visit>
int exact_walk(lib_globals *lg, const uint32_t *oid, size_t oid_len, int matched_code,
               int unmatched_code, Visit visit) {
    if (lg->smux_subtrees == nullptr) {
        return unmatched_code;
    }
    bool matched = false;
    for (listnode *n = lg->smux_subtrees->head; n != nullptr; n = n->next) {
        auto *tree = static_cast<smux_subtree *>(n->data);
        if (oid_compare_part(oid, oid_len, tree->name, tree->name_len) != 0) {
            continue;
        }
        uint32_t suffix[SMUX_OID_MAX];
        size_t suffix_len = oid_len - tree->name_len;
        oid_copy(suffix, oid + tree->name_len, suffix_len);
        for (size_t i = 0; i < tree->variables_num; i++) {
            smux_mib_variable *v = variable_at(tree, i);
            int cmp = oid_compare_part(suffix, suffix_len, v->name, v->namelen);
            if (cmp == 0) {
                if (debug_on(lg)) {
                    zlog_debug(lg, "SMUX function call index is %d", v->magic);
                }
                // visit receives suffix_len by reference, so a lookup can lengthen or shorten the
                // instance suffix it answers with.
                if (std::optional<int> answer = visit(tree, v, suffix, suffix_len)) {
                    return *answer;
                }
                // Only the first matching variable of a subtree is tried; the walk then moves to
                // the next subtree.
                matched = true;
                break;
            }
            if (cmp < 0) {
                return SNMP_ERR_NOSUCHNAME;
            }
        }
    }
    return matched ? matched_code : unmatched_code;
}

}  // namespace

// Yields noSuchInstance when a variable matched but gave no value, and noSuchObject when none
// matched. On success it writes the found instance after the subtree name, which is already at the
// front of oid. *value points into the lookup's own storage.
int smux_get(lib_globals *lg, uint32_t *oid, size_t *oid_len, int exact, uint8_t *type,
             void **value, size_t *value_len) {
    return exact_walk(lg, oid, *oid_len, SNMP_NOSUCHINSTANCE, SNMP_NOSUCHOBJECT,
                      [&](smux_subtree *tree, smux_mib_variable *v, uint32_t *suffix,
                          size_t &suffix_len) -> std::optional<int> {
                          smux_write_method write = nullptr;
                          uint8_t *val =
                              v->findVar(v, suffix, &suffix_len, exact, value_len, &write);
                          // Checked before oid_copy, so an overlong suffix cannot run past the
                          // caller's oid array.
                          if (val == nullptr || !suffix_fits(tree, suffix_len)) {
                              return std::nullopt;
                          }
                          *type = v->type;
                          *value = val;
                          oid_copy(oid + tree->name_len, suffix, suffix_len);
                          *oid_len = tree->name_len + suffix_len;
                          return 0;
                      });
}

// Keeps the smallest OID that sorts after the request across all subtrees, so list order does not
// decide the result. If subtree A offers X.5 and a later subtree B offers X.3, X.3 is answered.
int smux_getnext(lib_globals *lg, uint32_t *oid, size_t *oid_len, int, uint8_t *type, void **value,
                 size_t *value_len) {
    uint32_t best[SMUX_OID_MAX];
    size_t best_len = 0;
    bool found = false;
    if (lg->smux_subtrees == nullptr) {
        return SNMP_ERR_NOSUCHNAME;
    }
    for (listnode *n = lg->smux_subtrees->head; n != nullptr; n = n->next) {
        auto *tree = static_cast<smux_subtree *>(n->data);
        int cmp = oid_compare_part(oid, *oid_len, tree->name, tree->name_len);
        if (cmp > 0) {
            continue;  // the whole subtree sorts before the request
        }
        const uint32_t *rest = oid + tree->name_len;
        // For a subtree after the request, rest_len is 0 and every variable starts from its own
        // name.
        size_t rest_len = cmp == 0 ? *oid_len - tree->name_len : 0;
        for (size_t i = 0; i < tree->variables_num; i++) {
            smux_mib_variable *v = variable_at(tree, i);
            uint32_t suffix[SMUX_OID_MAX];
            size_t suffix_len;
            // Variables that sort before the request are skipped; a variable that begins the
            // request starts from the request's own instance, and later variables start from their
            // names.
            if (cmp == 0 && oid_compare_part(rest, rest_len, v->name, v->namelen) > 0) {
                continue;  // every instance of it sorts before the request
            }
            if (cmp == 0 && oid_compare_part(rest, rest_len, v->name, v->namelen) == 0) {
                suffix_len = rest_len;
                oid_copy(suffix, rest, rest_len);
            } else {
                suffix_len = v->namelen;
                oid_copy(suffix, v->name, v->namelen);
            }
            if (debug_on(lg)) {
                zlog_debug(lg, "SMUX function call index is %d", v->magic);
            }
            size_t len = 0;
            smux_write_method write = nullptr;
            uint8_t *val = v->findVar(v, suffix, &suffix_len, 0, &len, &write);
            if (val == nullptr || !suffix_fits(tree, suffix_len)) {
                continue;
            }
            uint32_t candidate[SMUX_OID_MAX];
            oid_copy(candidate, tree->name, tree->name_len);
            oid_copy(candidate + tree->name_len, suffix, suffix_len);
            size_t candidate_len = tree->name_len + suffix_len;
            // A lookup that does not move forward would loop the walk.
            if (oid_compare(candidate, candidate_len, oid, *oid_len) <= 0) {
                continue;
            }
            // Keeps the candidate and its value only when it sorts before the best one found so
            // far.
            if (!found || oid_compare(candidate, candidate_len, best, best_len) < 0) {
                found = true;
                oid_copy(best, candidate, candidate_len);
                best_len = candidate_len;
                *type = v->type;
                *value = val;
                *value_len = len;
            }
            // The first candidate that moves forward ends this subtree, because its later
            // variables sort after it.
            break;
        }
    }
    if (!found) {
        return SNMP_ERR_NOSUCHNAME;
    }
    oid_copy(oid, best, best_len);
    *oid_len = best_len;
    return 0;
}

// Handles only the first varbind of the Set. Only RESERVE1 answers the agent, with smux_set's code
// as errstat, SMUX_SET_ERRINDEX and the varbind carrying a NULL value; a commit or free sends
// nothing. A refused Set still returns 0, since the refusal travels in the answer.
int smux_parse_set(lib_globals *lg, const uint8_t *p, size_t length, int action) {
    if (debug_on(lg)) {
        zlog_debug(lg, "SMUX SET(%s) message parse: len %d",
                   action == SMUX_RESERVE1 ? "RESERVE1"
                   : action == SMUX_FREE   ? "FREE"
                                           : "COMMIT",
                   static_cast<int>(length));
    }
    int32_t reqid = 0;
    p = parse_request_head(lg, p, &length, &reqid);
    if (p == nullptr) {
        return -1;
    }
    uint32_t oid[SMUX_OID_MAX];
    size_t oid_len = 0;
    size_t val_len = 0;
    uint8_t type = 0;
    const uint8_t *val = nullptr;
    // val points at the value's header and end at the varbind's end, so end minus val covers the
    // whole value TLV.
    const uint8_t *end = smux_var(lg, p, &length, oid, &oid_len, &val_len, &type, &val);
    if (end == nullptr) {
        return -1;
    }
    // The value is converted in place: work on a copy of its encoding,
    // which ends with the varbind.
    uint8_t value[SMUX_PACKET_MAX + 8] = {};
    if (static_cast<size_t>(end - val) > SMUX_PACKET_MAX) {
        return -1;
    }
    std::memcpy(value, val, static_cast<size_t>(end - val));
    int ret = smux_set(lg, oid, &oid_len, type, value, val_len, action);
    if (debug_on(lg)) {
        zlog_debug(lg, "SMUX SET ret %d", ret);
    }
    if (action == SMUX_RESERVE1) {
        smux_varbind *vb = varbind_new(oid, oid_len);
        if (vb == nullptr) {
            return -1;
        }
        int sent = smux_getresp_send(lg, reqid, ret, SMUX_SET_ERRINDEX, &vb, 1);
        smux_varbind_del(vb);
        if (sent < 0) {
            return -1;
        }
    }
    return 0;
}

// Yields noAccess when a variable matched but gave no write method, and noSuchName otherwise. The
// value is converted only just before the single write call, so the buffer is never converted
// twice.
int smux_set(lib_globals *lg, uint32_t *oid, size_t *oid_len, uint8_t type, uint8_t *value,
             size_t value_len, int action) {
    return exact_walk(lg, oid, *oid_len, SNMP_ERR_NOACCESS, SNMP_ERR_NOSUCHNAME,
                      [&](smux_subtree *, smux_mib_variable *v, uint32_t *suffix,
                          size_t &suffix_len) -> std::optional<int> {
                          smux_write_method write = nullptr;
                          size_t len = 0;
                          uint8_t *current = v->findVar(v, suffix, &suffix_len, 1, &len, &write);
                          if (write == nullptr) {
                              return std::nullopt;
                          }
                          smux_parse_val(value, type, SMUX_PACKET_MAX);
                          return write(action, value, type, value_len, current, suffix, suffix_len,
                                       v, nullptr);
                      });
}

// Passes SMUX_OID_MAX as the room of oid. An INTEGER's length is forced to 4 bytes because
// smux_parse_val turns it into an int32_t.
const uint8_t *smux_var(lib_globals *lg, const uint8_t *p, size_t *length, uint32_t *oid,
                        size_t *oid_len, size_t *value_len, uint8_t *type, const uint8_t **value) {
    if (debug_on(lg)) {
        zlog_debug(lg, "SMUX var parse: len %d", static_cast<int>(*length));
    }
    *oid_len = SMUX_OID_MAX;
    p = smux_parse_var_op(p, oid, oid_len, type, value_len, value, length);
    if (p == nullptr) {
        return nullptr;
    }
    debug_oid(lg, "Request OID", oid, *oid_len);
    if (debug_on(lg)) {
        zlog_debug(lg, "SMUX val_type: %d", *type);
        zlog_debug(lg, "%s", type_name(*type));
    }
    if (*type == ASN_INTEGER) {
        *value_len = sizeof(int32_t);
    }
    return p;
}

// Decodes one varbind, a SEQUENCE of an OID and a value. *value points at the value's header
// rather than its content, and *value_len is the content length. *length loses the whole varbind.
// The return is the varbind's end, past anything after the value.
const uint8_t *smux_parse_var_op(const uint8_t *p, uint32_t *oid, size_t *oid_len, uint8_t *type,
                                 size_t *value_len, const uint8_t **value, size_t *length) {
    size_t seq_len = *length;
    uint8_t tag = 0;
    const uint8_t *content = asn1_get_header(p, &seq_len, &tag);
    if (content == nullptr || tag != ASN_SEQUENCE) {
        return nullptr;
    }
    const uint8_t *end = content + seq_len;
    size_t rest = seq_len;
    const uint8_t *q = asn1_get_object_id(content, &rest, &tag, oid, oid_len);
    if (q == nullptr || tag != ASN_OBJECT_ID) {
        return nullptr;
    }
    size_t val_len = rest;
    const uint8_t *val = asn1_get_header(q, &val_len, type);
    if (val == nullptr) {
        return nullptr;
    }
    *value = q;
    *value_len = val_len;
    *length -= static_cast<size_t>(end - p);
    return end;
}

// Reserves 4 bytes for the varbind's SEQUENCE header, writes the OID and then the value by type,
// and fills the header last. On failure *room is restored and nullptr returned. Unknown types are
// encoded as NULL. Numbers go through value_as, so a short or absent value encodes 0.
uint8_t *smux_build_var_op(uint8_t *p, const uint32_t *oid, size_t oid_len, uint8_t type,
                           size_t value_len, const void *value, size_t *room) {
    if (p == nullptr || room == nullptr || *room < 4) {
        return nullptr;
    }
    size_t before = *room;
    uint8_t *start = p;
    p += 4;
    *room -= 4;
    p = asn1_set_object_id(p, room, ASN_OBJECT_ID, oid, oid_len);
    if (p == nullptr) {
        *room = before;
        return nullptr;
    }
    const auto *val = static_cast<const uint8_t *>(value);
    bool have = val != nullptr;
    switch (type) {
        case ASN_INTEGER:
            p = asn1_set_int(p, room, type, value_as<int32_t>(val, value_len), sizeof(int32_t));
            break;
        case ASN_BIT_STR:
            p = asn1_set_bitstring(p, room, type, val, value_len);
            break;
        case ASN_OCTET_STR:
        case ASN_IPADDRESS:
        case ASN_OPAQUE:
        case ASN_NSAP:
            p = asn1_set_string(p, room, type, val, have ? value_len : 0);
            break;
        case ASN_OBJECT_ID:
            p = asn1_set_object_id(p, room, type, static_cast<const uint32_t *>(value),
                                   have ? value_len / sizeof(uint32_t) : 0);
            break;
        case ASN_COUNTER:
        case ASN_GAUGE:
        case ASN_TIMETICKS:
        case ASN_UINTEGER:
            p = asn1_set_unsigned_int(p, room, type, value_as<uint32_t>(val, value_len),
                                      sizeof(uint32_t));
            break;
        case ASN_COUNTER64: {
            counter64 v = value_as<counter64>(val, value_len);
            p = asn1_set_unsigned_int64(p, room, type, &v, sizeof v);
            break;
        }
        case ASN_NULL:
        case SNMP_NOSUCHOBJECT:
        case SNMP_NOSUCHINSTANCE:
        case SNMP_ENDOFMIBVIEW:
            p = asn1_set_null(p, room, type);
            break;
        default:
            p = asn1_set_null(p, room, ASN_NULL);
            break;
    }
    if (p == nullptr) {
        *room = before;
        return nullptr;
    }
    size_t seq_room = 4;
    // The content already starts 4 bytes after start, so the header is written into exactly those
    // 4 bytes.
    asn1_set_sequence(start, &seq_room, ASN_SEQUENCE, static_cast<size_t>(p - start) - 4);
    return p;
}

// Replaces the TLV at value with its decoded form. An OCTET STRING becomes its bytes plus a NUL,
// so 04 03 61 62 63 becomes 61 62 63 00. An IpAddress becomes its 4 bytes and an INTEGER a host
// int32_t. Other types stay encoded. It always returns 0.
int smux_parse_val(uint8_t *value, uint8_t type, size_t room) {
    size_t len = room;
    uint8_t tag = 0;
    const uint8_t *content = asn1_get_header(value, &len, &tag);
    if (content == nullptr) {
        return 0;
    }
    switch (type) {
        case ASN_OCTET_STR: {
            size_t n = len < kStringValueMax ? len : kStringValueMax;
            std::memmove(value, content, n);
            value[n] = '\0';
            break;
        }
        case ASN_IPADDRESS:
            if (len >= 4) {
                std::memmove(value, content, 4);
            }
            break;
        case ASN_INTEGER: {
            size_t count = room;
            int32_t v = 0;
            if (asn1_get_int(value, &count, &tag, &v, sizeof v) != nullptr) {
                std::memcpy(value, &v, sizeof v);
            }
            break;
        }
        default:
            break;
    }
    return 0;
}

// Builds a GetResponse from reqid, errstat, errindex and the varbind list. If the varbinds do not
// fit, a second attempt sends tooBig with none. It returns the bytes sent, or -1.
int smux_getresp_send(lib_globals *lg, int32_t reqid, int32_t errstat, int32_t errindex,
                      smux_varbind **list, size_t count) {
    if (debug_on(lg)) {
        zlog_debug(lg, "SMUX GETRSP send");
        zlog_debug(lg, "SMUX GETRSP reqid: %d", reqid);
        zlog_debug(lg, "SMUX GETRSP errstat: %d", errstat);
        zlog_debug(lg, "SMUX GETRSP errindex: %d", errindex);
    }
    uint8_t buf[SMUX_PACKET_MAX];
    uint8_t *p = nullptr;
    for (int attempt = 0; attempt < 2 && p == nullptr; attempt++) {
        if (attempt == 1) {
            // The values do not fit in a PDU the agent reads whole: say so
            // without them (a longer one would cut its stream).
            errstat = kErrTooBig;
            errindex = 0;
            count = 0;
        }
        size_t room = sizeof buf;
        // Both SEQUENCE headers are first written with length 0; end_sequence rewrites them once
        // the content's end is known.
        p = asn1_set_sequence(buf, &room, SMUX_GETRSP, 0);
        p = asn1_set_int(p, &room, ASN_INTEGER, reqid, 4);
        p = asn1_set_int(p, &room, ASN_INTEGER, errstat, 4);
        p = asn1_set_int(p, &room, ASN_INTEGER, errindex, 4);
        uint8_t *listp = p;
        p = asn1_set_sequence(p, &room, kListTag, 0);
        for (size_t i = 0; i < count && p != nullptr; i++) {
            smux_varbind *vb = list[i];
            p = smux_build_var_op(p, vb->oid, vb->oid_len, vb->val_type, vb->val_len, vb->val,
                                  &room);
        }
        if (p != nullptr) {
            end_sequence(listp, p);
            end_sequence(buf, p);
        }
    }
    if (p == nullptr) {
        return -1;
    }
    size_t len = static_cast<size_t>(p - buf);
    if (debug_on(lg)) {
        zlog_debug(lg, "SMUX getresp send: %d", static_cast<int>(len));
    }
    return smux_send_pdu(lg->smux_sock, buf, len);
}

void smux_parse_close(lib_globals *lg, const uint8_t *p, size_t length) {
    uint32_t reason = 0;
    // Reads up to 4 content bytes big-endian: a content of 01 gives reason 1. The reason is only
    // logged, and smux_parse then ends the association.
    for (size_t i = 0; i < length && i < sizeof reason; i++) {
        reason = (reason << 8) | p[i];
    }
    zlog_info(lg, "SMUX_CLOSE with reason: %d", static_cast<int32_t>(reason));
}

void smux_parse_rrsp(lib_globals *lg, const uint8_t *p, size_t length) {
    // The agent answers a registration with one number: the priority
    // granted, or -1 when it refused.
    uint32_t value = length > 0 && (p[0] & 0x80) != 0 ? 0xffffffffu : 0;
    for (size_t i = 0; i < length && i < sizeof value; i++) {
        value = (value << 8) | p[i];
    }
    auto v = static_cast<int32_t>(value);
    if (debug_on(lg)) {
        zlog_debug(lg, "SMUX_RRSP value: %d errstat: %d", v, v < 0 ? v : 0);
    }
}

// Writes the version, the identity OID, snmp_progname and the password into one Open PDU. A null
// password is sent as empty. It returns smux_send_content's result.
int smux_open(lib_globals *lg, int sock) {
    debug_oid(lg, "SMUX open oid", lg->smux_oid, lg->smux_oid_len);
    if (debug_on(lg)) {
        zlog_debug(lg, "SMUX open progname: %s", snmp_progname);
    }
    const char *passwd = lg->smux_passwd != nullptr ? lg->smux_passwd : "";
    uint8_t content[SMUX_PACKET_MAX];
    size_t room = sizeof content;
    uint8_t *p = asn1_set_int(content, &room, ASN_INTEGER, kSmuxVersion, 4);
    p = asn1_set_object_id(p, &room, ASN_OBJECT_ID, lg->smux_oid, lg->smux_oid_len);
    p = asn1_set_string(p, &room, ASN_OCTET_STR, snmp_progname, std::strlen(snmp_progname));
    p = asn1_set_string(p, &room, ASN_OCTET_STR, passwd, std::strlen(passwd));
    return smux_send_content(sock, SMUX_OPEN, content, p);
}

// Sends one registration per subtree in list order and stops at the first failed send. With no
// subtree list nothing is sent and 0 is returned.
int smux_register(lib_globals *lg, int sock) {
    int ret = 0;
    if (lg->smux_subtrees == nullptr) {
        return 0;
    }
    for (listnode *n = lg->smux_subtrees->head; n != nullptr; n = n->next) {
        auto *tree = static_cast<smux_subtree *>(n->data);
        uint8_t content[SMUX_PACKET_MAX];
        size_t room = sizeof content;
        uint8_t *p = asn1_set_object_id(content, &room, ASN_OBJECT_ID, tree->name, tree->name_len);
        p = asn1_set_int(p, &room, ASN_INTEGER, kRegisterPriority, 4);
        p = asn1_set_int(p, &room, ASN_INTEGER, kRegisterReadWrite, 4);
        debug_oid(lg, "SMUX register oid", tree->name, tree->name_len);
        if (debug_on(lg)) {
            zlog_debug(lg, "SMUX register priority: %d", kRegisterPriority);
            zlog_debug(lg, "SMUX register operation: %d", kRegisterReadWrite);
        }
        ret = smux_send_content(sock, SMUX_RREQ, content, p);
        if (ret < 0) {
            return ret;
        }
    }
    return ret;
}

void smux_varbind_del(smux_varbind *vb) {
    // A null varbind is accepted and ignored.
    if (vb == nullptr) {
        return;
    }
    if (vb->val != nullptr) {
        pal_mem_free(MTYPE_SMUX_VARBIND, vb->val);
    }
    pal_mem_free(MTYPE_SMUX_VARBIND, vb);
}
