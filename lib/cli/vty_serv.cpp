// Terminal server limits: admission by the number of sessions logged in and
// at the login prompt, login timers that shorten while the login limit is
// near, and a pause after failed passwords that grows per source address.
#include "lib/cli/vty_serv.h"

#include <netinet/in.h>

#include <cstring>

#include "lib/cli/vty.h"
#include "lib/core/lib.h"
#include "lib/core/memory.h"
#include "lib/core/prefix.h"
#include "lib/core/thread.h"
#include "lib/core/vector.h"
#include "pal/pal_time.h"

namespace {

constexpr vty_limits kDefaults = {
    VTY_SESSIONS_MAX,           VTY_LOGIN_SESSIONS_MAX, VTY_LOGIN_PER_SOURCE,
    VTY_LOGIN_TIMEOUT,          VTY_LOGIN_TIMEOUT_BUSY, VTY_AUTH_FAIL_DELAY_MS,
    VTY_AUTH_FAIL_DELAY_MAX_MS, VTY_AUTH_FAIL_FORGET,   VTY_OUTPUT_MAX,
};

vty_limits g_limits = kDefaults;

// Sources with recent failures that are remembered; past that the one
// quiet longest is forgotten first.
constexpr int kGuardSlots = 256;

struct Source {
    uint8_t family;  // 0: a free slot
    uint8_t addr[16];
    uint32_t fails;
    int64_t last_ms;
    int64_t next_ms;
};

int64_t now_ms() {
    pal_timeval tv{};
    pal_time_tzcurrent(&tv, nullptr);
    return static_cast<int64_t>(tv.sec) * 1000 + tv.usec / 1000;
}

size_t addr_len(int family) {
    return family == AF_INET ? 4 : 16;
}

bool same_source(const prefix *a, const prefix *b) {
    return a != nullptr && b != nullptr && a->family == b->family &&
           (a->family == AF_INET || a->family == AF_INET6) &&
           std::memcmp(&a->u.prefix, &b->u.prefix, addr_len(a->family)) == 0;
}

bool is_loopback(const prefix *p) {
    return vty_loopback(p) != 0;
}

// Sessions that hold a place: not closing and not only sending their
// last words.
template <typename Fn>
void each_live(vty_server *server, Fn fn) {
    for (uint32_t i = 0; i < server->vtys->active; i++) {
        auto *v = static_cast<vty *>(vector_lookup_index(server->vtys, i));
        if (v != nullptr && !v->closing && !v->lingering) {
            fn(v);
        }
    }
}

struct Count {
    int total = 0;
    int logged = 0;
    int kind = 0;    // at the login prompt, of the same kind as the peer
    int source = 0;  // of those, from the peer's address (remote only)
};

Count count(vty_server *server, const prefix *peer, const vty *except = nullptr) {
    Count c;
    bool local = is_loopback(peer);
    each_live(server, [&](vty *v) {
        if (v == except) {
            return;
        }
        c.total++;
        if (v->logged_in) {
            c.logged++;
            return;
        }
        if (is_loopback(v->peer_addr) != local) {
            return;
        }
        c.kind++;
        if (!local && same_source(v->peer_addr, peer)) {
            c.source++;
        }
    });
    return c;
}

// Ends the login that has waited longest, of the peer's kind or of any;
// one whose peer never sent a byte goes before one whose peer is typing.
void end_oldest_login(vty_server *server, const prefix *peer, bool any_kind) {
    bool local = is_loopback(peer);
    vty *oldest = nullptr;
    each_live(server, [&](vty *v) {
        if (v->logged_in || (!any_kind && is_loopback(v->peer_addr) != local)) {
            return;
        }
        if (oldest == nullptr || v->heard < oldest->heard ||
            (v->heard == oldest->heard && v->serial < oldest->serial)) {
            oldest = v;
        }
    });
    if (oldest != nullptr) {
        vty_end(oldest, VTY_TEXT_TIMED_OUT);
    }
}

bool near(int n, int limit) {
    return static_cast<int64_t>(n) * 4 >= static_cast<int64_t>(limit) * 3;
}

int login_timeout_cb(thread *t) {
    auto *v = static_cast<vty *>(THREAD_ARG(t));
    v->login_thread = nullptr;
    vty_end(v, VTY_TEXT_TIMED_OUT);
    return 0;
}

void arm(vty *v, int seconds) {
    if (v->login_thread != nullptr) {
        thread_cancel(v->login_thread);
    }
    v->login_thread = thread_add_timer(v->lg, login_timeout_cb, v, static_cast<uint32_t>(seconds));
}

void shorten(vty *v, int seconds) {
    if (v->login_thread != nullptr &&
        thread_timer_remain_msec(v->login_thread) > static_cast<int64_t>(seconds) * 1000) {
        arm(v, seconds);
    }
}

Source *find(vty_guard *guard, const prefix *peer);

}  // namespace

struct vty_guard {
    Source slots[kGuardSlots];
};

namespace {

Source *find(vty_guard *guard, const prefix *peer) {
    if (guard == nullptr) {
        return nullptr;
    }
    for (Source &s : guard->slots) {
        if (s.family == peer->family &&
            std::memcmp(s.addr, &peer->u.prefix, addr_len(peer->family)) == 0) {
            return &s;
        }
    }
    return nullptr;
}

// A slot for a source not seen yet: a free one, else the one quiet
// longest among those whose pause is over, else the one quiet longest.
Source *take(vty_guard *guard, const prefix *peer, int64_t now) {
    Source *pick = nullptr;
    for (Source &s : guard->slots) {
        if (s.family == 0) {
            pick = &s;
            break;
        }
        bool over = s.next_ms <= now;
        bool pick_over = pick != nullptr && pick->next_ms <= now;
        if (pick == nullptr || (over && !pick_over) ||
            (over == pick_over && s.last_ms < pick->last_ms)) {
            pick = &s;
        }
    }
    *pick = Source{};
    pick->family = peer->family;
    std::memcpy(pick->addr, &peer->u.prefix, addr_len(peer->family));
    return pick;
}

bool has_source(const prefix *peer) {
    return peer != nullptr && (peer->family == AF_INET || peer->family == AF_INET6);
}

}  // namespace

extern "C" {

void vty_limits_set(const struct vty_limits *limits) {
    g_limits = limits != nullptr ? *limits : kDefaults;
}

const struct vty_limits *vty_limits_get(void) {
    return &g_limits;
}

void vty_login_timeout_set(int seconds) {
    g_limits.login_timeout = seconds < 0 ? 0 : seconds;
}

int vty_loopback(const struct prefix *p) {
    if (p == nullptr) {
        return 0;
    }
    if (p->family == AF_INET) {
        return (ntohl(p->u.prefix4.s_addr) >> 24) == 127 ? 1 : 0;
    }
    if (p->family == AF_INET6) {
        const in6_addr &a = p->u.prefix6;
        if (IN6_IS_ADDR_LOOPBACK(&a)) {
            return 1;
        }
        return IN6_IS_ADDR_V4MAPPED(&a) && a.s6_addr[12] == 127 ? 1 : 0;
    }
    return 0;
}

int vty_admit(struct vty_server *server, const struct prefix *peer) {
    const vty_limits &l = g_limits;
    Count c = count(server, peer);
    if (c.logged >= l.sessions_max) {
        return -1;
    }
    if (!is_loopback(peer)) {
        bool full = c.total >= l.sessions_max || c.kind >= l.login_max ||
                    (has_source(peer) && c.source >= l.login_per_source);
        return full ? -1 : 0;
    }
    // An operator on this machine always finds a place while sessions
    // that logged in leave one.
    if (c.kind >= l.login_max) {
        end_oldest_login(server, peer, false);
        c.total--;
    }
    if (c.total >= l.sessions_max) {
        end_oldest_login(server, peer, true);
    }
    return 0;
}

void vty_login_timer_start(struct vty *v) {
    const vty_limits &l = g_limits;
    if (l.login_timeout <= 0 || v->server == nullptr || v->lg == nullptr ||
        v->lg->master == nullptr || v->fd < 0) {
        return;
    }
    const prefix *peer = v->peer_addr;
    Count c = count(v->server, peer, v);
    bool kind_near = near(c.kind + 1, l.login_max);
    bool source_near =
        !is_loopback(peer) && has_source(peer) && near(c.source + 1, l.login_per_source);
    int busy = l.login_timeout_busy < l.login_timeout ? l.login_timeout_busy : l.login_timeout;
    arm(v, kind_near || source_near ? busy : l.login_timeout);
    if (!kind_near && !source_near) {
        return;
    }
    bool local = is_loopback(peer);
    each_live(v->server, [&](vty *other) {
        if (other == v || other->logged_in || is_loopback(other->peer_addr) != local) {
            return;
        }
        if (kind_near || same_source(other->peer_addr, peer)) {
            shorten(other, busy);
        }
    });
}

int64_t vty_login_wait_ms(struct vty_server *server, const struct prefix *peer) {
    if (server == nullptr || !has_source(peer)) {
        return 0;
    }
    Source *s = find(server->guard, peer);
    int64_t now = now_ms();
    return s != nullptr && s->next_ms > now ? s->next_ms - now : 0;
}

int64_t vty_login_failed(struct vty_server *server, const struct prefix *peer) {
    const vty_limits &l = g_limits;
    int64_t base = l.fail_delay_ms > 0 ? l.fail_delay_ms : 0;
    if (server == nullptr || !has_source(peer)) {
        return base;
    }
    if (server->guard == nullptr) {
        server->guard = static_cast<vty_guard *>(mfh_calloc(MTYPE_VTY_SERVER, sizeof(vty_guard)));
    }
    int64_t now = now_ms();
    Source *s = find(server->guard, peer);
    if (s == nullptr) {
        s = take(server->guard, peer, now);
    }
    if (now - s->last_ms > static_cast<int64_t>(l.fail_forget) * 1000) {
        s->fails = 0;
    }
    s->fails++;
    s->last_ms = now;
    int64_t delay = base;
    for (uint32_t i = 1; i < s->fails && delay < l.fail_delay_max_ms; i++) {
        delay *= 2;
    }
    if (delay > l.fail_delay_max_ms) {
        delay = l.fail_delay_max_ms;
    }
    s->next_ms = now + delay;
    return delay;
}

void vty_guard_free(struct vty_server *server) {
    if (server != nullptr && server->guard != nullptr) {
        pal_mem_free(MTYPE_VTY_SERVER, server->guard);
        server->guard = nullptr;
    }
}

}  // extern "C"
