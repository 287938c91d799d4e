/*
 * Keeps the sub-agent's TCP association with the host's SNMP agent alive by driving it through the
 * thread library's event, timer and read tasks. smux_event is the one place that arms those tasks,
 * and each task handler clears its own handle in lib_globals first so that a later event can arm
 * it again. smux_connect drops whatever association stands, checks the password and the agent
 * probe, opens a loopback socket, sends the Open and the registrations, and then arms reading.
 * smux_read hands what arrives to smux_input and falls back to the retry timer on any failure. The
 * peer functions swap the identity OID and password, freeing only heap copies, and restart the
 * association so the next Open carries them.
 */
#include "lib/snmp/smux.h"

#include <dirent.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "lib/cli/cli.h"
#include "lib/core/lib.h"
#include "lib/core/memory_types.h"
#include "lib/core/thread.h"
#include "lib/fmt/zprintf.h"
#include "lib/log/zlog.h"
#include "pal/pal_memory.h"

namespace {

// The default probe compares this name with the first line of each process's /proc/<pid>/comm.
constexpr const char *kAgentName = "snmpd";
// Numeric port passed to getaddrinfo only when the service name lookup fails with EAI_SERVICE.
constexpr const char *kServiceFallback = "199";
constexpr const char *kNoPassword =
    "SMUX password not set: no association with the SNMP agent until one is";

// Shared default password buffer: the identity functions compare smux_passwd with
// smux_default_passwd by address and free only pointers that differ, so this buffer is never
// handed to pal_mem_free.
char default_passwd[1] = "";

// Scans /proc for a process whose comm matches kAgentName and stops at the first match. When /proc
// cannot be opened it answers 0, so smux_connect keeps retrying on the timer instead of
// connecting.
int probe_proc_for_agent() {
    DIR *dir = opendir("/proc");
    if (dir == nullptr) {
        return 0;
    }
    int found = 0;
    while (dirent *e = readdir(dir)) {
        // Only process-id entries start with a digit; entries such as "self" are skipped by this
        // first-character test.
        if (e->d_name[0] < '0' || e->d_name[0] > '9') {
            continue;
        }
        // 300 bytes hold "/proc/" (6), a d_name of up to 255 bytes, "/comm" (5) and the
        // terminator, 267 in all.
        char path[300];
        zsnprintf(path, sizeof path, "/proc/%s/comm", e->d_name);
        // A process can exit between readdir and fopen; that entry is skipped rather than ending
        // the scan.
        FILE *f = std::fopen(path, "r");
        if (f == nullptr) {
            continue;
        }
        char comm[32] = "";
        if (std::fgets(comm, sizeof comm, f) != nullptr) {
            // Strips the trailing newline so the comparison sees the bare name.
            comm[std::strcspn(comm, "\n")] = '\0';
            found = std::strcmp(comm, kAgentName) == 0;
        }
        std::fclose(f);
        // Breaking here keeps a match from being overwritten by the next process's comparison.
        if (found) {
            break;
        }
    }
    closedir(dir);
    return found;
}

// Replaceable through smux_agent_probe_set; smux_agent_running always calls through this pointer.
smux_agent_probe_fn agent_probe = probe_proc_for_agent;

bool debug_on(lib_globals *lg) {
    return lg->snmp_debug != 0;
}

// Cancels the read task before closing so it cannot fire on a closed descriptor. It leaves
// smux_sock at -1 even when no socket was open, but it does not touch a pending connect task;
// smux_stop cancels that.
void close_socket(lib_globals *lg) {
    if (lg->smux_read_task != nullptr) {
        thread_cancel(lg->smux_read_task);
        lg->smux_read_task = nullptr;
    }
    if (lg->smux_sock >= 0) {
        close(lg->smux_sock);
    }
    lg->smux_sock = -1;
    // Sets waiting on this association are not committed by the next one.
    smux_association_end(lg);
}

// Connects a non-blocking socket. On the loopback the handshake is over
// when connect returns; one that is still pending (an agent that does not
// accept) counts as failed rather than holding the loop.
bool connect_now(int sock, const sockaddr *addr, socklen_t len) {
    // Non-blocking, so a connect that the agent does not complete cannot stall the event loop.
    if (fcntl(sock, F_SETFL, fcntl(sock, F_GETFL) | O_NONBLOCK) < 0) {
        return false;
    }
    if (connect(sock, addr, len) == 0) {
        return true;
    }
    if (errno != EINPROGRESS) {
        return false;
    }
    // A zero timeout checks once without waiting. SO_ERROR tells a completed connection from one
    // that failed but still reports POLLOUT.
    pollfd pfd{sock, POLLOUT, 0};
    int err = 0;
    socklen_t err_len = sizeof err;
    return poll(&pfd, 1, 0) == 1 && (pfd.revents & POLLOUT) != 0 &&
           getsockopt(sock, SOL_SOCKET, SO_ERROR, &err, &err_len) == 0 && err == 0;
}

}  // namespace

void smux_agent_probe_set(smux_agent_probe_fn probe) {
    // Passing nullptr restores the /proc probe.
    agent_probe = probe != nullptr ? probe : probe_proc_for_agent;
}

int smux_agent_running(void) {
    return agent_probe();
}

// Each arming case checks its handle first, so a repeated event never queues a second task of the
// same kind. CONNECT waits SMUX_RETRY_SECONDS, while SCHEDULE runs at once. Only READ uses fd.
void smux_event(lib_globals *lg, int event, int fd) {
    switch (event) {
        case SMUX_SCHEDULE:
            // An association that stands is kept: connecting again would
            // only replace it.
            if (lg->smux_connect_task == nullptr && lg->smux_sock < 0) {
                lg->smux_connect_task = thread_add_event(lg, smux_connect, lg, 0);
            }
            break;
        case SMUX_CONNECT:
            if (lg->smux_connect_task == nullptr) {
                lg->smux_connect_task = thread_add_timer(lg, smux_connect, lg, SMUX_RETRY_SECONDS);
            }
            break;
        case SMUX_READ:
            if (lg->smux_read_task == nullptr) {
                lg->smux_read_task = thread_add_read(lg, smux_read, lg, fd);
            }
            break;
        // smux_stop cancels any pending connect and leaves smux_sock at -1, so the SCHEDULE guard
        // passes and a fresh connect is queued at once.
        case SMUX_RESTART:
            smux_stop(lg);
            smux_event(lg, SMUX_SCHEDULE, 0);
            break;
        case SMUX_STOP:
            smux_stop(lg);
            break;
        default:
            break;
    }
}

// Ends everything, including the retry timer; nothing is re-armed until a later SCHEDULE or
// RESTART.
void smux_stop(lib_globals *lg) {
    if (lg->smux_connect_task != nullptr) {
        thread_cancel(lg->smux_connect_task);
        lg->smux_connect_task = nullptr;
    }
    close_socket(lg);
}

// Without a password it warns and arms no retry; the restart that a later password setting fires
// brings it back. An absent agent only re-arms the timer without counting a failure. Failures of
// socket, Open or registration add one to smux_fail_count and re-arm the timer. The Open and
// registration failures also return -1.
int smux_connect(thread *t) {
    auto *lg = static_cast<lib_globals *>(t->arg);
    lg->smux_connect_task = nullptr;
    // Clearing the handle before close_socket lets a later event re-arm the connect while this
    // handler runs.
    close_socket(lg);
    // Without a password the agent would take us for a peer it has no
    // line for: no association at all until one is set (which restarts).
    if (lg->smux_passwd == nullptr || lg->smux_passwd[0] == '\0') {
        zlog_warn(lg, "%s", kNoPassword);
        return 0;
    }
    if (!smux_agent_running()) {
        if (debug_on(lg)) {
            zlog_debug(lg, "Ignore SMUX connect, snmpd is not running");
        }
        smux_event(lg, SMUX_CONNECT, 0);
        return 0;
    }
    if (debug_on(lg)) {
        // The try number is one past the failures so far: after two failures it logs "try 3".
        zlog_debug(lg, "SMUX connect try %d", lg->smux_fail_count + 1);
    }
    int sock = smux_socket(lg);
    if (sock < 0) {
        lg->smux_fail_count++;
        smux_event(lg, SMUX_CONNECT, 0);
        return 0;
    }
    // Stored before smux_open so that close_socket closes it on a failed send and so that the
    // association code sees this socket.
    lg->smux_sock = sock;
    if (smux_open(lg, sock) < 0) {
        zlog_warn(lg, "SMUX open message send failed: %s", std::strerror(errno));
        close_socket(lg);
        lg->smux_fail_count++;
        smux_event(lg, SMUX_CONNECT, 0);
        return -1;
    }
    if (smux_register(lg, sock) < 0) {
        zlog_warn(lg, "SMUX register message send failed: %s", std::strerror(errno));
        close_socket(lg);
        lg->smux_fail_count++;
        smux_event(lg, SMUX_CONNECT, 0);
        return -1;
    }
    // Reading is armed only after the Open and every registration went out whole.
    smux_event(lg, SMUX_READ, sock);
    return 0;
}

int smux_socket(lib_globals *lg) {
    return smux_socket_hybrid(lg);
}

// getaddrinfo with a null node and no AI_PASSIVE yields loopback addresses. Each IPv4 or IPv6
// result is tried in order, and the first one that connects is returned; each socket that fails is
// closed before the next try. It returns -1 when none connects.
int smux_socket_hybrid(lib_globals *lg) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *res = nullptr;
    int rc = getaddrinfo(nullptr, SMUX_SERVICE, &hints, &res);
    // Only an unknown service name falls back to the numeric port; any other lookup error gives
    // up.
    if (rc == EAI_SERVICE) {
        rc = getaddrinfo(nullptr, kServiceFallback, &hints, &res);
    }
    if (rc != 0) {
        zlog_warn(lg, "Cannot locate loopback service smux");
        return -1;
    }
    int sock = -1;
    for (addrinfo *ai = res; ai != nullptr; ai = ai->ai_next) {
        if (ai->ai_family != AF_INET && ai->ai_family != AF_INET6) {
            continue;
        }
        sock = socket(ai->ai_family, ai->ai_socktype, ai->ai_protocol);
        if (sock < 0) {
            continue;
        }
        int on = 1;
        // The return values are ignored, so a refused option does not stop the connect.
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        setsockopt(sock, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on);
        if (connect_now(sock, ai->ai_addr, ai->ai_addrlen)) {
            break;
        }
        close(sock);
        sock = -1;
    }
    freeaddrinfo(res);
    return sock;
}

int smux_socket_inet(lib_globals *lg) {
    int sock = socket(AF_INET, SOCK_STREAM, 0);
    if (sock < 0) {
        zlog_warn(lg, "Can't make socket for SNMP");
        return -1;
    }
    int on = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    setsockopt(sock, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on);
    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    servent *sp = getservbyname(SMUX_SERVICE, "tcp");
    // s_port is already in network byte order, so only the fallback goes through htons.
    sin.sin_port = sp != nullptr ? static_cast<in_port_t>(sp->s_port) : htons(SMUX_PORT_DEFAULT);
    if (!connect_now(sock, reinterpret_cast<sockaddr *>(&sin), sizeof sin)) {
        close(sock);
        lg->smux_sock = -1;
        return -1;
    }
    return sock;
}

// Makes one recv per wakeup into a stack buffer; smux_input reassembles PDUs that span several
// reads. Transient errors re-arm the read. An error, end of stream or refused input closes the
// socket and falls back to the retry timer rather than reconnecting at once.
int smux_read(thread *t) {
    auto *lg = static_cast<lib_globals *>(t->arg);
    lg->smux_read_task = nullptr;
    if (debug_on(lg)) {
        zlog_debug(lg, "SMUX read start");
    }
    int sock = lg->smux_sock;
    uint8_t buf[SMUX_PACKET_MAX];
    ssize_t n = recv(sock, buf, sizeof buf, 0);
    // The socket is non-blocking, so a wakeup with nothing to read shows up as EAGAIN and only
    // re-arms the task.
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) {
        smux_event(lg, SMUX_READ, sock);
        return 0;
    }
    if (n < 0) {
        zlog_warn(lg, "Can't read all SMUX packet: %s", std::strerror(errno));
    } else if (n == 0) {
        zlog_warn(lg, "SMUX connection closed: %d", sock);
    } else {
        if (debug_on(lg)) {
            zlog_debug(lg, "SMUX read len: %d", static_cast<int>(n));
        }
        int ret = smux_input(lg, buf, static_cast<size_t>(n));
        // Handlers run inside smux_input. If smux_sock changed there, closing or re-arming here
        // would act on the association that replaced this one.
        if (lg->smux_sock != sock) {
            return 0;  // a handler stopped or restarted the sub-agent meanwhile
        }
        if (ret >= 0) {
            smux_event(lg, SMUX_READ, sock);
            return 0;
        }
    }
    // Reached on a recv error, an end of stream, or smux_input returning a negative value.
    close_socket(lg);
    smux_event(lg, SMUX_CONNECT, 0);
    return -1;
}

// Points both password fields at the static buffer; the OID fields are left untouched here.
void smux_initialize(lib_globals *lg) {
    lg->smux_default_passwd = default_passwd;
    lg->smux_passwd = default_passwd;
}

// Returns 1 and leaves the old identity in place when the OID text does not parse or cannot be
// copied. On success it frees the heap OID and password, installs the new ones and restarts the
// association. A failed password copy still returns 0, with the default password in place.
int smux_peer_oid_set(cli_ctx *ctx, const char *oid_text, const char *password) {
    lib_globals *lg = ctx->lg;
    uint32_t oid[SMUX_OID_MAX];
    size_t count = 0;
    if (smux_str2oid(oid_text, oid, &count) != 0) {
        return 1;
    }
    uint32_t *copy = smux_oid_dup(oid, count);
    // An empty OID yields no copy and is accepted: it is stored as nullptr with length 0.
    if (copy == nullptr && count > 0) {
        return 1;
    }
    if (lg->smux_oid != nullptr && lg->smux_oid != lg->smux_default_oid) {
        pal_mem_free(MTYPE_SMUX_OID, lg->smux_oid);
    }
    if (lg->smux_passwd != nullptr && lg->smux_passwd != lg->smux_default_passwd) {
        pal_mem_free(MTYPE_SMUX_PASSWD, lg->smux_passwd);
    }
    // Reset before the copy is tried, so smux_passwd never points at freed memory even if
    // pal_strdup fails.
    lg->smux_passwd = lg->smux_default_passwd;
    lg->smux_oid = copy;
    lg->smux_oid_len = static_cast<uint32_t>(count);
    if (password != nullptr) {
        char *pw = pal_strdup(MTYPE_SMUX_PASSWD, password);
        if (pw != nullptr) {
            lg->smux_passwd = pw;
        }
    }
    smux_event(lg, SMUX_RESTART, 0);
    return 0;
}

// For library teardown: it frees the current OID unless it is the default, then the default OID,
// so a shared pointer is freed once. It fires no event; callers stop the association themselves.
void smux_identity_free(lib_globals *lg) {
    if (lg->smux_oid != lg->smux_default_oid) {
        pal_mem_free(MTYPE_SMUX_OID, lg->smux_oid);
    }
    pal_mem_free(MTYPE_SMUX_OID, lg->smux_default_oid);
    lg->smux_oid = nullptr;
    lg->smux_default_oid = nullptr;
    lg->smux_oid_len = 0;
    lg->smux_default_oid_len = 0;
    if (lg->smux_passwd != lg->smux_default_passwd) {
        pal_mem_free(MTYPE_SMUX_PASSWD, lg->smux_passwd);
    }
    lg->smux_passwd = lg->smux_default_passwd;
}

// Returns to the default OID and password, freeing only the heap copies, then restarts so that the
// agent sees the default identity.
void smux_peer_default(lib_globals *lg) {
    if (lg->smux_oid != nullptr && lg->smux_oid != lg->smux_default_oid) {
        pal_mem_free(MTYPE_SMUX_OID, lg->smux_oid);
    }
    lg->smux_oid = lg->smux_default_oid;
    lg->smux_oid_len = lg->smux_default_oid_len;
    if (lg->smux_passwd != nullptr && lg->smux_passwd != lg->smux_default_passwd) {
        pal_mem_free(MTYPE_SMUX_PASSWD, lg->smux_passwd);
    }
    lg->smux_passwd = lg->smux_default_passwd;
    smux_event(lg, SMUX_RESTART, 0);
}

void smux_peer_unset(lib_globals *lg) {
    smux_peer_default(lg);
}
