// Decodes a RIB message body of the kind the first byte picks, as a peer
// would send it, and checks that the cursor and count move together, that
// a refused body leaves them alone, and that what decodes encodes to a form
// that decodes and encodes again to the same bytes.
#include <stddef.h>
#include <stdint.h>
#include <string.h>
#include "tests/fuzz/fuzz_target.h"

#include <cstdlib>
#include <vector>

#include "lib/clients/rib_msg.h"

namespace {

// Checks how a decoder moves the cursor and the remaining size, against where they stood before
// the call.
void check_moved(int ret, const uint8_t *start, uint16_t size_before, const uint8_t *cur,
                 uint16_t size_after) {
    if (ret < 0) {
        // A failure may only be RIB_ERR_SHORT_BUFFER, and it must leave the cursor and the size
        // exactly as they were.
        if (ret != RIB_ERR_SHORT_BUFFER || cur != start || size_after != size_before) {
            abort();
        }
        return;
    }
    // Success returns the bytes consumed: with size_before 20 and ret 12, cur must be start + 12
    // and size_after 8; a ret above size_before would be a read past the body.
    if (ret > size_before || cur != start + ret || size_after != size_before - ret) {
        abort();
    }
}

template <typename Msg>
std::vector<uint8_t> encode_all(int (*enc)(uint8_t **, uint16_t *, Msg *), Msg *msg) {
    // 8192 bytes of room for one encoding; a failed encode gives an empty vector, which round_trip
    // takes as nothing to check.
    std::vector<uint8_t> out(8192);
    uint8_t *cur = out.data();
    uint16_t room = static_cast<uint16_t>(out.size());
    int ret = enc(&cur, &room, msg);
    if (ret < 0) {
        return {};
    }
    // Trims the buffer to the encoder's return value, the count of bytes it wrote.
    out.resize(static_cast<size_t>(ret));
    return out;
}

// Encode, decode, encode: the two encodings agree.
template <typename Msg>
void round_trip(int (*enc)(uint8_t **, uint16_t *, Msg *),
                int (*dec)(uint8_t **, uint16_t *, Msg *), void (*release)(Msg *), Msg *msg) {
    std::vector<uint8_t> first = encode_all(enc, msg);
    if (first.empty()) {
        return;
    }
    Msg again;
    // Zeroed so the second decode starts from the same state as the first one in one.
    memset(&again, 0, sizeof again);
    uint8_t *cur = first.data();
    uint16_t left = static_cast<uint16_t>(first.size());
    // Decoding the first encoding must consume every byte of it, no more and no fewer.
    if (dec(&cur, &left, &again) != static_cast<int>(first.size())) {
        abort();
    }
    // The re-encoding must match byte for byte; any field that decode and encode handle
    // differently shows up here.
    if (encode_all(enc, &again) != first) {
        abort();
    }
    // Frees what the second decode allocated; only the two route types pass a release function.
    if (release != nullptr) {
        release(&again);
    }
}

template <typename Msg>
void one(int (*enc)(uint8_t **, uint16_t *, Msg *), int (*dec)(uint8_t **, uint16_t *, Msg *),
         void (*release)(Msg *), uint8_t *body, uint16_t size) {
    Msg msg;
    memset(&msg, 0, sizeof msg);
    uint8_t *cur = body;
    uint16_t left = size;
    int ret = dec(&cur, &left, &msg);
    check_moved(ret, body, size, cur, left);
    if (ret >= 0) {
        // The decoded message is the source for the round trip, and it is released only after
        // that.
        round_trip(enc, dec, release, &msg);
        if (release != nullptr) {
            release(&msg);
        }
    }
}

// Called by the IPv4 route parser with each route it decodes: the route is round-tripped and its
// nexthops freed, and 0 is returned to the parser.
int route4_seen(cpm_msg_header *, void *, void *msg) {
    auto *r = static_cast<rib_route_ipv4 *>(msg);
    round_trip(rib_encode_route_ipv4, rib_decode_route_ipv4, rib_route_ipv4_nexthop_free, r);
    rib_route_ipv4_nexthop_free(r);
    return 0;
}

int route6_seen(cpm_msg_header *, void *, void *msg) {
    auto *r = static_cast<rib_route_ipv6 *>(msg);
    round_trip(rib_encode_route_ipv6, rib_decode_route_ipv6, rib_route_ipv6_nexthop_free, r);
    rib_route_ipv6_nexthop_free(r);
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) {
        return 0;
    }
    // A copy of the bytes after the selector, exactly sized, so a read past the body falls outside
    // its allocation.
    std::vector<uint8_t> body(data + 1, data + size);
    // Decoders take a 16-bit size, so a body longer than 65535 bytes is cut to that length.
    uint16_t len = body.size() > 0xffff ? 0xffff : static_cast<uint16_t>(body.size());
    uint8_t *p = body.data();
    // The header handed to the route parsers carries the body length plus 16 in its fourth field.
    cpm_msg_header header{0, 0, 0, static_cast<uint16_t>(len + 16), 1};
    switch (data[0] % 9) {
        case 0:
            one<rib_service>(rib_encode_service, rib_decode_service, nullptr, p, len);
            break;
        case 1:
            one<rib_redistribute>(rib_encode_redistribute, rib_decode_redistribute, nullptr, p,
                                  len);
            break;
        case 2:
            // The route parsers move p and len themselves and hand each decoded route to the
            // callback, so check_moved is not applied in these cases.
            rib_parse_route_ipv4(&p, &len, &header, nullptr, route4_seen);
            break;
        case 3:
            rib_parse_route_ipv6(&p, &len, &header, nullptr, route6_seen);
            break;
        case 4:
            one<rib_nexthop_lookup_ipv4>(rib_encode_ipv4_route_lookup, rib_decode_ipv4_route_lookup,
                                         nullptr, p, len);
            break;
        case 5:
            one<rib_nexthop_lookup_ipv6>(rib_encode_ipv6_route_lookup, rib_decode_ipv6_route_lookup,
                                         nullptr, p, len);
            break;
        case 6:
            one<rib_route_manage>(rib_encode_route_manage, rib_decode_route_manage, nullptr, p,
                                  len);
            break;
        case 7:
            // Nexthop tracking and server status bodies decode into a single byte.
            one<uint8_t>(rib_encode_nexthop_tracking, rib_decode_nexthop_tracking, nullptr, p, len);
            break;
        default:
            one<uint8_t>(rib_encode_server_status_msg, rib_decode_server_status_msg, nullptr, p,
                         len);
            break;
    }
    return 0;
}
