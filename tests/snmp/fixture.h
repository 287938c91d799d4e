// What the SNMP tests share: a small MIB served by a library context whose
// SMUX association is one end of a socket pair (the test holds the agent's
// end), the BER pieces to build requests and read answers, the record of a
// write method's calls, and the log a piece of code writes.
#ifndef KORVI_TESTS_SNMP_FIXTURE_H
#define KORVI_TESTS_SNMP_FIXTURE_H

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "lib/core/lib.h"
#include "lib/ctx/lib_ctx.h"
#include "lib/snmp/asn1.h"
#include "lib/snmp/smux.h"
#include "lib/snmp/snmp.h"

namespace smux_test {

// The SNMP error status a test's write method gives a value it refuses.
constexpr int32_t kBadValue = 3;

// One call of a write method: the variable's id, the action, the value.
struct WriteCall {
    int id;
    int action;
    int32_t value;
    bool operator==(const WriteCall &o) const {
        return id == o.id && action == o.action && value == o.value;
    }
};

inline std::ostream &operator<<(std::ostream &os, const WriteCall &c) {
    return os << "{" << c.id << ", " << c.action << ", " << c.value << "}";
}

// Runs `body` with the error output in a file (where the log goes without a
// log handle) and returns what was written there.
template <typename Body>
std::string stderr_of(Body body) {
    std::fflush(stderr);
    FILE *f = std::tmpfile();
    int saved = dup(2);
    dup2(fileno(f), 2);
    body();
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    std::rewind(f);
    std::string text;
    char buf[512];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
        text.append(buf, n);
    }
    std::fclose(f);
    return text;
}

using Bytes = std::vector<uint8_t>;
using Oid = std::vector<uint32_t>;

inline const Oid kTree = {1, 3, 6, 1, 4, 1, 99999, 2};

inline Oid in_tree(const Oid &suffix) {
    Oid o = kTree;
    o.insert(o.end(), suffix.begin(), suffix.end());
    return o;
}

// The MIB the tests serve: scalars 1 (INTEGER 42), 2 (OCTET STRING
// "hello"), 3 and 6 (writable INTEGERs; 6 refuses negative values), 5
// (Counter64); 4.1 answers nothing.
inline int32_t integer_value = 42;
inline char string_value[] = "hello";
inline counter64 big_value = {1, 2};
inline std::vector<int> write_actions;
inline int32_t written_value;

inline std::vector<WriteCall> write_calls;

inline int write_value(int action, uint8_t *value, uint8_t type, size_t, uint8_t *, uint32_t *,
                       size_t, smux_mib_variable *v, void *) {
    write_actions.push_back(action);
    if (type == ASN_INTEGER) {
        std::memcpy(&written_value, value, sizeof written_value);
    }
    write_calls.push_back({v->magic, action, written_value});
    return v->magic == 6 && action == SMUX_RESERVE1 && written_value < 0 ? kBadValue : 0;
}

inline uint8_t *scalar_lookup(smux_mib_variable *v, uint32_t *suffix, size_t *len, int exact,
                              size_t *value_len, smux_write_method *write) {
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
        case 6:
            *write = write_value;
            return reinterpret_cast<uint8_t *>(&integer_value);
        case 5:
            *value_len = sizeof big_value;
            return reinterpret_cast<uint8_t *>(&big_value);
        default:
            return nullptr;
    }
}

inline uint8_t *empty_lookup(smux_mib_variable *, uint32_t *, size_t *, int, size_t *,
                             smux_write_method *) {
    return nullptr;
}

inline smux_mib_variable make_var(uint8_t magic, uint8_t type, smux_lookup_fn fn, const Oid &name) {
    smux_mib_variable v{};
    v.magic = magic;
    v.type = type;
    v.findVar = fn;
    v.namelen = static_cast<uint8_t>(name.size());
    std::copy(name.begin(), name.end(), v.name);
    return v;
}

inline smux_mib_variable variables[] = {
    make_var(1, ASN_INTEGER, scalar_lookup, {1}),   make_var(2, ASN_OCTET_STR, scalar_lookup, {2}),
    make_var(3, ASN_INTEGER, scalar_lookup, {3}),   make_var(4, ASN_INTEGER, empty_lookup, {4, 1}),
    make_var(5, ASN_COUNTER64, scalar_lookup, {5}), make_var(6, ASN_INTEGER, scalar_lookup, {6}),
};

inline Bytes encode_oid(uint8_t tag, const Oid &oid) {
    uint8_t buf[600];
    size_t room = sizeof buf;
    uint8_t *end = asn1_set_object_id(buf, &room, tag, oid.data(), oid.size());
    return Bytes(buf, end);
}

inline Bytes encode_int(int32_t v) {
    uint8_t buf[8];
    size_t room = sizeof buf;
    uint8_t *end = asn1_set_int(buf, &room, ASN_INTEGER, v, 4);
    return Bytes(buf, end);
}

inline Bytes wrap(uint8_t tag, const Bytes &content) {
    Bytes out(content.size() + 8);
    size_t room = out.size();
    uint8_t *end = asn1_set_string(out.data(), &room, tag, content.data(), content.size());
    out.resize(static_cast<size_t>(end - out.data()));
    return out;
}

inline Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes &p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

// A Get, GetNext or Set with one varbind per OID (value NULL unless given).
inline Bytes request(uint8_t tag, int32_t reqid, const std::vector<Oid> &oids,
                     const Bytes &value = {}) {
    Bytes list;
    for (const Oid &o : oids) {
        Bytes v = value.empty() ? Bytes{ASN_NULL, 0} : value;
        list = cat({list, wrap(ASN_SEQUENCE, cat({encode_oid(ASN_OBJECT_ID, o), v}))});
    }
    return wrap(tag,
                cat({encode_int(reqid), encode_int(0), encode_int(0), wrap(ASN_SEQUENCE, list)}));
}

struct Varbind {
    Oid oid;
    uint8_t type;
    Bytes value;  // content octets
};

struct Response {
    int32_t reqid = -1, errstat = -1, errindex = -1;
    std::vector<Varbind> vars;
};

// Reads a GetResponse with the codec's readers, checking that every
// SEQUENCE uses the two-octet length form.
inline Response parse_response(const Bytes &in) {
    Response r;
    EXPECT_GE(in.size(), 4u);
    EXPECT_EQ(in[0], SMUX_GETRSP);
    EXPECT_EQ(in[1], 0x82);
    size_t len = in.size();
    uint8_t tag;
    const uint8_t *p = asn1_get_header(in.data(), &len, &tag);
    EXPECT_EQ(len, in.size() - 4);
    p = asn1_get_int(p, &len, &tag, &r.reqid, 4);
    p = asn1_get_int(p, &len, &tag, &r.errstat, 4);
    p = asn1_get_int(p, &len, &tag, &r.errindex, 4);
    EXPECT_NE(p, nullptr);
    EXPECT_EQ(p[0], ASN_SEQUENCE);
    EXPECT_EQ(p[1], 0x82);
    size_t list_len = len;
    p = asn1_get_header(p, &list_len, &tag);
    while (p != nullptr && list_len > 0) {
        EXPECT_EQ(p[1], 0x82);
        Varbind vb;
        uint32_t oid[SMUX_OID_MAX];
        size_t oid_len = SMUX_OID_MAX;
        size_t value_len = 0;
        const uint8_t *value = nullptr;
        p = smux_parse_var_op(p, oid, &oid_len, &vb.type, &value_len, &value, &list_len);
        if (p == nullptr) {
            ADD_FAILURE() << "bad varbind";
            break;
        }
        vb.oid.assign(oid, oid + oid_len);
        size_t n = 64;
        uint8_t t;
        const uint8_t *content = asn1_get_header(value, &n, &t);
        vb.value.assign(content, content + n);
        r.vars.push_back(vb);
    }
    return r;
}

class SmuxTest : public ::testing::Test {
  protected:
    void SetUp() override {
        lg = lib_create("korvi");
        ASSERT_NE(lg, nullptr);
        ASSERT_EQ(lib_start(lg), 0);
        write_actions.clear();
        write_calls.clear();
        ASSERT_EQ(smux_register_subtree(lg, nullptr, variables, sizeof variables[0],
                                        std::size(variables), kTree.data(), kTree.size()),
                  0);
        int sv[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
        lg->smux_sock = sv[0];
        agent = sv[1];
    }
    void TearDown() override {
        smux_agent_probe_set(nullptr);
        lib_stop(lg);
        close(agent);
    }

    // Feeds one packet to the parser and returns what it answered.
    int feed(Bytes packet, Bytes *answer = nullptr) {
        int ret = smux_parse(lg, packet.data(), packet.size());
        Bytes got = drain();
        if (answer != nullptr) {
            *answer = got;
        }
        return ret;
    }

    Bytes drain() {
        Bytes got(64 * 1024);
        ssize_t n = recv(agent, got.data(), got.size(), MSG_DONTWAIT);
        got.resize(n > 0 ? static_cast<size_t>(n) : 0);
        return got;
    }

    Response ask(uint8_t tag, const std::vector<Oid> &oids) {
        Bytes answer;
        EXPECT_EQ(feed(request(tag, 77, oids), &answer), 0);
        Response r = parse_response(answer);
        EXPECT_EQ(r.reqid, 77);
        return r;
    }

    lib_globals *lg = nullptr;
    int agent = -1;
};

}  // namespace smux_test

#endif
