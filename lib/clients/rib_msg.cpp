/*
 * Encodes and decodes the bodies of RIB messages, and supplies their name tables, parsers and log
 * dumps, all on top of the library's checked writer and reader. Each codec builds a local Writer
 * or Reader on the caller's cursor and remaining size, then returns through finish, which reports
 * RIB_ERR_SHORT_BUFFER on failure. Most records start with a fixed part and carry optional fields
 * as TLVs; cindex bits choose which TLVs are written and record which were read. Route records
 * keep nexthops inline up to a per-family count and move all of them to a heap array beyond it.
 * Parsers decode records one by one and hand each to a registered callback; restart options are
 * decoded as pointers into the message bytes rather than copies.
 */
#include "lib/clients/rib_msg.h"

#include <string.h>

#include <array>

#include "lib/clients/cpm_server.h"
#include "lib/core/memory.h"
#include "lib/core/modbmap.h"
#include "lib/core/wire.h"
#include "lib/log/zlog.h"

namespace {

using wire::kTlvHeader;

// rib_msg_to_str indexes this table directly by message type, so the entry order must follow the
// type numbering.
constexpr std::array<const char *, RIB_MSG_MAX> kMsgNames = {
    "Service Request",
    "Service Reply",
    "Redistribute Set",
    "Redistribute Unset",
    "IPv4 Route",
    "IPv6 Route",
    "Route Clean",
    "Route Preserve State",
    "Route Stale Remove",
    "Route Stale Mark",
    "IPv4 nexthop best match lookup",
    "IPv6 nexthop best match lookup",
    "IPv4 nexthop exact match lookup",
    "IPv6 nexthop exact match lookup",
    "IPv4 nexthop best lookup register",
    "IPv4 nexthop best lookup deregister",
    "IPv4 nexthop exact lookup register",
    "IPv4 nexthop exact lookup deregister",
    "IPv6 nexthop best lookup register",
    "IPv6 nexthop best lookup deregister",
    "IPv6 nexthop exact lookup register",
    "IPv6 nexthop exact lookup deregister",
    "Route nexthop tracking",
    "RIB server status",
};

// Indexed by service bit number: rib_service_dump looks up each set bit of the service mask here
// through rib_service_to_str, so any bit from 2 up prints as the unknown service.
constexpr std::array<const char *, 2> kServiceNames = {"Route Service", "Nexthop Lookup Service"};

// The library's checked cursor (lib/core/wire.h), finishing with this
// codec's short-buffer code.
class Writer : public wire::Writer {
  public:
    Writer(uint8_t *p, uint16_t room) : wire::Writer(p, room) {}
    // Passes RIB_ERR_SHORT_BUFFER to the base finish as the failure code; every encoder here
    // returns this result directly.
    int finish(uint8_t **pnt, uint16_t *size) const {
        return wire::Writer::finish(pnt, size, RIB_ERR_SHORT_BUFFER);
    }
};

// Keeps the start of the bytes so that pnt() can turn the read position back into a pointer. The
// restart-option decoders use it to reference variable-length values in place instead of copying
// them.
class Reader : public wire::Reader {
  public:
    Reader(uint8_t *p, uint16_t remaining) : wire::Reader(p, remaining), start_(p) {}
    // Decoded records point into the caller's (writable) message bytes.
    uint8_t *pnt() { return start_ + pos(); }
    int finish(uint8_t **pnt, uint16_t *size) const {
        return wire::Reader::finish(pnt, size, RIB_ERR_SHORT_BUFFER);
    }

  private:
    uint8_t *start_;
};

// Appends a decoded nexthop the way the records keep them: inline while
// there is room, then all of them on the heap, grown one entry at a time.
template <typename Route, typename Nexthop, int Inline>
bool add_nexthop(Route *r, const Nexthop &nh, int mtype) {
    // Example with an inline count of 2: the first two nexthops go to nexthop[0] and [1]. The
    // third (n = 2) reallocates from nullptr to three entries, copies both inline ones and stores
    // itself at [2]; the fourth grows the same array to four. From then on, nexthops holds every
    // entry, which matches the count-based choice in nexthops_of and rib_route_*_nexthop.
    int n = r->num_nexthops;
    // Once RIB_NEXTHOP_MAX entries are held, the record is left unchanged and false is returned;
    // the decoders turn that into a failed reader.
    if (n >= RIB_NEXTHOP_MAX) {
        return false;
    }
    if (n < Inline) {
        r->nexthop[n] = nh;
    } else {
        auto *grown = static_cast<Nexthop *>(
            mfh_realloc(mtype, n == Inline ? nullptr : r->nexthops, sizeof(Nexthop) * (n + 1)));
        if (n == Inline) {
            memcpy(grown, r->nexthop, sizeof(Nexthop) * Inline);
        }
        grown[n] = nh;
        r->nexthops = grown;
    }
    r->num_nexthops = static_cast<uint8_t>(n + 1);
    return true;
}

template <typename Route, int Inline>
void free_nexthops(Route *r, int mtype) {
    // Heap memory exists only once the count has passed the inline size. The pointer is cleared in
    // every case, but num_nexthops is left alone, so callers reset it when the record must be
    // reusable.
    if (r->num_nexthops > Inline && r->nexthops != nullptr) {
        pal_mem_free(mtype, r->nexthops);
    }
    r->nexthops = nullptr;
}

// The nexthops a record sends: inline up to the inline count, else the heap
// array, which must then exist.
template <typename Route, typename Nexthop, int Inline>
const Nexthop *nexthops_of(const Route *r) {
    // Uses the same threshold as add_nexthop: a count equal to the inline size still reads from
    // the inline array.
    return r->num_nexthops <= Inline ? r->nexthop : r->nexthops;
}

// The fixed part every route record starts with; the record length is
// stored once its TLVs are written.
template <typename Route>
void write_route_fixed(Writer &wr, const Route *msg) {
    wr.w(msg->flags);
    // A placeholder for the record length; once all TLVs are written, the encoders patch it at
    // offset 2 with w_at.
    wr.w(0);
    wr.c(msg->type);
    wr.c(msg->prefixlen);
    wr.c(msg->distance);
    wr.c(msg->carried1);
    wr.l(msg->metric);
    wr.c(msg->carried2);
    wr.bytes(&msg->prefix, sizeof msg->prefix);
}

// One nexthop TLV (type 0: ifindex, address) per nexthop of a record.
template <typename Nexthop>
void write_nexthops(Writer &wr, int count, const Nexthop *nh) {
    // A missing heap array fails the writer so that no partial nexthop list is sent; the loop also
    // stops at the first failed write.
    if (nh == nullptr) {
        wr.fail();
    }
    for (int i = 0; wr.ok() && i < count; i++) {
        // The value is the 4-byte ifindex plus the address, so 8 bytes for IPv4 and 20 for IPv6.
        // These are the sizes the decoders' want_of tables require for type 0.
        wr.tlv(0, static_cast<uint16_t>(4 + sizeof nh[i].addr));
        wr.l(nh[i].ifindex);
        wr.bytes(&nh[i].addr, sizeof nh[i].addr);
    }
}

// Reads the fixed part; returns the record length it gives.
template <typename Route>
uint16_t read_route_fixed(Reader &rd, Route *msg) {
    msg->flags = rd.w();
    // The record length is counted from the record's first byte, fixed part included; the decoders
    // check it against the fixed size and the remaining bytes before walking.
    uint16_t len = rd.w();
    msg->type = rd.c();
    msg->prefixlen = rd.c();
    msg->distance = rd.c();
    msg->carried1 = rd.c();
    msg->metric = rd.l();
    msg->carried2 = rd.c();
    rd.bytes(&msg->prefix, sizeof msg->prefix);
    return len;
}

// Walks a route record's TLVs up to its length: want_of(type) gives the bytes
// a known type needs (0: skipped whole), take(type) reads them; a known TLV
// shorter than that fails the reader.
template <typename WantOf, typename Take>
void walk_route_tlvs(Reader &rd, uint16_t len, WantOf want_of, Take take) {
    // Positions are relative to the record start, because each decoder's Reader begins at its
    // record. So pos() < len stops exactly at this record's end, even when more records follow in
    // the body.
    while (rd.ok() && rd.pos() < len) {
        uint16_t type;
        uint16_t tlen;
        // Bounding the TLV by the record's remaining bytes keeps a TLV from reaching into the next
        // record.
        if (!rd.tlv(len - rd.pos(), &type, &tlen)) {
            break;
        }
        size_t value = tlen - kTlvHeader;
        size_t want = want_of(type);
        if (want == 0) {
            rd.skip(value);
            continue;
        }
        if (value < want) {
            rd.fail();
            break;
        }
        // A known TLV longer than needed is still accepted: take reads the expected bytes and the
        // surplus is skipped. For example, an IPv4 tag TLV with 6 value bytes yields the tag from
        // the first 4 and skips the other 2.
        take(type);
        rd.skip(value - want);
    }
}

// A missing callback counts as success. Positive callback results are folded to 0, so only
// negative ones reach the caller.
int call_back(cpm_callback_fn callback, cpm_msg_header *header, void *handler, void *msg) {
    if (callback == nullptr) {
        return 0;
    }
    int ret = callback(header, handler, msg);
    return ret > 0 ? 0 : ret;
}

template <typename Msg>
int parse_one(int (*decode)(uint8_t **, uint16_t *, Msg *), uint8_t **pnt, uint16_t *size,
              cpm_msg_header *header, void *handler, cpm_callback_fn callback) {
    Msg msg;
    // The decoders only OR bits into cindex and fill the fields they find, so the record must
    // start zeroed. It lives on the stack, so the callback's pointer to it is valid only during
    // the call.
    memset(&msg, 0, sizeof msg);
    int ret = decode(pnt, size, &msg);
    if (ret < 0) {
        return ret;
    }
    return call_back(callback, header, handler, &msg);
}

// Walks the route records of a body; each callback owns its record's heap
// nexthops, and without a callback they are freed here.
template <typename Route>
int parse_routes(int (*decode)(uint8_t **, uint16_t *, Route *), void (*free_nh)(Route *),
                 uint8_t **pnt, uint16_t *size, cpm_msg_header *header, void *handler,
                 cpm_callback_fn callback) {
    // Each decode advances *pnt and shrinks *size by one record. The loop ends when the body is
    // consumed; a decode error returns its code at once and leaves the rest of the body undecoded.
    while (*size > 0) {
        Route route;
        memset(&route, 0, sizeof route);
        int ret = decode(pnt, size, &route);
        if (ret < 0) {
            return ret;
        }
        if (callback == nullptr) {
            free_nh(&route);
            continue;
        }
        // Unlike call_back, positive results are simply ignored here, and only a negative one
        // stops the walk.
        ret = callback(header, handler, &route);
        if (ret < 0) {
            return ret;
        }
    }
    return 0;
}

}  // namespace

const char *rib_msg_to_str(int type) {
    if (type < 0 || type >= RIB_MSG_MAX) {
        return "Unknown";
    }
    return kMsgNames[type];
}

const char *rib_service_to_str(int service) {
    if (service < 0 || service >= static_cast<int>(kServiceNames.size())) {
        return "Unknown Service";
    }
    return kServiceNames[service];
}

// Writes only a TLV header; the caller must write a value of the given length right after it.
int rib_encode_tlv(uint8_t **pnt, uint16_t *size, uint16_t type, uint16_t length) {
    Writer wr(*pnt, *size);
    wr.tlv(type, length);
    return wr.finish(pnt, size);
}

/* ---- service ---- */

int rib_encode_service(uint8_t **pnt, uint16_t *size, struct rib_service *msg) {
    Writer wr(*pnt, *size);
    const cpm_service &svc = msg->cpm;
    // The fixed part is version, owner, protocol, client id, service bits and restart state:
    // 2+2+4+4+4+1 = 17 bytes.
    wr.w(svc.version);
    wr.w(svc.owner_id);
    wr.l(svc.protocol);
    wr.l(svc.client_id);
    wr.l(svc.bits);
    wr.c(msg->restart_state);
    if (svc.cindex & RIB_SERVICE_CTYPE_RESTART_FLAGS) {
        // The TLV length comes before its entries, so a first pass counts the set (afi, safi)
        // pairs, each of which takes 4 bytes. Index 0 of either dimension is never sent. Example:
        // with restart[1][1] and restart[2][1] set, n = 2 and the value is 8 bytes.
        uint16_t n = 0;
        for (int afi = 1; afi < RIB_AFI_MAX; afi++) {
            for (int safi = 1; safi < RIB_SAFI_MAX; safi++) {
                n = static_cast<uint16_t>(n + (msg->restart[afi][safi] != 0));
            }
        }
        wr.tlv(0, static_cast<uint16_t>(n * 4));
        for (int afi = 1; afi < RIB_AFI_MAX; afi++) {
            for (int safi = 1; safi < RIB_SAFI_MAX; safi++) {
                if (msg->restart[afi][safi] != 0) {
                    wr.w(static_cast<uint16_t>(afi));
                    wr.c(static_cast<uint8_t>(safi));
                    // Every sent entry carries flag 1, whatever nonzero value the record held, so
                    // the receiving side stores 1.
                    wr.c(1);
                }
            }
        }
    }
    if (svc.cindex & RIB_SERVICE_CTYPE_GRACE_PERIOD) {
        wr.tlv(1, 4);
        wr.l(msg->grace_period);
    }
    if (svc.cindex & RIB_SERVICE_CTYPE_RESTART_OPTION) {
        // The TLV's wire length is the value plus its header in 16 bits. A longer option fails the
        // writer, and the encoder then returns the short-buffer code.
        if (msg->restart_option_len > UINT16_MAX - kTlvHeader) {
            wr.fail();
        }
        wr.tlv(2, msg->restart_option_len);
        wr.bytes(msg->restart_option, msg->restart_option_len);
    }
    return wr.finish(pnt, size);
}

int rib_decode_service(uint8_t **pnt, uint16_t *size, struct rib_service *msg) {
    Reader rd(*pnt, *size);
    // Only the fixed part is checked up front. TLVs are then read until the bytes run out, a TLV
    // header cannot be read, or a known TLV is too short.
    if (!rd.need(RIB_SERVICE_FIXED_SIZE)) {
        return RIB_ERR_SHORT_BUFFER;
    }
    cpm_service &svc = msg->cpm;
    svc.version = rd.w();
    svc.owner_id = rd.w();
    svc.protocol = rd.l();
    svc.client_id = rd.l();
    svc.bits = rd.l();
    msg->restart_state = rd.c();
    while (rd.ok() && rd.left() > 0) {
        uint16_t type;
        uint16_t len;
        if (!rd.tlv(rd.left(), &type, &len)) {
            break;
        }
        size_t value = len - kTlvHeader;
        switch (type) {
            case 0:
                svc.cindex |= RIB_SERVICE_CTYPE_RESTART_FLAGS;
                // Entries are consumed 4 bytes at a time; a trailing 1 to 3 bytes is dropped by
                // the skip below.
                for (; value >= 4; value -= 4) {
                    uint16_t afi = rd.w();
                    uint8_t safi = rd.c();
                    uint8_t flag = rd.c();
                    // Entries for families the record has no place for are
                    // passed over.
                    if (afi >= 1 && afi < RIB_AFI_MAX && safi >= 1 && safi < RIB_SAFI_MAX) {
                        msg->restart[afi][safi] = flag;
                    }
                }
                rd.skip(value);
                break;
            case 1:
                if (value < 4) {
                    rd.fail();
                    break;
                }
                svc.cindex |= RIB_SERVICE_CTYPE_GRACE_PERIOD;
                msg->grace_period = rd.l();
                rd.skip(value - 4);
                break;
            case 2:
                svc.cindex |= RIB_SERVICE_CTYPE_RESTART_OPTION;
                // The option is not copied: it points into the caller's message bytes and is valid
                // only while that buffer is.
                msg->restart_option = rd.pnt();
                msg->restart_option_len = static_cast<uint16_t>(value);
                rd.skip(value);
                break;
            default:
                rd.skip(value);
                break;
        }
    }
    return rd.finish(pnt, size);
}

/* ---- redistribute ---- */

int rib_encode_redistribute(uint8_t **pnt, uint16_t *size, struct rib_redistribute *msg) {
    Writer wr(*pnt, *size);
    // The body is the route type, then exactly one TLV chosen by cindex, with VALUE4 taking
    // precedence over VALUE3, then afi and safi.
    wr.c(msg->route_type);
    // The TLV says 8 in all three forms; form 6 carries no value all the
    // same, and peers read it that way.
    if (msg->cindex & RIB_REDIST_CTYPE_VALUE4) {
        wr.tlv(4, 4);
        wr.l(msg->value);
    } else if (msg->cindex & RIB_REDIST_CTYPE_VALUE3) {
        wr.tlv(3, 4);
        wr.l(msg->value);
    } else {
        wr.tlv(6, 4);
    }
    wr.w(msg->afi);
    wr.c(msg->safi);
    return wr.finish(pnt, size);
}

int rib_decode_redistribute(uint8_t **pnt, uint16_t *size, struct rib_redistribute *msg) {
    Reader rd(*pnt, *size);
    msg->route_type = rd.c();
    uint16_t type = rd.w();
    rd.w();  // the length field says 8 whether or not a value follows
    // Any other type, 6 included, is followed directly by afi and safi. cindex bits are only
    // added, so the record must arrive zeroed.
    if (type == 3 || type == 4) {
        msg->value = rd.l();
        msg->cindex |= type == 4 ? RIB_REDIST_CTYPE_VALUE4 : RIB_REDIST_CTYPE_VALUE3;
    }
    msg->afi = rd.w();
    msg->safi = rd.c();
    return rd.finish(pnt, size);
}

/* ---- routes ---- */

struct rib_nexthop_ipv4 *rib_route_ipv4_nexthop(struct rib_route_ipv4 *msg, int i) {
    // Picks the array by count, as nexthops_of does. i is not checked against num_nexthops, so
    // callers keep it below that count, as the dumps do.
    return msg->num_nexthops <= RIB_ROUTE_IPV4_INLINE_NEXTHOPS ? &msg->nexthop[i]
                                                               : &msg->nexthops[i];
}

struct rib_nexthop_ipv6 *rib_route_ipv6_nexthop(struct rib_route_ipv6 *msg, int i) {
    return msg->num_nexthops <= RIB_ROUTE_IPV6_INLINE_NEXTHOPS ? &msg->nexthop[i]
                                                               : &msg->nexthops[i];
}

// Releases what add_nexthop allocated for a record holding more nexthops than the inline count;
// num_nexthops is not reset.
void rib_route_ipv4_nexthop_free(struct rib_route_ipv4 *msg) {
    free_nexthops<rib_route_ipv4, RIB_ROUTE_IPV4_INLINE_NEXTHOPS>(msg, MTYPE_RIB_NEXTHOP_IPV4);
}

void rib_route_ipv6_nexthop_free(struct rib_route_ipv6 *msg) {
    free_nexthops<rib_route_ipv6, RIB_ROUTE_IPV6_INLINE_NEXTHOPS>(msg, MTYPE_RIB_NEXTHOP_IPV6);
}

int rib_encode_route_ipv4(uint8_t **pnt, uint16_t *size, struct rib_route_ipv4 *msg) {
    Writer wr(*pnt, *size);
    write_route_fixed(wr, msg);
    // Nexthops are written, one type-0 TLV each, only when the NEXTHOP bit is set, whatever
    // num_nexthops holds.
    if (msg->cindex & RIB_ROUTE_IPV4_CTYPE_NEXTHOP) {
        write_nexthops(
            wr, msg->num_nexthops,
            nexthops_of<rib_route_ipv4, rib_nexthop_ipv4, RIB_ROUTE_IPV4_INLINE_NEXTHOPS>(msg));
    }
    if (msg->cindex & RIB_ROUTE_IPV4_CTYPE_TAG) {
        wr.tlv(2, 4);
        wr.l(msg->tag);
    }
    if (msg->cindex & RIB_ROUTE_IPV4_CTYPE_VALUE3) {
        wr.tlv(3, 4);
        wr.l(msg->value3);
    }
    if (msg->cindex & RIB_ROUTE_IPV4_CTYPE_VALUE4) {
        wr.tlv(4, 14);
        wr.bytes(msg->value4_a, sizeof msg->value4_a);
        wr.bytes(msg->value4_b, sizeof msg->value4_b);
        wr.c(msg->value4_c);
        wr.c(msg->value4_d);
        // TLV 5 is written only inside the TLV 4 branch, so VALUE5 without VALUE4 sends nothing.
        if (msg->cindex & RIB_ROUTE_IPV4_CTYPE_VALUE5) {
            wr.tlv(5, 4);
            wr.bytes(msg->value5, sizeof msg->value5);
        }
    }
    if (wr.ok()) {
        // With all TLVs written, the record's total length from its first byte goes into the
        // placeholder at offset 2. This happens only while the writer is still healthy.
        wr.w_at(2, static_cast<uint16_t>(wr.pos()));
    }
    return wr.finish(pnt, size);
}

int rib_decode_route_ipv4(uint8_t **pnt, uint16_t *size, struct rib_route_ipv4 *msg) {
    Reader rd(*pnt, *size);
    if (!rd.need(RIB_ROUTE_IPV4_FIXED_SIZE)) {
        return RIB_ERR_SHORT_BUFFER;
    }
    uint16_t len = read_route_fixed(rd, msg);
    // A record shorter than its fixed part or longer than what is left
    // cannot be walked.
    if (len < RIB_ROUTE_IPV4_FIXED_SIZE || len > *size) {
        return RIB_ERR_SHORT_BUFFER;
    }
    auto want_of = [](uint16_t type) -> size_t {
        // Minimum value sizes per IPv4 TLV type: nexthop 8, tag, value3 and value5 4 each, value4
        // 14. Any other type, 1 included, is skipped whole.
        return type == 0 ? 8 : type == 2 || type == 3 || type == 5 ? 4 : type == 4 ? 14 : 0;
    };
    walk_route_tlvs(rd, len, want_of, [&](uint16_t type) {
        switch (type) {
            case 0: {
                rib_nexthop_ipv4 nh;
                nh.ifindex = rd.l();
                rd.bytes(&nh.addr, 4);
                if (!add_nexthop<rib_route_ipv4, rib_nexthop_ipv4, RIB_ROUTE_IPV4_INLINE_NEXTHOPS>(
                        msg, nh, MTYPE_RIB_NEXTHOP_IPV4)) {
                    // Past RIB_NEXTHOP_MAX nexthops the reader fails; this ends the walk and frees
                    // what was collected, below.
                    rd.fail();
                }
                msg->cindex |= RIB_ROUTE_IPV4_CTYPE_NEXTHOP;
                break;
            }
            case 2:
                msg->tag = rd.l();
                msg->cindex |= RIB_ROUTE_IPV4_CTYPE_TAG;
                break;
            case 3:
                msg->value3 = rd.l();
                msg->cindex |= RIB_ROUTE_IPV4_CTYPE_VALUE3;
                break;
            case 4:
                rd.bytes(msg->value4_a, sizeof msg->value4_a);
                rd.bytes(msg->value4_b, sizeof msg->value4_b);
                msg->value4_c = rd.c();
                msg->value4_d = rd.c();
                msg->cindex |= RIB_ROUTE_IPV4_CTYPE_VALUE4;
                break;
            case 5:
                rd.bytes(msg->value5, sizeof msg->value5);
                msg->cindex |= RIB_ROUTE_IPV4_CTYPE_VALUE5;
                break;
        }
    });
    // On any failure the collected heap nexthops are released and the count is zeroed, so a failed
    // decode leaves no heap nexthops to free. The other fields may hold partial values.
    if (!rd.ok()) {
        rib_route_ipv4_nexthop_free(msg);
        msg->num_nexthops = 0;
    }
    return rd.finish(pnt, size);
}

int rib_encode_route_ipv6(uint8_t **pnt, uint16_t *size, struct rib_route_ipv6 *msg) {
    Writer wr(*pnt, *size);
    write_route_fixed(wr, msg);
    if (msg->cindex & RIB_ROUTE_IPV6_CTYPE_NEXTHOP) {
        write_nexthops(
            wr, msg->num_nexthops,
            nexthops_of<rib_route_ipv6, rib_nexthop_ipv6, RIB_ROUTE_IPV6_INLINE_NEXTHOPS>(msg));
    }
    // The IPv6 record carries its tag as TLV 3 and value4 as a 4-byte TLV 4; it has no TLV 2 or 5,
    // unlike the IPv4 record.
    if (msg->cindex & RIB_ROUTE_IPV6_CTYPE_TAG) {
        wr.tlv(3, 4);
        wr.l(msg->tag);
    }
    if (msg->cindex & RIB_ROUTE_IPV6_CTYPE_VALUE4) {
        wr.tlv(4, 4);
        wr.l(msg->value4);
    }
    if (wr.ok()) {
        wr.w_at(2, static_cast<uint16_t>(wr.pos()));
    }
    return wr.finish(pnt, size);
}

int rib_decode_route_ipv6(uint8_t **pnt, uint16_t *size, struct rib_route_ipv6 *msg) {
    Reader rd(*pnt, *size);
    if (!rd.need(RIB_ROUTE_IPV6_FIXED_SIZE)) {
        return RIB_ERR_SHORT_BUFFER;
    }
    uint16_t len = read_route_fixed(rd, msg);
    if (len < RIB_ROUTE_IPV6_FIXED_SIZE || len > *size) {
        return RIB_ERR_SHORT_BUFFER;
    }
    auto want_of = [](uint16_t type) -> size_t {
        // Type 0 needs the 4-byte ifindex and the 16-byte address, 20 bytes in all.
        return type == 0 ? 20 : type == 3 || type == 4 ? 4 : 0;
    };
    walk_route_tlvs(rd, len, want_of, [&](uint16_t type) {
        switch (type) {
            case 0: {
                rib_nexthop_ipv6 nh;
                nh.ifindex = rd.l();
                rd.bytes(&nh.addr, 16);
                if (!add_nexthop<rib_route_ipv6, rib_nexthop_ipv6, RIB_ROUTE_IPV6_INLINE_NEXTHOPS>(
                        msg, nh, MTYPE_RIB_NEXTHOP_IPV6)) {
                    rd.fail();
                }
                msg->cindex |= RIB_ROUTE_IPV6_CTYPE_NEXTHOP;
                break;
            }
            case 3:
                msg->tag = rd.l();
                msg->cindex |= RIB_ROUTE_IPV6_CTYPE_TAG;
                break;
            case 4:
                msg->value4 = rd.l();
                msg->cindex |= RIB_ROUTE_IPV6_CTYPE_VALUE4;
                break;
        }
    });
    if (!rd.ok()) {
        rib_route_ipv6_nexthop_free(msg);
        msg->num_nexthops = 0;
    }
    return rd.finish(pnt, size);
}

/* ---- nexthop lookups ---- */

int rib_encode_ipv4_route_lookup(uint8_t **pnt, uint16_t *size,
                                 struct rib_nexthop_lookup_ipv4 *msg) {
    Writer wr(*pnt, *size);
    // The address goes raw, with no TLV header. The options follow as TLVs; the MPLS ones are bare
    // headers whose presence is the whole flag.
    wr.bytes(&msg->addr, 4);
    if (msg->cindex & RIB_LOOKUP_CTYPE_PREFIXLEN) {
        wr.tlv(0, 1);
        wr.c(msg->prefixlen);
    }
    if (msg->cindex & RIB_LOOKUP_CTYPE_MPLS) {
        wr.tlv(1, 0);
    }
    if (msg->cindex & RIB_LOOKUP_CTYPE_MPLS_PROTO) {
        wr.tlv(2, 0);
    }
    return wr.finish(pnt, size);
}

int rib_encode_ipv6_route_lookup(uint8_t **pnt, uint16_t *size,
                                 struct rib_nexthop_lookup_ipv6 *msg) {
    // Same layout as IPv4 but with a 16-byte address; there is no MPLS-protocol TLV here.
    Writer wr(*pnt, *size);
    wr.bytes(&msg->addr, 16);
    if (msg->cindex & RIB_LOOKUP_CTYPE_PREFIXLEN) {
        wr.tlv(0, 1);
        wr.c(msg->prefixlen);
    }
    if (msg->cindex & RIB_LOOKUP_CTYPE_MPLS) {
        wr.tlv(1, 0);
    }
    return wr.finish(pnt, size);
}

namespace {

// The TLVs behind a lookup's address, to the end of the body.
void decode_lookup_tlvs(Reader &rd, uint32_t *cindex, uint8_t *prefixlen, bool ipv4) {
    while (rd.ok() && rd.left() > 0) {
        uint16_t type;
        uint16_t len;
        if (!rd.tlv(rd.left(), &type, &len)) {
            break;
        }
        size_t value = len - kTlvHeader;
        if (type == 0) {
            if (value < 1) {
                rd.fail();
                break;
            }
            *prefixlen = rd.c();
            *cindex |= RIB_LOOKUP_CTYPE_PREFIXLEN;
            // Only the prefix length carries a value. Its remainder is skipped below, and so are
            // the whole values of flag TLVs and unknown types.
            value--;
        } else if (type == 1) {
            *cindex |= RIB_LOOKUP_CTYPE_MPLS;
        } else if (type == 2 && ipv4) {
            *cindex |= RIB_LOOKUP_CTYPE_MPLS_PROTO;
        }
        rd.skip(value);
    }
}

}  // namespace

int rib_decode_ipv4_route_lookup(uint8_t **pnt, uint16_t *size,
                                 struct rib_nexthop_lookup_ipv4 *msg) {
    Reader rd(*pnt, *size);
    // No explicit length check precedes the address; a body too short for it is left to the
    // checked reader and reported by finish.
    rd.bytes(&msg->addr, 4);
    decode_lookup_tlvs(rd, &msg->cindex, &msg->prefixlen, true);
    return rd.finish(pnt, size);
}

int rib_decode_ipv6_route_lookup(uint8_t **pnt, uint16_t *size,
                                 struct rib_nexthop_lookup_ipv6 *msg) {
    Reader rd(*pnt, *size);
    rd.bytes(&msg->addr, 16);
    decode_lookup_tlvs(rd, &msg->cindex, &msg->prefixlen, false);
    return rd.finish(pnt, size);
}

/* ---- route management ---- */

int rib_encode_route_manage(uint8_t **pnt, uint16_t *size, struct rib_route_manage *msg) {
    Writer wr(*pnt, *size);
    // Each TLV is written only when its cindex bit is set, in this fixed order; a record with no
    // bits set encodes an empty body.
    if (msg->cindex & RIB_ROUTE_MANAGE_CTYPE_RESTART_TIME) {
        wr.tlv(0, 4);
        wr.l(msg->restart_time);
    }
    if (msg->cindex & RIB_ROUTE_MANAGE_CTYPE_AFI_SAFI) {
        wr.tlv(1, 4);
        wr.w(msg->afi);
        wr.c(msg->safi);
        // A pad byte makes the AFI/SAFI value 4 bytes, which is what the decoder requires.
        wr.c(0);
    }
    if (msg->cindex & RIB_ROUTE_MANAGE_CTYPE_RESTART_OPTION) {
        if (msg->restart_option_len > UINT16_MAX - kTlvHeader) {
            wr.fail();
        }
        wr.tlv(2, msg->restart_option_len);
        wr.bytes(msg->restart_option, msg->restart_option_len);
    }
    if (msg->cindex & RIB_ROUTE_MANAGE_CTYPE_PROTOCOL) {
        wr.tlv(3, 4);
        wr.l(msg->protocol);
    }
    if (msg->cindex & RIB_ROUTE_MANAGE_CTYPE_PRESERVE) {
        // Its length says 8, but the flag travels as the header alone.
        wr.tlv(6, 4);
    }
    return wr.finish(pnt, size);
}

int rib_decode_route_manage(uint8_t **pnt, uint16_t *size, struct rib_route_manage *msg) {
    Reader rd(*pnt, *size);
    while (rd.ok() && rd.left() > 0) {
        // The header is read by hand rather than through rd.tlv, because TLV 6 must be accepted
        // whatever its length says.
        if (!rd.need(kTlvHeader)) {
            break;
        }
        uint16_t type = rd.w();
        uint16_t len = rd.w();
        if (type == 6) {
            // The preserve flag is the header alone, whatever its length says.
            msg->cindex |= RIB_ROUTE_MANAGE_CTYPE_PRESERVE;
            // Nothing is skipped for TLV 6, so any bytes after its header are read as the next
            // TLV.
            continue;
        }
        // Rejects a length below the header size or a value longer than the remaining bytes. For
        // example, type 3 with length 8 needs 4 bytes left.
        if (len < kTlvHeader || len - kTlvHeader > static_cast<int>(rd.left())) {
            rd.fail();
            break;
        }
        size_t value = len - kTlvHeader;
        switch (type) {
            case 0:
                if (value < 4) {
                    rd.fail();
                    break;
                }
                msg->restart_time = rd.l();
                msg->cindex |= RIB_ROUTE_MANAGE_CTYPE_RESTART_TIME;
                value -= 4;
                break;
            case 1:
                if (value < 4) {
                    rd.fail();
                    break;
                }
                msg->afi = rd.w();
                msg->safi = rd.c();
                rd.c();
                msg->cindex |= RIB_ROUTE_MANAGE_CTYPE_AFI_SAFI;
                value -= 4;
                break;
            case 2:
                // A pointer into the caller's message bytes, valid only as long as that buffer;
                // the whole value is taken as the option.
                msg->restart_option = rd.pnt();
                msg->restart_option_len = static_cast<uint16_t>(value);
                msg->cindex |= RIB_ROUTE_MANAGE_CTYPE_RESTART_OPTION;
                break;
            case 3:
                if (value < 4) {
                    rd.fail();
                    break;
                }
                msg->protocol = rd.l();
                msg->cindex |= RIB_ROUTE_MANAGE_CTYPE_PROTOCOL;
                value -= 4;
                break;
            default:
                break;
        }
        // Whatever part of the value its case did not read is skipped: all of it for unknown types
        // and the restart option, any surplus for the others.
        rd.skip(value);
    }
    return rd.finish(pnt, size);
}

/* ---- one-byte bodies ---- */

int rib_encode_nexthop_tracking(uint8_t **pnt, uint16_t *size, uint8_t *flags) {
    Writer wr(*pnt, *size);
    // A one-byte body; the server-status codec below reuses it.
    wr.c(*flags);
    return wr.finish(pnt, size);
}

int rib_decode_nexthop_tracking(uint8_t **pnt, uint16_t *size, uint8_t *flags) {
    Reader rd(*pnt, *size);
    *flags = rd.c();
    return rd.finish(pnt, size);
}

int rib_encode_server_status_msg(uint8_t **pnt, uint16_t *size, uint8_t *status) {
    // Server status shares the one-byte layout of nexthop tracking.
    return rib_encode_nexthop_tracking(pnt, size, status);
}

int rib_decode_server_status_msg(uint8_t **pnt, uint16_t *size, uint8_t *status) {
    return rib_decode_nexthop_tracking(pnt, size, status);
}

/* ---- parsers ---- */

int rib_parse_service(uint8_t **pnt, uint16_t *size, struct cpm_msg_header *header, void *handler,
                      cpm_callback_fn callback) {
    return parse_one<rib_service>(rib_decode_service, pnt, size, header, handler, callback);
}

int rib_parse_redistribute(uint8_t **pnt, uint16_t *size, struct cpm_msg_header *header,
                           void *handler, cpm_callback_fn callback) {
    return parse_one<rib_redistribute>(rib_decode_redistribute, pnt, size, header, handler,
                                       callback);
}

int rib_parse_route_ipv4(uint8_t **pnt, uint16_t *size, struct cpm_msg_header *header,
                         void *handler, cpm_callback_fn callback) {
    return parse_routes<rib_route_ipv4>(rib_decode_route_ipv4, rib_route_ipv4_nexthop_free, pnt,
                                        size, header, handler, callback);
}

int rib_parse_route_ipv6(uint8_t **pnt, uint16_t *size, struct cpm_msg_header *header,
                         void *handler, cpm_callback_fn callback) {
    return parse_routes<rib_route_ipv6>(rib_decode_route_ipv6, rib_route_ipv6_nexthop_free, pnt,
                                        size, header, handler, callback);
}

int rib_parse_ipv4_route_lookup(uint8_t **pnt, uint16_t *size, struct cpm_msg_header *header,
                                void *handler, cpm_callback_fn callback) {
    return parse_one<rib_nexthop_lookup_ipv4>(rib_decode_ipv4_route_lookup, pnt, size, header,
                                              handler, callback);
}

int rib_parse_ipv6_route_lookup(uint8_t **pnt, uint16_t *size, struct cpm_msg_header *header,
                                void *handler, cpm_callback_fn callback) {
    return parse_one<rib_nexthop_lookup_ipv6>(rib_decode_ipv6_route_lookup, pnt, size, header,
                                              handler, callback);
}

int rib_parse_route_manage(uint8_t **pnt, uint16_t *size, struct cpm_msg_header *header,
                           void *handler, cpm_callback_fn callback) {
    return parse_one<rib_route_manage>(rib_decode_route_manage, pnt, size, header, handler,
                                       callback);
}

int rib_parse_nexthop_tracking(uint8_t **pnt, uint16_t *size, struct cpm_msg_header *header,
                               void *handler, cpm_callback_fn callback) {
    // The callback receives a pointer to the decoded flags byte.
    return parse_one<uint8_t>(rib_decode_nexthop_tracking, pnt, size, header, handler, callback);
}

int rib_parse_rib_server_status_notify(uint8_t **pnt, uint16_t *size, struct cpm_msg_header *header,
                                       void *handler, cpm_callback_fn callback) {
    uint8_t status = 0;
    int ret = rib_decode_server_status_msg(pnt, size, &status);
    if (ret < 0) {
        return ret;
    }
    // The callback is called directly rather than through call_back, so a positive result reaches
    // the caller unchanged.
    return callback == nullptr ? 0 : callback(header, handler, &status);
}

/* ---- dumps ---- */

void rib_service_dump(struct lib_globals *lg, struct rib_service *msg) {
    zlog_info(lg, "RIB Service");
    cpm_service_dump(lg, &msg->cpm);
    // Each set bit of the 32-bit service mask is named through rib_service_to_str; bits 2 and up
    // print as the unknown service.
    for (int i = 0; i < 32; i++) {
        if (msg->cpm.bits & (1u << i)) {
            zlog_info(lg, "  %s", rib_service_to_str(i));
        }
    }
    zlog_info(lg, " Restart State: %d", msg->restart_state);
    // Only the enabled (afi, safi) pairs are listed, not their flag values.
    if (msg->cpm.cindex & RIB_SERVICE_CTYPE_RESTART_FLAGS) {
        for (int afi = 1; afi < RIB_AFI_MAX; afi++) {
            for (int safi = 1; safi < RIB_SAFI_MAX; safi++) {
                if (msg->restart[afi][safi] != 0) {
                    zlog_info(lg, " Restart: AFI %d SAFI %d", afi, safi);
                }
            }
        }
    }
    if (msg->cpm.cindex & RIB_SERVICE_CTYPE_GRACE_PERIOD) {
        zlog_info(lg, " Grace Expires: Grace Period %d", static_cast<int>(msg->grace_period));
    }
    if (msg->cpm.cindex & RIB_SERVICE_CTYPE_RESTART_OPTION) {
        zlog_info(lg, " Restart options: Restart length %d", msg->restart_option_len);
    }
}

void rib_redistribute_dump(struct lib_globals *lg, struct rib_redistribute *msg) {
    // Only route type and AFI are printed; the value, cindex and SAFI are not.
    zlog_info(lg, "RIB redistribute");
    zlog_info(lg, " Route type: %d", msg->route_type);
    zlog_info(lg, " AFI: %d", msg->afi);
}

void rib_route_ipv4_dump(struct lib_globals *lg, struct rib_route_ipv4 *msg) {
    if (msg->flags & RIB_ROUTE_FLAG_ADD) {
        zlog_info(lg, "RIB IPv4 route add");
    } else {
        zlog_info(lg, "RIB IPv4 route delete");
    }
    if (msg->cindex & RIB_ROUTE_IPV4_CTYPE_TAG) {
        zlog_info(lg, " Tag: %lu", static_cast<unsigned long>(msg->tag));
    }
    zlog_info(lg, " Flags: %d", msg->flags);
    zlog_info(lg, " Route: %r/%d", &msg->prefix, msg->prefixlen);
    zlog_info(lg, " Type: %d", msg->type);
    zlog_info(lg, " Metric: %d", static_cast<int>(msg->metric));
    zlog_info(lg, " Distance: %d", msg->distance);
    // Goes through rib_route_ipv4_nexthop, so inline and heap nexthops print alike.
    for (int i = 0; i < msg->num_nexthops; i++) {
        rib_nexthop_ipv4 *nh = rib_route_ipv4_nexthop(msg, i);
        zlog_info(lg, " Nexthop: %r ifindex %d", &nh->addr, static_cast<int>(nh->ifindex));
    }
}

void rib_route_ipv6_dump(struct lib_globals *lg, struct rib_route_ipv6 *msg) {
    if (msg->flags & RIB_ROUTE_FLAG_ADD) {
        zlog_info(lg, "RIB IPv6 route add");
    } else {
        zlog_info(lg, "RIB IPv6 route delete");
    }
    if (msg->cindex & RIB_ROUTE_IPV6_CTYPE_TAG) {
        zlog_info(lg, " Tag: %lu", static_cast<unsigned long>(msg->tag));
    }
    zlog_info(lg, " Flags: %d", msg->flags);
    zlog_info(lg, " Route: %R/%d", &msg->prefix, msg->prefixlen);
    zlog_info(lg, " Type: %d", msg->type);
    zlog_info(lg, " Metric: %d", static_cast<int>(msg->metric));
    zlog_info(lg, " Distance: %d", msg->distance);
    for (int i = 0; i < msg->num_nexthops; i++) {
        rib_nexthop_ipv6 *nh = rib_route_ipv6_nexthop(msg, i);
        zlog_info(lg, " Nexthop: %R ifindex %d", &nh->addr, static_cast<int>(nh->ifindex));
    }
}

void rib_nexthop_lookup_ipv4_dump(struct lib_globals *lg, struct rib_nexthop_lookup_ipv4 *msg) {
    zlog_info(lg, "Nexthop lookup IPV4");
    zlog_info(lg, " IP address: %r", &msg->addr);
    if (msg->cindex & RIB_LOOKUP_CTYPE_PREFIXLEN) {
        zlog_info(lg, " Prefixlen: %d", msg->prefixlen);
    }
    if (msg->cindex & RIB_LOOKUP_CTYPE_MPLS) {
        zlog_info(lg, " MPLS lookup desired");
    }
    if (msg->cindex & RIB_LOOKUP_CTYPE_MPLS_PROTO) {
        zlog_info(lg, " MPLS lookup desired(protocol)");
    }
}

void rib_nexthop_lookup_ipv6_dump(struct lib_globals *lg, struct rib_nexthop_lookup_ipv6 *msg) {
    zlog_info(lg, "Nexthop lookup IPV6");
    // Prints only address and prefix length; the MPLS bit that the IPv6 decoder can set is not
    // shown.
    zlog_info(lg, " IP address: %R", &msg->addr);
    if (msg->cindex & RIB_LOOKUP_CTYPE_PREFIXLEN) {
        zlog_info(lg, " Prefixlen: %d", msg->prefixlen);
    }
}

void rib_route_clean_dump(struct lib_globals *lg, struct rib_route_clean *msg) {
    zlog_info(lg, "Route Clean:");
    zlog_info(lg, " AFI: %d", msg->afi);
    zlog_info(lg, " SAFI: %d", msg->safi);
    // The route type mask is printed in hex.
    zlog_info(lg, " Route type mask: %x", msg->route_type_mask);
}

void rib_route_manage_dump(struct lib_globals *lg, struct rib_route_manage *msg) {
    // Each field is printed only when its cindex bit is set; the restart option and the preserve
    // flag are never printed.
    if (msg->cindex & RIB_ROUTE_MANAGE_CTYPE_RESTART_TIME) {
        zlog_info(lg, " Restart Time: %d", static_cast<int>(msg->restart_time));
    }
    if (msg->cindex & RIB_ROUTE_MANAGE_CTYPE_AFI_SAFI) {
        zlog_info(lg, " AFI: %d", msg->afi);
        zlog_info(lg, " SAFI: %d", msg->safi);
    }
    if (msg->cindex & RIB_ROUTE_MANAGE_CTYPE_PROTOCOL) {
        // The protocol is printed both through modname_strl and as a number.
        zlog_info(lg, " Protocol ID: %s (%d)", modname_strl(static_cast<int>(msg->protocol)),
                  static_cast<int>(msg->protocol));
    }
}

void rib_nexthop_tracking_dump(struct lib_globals *lg, uint8_t flags) {
    zlog_info(lg, "Received NHT message from client with flags %d", flags);
}
