/* Terminal server sessions: the record of one telnet session, its life
 * from the connection to the close, the login dialogue, and running the
 * lines it reads. Around it, one unit per concern:
 *   lib/cli/vty_serv.h    the listener, who gets a session, login limits;
 *   lib/cli/vty_telnet.h  telnet bytes both ways;
 *   lib/cli/vty_input.h   keys and the line editor (no session needed);
 *   lib/cli/vty_output.h  output, its bound and the write task;
 *   lib/cli/vty_pager.h   pages of output as a state machine;
 *   lib/cli/vty_cli.h     the commands of "line vty" and of the terminal. */
#ifndef KORVI_LIB_CLI_VTY_H
#define KORVI_LIB_CLI_VTY_H

#include <stdint.h>

#include "lib/cli/cli.h"
#include "lib/cli/vty_input.h"
#include "lib/cli/vty_output.h"
#include "lib/cli/vty_pager.h"
#include "lib/cli/vty_serv.h"
#include "lib/cli/vty_telnet.h"
#include "lib/core/buffer.h"
#include "lib/core/memory_types.h"
#include "lib/core/vector.h"

#ifdef __cplusplus
extern "C" {
#endif

struct vector;
struct thread;
struct prefix;
struct kva_vr;
struct lib_globals;

/* Session types. Shell types write output directly and keep no history. */
#define VTY_TERM 0
#define VTY_SHELL 1
#define VTY_SHELL_SERV 2

/* Events of vty_event. */
#define VTY_SERV 0
#define VTY_READ 1
#define VTY_WRITE 2
#define VTY_TIMEOUT_RESET 3

/* Blocks of the output and sub-negotiation buffers. */
#define VTY_OBUF_BLOCK 1024

/* monitor bits */
#define VTY_MONITOR_ON 0x1
#define VTY_MONITOR_WRITING 0x2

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
    struct vty_guard *guard; /* recent failed logins by source */
    uint64_t serial;         /* sessions made so far */
    uint32_t accepting_uid;  /* owner of the connection vty_create takes next */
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
    struct vty_edit edit;     /* the line, its history and the key state */
    struct vty_telnet telnet; /* telnet state and the window size */
    int32_t lines;
    uint32_t monitor;
    void *config_flag;
    struct thread *read_thread;
    struct thread *write_thread;
    struct thread *timeout_thread;
    struct thread *login_thread; /* login time-out */
    int32_t idle_timeout;
    struct vty_pager pager; /* where paging counts on from */

    /* Beyond the session's published fields. */
    struct thread *delay_thread; /* pause after a failed password */
    int32_t busy;                /* callbacks of this session on the stack */
    uint8_t closing;             /* closed while busy: freed when the last returns */
    uint8_t vr_privilege;        /* privilege when a virtual router was entered */
    struct buffer *wbuf;         /* bytes handed to the socket but not yet taken */
    uint8_t lingering;           /* closed, its last output still leaving */
    uint8_t logged_in;           /* past the login dialogue */
    uint8_t heard;               /* the peer has sent something */
    uint8_t running;             /* a handler or its continuation is writing */
    uint8_t out_cut;             /* the running command's output passed the bound */
    uint64_t serial;             /* order of arrival, for making room */
    uint32_t peer_uid;           /* user at the far end on this machine, see vty_peer_uid */
    char *held;                  /* a password waiting for its source's pause to end */
    uint8_t *pending;            /* input read but not yet processed */
    uint32_t pending_len;
};

/* Task registrations of a session; for VTY_SERV the last argument is the
 * server, as the listener has no session. */
void vty_event(struct lib_globals *lg, int event, int fd, struct vty *vty);

/* Sessions. */
struct vty *vty_new(struct lib_globals *lg);
struct vty *vty_create(struct lib_globals *lg, struct kva_vr *vr, struct vty_server *server, int fd,
                       struct prefix *local_addr, struct prefix *peer_addr);
void vty_close(struct vty *vty);
int vty_config_unlock(struct vty *vty);
int vty_shell(struct vty *vty);
int vty_shell_serv(struct vty *vty);
int vty_monitor_output(struct vty *vty);

/* Input: the read task reads one chunk and hands it to vty_read_process,
 * which runs it through the input layer and acts on what that asks:
 * running a line, help, completion, leaving a mode, stopping paged output.
 * It stops early once the session's status is 1 (it is closing), dropping
 * the rest, and after a line whose output keeps the input waiting; it
 * returns the bytes taken and neither closes nor registers. */
int vty_read_cb(struct thread *task);
size_t vty_read_process(struct vty *vty, const uint8_t *bytes, size_t n);
/* Ctrl-C and Ctrl-Z: leaves a configuration mode for Exec, clears the
 * line and prints the prompt. */
void vty_end_config(struct vty *vty);
/* The idle timer of a session. */
int vty_timeout(struct thread *t);

/* Lines. */
int vty_command(struct vty *vty, char *line);
int vty_execute(struct vty *vty);
int vty_auth(struct vty *vty, const char *text);

/* 1 while the session's earlier output keeps its input waiting: too much
 * of it is unsent, or a command's continuation is still writing or has not
 * been followed by the prompt yet. */
int vty_input_waits(struct vty *vty);
/* Ends a session with a last text: what was queued and not yet sent is
 * dropped, the text goes first. */
void vty_end(struct vty *vty, const char *text);

#ifdef __cplusplus
}

struct host;

/* Between the terminal server's own units. */
namespace vty_internal {

void cancel(struct thread **t);
/* Cancels every task of a session: read, write, idle, login and pause. */
void cancel_tasks(struct vty *v);
struct host *host_of(const struct vty *v);
/* Bytes queued for the peer and not yet taken by its socket. */
uint32_t backlog(const struct vty *v);
/* Sends what the socket takes now; false when the peer is gone. */
bool push(struct vty *v);
/* Queues all of the session's output for the socket, unpaged, and pushes
 * it as push does. */
bool push_all(struct vty *v);
/* After a command: says so when its output was cut at the bound. */
void note_cut(struct vty *v);
/* Frees a session at once; finish lets its last output leave first. */
void close_now(struct vty *v);
void finish(struct vty *v);

/* Keeps a session alive while one of its own callbacks runs: a close asked
 * for meanwhile happens when the outermost one returns. */
class Busy {
  public:
    explicit Busy(struct vty *v) : v_(v) { v_->busy++; }
    ~Busy() {
        if (--v_->busy == 0 && v_->closing) {
            v_->closing = 0;
            finish(v_);
        }
    }
    Busy(const Busy &) = delete;
    Busy &operator=(const Busy &) = delete;

  private:
    struct vty *v_;
};

/* The sessions of a server that still take part, each handed to fn; fn
 * may close them. */
template <typename Fn>
void each_session(struct vty_server *server, Fn fn) {
    if (server == nullptr) {
        return;
    }
    for (uint32_t i = 0; i < server->vtys->active; i++) {
        auto *v = static_cast<struct vty *>(vector_lookup_index(server->vtys, i));
        if (v != nullptr && !v->closing && !v->lingering) {
            fn(v);
        }
    }
}

}  // namespace vty_internal

#endif /* __cplusplus */

#endif
