/* Terminal server: the listening socket of a module and its accept task,
 * the hooks through which it asks the layers above it, what it does when a
 * virtual router or a local address goes, and its limits: which
 * connections get a session, how long a session may stay at the login
 * prompt, how fast failed logins may come from one source, and how much
 * output a session may hold. */
#ifndef KORVI_LIB_CLI_VTY_SERV_H
#define KORVI_LIB_CLI_VTY_SERV_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct cli_tree;
struct connected_address;
struct kva_vr;
struct lib_globals;
struct prefix;
struct thread;
struct vty;
struct vty_server;

/* What the terminal server asks of the layers above it. Without hooks a
 * session belongs to the privileged virtual router and an access class is
 * taken as naming no list. */
struct vty_hooks {
    /* The virtual router whose interface owns the local address, or NULL. */
    struct kva_vr *(*vr_of_local)(struct lib_globals *lg, const struct prefix *local);
    /* 1 when the access list NAME (afi 1 IPv4, 2 IPv6) of vr admits peer,
     * 0 when it does not, -1 when vr has no such list. */
    int (*access_class_admits)(struct kva_vr *vr, int afi, const char *name,
                               const struct prefix *peer);
    /* Copies the address of a connected address into out; 0, or -1. */
    int (*ifc_address)(struct connected_address *ifc, struct prefix *out);
    /* 1 when vr has the access list NAME of the family, else 0. */
    int (*access_list_exists)(struct kva_vr *vr, int afi, const char *name);
};

void vty_hooks_set(const struct vty_hooks *hooks);
const struct vty_hooks *vty_hooks_get(void);

/* The server record, its listener and its accept task. */
struct vty_server *vty_server_new(struct cli_tree *tree);
void vty_server_free(struct vty_server **server);
void *vty_server_aux_get(struct lib_globals *lg);
int vty_server_start(struct lib_globals *lg, uint16_t port);
int vty_serv_sock_family(struct lib_globals *lg, struct vty_server *server, uint16_t port,
                         int family);
int vty_accept_cb(struct thread *t);
/* The port the server's first listener is bound to, or 0. */
int vty_server_port(struct lib_globals *lg);

/* Virtual-router and address life, hooked in by vty_server_start. */
int vty_vr_close(struct kva_vr *vr);
int vty_vr_unbind(struct kva_vr *vr);
int vty_session_close(struct connected_address *ifc);

/* Defaults of struct vty_limits. */
#define VTY_SESSIONS_MAX 64         /* sessions at once, logged in or not */
#define VTY_LOGIN_SESSIONS_MAX 16   /* sessions at the login prompt, per kind */
#define VTY_LOGIN_PER_SOURCE 4      /* of those, from one source */
#define VTY_LOGIN_TIMEOUT 60        /* seconds a session may stay at the login prompt */
#define VTY_LOGIN_TIMEOUT_BUSY 10   /* the same while the login limit is near */
#define VTY_AUTH_FAIL_DELAY_MS 1000 /* pause after a source's first failed password */
#define VTY_AUTH_FAIL_DELAY_MAX_MS 30000
#define VTY_AUTH_FAIL_FORGET 300 /* seconds after which a source's failures are forgotten */
#define VTY_OUTPUT_HOLD 65536    /* unsent bytes above which input waits */
#define VTY_OUTPUT_MAX (1 << 20) /* unsent bytes a session may hold */

/* The user of a peer on this machine that cannot be told (the lookup
 * failed, or the peer closed first): an ordinary local user, never root. */
#define VTY_UID_UNKNOWN 0xffffffffu

/* Where a connection comes from decides its limits. A peer on this machine
 * (a loopback address: 127.0.0.0/8, ::1, IPv4-mapped 127.0.0.0/8) is known
 * by the user owning its end of the connection alone, since any user may
 * bind any loopback address; a remote peer by its address. Those are its
 * source.
 *
 * Sessions at the login prompt come in three kinds with a limit each
 * (login_max): from elsewhere; from this machine by root or by the daemon's
 * own user; from this machine by any other user. A remote connection is
 * refused once its kind, its source or all sessions (sessions_max) are
 * full. A local one is let in while fewer than sessions_max sessions are
 * logged in: when its source, its kind or all sessions are full, it makes
 * room by ending a login of its own user that waited longest, and is
 * refused when its user has none; but when the room of the other local
 * users is full and another user holds more of it, it ends the login that
 * waited longest of the user holding the most.
 * Root's and the daemon user's logins wait in room of their own: they are
 * not counted against sessions_max, so no other user can fill it for them.
 * The login time-out becomes login_timeout_busy for a kind (or a source)
 * whose limit is three quarters full; on this machine a user's logins fill
 * only that user's part of the kind, and that user is the source. */
struct vty_limits {
    int32_t sessions_max;
    int32_t login_max;
    int32_t login_per_source;
    int32_t login_timeout; /* 0: no login time-out */
    int32_t login_timeout_busy;
    /* Failed passwords from one source: the next try from that source, on
     * any of its sessions, waits fail_delay_ms, doubling with every recent
     * failure up to fail_delay_max_ms; fail_forget seconds without failure
     * start the source afresh. One user's failures never hold another's
     * password. */
    int32_t fail_delay_ms;
    int32_t fail_delay_max_ms;
    int32_t fail_forget;
    uint32_t output_max;
};

/* NULL restores the defaults. */
void vty_limits_set(const struct vty_limits *limits);
const struct vty_limits *vty_limits_get(void);
/* Seconds a session may stay at the login prompt (login_timeout). */
void vty_login_timeout_set(int seconds);

/* 1 when p is an address of this machine's loopback, else 0. */
int vty_loopback(const struct prefix *p);
/* The user owning the far end of the accepted connection fd from peer: for
 * a loopback peer the kernel tells it (VTY_UID_UNKNOWN when it cannot; when
 * the kernel cannot be asked at all, that is logged once); for a remote one
 * it is VTY_UID_UNKNOWN and plays no part. */
uint32_t vty_peer_uid(struct lib_globals *lg, int fd, const struct prefix *peer);
/* 1 when a peer is root or the daemon's own user on this machine: only they
 * reach the command line without credentials when no login is set. */
int vty_peer_own(const struct prefix *peer, uint32_t uid);

/* 0 when a connection from peer, owned by uid on this machine, may have a
 * session (after ending a login of the same user that waited longest, when
 * that makes the room), -1 when it is refused. */
int vty_admit(struct vty_server *server, const struct prefix *peer, uint32_t uid);
/* Starts the login timer of a new session that must log in, shortening
 * the timers of its kind or source when the limit is near. */
void vty_login_timer_start(struct vty *vty);

/* Milliseconds before a password from the source (peer, uid) may be
 * judged: 0 at once. */
int64_t vty_login_wait_ms(struct vty_server *server, const struct prefix *peer, uint32_t uid);
/* Records a failed password from the source (peer, uid); the milliseconds
 * before the next try from that source may be judged. */
int64_t vty_login_failed(struct vty_server *server, const struct prefix *peer, uint32_t uid);
/* Frees the failure records of the server. */
void vty_guard_free(struct vty_server *server);

#ifdef __cplusplus
}
#endif

#endif
