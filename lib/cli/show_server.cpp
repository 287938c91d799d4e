// The show server. Connections are non-blocking: a request that comes in
// pieces waits for its next piece, and a reader that stalls only keeps its
// own pages queued, so neither holds up the daemon.
#include "lib/cli/show_server.h"

#include <errno.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "lib/cli/cli_exec.h"
#include "lib/cli/omu_client.h"
#include "lib/core/lib.h"
#include "lib/core/modbmap.h"
#include "lib/core/thread.h"
#include "lib/core/vr.h"
#include "lib/core/wire.h"
#include "lib/fmt/zprintf.h"
#include "pal/pal_memory.h"
#include "pal/pal_socket.h"
#include "pal/pal_stdlib.h"

namespace {

// A bit of vr->flags. Requests naming a VR with this bit set are closed unanswered.
constexpr uint8_t kVrHiddenFromShow = 0x04;
// Bytes of stack used to format one output call. Longer text goes through kTextHeap.
constexpr size_t kFormatStack = 1024;

// Heap hooks used only when formatted output exceeds the stack buffer.
void *text_alloc(size_t size) {
    return pal_mem_malloc(MTYPE_SHOW_PAGE, size);
}
void text_release(void *block) {
    pal_mem_free(MTYPE_SHOW_PAGE, block);
}
// Where an output longer than the stack buffer is formatted.
constexpr zprintf_heap kTextHeap = {text_alloc, text_release};

// Maps a module id to the local socket path of its show server.
struct ShowPath {
    int id;
    const char *path;
};

// One path per module that serves show commands.
constexpr ShowPath kPaths[] = {
    {1, "/tmp/.raq_show"},        {2, "/tmp/.rip_show"},     {3, "/tmp/.ripng_show"},
    {4, "/tmp/.ospf_show"},       {5, "/tmp/.ospf6_show"},   {6, "/tmp/.isis_show"},
    {7, "/tmp/.fenwa_show"},      {8, "/tmp/.ldp_show"},     {9, "/tmp/.rsvp_show"},
    {10, "/tmp/.mrib_show"},      {11, "/tmp/.pim_show"},    {12, "/tmp/.dvmrp_show"},
    {13, "/tmp/.auth_show"},      {14, "/tmp/.lacp_show"},   {15, "/tmp/.stp_show"},
    {16, "/tmp/.rstp_show"},      {17, "/tmp/.mstp_show"},   {18, "/tmp/.omu_show"},
    {21, "/tmp/.pimpktgen_show"}, {23, "/tmp/.rmon_show"},   {24, "/tmp/.gex_show"},
    {26, "/tmp/.dvt_show"},       {28, "/tmp/.oam_show"},    {29, "/tmp/.lmp_show"},
    {30, "/tmp/.tesk_show"},      {31, "/tmp/.elmi_show"},   {33, "/tmp/.trill_show"},
    {34, "/tmp/.ptp_show"},       {36, "/tmp/.spb_show"},    {37, "/tmp/.synce_show"},
    {38, "/tmp/.vportmgr_show"},  {39, "/tmp/.vrrp_show"},   {40, "/tmp/.ndd_show"},
    {42, "/tmp/.rib_show"},       {43, "/tmp/.lsm_show"},    {44, "/tmp/.bgp_show"},
    {45, "/tmp/.hostmib_show"},   {46, "/tmp/.l2mrib_show"}, {47, "/tmp/.ecp_show"},
    {48, "/tmp/.pras_show"},      {49, "/tmp/.mlag_show"},   {50, "/tmp/.sflow_show"},
    {51, "/tmp/.udl_show"},
};

// The length is offsetof plus the path length, not sizeof. The memset guarantees a zero byte after
// the path, since paths that fill sun_path are rejected.
bool make_addr(const char *path, struct sockaddr_un *sun, socklen_t *len) {
    memset(sun, 0, sizeof *sun);
    size_t n = strlen(path);
    if (n >= sizeof sun->sun_path) {
        return false;
    }
    sun->sun_family = AF_UNIX;
    memcpy(sun->sun_path, path, n);
    *len = static_cast<socklen_t>(offsetof(struct sockaddr_un, sun_path) + n);
    return true;
}

// The process listening at the other end of a connected local socket: its
// pid and the name the kernel keeps for it (at most 15 characters).
bool peer_process(int fd, pid_t *pid, char *name, size_t size) {
    // SO_PEERCRED returns the pid of the peer process. The name is read from /proc/<pid>/comm,
    // opened close-on-exec, with its newline stripped.
    struct ucred cred;
    socklen_t len = sizeof cred;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.pid <= 0) {
        return false;
    }
    char path[64];
    zsnprintf(path, sizeof path, "/proc/%d/comm", static_cast<int>(cred.pid));
    FILE *fp = fopen(path, "re");
    if (fp == nullptr) {
        return false;
    }
    bool ok = fgets(name, static_cast<int>(size), fp) != nullptr;
    fclose(fp);
    if (!ok) {
        return false;
    }
    name[strcspn(name, "\n")] = '\0';
    *pid = cred.pid;
    return true;
}

// Two daemons share their show path with a system service that may hold it
// before them: fenwad takes it from any process that is not fenwad (and
// stops ntpd), raq takes it from dhclient (and stops it). The holder is
// found from the connection itself, and only that one process is signalled.
bool path_held_by_foreigner(int module_id, int fd) {
    // Only these two modules check who holds their path. For every other module, the path is never
    // treated as held by a foreign process.
    if (module_id != MODULE_ID_FENWA && module_id != MODULE_ID_RAQ) {
        return false;
    }
    pid_t pid = 0;
    char name[32];
    if (!peer_process(fd, &pid, name, sizeof name)) {
        return false;
    }
    // For fenwa, any holder other than fenwad counts as foreign, but only ntpd is sent SIGTERM.
    if (module_id == MODULE_ID_FENWA) {
        if (strcmp(name, "fenwad") == 0) {
            return false;
        }
        if (strcmp(name, "ntpd") == 0) {
            kill(pid, SIGTERM);
        }
        return true;
    }
    // For raq, only dhclient counts as foreign.
    if (strcmp(name, "dhclient") != 0) {
        return false;
    }
    kill(pid, SIGTERM);
    return true;
}

// The shell runs as root or as a member of the show group.
bool peer_allowed(int fd) {
    // Checks in three steps: uid 0, then the primary gid, then the supplementary groups from the
    // peer user's group list.
    struct ucred cred;
    socklen_t len = sizeof cred;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) {
        return false;
    }
    if (cred.uid == 0) {
        return true;
    }
    int gid = pal_get_gid_by_name(SHOW_SOCKET_GROUP);
    if (gid < 0) {
        return false;
    }
    if (cred.gid == static_cast<gid_t>(gid)) {
        return true;
    }
    // sysconf may return -1, and in that case 16384 bytes are used.
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buf(size > 0 ? static_cast<size_t>(size) : 16384);
    struct passwd pw;
    struct passwd *found = nullptr;
    if (getpwuid_r(cred.uid, &pw, buf.data(), buf.size(), &found) != 0 || !found) {
        return false;
    }
    int count = 64;
    std::vector<gid_t> groups(static_cast<size_t>(count));
    // getgrouplist fails when the vector is too small and sets count to the size needed, so the
    // list is resized and fetched once more.
    if (getgrouplist(pw.pw_name, pw.pw_gid, groups.data(), &count) < 0) {
        groups.resize(static_cast<size_t>(count));
        if (getgrouplist(pw.pw_name, pw.pw_gid, groups.data(), &count) < 0) {
            return false;
        }
    }
    for (int i = 0; i < count; i++) {
        if (groups[static_cast<size_t>(i)] == static_cast<gid_t>(gid)) {
            return true;
        }
    }
    return false;
}

// Takes a spare page from the pool when there is one, and otherwise allocates. The counters are
// reset either way.
struct show_page *page_get(struct show_server *srv) {
    struct show_page *p = srv->free_pages;
    if (p) {
        srv->free_pages = p->next;
        srv->free_count--;
    } else {
        p = static_cast<struct show_page *>(pal_mem_malloc(MTYPE_SHOW_PAGE, sizeof *p));
        if (!p) {
            return nullptr;
        }
    }
    p->next = nullptr;
    p->written = 0;
    p->filled = 0;
    return p;
}

// Keeps at most free_limit spare pages, and frees the rest.
void page_put(struct show_server *srv, struct show_page *p) {
    if (srv->free_count < srv->free_limit) {
        p->next = srv->free_pages;
        srv->free_pages = p;
        srv->free_count++;
    } else {
        pal_mem_free(MTYPE_SHOW_PAGE, p);
    }
}

int show_write(struct thread *t);
int show_server_accept(struct thread *t);

// t_idle is cleared first, so show_close does not cancel the timer that is running.
int show_idle_expire(struct thread *t) {
    auto *sh = static_cast<struct show *>(THREAD_ARG(t));
    sh->t_idle = nullptr;
    show_close(sh);
    return 0;
}

// A connection lives while bytes move: each move restarts its clock.
void touch(struct show *sh) {
    // Cancels and restarts the timer, so the idle limit counts from the last byte moved.
    if (sh->t_idle) {
        thread_cancel(sh->t_idle);
    }
    sh->t_idle = thread_add_timer(sh->server->lg, show_idle_expire, sh, SHOW_IDLE_SECONDS);
}

void arm_accept(struct show_server *srv) {
    // Arms accept only when it is not already armed, not paused, the socket is open, and the
    // connection count is under the cap.
    if (!srv->t_accept && !srv->t_accept_pause && srv->sock >= 0 &&
        srv->conn_count < SHOW_CONN_MAX) {
        srv->t_accept = thread_add_read(srv->lg, show_server_accept, srv, srv->sock);
    }
}

// Pause timer expired: clears the handle, then lets arm_accept decide whether to listen again.
int show_accept_resume(struct thread *t) {
    auto *srv = static_cast<struct show_server *>(THREAD_ARG(t));
    srv->t_accept_pause = nullptr;
    arm_accept(srv);
    return 0;
}

void arm_write(struct show *sh) {
    // Keeps at most one pending write task per connection.
    if (!sh->t_write) {
        sh->t_write = thread_add_write(sh->server->lg, show_write, sh, sh->sock);
    }
}

// Appends text to the page queue; false when a page cannot be had.
bool append(struct show *sh, const char *text, size_t n) {
    // Fills the last page, then chains new pages for the rest. Text larger than the room left
    // spans pages.
    while (n > 0) {
        struct show_page *p = sh->last;
        if (!p || p->filled == SHOW_PAGE_SIZE) {
            p = page_get(sh->server);
            if (!p) {
                return false;
            }
            if (sh->last) {
                sh->last->next = p;
            } else {
                sh->first = p;
            }
            sh->last = p;
        }
        size_t room = SHOW_PAGE_SIZE - p->filled;
        size_t k = n < room ? n : room;
        memcpy(p->data + p->filled, text, k);
        p->filled += static_cast<uint32_t>(k);
        text += k;
        n -= k;
    }
    return true;
}

// Sends what the first page still holds, once per wake. A stopped context goes to its
// continuation, or is closed when it has none. An empty queue with no continuation closes the
// connection. With a continuation, MORE_START is set so it can produce more, and writing is
// re-armed.
int show_write(struct thread *t) {
    auto *sh = static_cast<struct show *>(THREAD_ARG(t));
    sh->t_write = nullptr;
    if (sh->ctx.status == CLI_STATUS_STOP) {
        if (sh->ctx.cont) {
            sh->ctx.cont(&sh->ctx);
        } else {
            show_close(sh);
        }
        return 0;
    }
    struct show_page *p = sh->first;
    if (!p || p->written >= p->filled) {
        show_close(sh);
        return 0;
    }
    // Writes from the first unsent byte of the page. A short write leaves the remainder for the
    // next wake.
    ssize_t n = write(sh->sock, p->data + p->written, p->filled - p->written);
    if (n < 0) {
        // Transient errors only re-arm the write. Any other error ends the connection.
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
            arm_write(sh);
            return 0;
        }
        show_close(sh);
        return 0;
    }
    p->written += static_cast<uint32_t>(n);
    touch(sh);
    if (p->written == p->filled) {
        sh->first = p->next;
        if (!sh->first) {
            sh->last = nullptr;
        }
        page_put(sh->server, p);
        if (!sh->first) {
            if (!sh->ctx.cont) {
                show_close(sh);
                return 0;
            }
            sh->ctx.status = CLI_STATUS_MORE_START;
            sh->ctx.cont(&sh->ctx);
        }
    }
    arm_write(sh);
    return 0;
}

// Reads what the socket has; 0 when the peer closed, -1 on error or nothing.
ssize_t read_some(int fd, void *buf, size_t n) {
    // Retries only on EINTR. EAGAIN is left for the caller to tell apart from end of stream.
    ssize_t r;
    do {
        r = read(fd, buf, n);
    } while (r < 0 && errno == EINTR);
    return r;
}

// Runs a whole request (n bytes of the input) and answers it.
void show_serve(struct show *sh, int n) {
    // Unknown or hidden VRs close the connection unanswered. The command runs with output routed
    // through show_out, which queues pages and arms the write. If the command did not run or
    // queued nothing (t_write still null), the connection is closed here.
    struct show_server *srv = sh->server;
    struct lib_globals *lg = srv->lg;
    uint32_t id = 0;
    show_request_decode(sh->in, static_cast<size_t>(n), &id, sh->command);
    struct kva_vr *vr = kva_vr_lookup_by_id(lg, id);
    if (!vr || (vr->flags & kVrHiddenFromShow)) {
        show_close(sh);
        return;
    }
    // Only show commands run here, in Exec mode or else in the mode of the
    // management line's last command.
    struct cli_ctx *ctx = &sh->ctx;
    ctx->out = show_out;
    ctx->out_arg = sh;
    ctx->lg = lg;
    ctx->vr = vr;
    ctx->tree = srv->tree;
    ctx->hook = srv->hook;
    // Reads the omu client's mode. show_read has checked that lg->omu_client is not null before
    // calling.
    const struct cli_exec_opts opts = {CLI_EXEC_SHOW_ONLY, lg->omu_client->rec.ctx.mode, nullptr};
    int outcome = CLI_EXEC_RAN;
    cli_execute(ctx, sh->command, CLI_MODE_EXEC, CLI_PRIV_PVR_ADMIN, &opts, &outcome);
    if (outcome != CLI_EXEC_RAN || !sh->t_write) {
        show_close(sh);
    }
}

// Appends each read after the bytes already held. EAGAIN falls through to the request check, and
// reading is re-armed while no whole request has arrived.
int show_read(struct thread *t) {
    auto *sh = static_cast<struct show *>(THREAD_ARG(t));
    sh->t_read = nullptr;
    struct lib_globals *lg = sh->server->lg;
    if (!lg->omu_client) {
        show_close(sh);
        return 0;
    }
    ssize_t r = read_some(sh->sock, sh->in + sh->in_have, sizeof sh->in - sh->in_have);
    if (r == 0 || (r < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
        show_close(sh);
        return 0;
    }
    if (r > 0) {
        sh->in_have += static_cast<uint32_t>(r);
        touch(sh);
    }
    // A connection carries one request: the first whole one is answered,
    // and the answer ends the connection (nothing after it is read).
    int n = show_request_get(sh->in, sh->in_have);
    // -1 means the command part is empty.
    if (n == -1) {
        show_close(sh);
        return 0;
    }
    if (n > 0) {
        show_serve(sh, n);
        return 0;
    }
    sh->t_read = thread_add_read(lg, show_read, sh, sh->sock);
    return 0;
}

// Accept is re-armed before the peer is vetted, so a refused peer does not stop later ones. An
// accepted connection goes to the head of conns with a read task and an idle timer. Reaching
// SHOW_CONN_MAX cancels the accept armed just before.
int show_server_accept(struct thread *t) {
    auto *srv = static_cast<struct show_server *>(THREAD_ARG(t));
    srv->t_accept = nullptr;
    int fd = accept(srv->sock, nullptr, nullptr);
    if (fd < 0) {
        // Out of descriptors the pending connection keeps the socket
        // readable: retrying at once would spin, so accepting pauses.
        if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
            srv->t_accept_pause =
                thread_add_timer(srv->lg, show_accept_resume, srv, SHOW_ACCEPT_PAUSE_SECONDS);
            return 0;
        }
        arm_accept(srv);
        return 0;
    }
    arm_accept(srv);
    if (!peer_allowed(fd) || pal_sock_set_nonblocking(fd, 1) != 0) {
        close(fd);
        return 0;
    }
    auto *sh = static_cast<struct show *>(pal_mem_calloc(MTYPE_SHOW, sizeof(struct show)));
    if (!sh) {
        close(fd);
        return 0;
    }
    sh->sock = fd;
    sh->server = srv;
    sh->next = srv->conns;
    if (srv->conns) {
        srv->conns->prev = sh;
    }
    srv->conns = sh;
    sh->t_read = thread_add_read(srv->lg, show_read, sh, fd);
    touch(sh);
    // At the cap, the next connection waits in the backlog until one closes.
    srv->conn_count++;
    if (srv->conn_count >= SHOW_CONN_MAX && srv->t_accept) {
        thread_cancel(srv->t_accept);
        srv->t_accept = nullptr;
    }
    return 0;
}

}  // namespace

extern "C" {

// A request is SHOW_REQUEST_ID_LEN id bytes followed by a NUL-terminated command. Returns 0 until
// more than the id has arrived, and -1 when the command is empty. Otherwise it returns the length
// through the NUL, so an id followed by "show ip\0" gives SHOW_REQUEST_ID_LEN + 8. With no NUL,
// everything received, capped at SHOW_REQUEST_MAX, counts.
int show_request_get(const uint8_t *buf, size_t len) {
    if (len <= SHOW_REQUEST_ID_LEN) {
        return 0;
    }
    wire::Reader r(buf, len > SHOW_REQUEST_MAX ? SHOW_REQUEST_MAX : len);
    r.skip(SHOW_REQUEST_ID_LEN);
    const uint8_t *command = r.pnt();
    size_t have = r.left();
    if (command[0] == '\0') {
        return -1;
    }
    const void *nul = memchr(command, '\0', have);
    size_t n = nul != nullptr ? static_cast<size_t>(static_cast<const uint8_t *>(nul) - command) + 1
                              : have;
    return static_cast<int>(SHOW_REQUEST_ID_LEN + n);
}

// Reads the VR id, then copies at most SHOW_COMMAND_MAX command bytes, so command needs
// SHOW_COMMAND_MAX + 1 bytes. A failed read leaves the command empty.
void show_request_decode(const uint8_t *buf, size_t n, uint32_t *vr_id, char *command) {
    wire::Reader r(buf, n);
    *vr_id = r.l();
    size_t len = strnlen(reinterpret_cast<const char *>(r.pnt()), r.left());
    if (len > SHOW_COMMAND_MAX) {
        len = SHOW_COMMAND_MAX;
    }
    r.bytes(command, len);
    command[r.ok() ? len : 0] = '\0';
}

// Returns null for modules with no show path.
const char *show_server_path(int module_id) {
    for (const ShowPath &p : kPaths) {
        if (p.id == module_id) {
            return p.path;
        }
    }
    return nullptr;
}

// Returns a connected descriptor, or a negative value, which may be the code from pal_sock_check.
// The server also uses it to tell whether its own path is live.
int show_client_socket(struct lib_globals *lg, int module_id) {
    const char *path = show_server_path(module_id);
    if (!path) {
        return -1;
    }
    int rc = pal_sock_check(path);
    if (rc != 0) {
        return rc;
    }
    struct sockaddr_un sun;
    socklen_t len;
    if (!make_addr(path, &sun, &len)) {
        return -1;
    }
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0) {
        return -1;
    }
    if (connect(fd, reinterpret_cast<struct sockaddr *>(&sun), len) != 0) {
        close(fd);
        return -1;
    }
    // A daemon looking for its own path may take it over from a foreign holder.
    if (lg != nullptr && module_id == lg->module_id && path_held_by_foreigner(module_id, fd)) {
        close(fd);
        return -1;
    }
    return fd;
}

// A successful connection to its own path means another instance answers there, so the process
// exits with status 0. Otherwise a stale socket file is unlinked before binding.
int show_server_socket(struct lib_globals *lg) {
    const char *path = show_server_path(lg->module_id);
    if (!path) {
        return -1;
    }
    int other = show_client_socket(lg, lg->module_id);
    if (other >= 0) {
        close(other);
        pal_system_err("Other %s may be running. Please check it", modname_strs(lg->module_id));
        exit(0);
    }
    struct sockaddr_un sun;
    socklen_t len;
    if (!make_addr(path, &sun, &len)) {
        return -1;
    }
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0) {
        return -1;
    }
    unlink(path);
    if (bind(fd, reinterpret_cast<struct sockaddr *>(&sun), len) != 0) {
        close(fd);
        return -1;
    }
    // Group and mode before listen: nobody outside them ever connects.
    pal_chown(path, SHOW_SOCKET_GROUP);
    if (pal_chmod(path, SHOW_SOCKET_MODE) != 0 || listen(fd, SHOW_LISTEN_BACKLOG) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Registers the server in lg and starts accepting at once.
struct show_server *show_server_init(struct lib_globals *lg) {
    int fd = show_server_socket(lg);
    if (fd < 0) {
        return nullptr;
    }
    auto *srv = static_cast<struct show_server *>(
        pal_mem_calloc(MTYPE_SHOW_SERVER, sizeof(struct show_server)));
    if (!srv) {
        close(fd);
        return nullptr;
    }
    srv->lg = lg;
    srv->sock = fd;
    srv->free_limit = SHOW_FREE_LIMIT;
    srv->tree = lg->cli_tree;
    srv->t_accept = thread_add_read(lg, show_server_accept, srv, fd);
    lg->show_server = srv;
    return srv;
}

// show_close unlinks each connection from conns, so the loop ends. Connections go first because
// show_close uses the server and may re-arm accept. The socket is then closed and the accept tasks
// cancelled, which also catches any re-arm from those closes.
int show_server_finish(struct lib_globals *lg) {
    struct show_server *srv = lg->show_server;
    if (!srv) {
        return 0;
    }
    // Connections still open go with the server, before it stops accepting.
    while (srv->conns) {
        show_close(srv->conns);
    }
    if (srv->sock >= 0) {
        close(srv->sock);
        srv->sock = -1;
    }
    if (srv->t_accept) {
        thread_cancel(srv->t_accept);
        srv->t_accept = nullptr;
    }
    if (srv->t_accept_pause) {
        thread_cancel(srv->t_accept_pause);
        srv->t_accept_pause = nullptr;
    }
    while (struct show_page *p = srv->free_pages) {
        srv->free_pages = p->next;
        pal_mem_free(MTYPE_SHOW_PAGE, p);
    }
    pal_mem_free(MTYPE_SHOW_SERVER, srv);
    lg->show_server = nullptr;
    return 0;
}

// The hook is given to the context of every command served afterwards.
void show_server_hook_set(struct show_server *server, void *hook) {
    server->hook = hook;
}

// In STOP status, nothing is queued; the write is only armed so that show_write hands control to
// the continuation. Otherwise the text is formatted and queued. Returns -1 when formatting gives
// nothing or no page can be had.
int show_out(void *arg, const char *format, ...) {
    auto *sh = static_cast<struct show *>(arg);
    if (sh->ctx.status == CLI_STATUS_STOP) {
        arm_write(sh);
        return 0;
    }
    zprintf_whole<kFormatStack> text(&kTextHeap);
    va_list ap;
    va_start(ap, format);
    int n = text.vformat(format, ap);
    va_end(ap);
    if (n <= 0 || !append(sh, text.str(), static_cast<size_t>(n))) {
        return -1;
    }
    arm_write(sh);
    return n;
}

// The continuation is told CLOSE before anything is released. Pages return to the pool, tasks are
// cancelled, and the entry is unlinked and freed. The count drop re-arms accept if the cap had
// stopped it. sh must not be used after this call.
void show_close(struct show *sh) {
    if (sh->ctx.cont) {
        sh->ctx.status = CLI_STATUS_CLOSE;
        sh->ctx.cont(&sh->ctx);
    }
    while (struct show_page *p = sh->first) {
        sh->first = p->next;
        page_put(sh->server, p);
    }
    sh->last = nullptr;
    if (sh->t_read) {
        thread_cancel(sh->t_read);
    }
    if (sh->t_write) {
        thread_cancel(sh->t_write);
    }
    if (sh->t_idle) {
        thread_cancel(sh->t_idle);
    }
    if (sh->sock >= 0) {
        close(sh->sock);
    }
    struct show_server *srv = sh->server;
    if (srv) {
        if (sh->prev) {
            sh->prev->next = sh->next;
        } else if (srv->conns == sh) {
            srv->conns = sh->next;
        }
        if (sh->next) {
            sh->next->prev = sh->prev;
        }
    }
    pal_mem_free(MTYPE_SHOW, sh);
    if (srv && srv->conn_count > 0) {
        srv->conn_count--;
        arm_accept(srv);
    }
}

}  // extern "C"
