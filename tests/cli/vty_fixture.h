// The terminal tests' library context: a module's context with the host and
// terminal commands, sessions whose peer end is a socket pair, and an event
// loop run for a given time.
#ifndef KORVI_TESTS_CLI_VTY_FIXTURE_H
#define KORVI_TESTS_CLI_VTY_FIXTURE_H

#include <errno.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "lib/cli/cli_mode.h"
#include "lib/cli/host.h"
#include "lib/cli/host_cli.h"
#include "lib/cli/vty.h"
#include "lib/cli/vty_cli.h"
#include "lib/core/buffer.h"
#include "lib/core/lib.h"
#include "lib/core/prefix.h"
#include "lib/core/thread.h"
#include "lib/core/vector.h"
#include "lib/core/vr.h"
#include "lib/ctx/lib_ctx.h"
#include "lib/ctx/vr_ctx.h"
#include "lib/log/zlog.h"
#include "tests/support/loop_until.h"
#include "tests/support/sandbox.h"

namespace vty_fixture {

// The opening telnet negotiation: WILL ECHO, WILL SUPPRESS-GO-AHEAD,
// DONT LINEMODE, DO NAWS.
inline const std::string kIntro("\xff\xfb\x01\xff\xfb\x03\xff\xfe\x22\xff\xfd\x1f");
inline const std::string kVerify = "\r\nUser Access Verification\r\n\r\n";

// What a buffer holds and has not sent yet; take() also empties it.
inline std::string unsent(const buffer *b) {
    std::string s;
    for (buffer_data *d = b->head; d != nullptr; d = d->next) {
        s.append(reinterpret_cast<const char *>(d->data) + d->sp, d->cp - d->sp);
    }
    return s;
}
inline std::string take(buffer *b) {
    std::string s = unsent(b);
    buffer_reset(b);
    return s;
}

// One session seen from the client's side of its socket pair.
struct Peer {
    int fd = -1;      // the client's end
    int server = -1;  // the session's descriptor
    bool eof = false;
    uint64_t serial = 0;  // the session's; its descriptor may serve a later one
};

class Terminal : public ::testing::Test {
  protected:
    void SetUp() override {
        TEST_REQUIRE_SANDBOX();
        lg = lib_create("korvi");
        ASSERT_NE(lg, nullptr);
        ASSERT_EQ(lib_start(lg), 0);
        lg->module_id = 2;
        lg->zlog = openzlog(lg, 0, 2, 1);
        lg->zlog->flags = 0;
        ASSERT_EQ(host_vty_init(lg), 0);
        ASSERT_EQ(vty_cli_init(lg), 0);
        host_vty_cli_init(lg);
        pvr = kva_vr_get_privileged(lg);
        pvr->host->motd = nullptr;
    }
    void TearDown() override {
        if (lg != nullptr) {
            lib_stop(lg);
        }
        for (Peer &p : peers) {
            close(p.fd);
        }
        vty_login_timeout_set(VTY_LOGIN_TIMEOUT);
    }

    void install(cli_element *cel, int mode = CLI_MODE_EXEC) {
        cli_install_gen(lg->cli_tree, mode, CLI_PRIV_USER, 0, cel);
        cli_sort(lg->cli_tree);
    }

    // A session reached on 127.0.0.1 from `from`, on the given router; on
    // this machine its far end is held by `uid` (root by default).
    Peer &connect(const char *from = "127.0.0.1", kva_vr *vr = nullptr, uint32_t uid = 0) {
        int sv[2];
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, sv), 0);
        prefix *local = prefix_new();
        str2prefix("127.0.0.1/32", local);
        prefix *peer = prefix_new();
        str2prefix((std::string(from) + (std::strchr(from, ':') ? "/128" : "/32")).c_str(), peer);
        lg->vty_server->accepting_uid = uid;
        vty *v = vty_create(lg, vr != nullptr ? vr : pvr, lg->vty_server, sv[0], local, peer);
        peers.push_back(Peer{sv[1], sv[0], false, v != nullptr ? v->serial : UINT64_MAX});
        return peers.back();
    }

    // The live session behind a peer, or NULL once it is closed.
    vty *session(const Peer &p) {
        auto *v = static_cast<vty *>(vector_lookup_index(lg->vty_server->vtys, p.server));
        return v != nullptr && (p.serial == 0 || v->serial == p.serial) ? v : nullptr;
    }

    // Runs the event loop for `ms` milliseconds, then once more briefly for
    // what became ready meanwhile (hashing a password takes a while).
    void pump(int ms = 30) {
        run_for(ms);
        run_for(5);
    }
    void run_for(int ms) {
        bool done = false;
        thread_add_timer_timeval(
            lg,
            [](thread *t) {
                *static_cast<bool *>(THREAD_ARG(t)) = true;
                return 0;
            },
            &done, ms / 1000, (ms % 1000) * 1000);
        thread t{};
        while (!done && thread_fetch(lg, &t) != nullptr) {
            thread_call(&t);
        }
    }

    std::string received(Peer &p) {
        std::string out;
        char chunk[65536];
        for (;;) {
            ssize_t r = read(p.fd, chunk, sizeof chunk);
            if (r > 0) {
                out.append(chunk, static_cast<size_t>(r));
                continue;
            }
            if (r == 0) {
                p.eof = true;
            }
            break;
        }
        return out;
    }

    // Sends the bytes, runs the loop, returns what came back.
    std::string talk(Peer &p, const std::string &in, int ms = 30) {
        if (!in.empty()) {
            EXPECT_EQ(write(p.fd, in.data(), in.size()), static_cast<ssize_t>(in.size()));
        }
        pump(ms);
        return received(p);
    }

    // Runs the loop, collecting what the peer receives, until done() holds
    // for it or the end of file came (at most `seconds`).
    std::string gather(Peer &p, const std::function<bool(const std::string &)> &done,
                       int seconds = 5) {
        std::string got;
        loop_until(
            lg,
            [&] {
                got += received(p);
                return done(got) || p.eof;
            },
            seconds);
        return got;
    }
    // Runs the loop until what came ends with `end` (at most 5 s).
    std::string until(Peer &p, const std::string &end) {
        return gather(p, [&](const std::string &got) {
            return got.size() >= end.size() &&
                   got.compare(got.size() - end.size(), end.size(), end) == 0;
        });
    }

    void set_line_password(host *h, const char *clear) {
        char hash[ZENCRYPT_OUT_SIZE];
        ASSERT_NE(zencrypt(clear, hash), nullptr);
        host_internal::text_set(MTYPE_HOST_PASSWORD, &h->password_encrypt, hash);
    }
    void add_user(host *h, const char *name, const char *clear) {
        ASSERT_NE(host_user_get(h, name), nullptr);
        ASSERT_EQ(host_user_update(h, name, 1, clear, 0), 0);
    }
    void set_enable_password(host *h, const char *clear) {
        char hash[ZENCRYPT_OUT_SIZE];
        ASSERT_NE(zencrypt(clear, hash), nullptr);
        host_internal::text_set(MTYPE_HOST_PASSWORD, &h->enable_encrypt, hash);
    }

    lib_globals *lg = nullptr;
    kva_vr *pvr = nullptr;
    std::deque<Peer> peers;
};

// A line editor on its own, with its telnet layer and an output buffer for
// its echo: no session, no socket, no library context. Keys that need an
// owner end a feed; the editor goes on with the rest as an owner that does
// nothing would.
class Editor : public ::testing::Test {
  protected:
    void SetUp() override {
        out = buffer_new(VTY_OBUF_BLOCK);
        vty_telnet_init(&telnet);
        vty_edit_init(&ed, out);
    }
    void TearDown() override {
        vty_edit_free(&ed);
        vty_telnet_clear(&telnet);
        buffer_free(out);
    }

    // The actions the keys ended in, in order.
    std::vector<int> feed(const std::string &bytes) {
        std::vector<int> actions;
        const auto *p = reinterpret_cast<const uint8_t *>(bytes.data());
        size_t done = 0;
        while (done < bytes.size()) {
            size_t taken = 0;
            int action = vty_input_feed(&telnet, &ed, p + done, bytes.size() - done, &taken);
            done += taken;
            if (action != VTY_INPUT_MORE) {
                actions.push_back(action);
            }
        }
        return actions;
    }
    // Everything echoed since the last call.
    std::string output() { return take(out); }
    // Sets the line and the cursor without echo.
    void set_line(const std::string &text, int cursor) {
        feed(text);
        while (ed.cursor > cursor) {
            vty_cursor_left(&ed);
        }
        output();
    }
    // What Enter does to the history: the line is recorded, then cleared.
    void record(const std::string &text) {
        vty_clear_buf(&ed);
        feed(text);
        vty_hist_add(&ed);
        vty_clear_buf(&ed);
    }
    std::string line() const { return std::string(ed.line, ed.length); }

    vty_telnet telnet{};
    vty_edit ed{};
    buffer *out = nullptr;
};

}  // namespace vty_fixture

#endif
