// BFD message codec.
#include "lib/clients/bfd_msg.h"

#include <array>
#include <cstring>

#include "lib/clients/cpm_client.h"
#include "lib/core/modbmap.h"
#include "lib/core/wire.h"
#include "lib/log/zlog.h"

namespace {

// Indexed by message type, so entries must stay in type order: index 31 is "BFD MSG VR UPDATE",
// matching BFD_MSG_VR_UPDATE, and the length is fixed at BFD_MSG_TYPE_MAX so bfd_msg_to_str can
// index it after its range check.
constexpr std::array<const char *, BFD_MSG_TYPE_MAX> kMsgNames = {
    "BFD Service Request",
    "BFD Service Reply",
    "BFD Session Preserve State",
    "BFD Session Stale Remove",
    "BFD Session Add",
    "BFD Session Delete",
    "BFD Session Up",
    "BFD Session Down",
    "BFD Session State Error",
    "BFD Session Attribute Update",
    "OAM MPLS echo request",
    "OAM MPLS ping reply",
    "OAM MPLS tracert reply",
    "OAM MPLS oam error",
    "OAM MPLS-TP LM/DM Request",
    "OAM MPLS-TP GET LM/DM Statistics",
    "OAM MPLS-TP LM Reply",
    "OAM MPLS-TP DM Reply",
    "OAM MPLS-TP LB Req",
    "OAM MPLS-TP LB Reply",
    "OAM MPLS-TP Tst Req",
    "OAM MPLS-TP Tst Reply",
    "OAM MPLS-TP OneDM Request",
    "OAM MPLS-TP TwoDM Request",
    "OAM MPLS-TP LM Request",
    "OAM MPLS-TP ITUT OneDM Req",
    "OAM MPLS-TP ITUT TwoDM Req",
    "OAM MPLS-TP ITUT LM Reply",
    "OAM MPLS-TP ITUT LM Stats",
    "OAM MPLS-TP ITUT 1DM Stats",
    "OAM MPLS-TP ITUT 2DM Stats",
    "BFD MSG VR UPDATE",
};

// Indexed by the BFD_SERVICE_* values 0 to 2, in the same order as those constants.
constexpr std::array<const char *, BFD_SERVICE_MAX> kServiceNames = {
    "Session Service",
    "Restart Service",
    "OAM Service",
};

// The library's checked cursor (lib/core/wire.h), finishing with this
// codec's short-buffer code.
int finish(const wire::Writer &w, uint8_t **cursor, uint16_t *room) {
    // Yields the bytes written or the short-buffer code; on failure the cursor and count are left
    // as they were.
    return w.finish(cursor, room, BFD_ERR_PKT_TOO_SMALL);
}

int finish(const wire::Reader &r, uint8_t **cursor, uint16_t *remaining) {
    return r.finish(cursor, remaining, BFD_ERR_PKT_TOO_SMALL);
}

// Wire size of one session record: 8 fixed bytes (flags, link-layer type, family, ifindex) plus
// source and destination, so IPv4 gives 8 + 2*4 = 16 and IPv6 gives 8 + 2*16 = 40; any other
// family gets the fixed 8 alone.
int session_size(uint16_t afi) {
    switch (afi) {
        case BFD_AFI_IP:
            return BFD_MSG_SESSION_IPV4_SIZE;
        case BFD_AFI_IP6:
            return BFD_MSG_SESSION_IPV6_SIZE;
        default:
            return BFD_MSG_SESSION_FIXED_SIZE;
    }
}

// Any family other than IPv4 counts as 16 bytes; both callers reach this only with IPv4 or IPv6.
int address_size(uint16_t afi) {
    return afi == BFD_AFI_IP ? 4 : 16;
}

// Walks TLVs until the reader is used up, handing the value of each restart
// TLV to take, which reads what it needs of it or fails the reader. A TLV
// whose length is below its own header or past the end fails the reader:
// either would make the walk stall or read beyond the message.
template <typename Take>
void walk_tlvs(wire::Reader &r, Take take) {
    // Stops once the reader is used up or has failed, so a bad TLV ends the walk with the outer
    // reader failed.
    while (r.ok() && r.left() > 0) {
        uint16_t type;
        uint16_t length;
        if (!r.tlv(r.left(), &type, &length)) {
            return;
        }
        // The sub-reader bounds take to this TLV's value (its length less the header), so take
        // cannot read into the next TLV.
        wire::Reader value = r.sub(length - wire::kTlvHeader);
        // TLVs of other types are skipped unread, so unknown ones do not fail the message; a
        // repeated restart TLV overwrites what an earlier one set.
        if (type == BFD_TLV_RESTART) {
            take(value);
            if (!value.ok()) {
                r.fail();
            }
        }
    }
}

}  // namespace

// The header is the module messages' one (lib/clients/cpm_client.h).
int bfd_encode_header(uint8_t **cursor, uint16_t *room, const struct bfd_msg_header *header) {
    // The BFD header is field for field the module header, copied in the same order.
    const cpm_msg_header h{header->vr_id, header->vrf_id, header->type, header->length,
                           header->msg_id};
    // Success yields BFD_MSG_HEADER_SIZE rather than cpm's own result; any failure becomes this
    // codec's short-buffer code.
    return cpm_encode_header(cursor, room, &h) < 0 ? BFD_ERR_PKT_TOO_SMALL : BFD_MSG_HEADER_SIZE;
}

int bfd_decode_header(uint8_t **cursor, uint16_t *remaining, struct bfd_msg_header *header) {
    cpm_msg_header h;
    // A failure leaves *header untouched, since it is written only after the module header
    // decoded.
    if (cpm_decode_header(cursor, remaining, &h) < 0) {
        return BFD_ERR_PKT_TOO_SMALL;
    }
    *header = {h.vr_id, h.vrf_id, h.type, h.length, h.msg_id};
    return BFD_MSG_HEADER_SIZE;
}

int bfd_encode_service(uint8_t **cursor, uint16_t *room, const struct bfd_msg_service *service) {
    // The restart TLV goes out only when its present bit is set: with it the body is 12 + 12 = 24
    // bytes, without it 12.
    const bool restart = (service->present & BFD_MSG_SERVICE_PRESENT_RESTART) != 0;
    // The room must hold the TLV too, not only the fixed part; nothing is
    // written when it does not.
    const int size = BFD_MSG_SERVICE_SIZE + (restart ? BFD_MSG_SERVICE_TLV_SIZE : 0);
    if (*room < size) {
        return BFD_ERR_PKT_TOO_SMALL;
    }
    wire::Writer w(*cursor, *room);
    w.w(service->version);
    // The reserved field is always sent as zero, whatever the record holds.
    w.w(0);
    w.l(service->module_id);
    w.l(service->bits);
    if (restart) {
        w.tlv(BFD_TLV_RESTART, BFD_MSG_SERVICE_TLV_SIZE - wire::kTlvHeader);
        w.w(service->restart_state);
        w.w(0);
        w.l(service->grace_period);
    }
    return finish(w, cursor, room);
}

int bfd_decode_service(uint8_t **cursor, uint16_t *remaining, struct bfd_msg_service *service) {
    wire::Reader r(*cursor, *remaining);
    r.need(BFD_MSG_SERVICE_SIZE);
    // Works on a copy seeded from *service, so fields not on the wire (such as present bits
    // already set) keep their values and the caller's record changes only when the whole body
    // decoded.
    bfd_msg_service s = *service;
    s.version = r.w();
    s.reserved = r.w();
    s.module_id = r.l();
    s.bits = r.l();
    walk_tlvs(r, [&s](wire::Reader &value) {
        // A restart TLV whose value is shorter than the version, reserved and grace-period fields
        // fails the whole decode.
        value.need(BFD_MSG_SERVICE_TLV_SIZE - wire::kTlvHeader);
        s.restart_state = value.w();
        s.reserved2 = value.w();
        s.grace_period = value.l();
        s.present |= BFD_MSG_SERVICE_PRESENT_RESTART;
    });
    if (r.ok()) {
        *service = s;
    }
    return finish(r, cursor, remaining);
}

int bfd_encode_session(uint8_t **cursor, uint16_t *room, const struct bfd_msg_session *session) {
    const int size = session_size(session->afi);
    if (*room < size) {
        return BFD_ERR_PKT_TOO_SMALL;
    }
    wire::Writer w(*cursor, *room);
    w.c(session->flags);
    w.c(session->ll_type);
    w.w(session->afi);
    w.l(session->ifindex);
    // Only IPv4 and IPv6 sizes exceed the fixed part, so addresses are written only for them; an
    // IPv4 session copies just 4 bytes of each union.
    if (size > BFD_MSG_SESSION_FIXED_SIZE) {
        const size_t n = static_cast<size_t>(address_size(session->afi));
        w.bytes(&session->src, n);
        w.bytes(&session->dst, n);
    }
    return finish(w, cursor, room);
}

int bfd_decode_session(uint8_t **cursor, uint16_t *remaining, struct bfd_msg_session *session) {
    wire::Reader r(*cursor, *remaining);
    // At least 16 bytes, the smallest full record, must be left before anything is read; this also
    // covers the 8 fixed bytes.
    if (!r.need(BFD_MSG_SESSION_IPV4_SIZE)) {
        return BFD_ERR_PKT_TOO_SMALL;
    }
    bfd_msg_session s = *session;
    s.flags = r.c();
    s.ll_type = r.c();
    s.afi = r.w();
    s.ifindex = r.l();
    // Rejected before any address is read; cursor and count stay as they were, since finish is
    // never reached.
    if (s.afi != BFD_AFI_IP && s.afi != BFD_AFI_IP6) {
        return BFD_ERR_INVALID_AFI;
    }
    const size_t n = static_cast<size_t>(address_size(s.afi));
    // Zeroing first leaves the 12 unused bytes of each union zero for an IPv4 record instead of
    // whatever the caller had there.
    std::memset(&s.src, 0, sizeof s.src);
    std::memset(&s.dst, 0, sizeof s.dst);
    r.bytes(&s.src, n);
    r.bytes(&s.dst, n);
    if (r.ok()) {
        *session = s;
    }
    return finish(r, cursor, remaining);
}

int bfd_encode_session_manage(uint8_t **cursor, uint16_t *room,
                              const struct bfd_msg_session_manage *manage) {
    // With no restart TLV to send the body is empty: 0 bytes, cursor and room untouched.
    if ((manage->present & BFD_MSG_MANAGE_PRESENT_RESTART) == 0) {
        return 0;
    }
    // The whole TLV must fit, not only its header; nothing is written when
    // it does not.
    if (*room < BFD_MSG_MANAGE_TLV_SIZE) {
        return BFD_ERR_PKT_TOO_SMALL;
    }
    wire::Writer w(*cursor, *room);
    w.tlv(BFD_TLV_RESTART, BFD_MSG_MANAGE_TLV_SIZE - wire::kTlvHeader);
    w.l(manage->restart_time);
    return finish(w, cursor, room);
}

int bfd_decode_session_manage(uint8_t **cursor, uint16_t *remaining,
                              struct bfd_msg_session_manage *manage) {
    wire::Reader r(*cursor, *remaining);
    bfd_msg_session_manage m = *manage;
    // Consumes everything remaining, since the body is only TLVs; the last restart TLV's time
    // wins.
    walk_tlvs(r, [&m](wire::Reader &value) {
        m.restart_time = value.l();
        m.present |= BFD_MSG_MANAGE_PRESENT_RESTART;
    });
    if (r.ok()) {
        *manage = m;
    }
    return finish(r, cursor, remaining);
}

// No room check of its own: the writer's finish reports a room too small for the byte.
int bfd_encode_byte(uint8_t **cursor, uint16_t *room, const uint8_t *value) {
    wire::Writer w(*cursor, *room);
    w.c(*value);
    return finish(w, cursor, room);
}

int bfd_parse_service(uint8_t **cursor, uint16_t *remaining, struct bfd_msg_header *header,
                      void *connection, bfd_msg_receiver_fn receiver) {
    // Zero-initialised so present starts clear and only a decoded restart TLV sets its bit.
    bfd_msg_service service{};
    int rc = bfd_decode_service(cursor, remaining, &service);
    if (rc < 0) {
        return rc;
    }
    // Without a receiver the body is still decoded, so a malformed one is still reported.
    if (receiver == nullptr) {
        return 0;
    }
    rc = receiver(header, connection, &service);
    // Positive receiver results are folded into 0; only negative ones are passed back.
    return rc > 0 ? 0 : rc;
}

int bfd_parse_session(uint8_t **cursor, uint16_t *remaining, struct bfd_msg_header *header,
                      void *connection, bfd_msg_receiver_fn receiver) {
    // Records lie back to back until the body is used up, each going to the receiver in turn;
    // every decode consumes 16 or 40 bytes or fails, so the loop always advances, e.g. a 56-byte
    // body holds one IPv4 then one IPv6 session.
    while (*remaining > 0) {
        bfd_msg_session session{};
        int rc = bfd_decode_session(cursor, remaining, &session);
        if (rc < 0) {
            return rc;
        }
        if (receiver != nullptr) {
            rc = receiver(header, connection, &session);
            if (rc < 0) {
                return rc;
            }
        }
    }
    return 0;
}

int bfd_parse_session_manage(uint8_t **cursor, uint16_t *remaining, struct bfd_msg_header *header,
                             void *connection, bfd_msg_receiver_fn receiver) {
    // One decode consumes all remaining TLVs, so for a non-empty body this loop runs once.
    while (*remaining > 0) {
        bfd_msg_session_manage manage{};
        int rc = bfd_decode_session_manage(cursor, remaining, &manage);
        if (rc < 0) {
            return rc;
        }
        if (receiver != nullptr) {
            rc = receiver(header, connection, &manage);
            if (rc < 0) {
                return rc;
            }
        }
    }
    return 0;
}

const char *bfd_msg_to_str(int type) {
    // Negative and too-large types get a fixed string rather than indexing past the table.
    if (type < 0 || type >= BFD_MSG_TYPE_MAX) {
        return "Unknown";
    }
    return kMsgNames[static_cast<size_t>(type)];
}

const char *bfd_service_to_str(int service) {
    if (service < 0 || service >= BFD_SERVICE_MAX) {
        return "Unknown Service";
    }
    return kServiceNames[static_cast<size_t>(service)];
}

void bfd_header_dump(struct lib_globals *lg, const struct bfd_msg_header *header) {
    zlog_info(lg, "BFD Message Header");
    zlog_info(lg, " VR ID: %lu", static_cast<unsigned long>(header->vr_id));
    zlog_info(lg, " VRF ID: %lu", static_cast<unsigned long>(header->vrf_id));
    zlog_info(lg, " Message type: %s (%d)", bfd_msg_to_str(header->type),
              static_cast<int>(header->type));
    zlog_info(lg, " Message length: %d", static_cast<int>(header->length));
    zlog_info(lg, " Message ID: 0x%08x", header->msg_id);
}

void bfd_service_dump(struct lib_globals *lg, const struct bfd_msg_service *service) {
    const int module = static_cast<int>(service->module_id);
    zlog_info(lg, "BFD Service");
    zlog_info(lg, " Version: %d", static_cast<int>(service->version));
    zlog_info(lg, " Reserved: %d", static_cast<int>(service->reserved));
    zlog_info(lg, " Module ID: %s (%d)", modname_strl(module), module);
    zlog_info(lg, " Bits: %d", static_cast<int>(service->bits));
    zlog_info(lg, " Restart State: %d", static_cast<int>(service->restart_state));
    zlog_info(lg, " Restart Grace Periode: %lu", static_cast<unsigned long>(service->grace_period));
}

void bfd_session_dump(struct lib_globals *lg, const struct bfd_msg_session *session) {
    zlog_info(lg, "BFD Session");
    // Each set flag gets a line of its own; the API flag is not shown.
    if ((session->flags & BFD_MSG_SESSION_FLAG_MH) != 0) {
        zlog_info(lg, " Flags: Multihop");
    }
    if ((session->flags & BFD_MSG_SESSION_FLAG_DC) != 0) {
        zlog_info(lg, " Flags: Demand Circuit");
    }
    if ((session->flags & BFD_MSG_SESSION_FLAG_AD) != 0) {
        zlog_info(lg, " Flags: Admin Down");
    }
    zlog_info(lg, " BFD LL type: %u", static_cast<unsigned>(session->ll_type));
    zlog_info(lg, " AFI: %d", static_cast<int>(session->afi));
    zlog_info(lg, " Interface index: %d", static_cast<int>(session->ifindex));
    // Addresses are printed only for the two known families; any other family prints none.
    if (session->afi == BFD_AFI_IP) {
        zlog_info(lg, " Session source: %r", &session->src.ipv4);
        zlog_info(lg, " Session destination: %r", &session->dst.ipv4);
    } else if (session->afi == BFD_AFI_IP6) {
        zlog_info(lg, " Session source: %R", &session->src.ipv6);
        zlog_info(lg, " Session destination: %R", &session->dst.ipv6);
    }
}

void bfd_session_manage_dump(struct lib_globals *lg, const struct bfd_msg_session_manage *manage) {
    // Prints nothing at all when no restart TLV was decoded or set.
    if ((manage->present & BFD_MSG_MANAGE_PRESENT_RESTART) != 0) {
        zlog_info(lg, " Restart Time: %lu", static_cast<unsigned long>(manage->restart_time));
    }
}
