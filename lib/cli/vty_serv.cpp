// Terminal server: the listener and its accept task, the hooks into the
// layers above, virtual-router and address life, and the limits: admission
// by the number of sessions logged in and at the login prompt, login timers
// that shorten while the login limit is near, and a pause after failed
// passwords that grows per source (the address; on this machine the user
// holding the connection, whatever loopback address it comes from).
#include "lib/cli/vty_serv.h"

#include <errno.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <utility>
#include <vector>

#include "lib/cli/host.h"
#include "lib/cli/host_cli.h"
#include "lib/cli/vty.h"
#include "lib/core/lib.h"
#include "lib/core/memory.h"
#include "lib/core/prefix.h"
#include "lib/core/sockunion.h"
#include "lib/core/thread.h"
#include "lib/core/vector.h"
#include "lib/core/vr.h"
#include "lib/fmt/zprintf.h"
#include "lib/log/zlog.h"
#include "pal/pal_socket.h"
#include "pal/pal_time.h"

using vty_internal::each_session;

namespace {

constexpr uint32_t kSlots = 8;
constexpr int kAcceptPauseSec = 1;

vty_hooks g_hooks{};

// Refusals by an access class that names no list are logged at most this
// often; the lines between are counted into the next.
constexpr int64_t kRefusalLogMs = 1000;

// Contexts whose server listens: address removals reach their sessions.
constexpr int kStartedMax = 16;
lib_globals *g_started[kStartedMax];

struct AcceptPause {
    vty_server *server;
    int fd;
};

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
    bool local;      // a user on this machine: uid alone is the source
    uint8_t addr[16];
    uint32_t uid;  // on this machine; VTY_UID_UNKNOWN for remote sources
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

bool same_address(const prefix *a, const prefix *b) {
    return a != nullptr && b != nullptr && prefix_addr_same(a, b) != 0;
}

bool is_loopback(const prefix *p) {
    return vty_loopback(p) != 0;
}

bool has_source(const prefix *peer) {
    return peer != nullptr && (peer->family == AF_INET || peer->family == AF_INET6);
}

// Who is at the other end of a session or of a connection being admitted.
enum class Kind {
    remote,  // from elsewhere
    local,   // from this machine, by a user other than those below
    own,     // from this machine, by root or by the daemon's own user
};

struct Who {
    const prefix *addr;
    uint32_t uid;  // VTY_UID_UNKNOWN for remote peers
    Kind kind;
};

Who who(const prefix *peer, uint32_t uid) {
    if (!is_loopback(peer)) {
        return {peer, VTY_UID_UNKNOWN, Kind::remote};
    }
    bool own = uid != VTY_UID_UNKNOWN && (uid == 0 || uid == static_cast<uint32_t>(geteuid()));
    return {peer, uid, own ? Kind::own : Kind::local};
}

Who who(const vty *v) {
    return who(v->peer_addr, v->peer_uid);
}

// Logins of one user on this machine; remote peers are nobody's.
bool same_user(const Who &a, const Who &b) {
    return a.kind != Kind::remote && a.kind == b.kind && a.uid == b.uid;
}

// Any user may bind any address of 127.0.0.0/8, so on this machine the
// address is the peer's free choice: there the source is the user alone.
bool same_source(const Who &a, const Who &b) {
    if (a.kind != Kind::remote || b.kind != Kind::remote) {
        return same_user(a, b);
    }
    return has_source(a.addr) && same_address(a.addr, b.addr);
}

struct Count {
    int total = 0;  // sessions, but the logins waiting in root's own room
    int logged = 0;
    int kind = 0;    // at the login prompt, of the peer's kind
    int user = 0;    // of those, of the peer's user on this machine
    int source = 0;  // of those, from the peer's source
};

Count count(vty_server *server, const Who &w, const vty *except = nullptr) {
    Count c;
    each_session(server, [&](vty *v) {
        if (v == except) {
            return;
        }
        Who o = who(v);
        if (v->logged_in) {
            c.total++;
            c.logged++;
            return;
        }
        if (o.kind != Kind::own) {
            c.total++;
        }
        if (o.kind != w.kind) {
            return;
        }
        c.kind++;
        c.user += same_user(o, w) ? 1 : 0;
        c.source += same_source(o, w) ? 1 : 0;
    });
    return c;
}

// The login that has waited longest among those `pick` takes; one whose
// peer never sent a byte goes before one whose peer is typing.
template <typename Pick>
vty *oldest_login(vty_server *server, Pick pick) {
    vty *oldest = nullptr;
    each_session(server, [&](vty *v) {
        if (v->logged_in || !pick(who(v))) {
            return;
        }
        if (oldest == nullptr || v->heard < oldest->heard ||
            (v->heard == oldest->heard && v->serial < oldest->serial)) {
            oldest = v;
        }
    });
    return oldest;
}

bool end_login(vty *v) {
    if (v == nullptr) {
        return false;
    }
    vty_end(v, VTY_TEXT_TIMED_OUT);
    return true;
}

// Ends the login of w's user that has waited longest. False when there is
// none.
bool end_oldest_login(vty_server *server, const Who &w) {
    return end_login(oldest_login(server, [&](const Who &o) { return same_user(o, w); }));
}

// The room of the other local users is full and w's user holds `own` of its
// logins. When another user holds more, the newcomer ends the login that
// waited longest of the user holding the most: however many connections
// one user opens, it keeps nobody else out. False when no user holds more.
bool end_login_of_most(vty_server *server, const Who &w, int own) {
    std::vector<std::pair<uint32_t, int>> held;  // user, logins waiting
    auto held_by = [&](uint32_t uid) -> int & {
        auto it = std::find_if(held.begin(), held.end(), [&](auto &h) { return h.first == uid; });
        return it != held.end() ? it->second : held.emplace_back(uid, 0).second;
    };
    each_session(server, [&](vty *v) {
        Who o = who(v);
        if (!v->logged_in && o.kind == Kind::local) {
            held_by(o.uid)++;
        }
    });
    int most = own;
    for (const auto &[uid, n] : held) {
        if (uid != w.uid && n > most) {
            most = n;
        }
    }
    if (most == own) {
        return false;
    }
    return end_login(oldest_login(server, [&](const Who &o) {
        return o.kind == Kind::local && o.uid != w.uid && held_by(o.uid) == most;
    }));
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
    vty_internal::cancel(&v->login_thread);
    v->login_thread = thread_add_timer(v->lg, login_timeout_cb, v, static_cast<uint32_t>(seconds));
}

void shorten(vty *v, int seconds) {
    if (v->login_thread != nullptr &&
        thread_timer_remain_msec(v->login_thread) > static_cast<int64_t>(seconds) * 1000) {
        arm(v, seconds);
    }
}

Source *find(vty_guard *guard, const Who &w);

int accept_resume_cb(thread *t) {
    auto *pause = static_cast<AcceptPause *>(THREAD_ARG(t));
    vty_server *server = pause->server;
    int fd = pause->fd;
    pal_mem_free(MTYPE_VTY_SERVER, pause);
    vector_unset(server->listeners, static_cast<uint32_t>(fd));
    vty_event(THREAD_LG(t), VTY_SERV, fd, reinterpret_cast<vty *>(server));
    return 0;
}

prefix *socket_prefix(int fd, bool local) {
    sockunion su{};
    socklen_t len = sizeof su;
    int r = local ? getsockname(fd, &su.sa, &len) : getpeername(fd, &su.sa, &len);
    return r == 0 ? sockunion2hostprefix(&su) : nullptr;
}

// A refusal by an access class that names no list, in the log with the
// name: the operator sees why nobody gets in.
void log_missing_list(lib_globals *lg, int afi, const char *name, const prefix *peer) {
    static int64_t last_ms = INT64_MIN;
    static uint32_t unlogged = 0;
    int64_t now = now_ms();
    if (last_ms != INT64_MIN && now - last_ms < kRefusalLogMs) {
        unlogged++;
        return;
    }
    last_ms = now;
    char from[INET6_ADDRSTRLEN];
    if (peer->family == AF_INET) {
        zsnprintf(from, sizeof from, "%r", static_cast<const void *>(&peer->u.prefix4));
    } else {
        zsnprintf(from, sizeof from, "%R", static_cast<const void *>(&peer->u.prefix6));
    }
    const char *kind = afi == AFI_IP6 ? "ipv6 " : "";
    if (unlogged > 0) {
        zlog_warn(lg, "vty: %saccess-class %s names no access list: refused %s (and %u before)",
                  kind, name, from, unlogged);
    } else {
        zlog_warn(lg, "vty: %saccess-class %s names no access list: refused %s", kind, name, from);
    }
    unlogged = 0;
}

// The access class of the peer's family: no name lets everybody in; a name
// admits only what the list permits (no matching entry denies). A name of
// no list (a typo, or a list not made yet) refuses other machines but lets
// this one in, so that an operator can still mend it.
bool access_admits(lib_globals *lg, kva_vr *vr, const prefix *peer) {
    host *h = vr != nullptr ? vr->host : nullptr;
    if (h == nullptr || peer == nullptr) {
        return true;
    }
    int afi;
    const char *name;
    if (peer->family == AF_INET) {
        afi = AFI_IP;
        name = h->aclass_ipv4;
    } else if (peer->family == AF_INET6) {
        afi = AFI_IP6;
        name = h->aclass_ipv6;
    } else {
        return true;
    }
    if (name == nullptr) {
        return true;
    }
    int r = g_hooks.access_class_admits != nullptr
                ? g_hooks.access_class_admits(vr, afi, name, peer)
                : -1;
    if (r >= 0) {
        return r == 1;
    }
    if (is_loopback(peer)) {
        return true;
    }
    log_missing_list(lg, afi, name, peer);
    return false;
}

}  // namespace

struct vty_guard {
    Source slots[kGuardSlots];
};

namespace {

Source *find(vty_guard *guard, const Who &w) {
    if (guard == nullptr) {
        return nullptr;
    }
    const prefix *peer = w.addr;
    bool local = w.kind != Kind::remote;
    for (Source &s : guard->slots) {
        if (s.family == 0 || s.local != local) {
            continue;
        }
        if (local ? s.uid == w.uid
                  : s.family == peer->family &&
                        std::memcmp(s.addr, &peer->u.prefix, addr_len(peer->family)) == 0) {
            return &s;
        }
    }
    return nullptr;
}

// A slot for a source not seen yet: a free one, else the one quiet
// longest among those whose pause is over, else the one quiet longest.
Source *take(vty_guard *guard, const Who &w, int64_t now) {
    const prefix *peer = w.addr;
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
    pick->local = w.kind != Kind::remote;
    pick->uid = w.uid;
    if (!pick->local) {
        std::memcpy(pick->addr, &peer->u.prefix, addr_len(peer->family));
    }
    return pick;
}

}  // namespace

extern "C" {

void vty_hooks_set(const struct vty_hooks *hooks) {
    g_hooks = hooks != nullptr ? *hooks : vty_hooks{};
}

const struct vty_hooks *vty_hooks_get(void) {
    return &g_hooks;
}

struct vty_server *vty_server_new(struct cli_tree *tree) {
    if (tree == nullptr) {
        return nullptr;
    }
    auto *server = static_cast<vty_server *>(mfh_calloc(MTYPE_VTY_SERVER, sizeof(vty_server)));
    server->vtys = vector_init(kSlots);
    server->listeners = vector_init(kSlots);
    server->tree = tree;
    server->accepting_uid = VTY_UID_UNKNOWN;
    return server;
}

// Sessions and listeners go with the server: a stopped server keeps no
// accept task and no socket.
void vty_server_free(struct vty_server **server) {
    if (server == nullptr || *server == nullptr) {
        return;
    }
    vty_server *s = *server;
    for (uint32_t i = 0; i < s->vtys->active; i++) {
        auto *v = static_cast<vty *>(vector_lookup_index(s->vtys, i));
        if (v != nullptr) {
            v->closing = 0;
            v->busy = 0;
            vty_internal::close_now(v);
        }
    }
    for (uint32_t i = 0; i < s->listeners->active; i++) {
        auto *t = static_cast<thread *>(vector_lookup_index(s->listeners, i));
        if (t != nullptr) {
            if (t->callback == accept_resume_cb) {
                pal_mem_free(MTYPE_VTY_SERVER, t->arg);
            }
            lib_globals *lg = t->lg;
            thread_cancel(t);
            close(static_cast<int>(i));
            for (auto &started : g_started) {
                if (started == lg) {
                    started = nullptr;
                }
            }
        }
    }
    vector_free(s->vtys);
    vector_free(s->listeners);
    vty_guard_free(s);
    pal_mem_free(MTYPE_VTY_SERVER, s);
    *server = nullptr;
}

void *vty_server_aux_get(struct lib_globals *lg) {
    return (lg != nullptr && lg->vty_server != nullptr) ? lg->vty_server->aux : nullptr;
}

int vty_server_start(struct lib_globals *lg, uint16_t port) {
    if (lg == nullptr || lg->vty_server == nullptr) {
        return -1;
    }
    if (port != 0) {
        int r = vty_serv_sock_family(lg, lg->vty_server, port, AF_INET);
        if (r < 0) {
            return r;
        }
    }
    // A daemon that can be reached can also be given credentials.
    host_vty_cli_init(lg);
    lg->vr_callbacks[VR_CALLBACK_CLOSE] = vty_vr_close;
    lg->vr_callbacks[VR_CALLBACK_UNBIND] = vty_vr_unbind;
    lg->ifg.ifc_hooks[2] = vty_session_close;
    for (auto &started : g_started) {
        if (started == lg) {
            return 0;
        }
    }
    for (auto &started : g_started) {
        if (started == nullptr) {
            started = lg;
            break;
        }
    }
    return 0;
}

int vty_serv_sock_family(struct lib_globals *lg, struct vty_server *server, uint16_t port,
                         int family) {
    if (family != AF_INET && family != AF_INET6) {
        return -1;
    }
    int fd = socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on);
    sockunion su{};
    socklen_t len;
    if (family == AF_INET) {
        su.sin.sin_family = AF_INET;
        su.sin.sin_port = htons(port);
        su.sin.sin_addr.s_addr = htonl(INADDR_ANY);
        len = sizeof su.sin;
    } else {
        su.sin6.sin6_family = AF_INET6;
        su.sin6.sin6_port = htons(port);
        su.sin6.sin6_addr = in6addr_any;
        len = sizeof su.sin6;
    }
    if (bind(fd, &su.sa, len) < 0) {
        close(fd);
        return -1;
    }
    if (listen(fd, VTY_LISTEN_BACKLOG) < 0) {
        zlog_warn(lg, "can't listen socket");
        close(fd);
        return -1;
    }
    vty_event(lg, VTY_SERV, fd, reinterpret_cast<vty *>(server));
    return 0;
}

int vty_server_port(struct lib_globals *lg) {
    if (lg == nullptr || lg->vty_server == nullptr) {
        return 0;
    }
    vector *listeners = lg->vty_server->listeners;
    for (uint32_t i = 0; i < listeners->active; i++) {
        if (vector_lookup_index(listeners, i) != nullptr) {
            sockunion su{};
            socklen_t len = sizeof su;
            if (getsockname(static_cast<int>(i), &su.sa, &len) == 0) {
                return ntohs(su.sa.sa_family == AF_INET6 ? su.sin6.sin6_port : su.sin.sin_port);
            }
        }
    }
    return 0;
}

int vty_accept_cb(struct thread *t) {
    auto *server = static_cast<vty_server *>(THREAD_ARG(t));
    lib_globals *lg = THREAD_LG(t);
    int lfd = THREAD_FD(t);
    vty_event(lg, VTY_SERV, lfd, reinterpret_cast<vty *>(server));

    int fd = accept4(lfd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
        if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
            // Out of descriptors the listener would be ready at once again:
            // it rests a moment instead of spinning.
            auto *queued = static_cast<thread *>(
                vector_lookup_index(server->listeners, static_cast<uint32_t>(lfd)));
            if (queued != nullptr) {
                thread_cancel(queued);
            }
            auto *pause =
                static_cast<AcceptPause *>(mfh_calloc(MTYPE_VTY_SERVER, sizeof(AcceptPause)));
            pause->server = server;
            pause->fd = lfd;
            vector_set_index(server->listeners, static_cast<uint32_t>(lfd),
                             thread_add_timer(lg, accept_resume_cb, pause, kAcceptPauseSec));
        }
        return -1;
    }
    prefix *local = socket_prefix(fd, true);
    prefix *peer = socket_prefix(fd, false);
    kva_vr *vr = nullptr;
    if (local != nullptr && g_hooks.vr_of_local != nullptr) {
        vr = g_hooks.vr_of_local(lg, local);
    }
    if (vr == nullptr) {
        vr = kva_vr_get_privileged(lg);
    }
    uint32_t uid = vty_peer_uid(lg, fd, peer);
    if (!access_admits(lg, vr, peer) || vty_admit(server, peer, uid) != 0) {
        close(fd);
        prefix_free(local);
        prefix_free(peer);
        return 0;
    }
    int on = 1;
    if (setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) < 0) {
        zlog_info(lg, "can't set sockopt to vty_sock : %s", std::strerror(errno));
    }
    server->accepting_uid = uid;
    vty_create(lg, vr, server, fd, local, peer);
    return 0;
}

int vty_vr_close(struct kva_vr *vr) {
    if (vr == nullptr || vr->lg == nullptr) {
        return 0;
    }
    each_session(vr->lg->vty_server, [&](vty *v) {
        if (v->ctx.vr != nullptr && v->ctx.vr->id == vr->id) {
            vty_end(v, VTY_TEXT_VR_CLOSED);
        }
    });
    return 0;
}

int vty_vr_unbind(struct kva_vr *vr) {
    if (vr == nullptr || vr->lg == nullptr) {
        return 0;
    }
    each_session(vr->lg->vty_server, [&](vty *v) {
        if (v->ctx.vr != nullptr && v->ctx.vr->id == vr->id && v->ctx.mode == CLI_MODE_INTERFACE) {
            buffer_reset(v->obuf);
            vty_out(v, "\n");
            v->ctx.mode = CLI_MODE_CONFIG;
            v->ctx.index = nullptr;
            vty_prompt(v);
            vty_event(v->lg, VTY_WRITE, v->fd, v);
        }
    });
    return 0;
}

int vty_session_close(struct connected_address *ifc) {
    prefix gone{};
    if (ifc == nullptr || g_hooks.ifc_address == nullptr || g_hooks.ifc_address(ifc, &gone) != 0) {
        return 0;
    }
    for (lib_globals *lg : g_started) {
        if (lg == nullptr) {
            continue;
        }
        each_session(lg->vty_server, [&](vty *v) {
            if (same_address(v->local_addr, &gone)) {
                vty_close(v);
            }
        });
    }
    return 0;
}

// ---- limits ----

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

uint32_t vty_peer_uid(struct lib_globals *lg, int fd, const struct prefix *peer) {
    uint32_t uid = VTY_UID_UNKNOWN;
    if (!is_loopback(peer)) {
        return VTY_UID_UNKNOWN;
    }
    if (pal_sock_peer_uid(fd, &uid) != 0) {
        // Where the diagnostics are forbidden every local peer needs
        // credentials, root too: the operator refused there learns why.
        static bool told = false;
        if (errno != ESRCH && !told) {
            told = true;
            zlog_warn(lg,
                      "vty: cannot ask the kernel which user holds a local connection (%s): "
                      "every local peer, root included, must log in",
                      std::strerror(errno));
        }
        return VTY_UID_UNKNOWN;
    }
    return uid;
}

int vty_peer_own(const struct prefix *peer, uint32_t uid) {
    return who(peer, uid).kind == Kind::own ? 1 : 0;
}

int vty_admit(struct vty_server *server, const struct prefix *peer, uint32_t uid) {
    const vty_limits &l = g_limits;
    Who w = who(peer, uid);
    Count c = count(server, w);
    if (c.logged >= l.sessions_max) {
        return -1;
    }
    bool source_full = has_source(peer) && c.source >= l.login_per_source;
    bool full =
        source_full || c.kind >= l.login_max || (w.kind != Kind::own && c.total >= l.sessions_max);
    if (!full) {
        return 0;
    }
    if (w.kind == Kind::remote) {
        return -1;
    }
    // A user on this machine finds a place while sessions that logged in
    // leave one: in a full room of the other local users at the expense of
    // the user holding most of it, else by ending one of its own waiting
    // logins.
    if (!source_full && w.kind == Kind::local && c.kind >= l.login_max &&
        end_login_of_most(server, w, c.user)) {
        return 0;
    }
    return end_oldest_login(server, w) ? 0 : -1;
}

void vty_login_timer_start(struct vty *v) {
    const vty_limits &l = g_limits;
    if (l.login_timeout <= 0 || v->server == nullptr || v->lg == nullptr ||
        v->lg->master == nullptr || v->fd < 0) {
        return;
    }
    Who w = who(v);
    Count c = count(v->server, w, v);
    bool remote = w.kind == Kind::remote;
    // On this machine only the user's own logins bring the limit near.
    bool kind_near = near((remote ? c.kind : c.user) + 1, l.login_max);
    bool source_near = has_source(w.addr) && near(c.source + 1, l.login_per_source);
    int busy = l.login_timeout_busy < l.login_timeout ? l.login_timeout_busy : l.login_timeout;
    arm(v, kind_near || source_near ? busy : l.login_timeout);
    if (!kind_near && !source_near) {
        return;
    }
    each_session(v->server, [&](vty *other) {
        if (other == v || other->logged_in) {
            return;
        }
        Who o = who(other);
        if (o.kind != w.kind) {
            return;
        }
        if ((kind_near && (remote || same_user(o, w))) || same_source(o, w)) {
            shorten(other, busy);
        }
    });
}

int64_t vty_login_wait_ms(struct vty_server *server, const struct prefix *peer, uint32_t uid) {
    if (server == nullptr || !has_source(peer)) {
        return 0;
    }
    Source *s = find(server->guard, who(peer, uid));
    int64_t now = now_ms();
    return s != nullptr && s->next_ms > now ? s->next_ms - now : 0;
}

int64_t vty_login_failed(struct vty_server *server, const struct prefix *peer, uint32_t uid) {
    const vty_limits &l = g_limits;
    int64_t base = l.fail_delay_ms > 0 ? l.fail_delay_ms : 0;
    if (server == nullptr || !has_source(peer)) {
        return base;
    }
    if (server->guard == nullptr) {
        server->guard = static_cast<vty_guard *>(mfh_calloc(MTYPE_VTY_SERVER, sizeof(vty_guard)));
    }
    int64_t now = now_ms();
    Who w = who(peer, uid);
    Source *s = find(server->guard, w);
    if (s == nullptr) {
        s = take(server->guard, w, now);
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
