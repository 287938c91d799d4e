// An in-process daemon for the tests: the library context, the globals with
// virtual router 0 and the collector on the real "/tmp/.teskserv", and a
// loop that runs tasks until a condition holds, bounded by time.
#pragma once

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "lib/core/lib.h"
#include "lib/core/memory.h"
#include "lib/core/thread.h"
#include "lib/ctx/lib_ctx.h"
#include "lib/log/tesk_msg.h"
#include "teskd/tesk.h"
#include "teskd/tesk_server.h"
#include "tests/support/files.h"
#include "tests/support/loop_until.h"
#include "tests/support/sandbox.h"
#include "tests/support/text.h"

namespace tesk_test {

class Daemon : public ::testing::Test {
  protected:
    lib_globals *lg = nullptr;

    void SetUp() override {
        TEST_REQUIRE_SANDBOX();
        memory_init(TESK_MODULE_ID);
        lg = lib_create("teskd");
        ASSERT_NE(lg, nullptr);
        ASSERT_GE(lib_start(lg), 0);
        lg->module_id = TESK_MODULE_ID;
        ASSERT_EQ(tesk_globals_init(lg), 0);
        tesk_vgb->server = tesk_server_init(lg);
        ASSERT_NE(tesk_vgb->server, nullptr);
    }

    void TearDown() override {
        if (lg != nullptr && tesk_vgb != nullptr) {
            tesk_stop();
        }
    }

    // Runs tasks until done() holds; false when it did not within the
    // bound (generous: only a broken daemon gets near it). Once done() held
    // it is not asked again: it may consume what it looks at (a terminal
    // drained).
    bool run_until(const std::function<bool()> &done, int guard_seconds = 20) {
        bool held = false;
        loop_until(
            lg, [&] { return held = held || done(); }, guard_seconds);
        return held;
    }

    // Runs tasks for a while: whatever was to happen by now has happened.
    void settle(std::chrono::milliseconds span = std::chrono::milliseconds(50)) {
        auto end = std::chrono::steady_clock::now() + span;
        run_until([&] { return std::chrono::steady_clock::now() >= end; });
    }
};

inline int connect_collector() {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    strcpy(sa.sun_path, TESK_SERVER_PATH);
    if (connect(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

inline std::string record(uint16_t type, uint32_t vr_id, uint32_t module, int8_t priority,
                          const std::string &text, uint32_t pid = 4242) {
    tesk_msg_hdr h{};
    h.vr_id = vr_id;
    h.type = type;
    h.module = module;
    h.pid = pid;
    h.priority = priority;
    h.length = static_cast<uint32_t>(text.size());
    std::string out(reinterpret_cast<const char *>(&h), sizeof h);
    return out + text;
}

inline std::string data(uint32_t vr_id, int8_t priority, const std::string &text,
                        uint32_t module = 44) {
    return record(TESK_MSG_TYPE_DATA, vr_id, module, priority, text);
}

inline bool send_all(int fd, const std::string &bytes) {
    return write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
}

using test_files::slurp;

// The time column changes from run to run: it becomes "T".
inline std::string untime(const std::string &text) {
    return test_text::mask(text, test_text::kLogTime, "T");
}

}  // namespace tesk_test
