// What the SNMP agent sends the sub-agent, from arbitrary bytes. The first
// byte picks the decoder:
// - even: the BER readers on the rest, which never step outside it, and
//   whose INTEGERs and OBJECT IDENTIFIERs encode back to what decodes to
//   the same value;
// - odd: the rest is a stream from the agent, cut into arrivals of
//   1 + (first byte / 2) % 64 bytes and fed to the association as reads
//   hand it over: PDUs put together, requests walked through a small MIB
//   with writable objects, Sets saved for their SOut. Every answer the
//   sub-agent sends is a whole PDU that decodes.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <vector>
#include "tests/fuzz/fuzz_target.h"

#include "lib/core/lib.h"
#include "lib/core/wire.h"
#include "lib/ctx/lib_ctx.h"
#include "lib/snmp/asn1.h"
#include "lib/snmp/smux.h"
#include "lib/snmp/snmp.h"

namespace {

constexpr size_t kOidRoom = SMUX_OID_MAX;

void check(bool ok) {
    if (!ok) {
        abort();
    }
}

void check_inside(const uint8_t *p, const uint8_t *begin, const uint8_t *end) {
    check(p == nullptr || (p >= begin && p <= end));
}

void ber_readers(const uint8_t *data, size_t size) {
    const uint8_t *end = data + size;
    uint8_t tag = 0;

    size_t count = size;
    const uint8_t *content = asn1_get_header(data, &count, &tag);
    check_inside(content, data, end);
    check(content == nullptr || content + count <= end);

    count = size;
    int32_t value = 0;
    const uint8_t *after = asn1_get_int(data, &count, &tag, &value, sizeof value);
    check_inside(after, data, end);
    if (after != nullptr) {
        check(count == static_cast<size_t>(end - after));
        uint8_t buf[8];
        size_t room = sizeof buf;
        check(asn1_set_int(buf, &room, ASN_INTEGER, value, sizeof value) != nullptr);
        size_t again_count = sizeof buf - room;
        int32_t again = 0;
        check(asn1_get_int(buf, &again_count, &tag, &again, sizeof again) != nullptr);
        check(again == value && again_count == 0);
    }

    count = size;
    size_t length = 0;
    content = asn1_get_char(data, &count, &tag, &length, 255);
    check_inside(content, data, end);
    check(content == nullptr || (length <= 255 && content + length <= end));

    count = size;
    uint32_t oid[kOidRoom];
    size_t oid_count = kOidRoom;
    after = asn1_get_object_id(data, &count, &tag, oid, &oid_count);
    check_inside(after, data, end);
    if (after != nullptr) {
        check(oid_count >= 1 && oid_count <= kOidRoom);
        uint8_t buf[kOidRoom * 5 + 8];
        size_t room = sizeof buf;
        // OIDs of one arc, or a second arc no encoding keeps, do not write.
        if (asn1_set_object_id(buf, &room, ASN_OBJECT_ID, oid, oid_count) != nullptr) {
            size_t again_count = sizeof buf - room;
            uint32_t again[kOidRoom];
            size_t again_len = kOidRoom;
            check(asn1_get_object_id(buf, &again_count, &tag, again, &again_len) != nullptr);
            check(again_len == oid_count && std::memcmp(again, oid, oid_count * 4) == 0);
        }
    }

    count = size;
    oid_count = kOidRoom;
    size_t value_len = 0;
    const uint8_t *val = nullptr;
    after = smux_parse_var_op(data, oid, &oid_count, &tag, &value_len, &val, &count);
    check_inside(after, data, end);
    if (after != nullptr) {
        check(count == static_cast<size_t>(end - after));
        check(val >= data && val + value_len <= after);
    }
}

// A small MIB under 1.3.6.1.4.1.99999.2: scalars 1 (INTEGER), 2 (OCTET
// STRING), 3 (writable INTEGER), 5 (Counter64), 7 (IpAddress), 8 (OBJECT
// IDENTIFIER, writable), and a column 4 with instances 1 to 3.
const uint32_t kTree[] = {1, 3, 6, 1, 4, 1, 99999, 2};
int32_t integer_value = 42;
char string_value[] = "hello";
counter64 big_value = {1, 2};
uint8_t address_value[4] = {10, 0, 0, 1};
uint32_t oid_value[] = {1, 3, 6, 1, 4, 1, 99999};

int write_any(int, uint8_t *, uint8_t, size_t, uint8_t *, uint32_t *, size_t, smux_mib_variable *,
              void *) {
    return 0;
}

uint8_t *scalar(smux_mib_variable *v, uint32_t *suffix, size_t *len, int exact, size_t *value_len,
                smux_write_method *write) {
    if (snmp_scalar_header_match(v, suffix, len, exact, value_len, write) != 0) {
        return nullptr;
    }
    switch (v->magic) {
        case 1:
            return reinterpret_cast<uint8_t *>(&integer_value);
        case 2:
            *value_len = std::strlen(string_value);
            return reinterpret_cast<uint8_t *>(string_value);
        case 3:
            *write = write_any;
            return reinterpret_cast<uint8_t *>(&integer_value);
        case 5:
            *value_len = sizeof big_value;
            return reinterpret_cast<uint8_t *>(&big_value);
        case 7:
            return address_value;
        default:
            *write = write_any;
            *value_len = sizeof oid_value;
            return reinterpret_cast<uint8_t *>(oid_value);
    }
}

// Instances 4.1 to 4.3: the suffix is the column's name and the index.
uint8_t *column(smux_mib_variable *v, uint32_t *suffix, size_t *len, int exact, size_t *value_len,
                smux_write_method *write) {
    *write = nullptr;
    *value_len = sizeof integer_value;
    if (exact) {
        bool found = *len == 2u && suffix[0] == v->name[0] && suffix[1] >= 1 && suffix[1] <= 3;
        return found ? reinterpret_cast<uint8_t *>(&integer_value) : nullptr;
    }
    uint32_t next = 1;
    if (*len >= 2 && suffix[0] == v->name[0]) {
        next = suffix[1] + 1;
    }
    if (*len >= 1 && suffix[0] > v->name[0]) {
        return nullptr;
    }
    if (next < 1 || next > 3) {
        return nullptr;
    }
    suffix[0] = v->name[0];
    suffix[1] = next;
    *len = 2;
    return reinterpret_cast<uint8_t *>(&integer_value);
}

smux_mib_variable variable(uint8_t magic, uint8_t type, smux_lookup_fn fn) {
    smux_mib_variable v{};
    v.magic = magic;
    v.type = type;
    v.findVar = fn;
    v.namelen = 1;
    v.name[0] = magic;
    return v;
}

smux_mib_variable variables[] = {
    variable(1, ASN_INTEGER, scalar),   variable(2, ASN_OCTET_STR, scalar),
    variable(3, ASN_INTEGER, scalar),   variable(4, ASN_INTEGER, column),
    variable(5, ASN_COUNTER64, scalar), variable(7, ASN_IPADDRESS, scalar),
    variable(8, ASN_OBJECT_ID, scalar),
};

lib_globals *context() {
    static lib_globals *lg = [] {
        lib_globals *made = lib_create("smux-fuzz");
        check(made != nullptr && lib_start(made) == 0);
        check(smux_register_subtree(made, nullptr, variables, sizeof variables[0],
                                    std::size(variables), kTree, std::size(kTree)) == 0);
        return made;
    }();
    return lg;
}

// Every answer is a GetResponse that decodes; what has not arrived whole
// waits in `pending` for the next look.
void check_answers(int agent, std::vector<uint8_t> &pending) {
    uint8_t buf[4096];
    ssize_t n;
    while ((n = recv(agent, buf, sizeof buf, MSG_DONTWAIT)) > 0) {
        pending.insert(pending.end(), buf, buf + n);
    }
    size_t at = 0;
    while (pending.size() - at >= 4) {
        const uint8_t *p = pending.data() + at;
        check(p[0] == SMUX_GETRSP && p[1] == 0x82);
        size_t whole = 4 + size_t{wire::Reader(p + 2, 2).w()};
        if (pending.size() - at < whole) {
            break;
        }
        size_t count = whole;
        uint8_t tag = 0;
        const uint8_t *content = asn1_get_header(p, &count, &tag);
        int32_t reqid = 0;
        check(content != nullptr &&
              smux_parse_get_header(context(), content, &count, &reqid) != nullptr);
        at += whole;
    }
    pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(at));
}

void agent_stream(uint8_t cut, const uint8_t *data, size_t size) {
    lib_globals *lg = context();
    int sv[2];
    check(socketpair(AF_UNIX, SOCK_STREAM, 0, sv) == 0);
    // Room for every answer one input may give, so no send falls short.
    int room = 1 << 20;
    setsockopt(sv[0], SOL_SOCKET, SO_SNDBUF, &room, sizeof room);
    fcntl(sv[0], F_SETFL, O_NONBLOCK);
    lg->smux_sock = sv[0];
    size_t chunk = 1 + (cut / 2) % 64;
    std::vector<uint8_t> pending;
    for (size_t at = 0; at < size; at += chunk) {
        size_t n = size - at < chunk ? size - at : chunk;
        int ret = smux_input(lg, data + at, n);
        check_answers(sv[1], pending);
        if (ret < 0) {
            break;
        }
    }
    check_answers(sv[1], pending);
    check(pending.empty());
    smux_stop(lg);
    check(smux_sets_waiting(lg) == 0);
    close(sv[1]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) {
        return 0;
    }
    // In a buffer of its own size, so a read past the end is seen.
    std::vector<uint8_t> rest(data + 1, data + size);
    if (data[0] % 2 == 0) {
        ber_readers(rest.data(), rest.size());
    } else {
        agent_stream(data[0], rest.data(), rest.size());
    }
    return 0;
}
