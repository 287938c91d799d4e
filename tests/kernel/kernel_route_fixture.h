// What the tests of the kernel's write operations share: fake fib sockets
// that answer each request with a code the test queued and hand back the
// requests byte for byte, and `ip -j` read back as plain lines.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "tests/kernel/kernel_fixture.h"

namespace ktest {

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
    void answer(std::initializer_list<int32_t> codes) {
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

// A string attribute that ends the message: the request ends with its NUL,
// unpadded, as the attribute helpers leave it.
inline Msg &attr_str_last(Msg &m, uint16_t type, const std::string &s) {
    m.align();
    m.put16(static_cast<uint16_t>(4 + s.size() + 1)).put16(type);
    return m.raw(s.c_str(), s.size() + 1);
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

}  // namespace ktest
