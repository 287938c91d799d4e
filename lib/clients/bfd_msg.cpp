// BFD message codec.
#include "lib/clients/bfd_msg.h"

#include <array>
#include <cstring>

#include "lib/core/modbmap.h"
#include "lib/log/zlog.h"

namespace {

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

constexpr std::array<const char *, BFD_SERVICE_MAX> kServiceNames = {
    "Session Service",
    "Restart Service",
    "OAM Service",
};

// Writes into a caller's buffer through a copy of its cursor; the caller
// commits only when the whole item was written.
struct Writer {
    uint8_t *p;
    void put8(uint8_t v) { *p++ = v; }
    void put16(uint16_t v) {
        put8(static_cast<uint8_t>(v >> 8));
        put8(static_cast<uint8_t>(v));
    }
    void put32(uint32_t v) {
        put16(static_cast<uint16_t>(v >> 16));
        put16(static_cast<uint16_t>(v));
    }
    void put(const void *src, size_t n) {
        std::memcpy(p, src, n);
        p += n;
    }
};

struct Reader {
    const uint8_t *p;
    uint8_t get8() { return *p++; }
    uint16_t get16() {
        uint16_t hi = get8();
        return static_cast<uint16_t>((hi << 8) | get8());
    }
    uint32_t get32() {
        uint32_t hi = get16();
        return (hi << 16) | get16();
    }
    void get(void *dst, size_t n) {
        std::memcpy(dst, p, n);
        p += n;
    }
};

int commit(uint8_t **cursor, uint16_t *count, int n) {
    *cursor += n;
    *count = static_cast<uint16_t>(*count - n);
    return n;
}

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

int address_size(uint16_t afi) {
    return afi == BFD_AFI_IP ? 4 : 16;
}

// Walks TLVs until the body is used up, handing each restart TLV to take.
// A TLV whose length is below its own header or past the end is refused:
// either would make the walk stall or read beyond the message.
template <typename Take>
int walk_tlvs(Reader &r, uint16_t left, Take take) {
    while (left > 0) {
        if (left < BFD_TLV_HEADER_SIZE) {
            return BFD_ERR_PKT_TOO_SMALL;
        }
        Reader tlv = r;
        uint16_t type = tlv.get16();
        uint16_t length = tlv.get16();
        if (length < BFD_TLV_HEADER_SIZE || length > left) {
            return BFD_ERR_PKT_TOO_SMALL;
        }
        if (type == BFD_TLV_RESTART && !take(tlv, length)) {
            return BFD_ERR_PKT_TOO_SMALL;
        }
        r.p += length;
        left = static_cast<uint16_t>(left - length);
    }
    return 0;
}

}  // namespace

int bfd_encode_header(uint8_t **cursor, uint16_t *room, const struct bfd_msg_header *header) {
    if (*room < BFD_MSG_HEADER_SIZE) {
        return BFD_ERR_PKT_TOO_SMALL;
    }
    Writer w{*cursor};
    w.put32(header->vr_id);
    w.put32(header->vrf_id);
    w.put16(header->type);
    w.put16(header->length);
    w.put32(header->msg_id);
    return commit(cursor, room, BFD_MSG_HEADER_SIZE);
}

int bfd_decode_header(uint8_t **cursor, uint16_t *remaining, struct bfd_msg_header *header) {
    if (*remaining < BFD_MSG_HEADER_SIZE) {
        return BFD_ERR_PKT_TOO_SMALL;
    }
    Reader r{*cursor};
    header->vr_id = r.get32();
    header->vrf_id = r.get32();
    header->type = r.get16();
    header->length = r.get16();
    header->msg_id = r.get32();
    return commit(cursor, remaining, BFD_MSG_HEADER_SIZE);
}

int bfd_encode_service(uint8_t **cursor, uint16_t *room, const struct bfd_msg_service *service) {
    const bool restart = (service->present & BFD_MSG_SERVICE_PRESENT_RESTART) != 0;
    // The room must hold the TLV too, not only the fixed part.
    const int size = BFD_MSG_SERVICE_SIZE + (restart ? BFD_MSG_SERVICE_TLV_SIZE : 0);
    if (*room < size) {
        return BFD_ERR_PKT_TOO_SMALL;
    }
    Writer w{*cursor};
    w.put16(service->version);
    w.put16(0);
    w.put32(service->module_id);
    w.put32(service->bits);
    if (restart) {
        w.put16(BFD_TLV_RESTART);
        w.put16(BFD_MSG_SERVICE_TLV_SIZE);
        w.put16(service->restart_state);
        w.put16(0);
        w.put32(service->grace_period);
    }
    return commit(cursor, room, size);
}

int bfd_decode_service(uint8_t **cursor, uint16_t *remaining, struct bfd_msg_service *service) {
    if (*remaining < BFD_MSG_SERVICE_SIZE) {
        return BFD_ERR_PKT_TOO_SMALL;
    }
    Reader r{*cursor};
    bfd_msg_service s = *service;
    s.version = r.get16();
    s.reserved = r.get16();
    s.module_id = r.get32();
    s.bits = r.get32();
    int rc = walk_tlvs(r, static_cast<uint16_t>(*remaining - BFD_MSG_SERVICE_SIZE),
                       [&s](Reader tlv, uint16_t length) {
                           if (length < BFD_MSG_SERVICE_TLV_SIZE) {
                               return false;
                           }
                           s.restart_state = tlv.get16();
                           s.reserved2 = tlv.get16();
                           s.grace_period = tlv.get32();
                           s.present |= BFD_MSG_SERVICE_PRESENT_RESTART;
                           return true;
                       });
    if (rc < 0) {
        return rc;
    }
    *service = s;
    return commit(cursor, remaining, static_cast<int>(r.p - *cursor));
}

int bfd_encode_session(uint8_t **cursor, uint16_t *room, const struct bfd_msg_session *session) {
    const int size = session_size(session->afi);
    if (*room < size) {
        return BFD_ERR_PKT_TOO_SMALL;
    }
    Writer w{*cursor};
    w.put8(session->flags);
    w.put8(session->ll_type);
    w.put16(session->afi);
    w.put32(session->ifindex);
    if (size > BFD_MSG_SESSION_FIXED_SIZE) {
        const size_t n = static_cast<size_t>(address_size(session->afi));
        w.put(&session->src, n);
        w.put(&session->dst, n);
    }
    return commit(cursor, room, size);
}

int bfd_decode_session(uint8_t **cursor, uint16_t *remaining, struct bfd_msg_session *session) {
    if (*remaining < BFD_MSG_SESSION_IPV4_SIZE) {
        return BFD_ERR_PKT_TOO_SMALL;
    }
    Reader r{*cursor};
    bfd_msg_session s = *session;
    s.flags = r.get8();
    s.ll_type = r.get8();
    s.afi = r.get16();
    s.ifindex = r.get32();
    if (s.afi != BFD_AFI_IP && s.afi != BFD_AFI_IP6) {
        return BFD_ERR_INVALID_AFI;
    }
    const int size = session_size(s.afi);
    if (*remaining < size) {
        return BFD_ERR_PKT_TOO_SMALL;
    }
    const size_t n = static_cast<size_t>(address_size(s.afi));
    std::memset(&s.src, 0, sizeof s.src);
    std::memset(&s.dst, 0, sizeof s.dst);
    r.get(&s.src, n);
    r.get(&s.dst, n);
    *session = s;
    return commit(cursor, remaining, size);
}

int bfd_encode_session_manage(uint8_t **cursor, uint16_t *room,
                              const struct bfd_msg_session_manage *manage) {
    if ((manage->present & BFD_MSG_MANAGE_PRESENT_RESTART) == 0) {
        return 0;
    }
    // The whole TLV must fit, not only its header.
    if (*room < BFD_MSG_MANAGE_TLV_SIZE) {
        return BFD_ERR_PKT_TOO_SMALL;
    }
    Writer w{*cursor};
    w.put16(BFD_TLV_RESTART);
    w.put16(BFD_MSG_MANAGE_TLV_SIZE);
    w.put32(manage->restart_time);
    return commit(cursor, room, BFD_MSG_MANAGE_TLV_SIZE);
}

int bfd_decode_session_manage(uint8_t **cursor, uint16_t *remaining,
                              struct bfd_msg_session_manage *manage) {
    Reader r{*cursor};
    bfd_msg_session_manage m = *manage;
    int rc = walk_tlvs(r, *remaining, [&m](Reader tlv, uint16_t length) {
        if (length < BFD_MSG_MANAGE_TLV_SIZE) {
            return false;
        }
        m.restart_time = tlv.get32();
        m.present |= BFD_MSG_MANAGE_PRESENT_RESTART;
        return true;
    });
    if (rc < 0) {
        return rc;
    }
    *manage = m;
    return commit(cursor, remaining, static_cast<int>(r.p - *cursor));
}

int bfd_encode_byte(uint8_t **cursor, uint16_t *room, const uint8_t *value) {
    if (*room < 1) {
        return BFD_ERR_PKT_TOO_SMALL;
    }
    **cursor = *value;
    return commit(cursor, room, 1);
}

int bfd_parse_service(uint8_t **cursor, uint16_t *remaining, struct bfd_msg_header *header,
                      void *connection, bfd_msg_receiver_fn receiver) {
    bfd_msg_service service{};
    int rc = bfd_decode_service(cursor, remaining, &service);
    if (rc < 0) {
        return rc;
    }
    if (receiver == nullptr) {
        return 0;
    }
    rc = receiver(header, connection, &service);
    return rc > 0 ? 0 : rc;
}

int bfd_parse_session(uint8_t **cursor, uint16_t *remaining, struct bfd_msg_header *header,
                      void *connection, bfd_msg_receiver_fn receiver) {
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
    if (session->afi == BFD_AFI_IP) {
        zlog_info(lg, " Session source: %r", &session->src.ipv4);
        zlog_info(lg, " Session destination: %r", &session->dst.ipv4);
    } else if (session->afi == BFD_AFI_IP6) {
        zlog_info(lg, " Session source: %R", &session->src.ipv6);
        zlog_info(lg, " Session destination: %R", &session->dst.ipv6);
    }
}

void bfd_session_manage_dump(struct lib_globals *lg, const struct bfd_msg_session_manage *manage) {
    if ((manage->present & BFD_MSG_MANAGE_PRESENT_RESTART) != 0) {
        zlog_info(lg, " Restart Time: %lu", static_cast<unsigned long>(manage->restart_time));
    }
}
