/* Terminal server: the listening socket of a daemon, its telnet sessions,
 * the login dialogue, command execution, output with paging, time-outs and
 * monitor lines. The bytes a session reads are handled by the input layer
 * (lib/cli/vty_input.h); the commands of "line vty" and of the operator's
 * own terminal are in lib/cli/vty_cli.h. */
#ifndef KORVI_LIB_CLI_VTY_H
#define KORVI_LIB_CLI_VTY_H

#include <stdint.h>

#include "lib/cli/cli.h"
#include "lib/cli/vty_serv.h"
#include "lib/core/buffer.h"
#include "lib/core/memory_types.h"

#ifdef __cplusplus
extern "C" {
#endif

struct vector;
struct thread;
struct prefix;
struct kva_vr;
struct lib_globals;
struct connected_address;

/* Session types. Shell types write output directly and keep no history. */
#define VTY_TERM 0
#define VTY_SHELL 1
#define VTY_SHELL_SERV 2

/* Events of vty_event. */
#define VTY_SERV 0
#define VTY_READ 1
#define VTY_WRITE 2
#define VTY_TIMEOUT_RESET 3

/* Sizes. */
#define VTY_BUFSIZ 8192     /* first size of the edit line, and of one read */
#define VTY_OBUF_BLOCK 1024 /* blocks of the output and sub-negotiation buffers */
#define VTY_MAXHIST 20      /* history ring */
#define VTY_OUT_STACK 1024  /* vty_out formats into this much before allocating */

/* monitor bits */
#define VTY_MONITOR_ON 0x1
#define VTY_MONITOR_WRITING 0x2

/* Telnet bytes. */
#define VTY_IAC 255
#define VTY_SB 250
#define VTY_SE 240
#define VTY_WILL 251
#define VTY_WONT 252
#define VTY_DO 253
#define VTY_DONT 254
#define VTY_TELOPT_ECHO 1
#define VTY_TELOPT_SGA 3
#define VTY_TELOPT_NAWS 31
#define VTY_TELOPT_LINEMODE 34

/* Listen backlog of the terminal port. */
#define VTY_LISTEN_BACKLOG 3

/* Session texts. */
#define VTY_TEXT_NO_PASSWORD "Vty password is not set.\n"
#define VTY_TEXT_VERIFY "\nUser Access Verification\n\n"
#define VTY_TEXT_BAD_PASSWORDS "%% Bad passwords, too many failures!\n"
#define VTY_TEXT_BAD_ENABLE "%% Bad enable passwords, too many failures!\n"
#define VTY_TEXT_TIMED_OUT "\nVty connection is timed out.\n"
#define VTY_TEXT_VR_CLOSED "\nVR session has been closed.\n"
#define VTY_TEXT_NO_ENABLE "%% Enable password is not set.\n"
#define VTY_TEXT_OUTPUT_CUT "\n%% Output cut short: this terminal is not taking it.\n"

struct vty_guard;

struct vty_server {
    struct vector *vtys;      /* sessions by socket descriptor */
    struct vector *listeners; /* listening tasks by socket descriptor */
    void *aux;
    struct cli_tree *tree;

    /* Beyond the server's published fields. */
    struct vty_guard *guard; /* recent failed logins by source address */
    uint64_t serial;         /* sessions made so far */
};

/* One terminal session. It begins with its own command context: handlers
 * that run for the session get &vty->ctx, and ctx.owner is the session. */
struct vty {
    struct cli_ctx ctx;
    struct vty_server *server;
    struct lib_globals *lg;
    int32_t fd;
    int32_t type;
    struct prefix *local_addr;
    struct prefix *peer_addr;
    int32_t fail_count;
    int32_t unknown_user;
    struct buffer *obuf;
    char *line;
    int32_t cursor;
    int32_t length;
    int32_t line_size;
    char *history[VTY_MAXHIST];
    int32_t hist_browse;
    int32_t hist_next;
    uint8_t esc_state;
    uint8_t iac;
    uint8_t in_sb;
    struct buffer *sb_buf;
    int32_t width;
    int32_t height;
    int32_t lines;
    uint32_t monitor;
    void *config_flag;
    struct thread *read_thread;
    struct thread *write_thread;
    struct thread *timeout_thread;
    struct thread *login_thread; /* login time-out, then the failed-password pause */
    int32_t idle_timeout;
    uint8_t hist_on;
    int32_t page_col;
    int32_t page_line;

    /* Beyond the session's published fields. */
    struct thread *delay_thread; /* pause after a failed password */
    int32_t busy;                /* callbacks of this session on the stack */
    uint8_t closing;             /* closed while busy: freed when the last returns */
    uint8_t vr_privilege;        /* privilege when a virtual router was entered */
    uint8_t page_more;           /* paging counts on from page_col/page_line */
    struct buffer *wbuf;         /* bytes handed to the socket but not yet taken */
    uint8_t lingering;           /* closed, its last output still leaving */
    uint8_t logged_in;           /* past the login dialogue */
    uint8_t heard;               /* the peer has sent something */
    uint8_t running;             /* a handler or its continuation is writing */
    uint8_t out_cut;             /* the running command's output passed the bound */
    uint64_t serial;             /* order of arrival, for making room */
    char *held;                  /* a password waiting for its source's pause to end */
    uint8_t *pending;            /* input read but not yet processed */
    uint32_t pending_len;
};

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

/* Server. */
struct vty_server *vty_server_new(struct cli_tree *tree);
void vty_server_free(struct vty_server **server);
void *vty_server_aux_get(struct lib_globals *lg);
int vty_server_start(struct lib_globals *lg, uint16_t port);
int vty_serv_sock_family(struct lib_globals *lg, struct vty_server *server, uint16_t port,
                         int family);
void vty_event(struct lib_globals *lg, int event, int fd, struct vty *vty);
int vty_accept_cb(struct thread *t);
/* The port the server's first listener is bound to, or 0. */
int vty_server_port(struct lib_globals *lg);

/* Sessions. */
struct vty *vty_new(struct lib_globals *lg);
struct vty *vty_create(struct lib_globals *lg, struct kva_vr *vr, struct vty_server *server, int fd,
                       struct prefix *local_addr, struct prefix *peer_addr);
void vty_close(struct vty *vty);
int vty_config_unlock(struct vty *vty);
int vty_shell(struct vty *vty);
int vty_shell_serv(struct vty *vty);
int vty_monitor_output(struct vty *vty);

/* Output. */
int vty_out(void *vty, const char *format, ...);
int vty_prompt(struct vty *vty);
int vty_time_print(struct vty *vty, int cr);
int vty_monitor_log(struct lib_globals *lg, const char *prefix, const char *tag, const char *text);
int vty_flush_cb(struct thread *t);
int vty_timeout(struct thread *t);
void vty_do_window_size(struct vty *vty);
void vty_dont_linemode(struct vty *vty);
void vty_will_suppress_go_ahead(struct vty *vty);
void vty_will_echo(struct vty *vty);

/* Lines. */
int vty_command(struct vty *vty, char *line);
int vty_execute(struct vty *vty);
int vty_auth(struct vty *vty, const char *text);

/* 1 while the session's earlier output keeps its input waiting: too much
 * of it is unsent, or a command's continuation is still writing. */
int vty_input_waits(struct vty *vty);
/* Ends a session with a last text: what was queued and not yet sent is
 * dropped, the text goes first. */
void vty_end(struct vty *vty, const char *text);

/* Virtual-router and address life. */
int vty_vr_close(struct kva_vr *vr);
int vty_vr_unbind(struct kva_vr *vr);
int vty_session_close(struct connected_address *ifc);

#ifdef __cplusplus
}
#endif

#endif
