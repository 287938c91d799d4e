// What the tests of the kernel's write operations share: fake fib sockets
// that answer each request with a code the test queued and hand back the
// requests byte for byte, and `ip -j` read back as plain lines.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "lib/core/prefix.h"
#include "tests/kernel/kernel_fixture.h"

namespace kwrite {

using ktest::ack;
using ktest::FakeKernel;
using ktest::ip4;
using ktest::ip6;
using ktest::Msg;
using ktest::sh;

// The port id the fake sockets are bound to.
constexpr uint32_t kFakeSockPid = 55;

// A fake kernel in the slot of a socket table (netlink_listen[fib] or
// netlink_cmd[0]); the slot is cleared again when the fake goes.
class FakeSlot {
  public:
    explicit FakeSlot(netlink_sock **slot) : slot_(slot) {
        sock_.sock = kernel_.fd();
        sock_.name = name_;
        sock_.snl.nl_pid = kFakeSockPid;
        *slot_ = &sock_;
    }
    ~FakeSlot() {
        if (*slot_ == &sock_) {
            *slot_ = nullptr;
        }
    }
    FakeSlot(const FakeSlot &) = delete;
    FakeSlot &operator=(const FakeSlot &) = delete;

    // The answers of the next requests, in order: 0 or a negative errno.
    void answer(const std::vector<int32_t> &codes) {
        last_ = std::max(last_, sock_.seq);
        for (int32_t code : codes) {
            kernel_.queue(ack(++last_, kFakeSockPid, code));
        }
    }
    // What was sent since the last call, with the sequence numbers as 0 so
    // that cases compare whole messages; answers left over are dropped.
    std::vector<std::vector<uint8_t>> sent() {
        std::vector<std::vector<uint8_t>> out = kernel_.sent();
        for (auto &m : out) {
            if (m.size() >= 12) {
                std::fill(m.begin() + 8, m.begin() + 12, 0);
            }
        }
        drain();
        return out;
    }

  private:
    void drain() {
        uint8_t buf[4096];
        while (recv(kernel_.fd(), buf, sizeof buf, MSG_DONTWAIT) > 0) {
        }
        last_ = sock_.seq;
    }

    netlink_sock **slot_;
    FakeKernel kernel_;
    netlink_sock sock_{};
    char name_[8] = "fake";
    uint32_t last_ = 0;
};

using Sent = std::vector<std::vector<uint8_t>>;

// An attribute that ends the message: the request ends with its data,
// unpadded, as the attribute helpers leave it.
inline Msg &attr_last(Msg &m, uint16_t type, const void *data, size_t n) {
    m.align();
    m.put16(static_cast<uint16_t>(4 + n)).put16(type);
    return m.raw(data, n);
}

inline Msg &attr_str_last(Msg &m, uint16_t type, const std::string &s) {
    return attr_last(m, type, s.c_str(), s.size() + 1);
}

// A route or rule request (the rule header has the rtmsg layout).
inline std::vector<uint8_t> route_request(uint16_t type, uint16_t flags, uint8_t family,
                                          uint8_t len, uint8_t table, uint8_t proto, uint8_t scope,
                                          uint8_t rtype, const std::function<void(Msg &)> &attrs) {
    Msg m(type, static_cast<uint16_t>(NLM_F_REQUEST | NLM_F_ACK | flags));
    m.put8(family).put8(len).put8(0).put8(0).put8(table).put8(proto).put8(scope).put8(rtype);
    m.put32(0);
    attrs(m);
    return m.done();
}

inline std::vector<uint8_t> neigh_request(uint16_t type, uint16_t flags, uint8_t family,
                                          uint32_t index, uint16_t state,
                                          const std::function<void(Msg &)> &attrs) {
    Msg m(type, static_cast<uint16_t>(NLM_F_REQUEST | NLM_F_ACK | flags));
    m.put8(family).put8(0).put16(0).put32(index).put16(state).put8(0).put8(0);
    attrs(m);
    return m.done();
}

inline const uint8_t kNbrMacBytes[6] = {0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e};
inline uint16_t kNbrMac[3] = {0x001a, 0x2b3c, 0x4d5e};

inline prefix pfx(const char *text) {
    prefix p{};
    str2prefix(text, &p);
    return p;
}

// One call of a table of request cases: the answers the fake kernel gives,
// what the call returns and what it sent.
struct WriteCase {
    const char *name;
    std::function<int()> call;
    std::vector<int32_t> answers;
    int result;
    Sent sent;
};

// Runs the cases on a fake slot; the other slots given see nothing.
inline void run_cases(FakeSlot &slot, std::span<const WriteCase> cases, FakeSlot *quiet = nullptr) {
    for (const WriteCase &wc : cases) {
        SCOPED_TRACE(wc.name);
        slot.answer(wc.answers);
        EXPECT_EQ(wc.call(), wc.result);
        EXPECT_EQ(slot.sent(), wc.sent);
        if (quiet != nullptr) {
            EXPECT_EQ(quiet->sent(), Sent{});
        }
    }
}

// `ip -j <args>` as lines: one per object of the output's array (or of the
// list `sub` in each of them), holding "key=value" for each of `keys` the
// object has, blank-separated; lists and objects as compact JSON.
inline std::string ip_json(const std::string &args, const std::vector<std::string> &keys,
                           const std::string &sub = "") {
    const char *script = "/tmp/ip_json.py";
    if (FILE *f = std::fopen(script, "w")) {
        std::string k = "[";
        for (const auto &key : keys) {
            k += "\"" + key + "\",";
        }
        k += "]";
        std::fprintf(
            f,
            "import json, sys\n"
            "def show(v):\n"
            "    return v if isinstance(v, str) else json.dumps(v, separators=(',', ':'))\n"
            "keys = %s\n"
            "sub = '%s'\n"
            "for top in json.load(sys.stdin):\n"
            "    for o in (top.get(sub, []) if sub else [top]):\n"
            "        print(' '.join(k + '=' + show(o[k]) for k in keys if k in o))\n",
            k.c_str(), sub.c_str());
        std::fclose(f);
    }
    return sh("ip -j " + args + " | /usr/bin/python3 " + script);
}

// The ifindex of a kernel link (in fib 3's namespace with ns
// "-n korvifib3 "); 0 when there is none.
inline int32_t if_index(const std::string &name, const std::string &ns = "") {
    std::string idx = sh("ip " + ns + "-o link show " + name + " | cut -d: -f1");
    return idx.empty() ? 0 : std::stoi(idx);
}

// The lines of a text in sorted order (for tables the kernel hashes).
inline std::string sorted_lines(const std::string &text) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t nl = text.find('\n', at);
        size_t end = nl == std::string::npos ? text.size() : nl + 1;
        lines.push_back(text.substr(at, end - at));
        at = end;
    }
    std::sort(lines.begin(), lines.end());
    std::string out;
    for (const auto &l : lines) {
        out += l;
    }
    return out;
}

}  // namespace kwrite
