// The daemon's process: start-up, the loop, signals and the stop. A signal
// handler only writes the signal's number into a pipe; the loop reads it
// between tasks, so banners and the stop never interrupt the allocator or a
// terminal write.
#include "teskd/tesk.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "lib/cli/host_cli.h"
#include "lib/cli/omu_client.h"
#include "lib/cli/show_server.h"
#include "lib/core/lib.h"
#include "lib/core/memory.h"
#include "lib/core/thread.h"
#include "lib/core/vr.h"
#include "lib/ctx/lib_ctx.h"
#include "lib/log/zlog.h"
#include "pal/pal_daemon.h"
#include "pal/pal_memory.h"
#include "pal/pal_signal.h"
#include "teskd/tesk_admin.h"
#include "teskd/tesk_cli.h"
#include "teskd/tesk_fanout.h"
#include "teskd/tesk_notice.h"
#include "teskd/tesk_server.h"
#include "teskd/tesk_term.h"
#include "teskd/tesk_vr.h"

namespace {

// Event number under which tesk_start registers tesk_omu_shutdown_cb with the management client.
constexpr int kOmuEventConnectionLost = 1;
// Owner read and write, everyone else read; it is set with fchmod, so the process umask does not
// change it.
constexpr mode_t kPidFileMode = 0644;

// Made by signal_init, before any context exists, so no signal is lost.
int g_signal_pipe[2] = {-1, -1};

// Runs inside a signal handler, so it only calls write(2) on the pipe and puts errno back, leaving
// the interrupted code's errno as it was; the signal number fits one byte.
void note_signal(int sig) {
    int saved = errno;
    auto byte = static_cast<unsigned char>(sig);
    // A full pipe already holds enough wake-ups.
    ssize_t ignored = write(g_signal_pipe[1], &byte, 1);
    (void)ignored;
    errno = saved;
}

// The pipe's read task. t_signal is cleared first because this task is running and no longer
// armed, so a stop reached from here does not cancel it. Up to 64 queued signals are taken per
// read; an empty non-blocking pipe gives n of -1, and the loop then does nothing.
int signal_read(struct thread *t) {
    if (tesk_vgb != nullptr) {
        tesk_vgb->t_signal = nullptr;
    }
    unsigned char sigs[64];
    ssize_t n = read(THREAD_FD(t), sigs, sizeof sigs);
    for (ssize_t i = 0; i < n; i++) {
        // A return of 1 means tesk_stop has already run, so the process exits at once and any
        // bytes after this one are dropped.
        if (tesk_signal_process(sigs[i])) {
            exit(0);
        }
    }
    // Re-armed only while the globals exist, for the next batch of signals.
    if (tesk_vgb != nullptr) {
        tesk_vgb->t_signal = thread_add_read(THREAD_LG(t), signal_read, nullptr, THREAD_FD(t));
    }
    return 0;
}

// A pid file that cannot be written is told and start-up goes on.
void write_pid_file(lib_globals *lg) {
    constexpr const char *kWithout = "running without a pid file";
    FILE *fp = fopen(TESK_PID_FILE, "w");
    if (fp == nullptr) {
        tesk_notice_failure(lg, "write", TESK_PID_FILE, errno, kWithout);
        return;
    }
    int err = 0;
    fchmod(fileno(fp), kPidFileMode);
    if (fprintf(fp, "%d\n", static_cast<int>(getpid())) < 0 || fflush(fp) != 0) {
        err = errno;
    }
    // The first error wins: an error from fclose is kept only when the write and the flush
    // succeeded.
    if (fclose(fp) != 0 && err == 0) {
        err = errno;
    }
    if (err != 0) {
        tesk_notice_failure(lg, "write", TESK_PID_FILE, err, kWithout);
    }
}

// Until the management module sends "log file", records reach terminals
// only: whoever starts the daemon alone is told so.
void notice_without_file(lib_globals *lg) {
    // Router 0 is the privileged one; a missing router counts as one without a file.
    tesk_vr *pvr = tesk_vrs_lookup_vr(0);
    if (pvr == nullptr || pvr->file == nullptr) {
        tesk_notice(lg, ZLOG_NOTICE, TESK_NO_FILE_TEXT);
    }
}

// Does nothing before the globals exist or after they are freed.
void broadcast(const char *text) {
    if (tesk_vgb != nullptr) {
        tesk_terms_broadcast(tesk_vgb->terms, text);
    }
}

}  // namespace

void sighup(int sig) {
    note_signal(sig);
}

void sigusr1(int sig) {
    note_signal(sig);
}

// signal_init installs this handler for SIGTERM too.
void sigint(int sig) {
    note_signal(sig);
}

// SIGTERM takes the SIGINT path and banner; any other number does nothing and returns 0.
int tesk_signal_process(int sig) {
    switch (sig) {
        case SIGHUP:
            broadcast("SIGHUP received");
            return 0;
        case SIGUSR1:
            broadcast("SIGUSR1 received");
            return 0;
        case SIGINT:
        case SIGTERM:
            broadcast("SIGINT received - terminating");
            tesk_stop();
            return 1;
        default:
            return 0;
    }
}

int signal_init(void) {
    // The pipe is made once, and a second call keeps it. Non-blocking ends keep the handler's
    // write from blocking on a full pipe and signal_read's read from blocking on an empty one.
    if (g_signal_pipe[0] < 0 && pipe2(g_signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        return -1;
    }
    // Handlers are installed only after the pipe exists, so note_signal never writes to fd -1.
    pal_signal_init();
    pal_signal_set(SIGHUP, sighup);
    pal_signal_set(SIGINT, sigint);
    pal_signal_set(SIGTERM, sigint);
    pal_signal_set(SIGUSR1, sigusr1);
    return 0;
}

int tesk_lib_set_log_file(struct lib_globals *, uint32_t vr_id, char *name) {
    return tesk_set_log_file(vr_id, name);
}

int tesk_lib_unset_log_file(struct lib_globals *, uint32_t vr_id) {
    return tesk_unset_log_file(vr_id);
}

// out receives the FILE pointer itself, cast to char *, and only on success; the caller casts it
// back.
int tesk_lib_get_log_file(struct lib_globals *, uint32_t vr_id, char **out) {
    FILE *fp = nullptr;
    int ret = tesk_get_log_file(vr_id, &fp);
    if (ret == 0 && out != nullptr) {
        *out = reinterpret_cast<char *>(fp);
    }
    return ret;
}

int tesk_lib_init(struct lib_globals *lg) {
    return lib_reg_tesk_cbs(lg, tesk_lib_set_log_file, tesk_lib_unset_log_file,
                            tesk_lib_get_log_file);
}

// The globals are published in tesk_vgb and lg before router 0 is made. If router 0 cannot be
// made, -1 is returned and the globals stay in place.
int tesk_globals_init(struct lib_globals *lg) {
    auto *g = static_cast<tesk_globals *>(mfh_calloc(MTYPE_TESK_GLOBALS, sizeof(tesk_globals)));
    g->lg = lg;
    g->terms = tesk_terms_new();
    g->signal_pipe[0] = g_signal_pipe[0];
    g->signal_pipe[1] = g_signal_pipe[1];
    tesk_vgb = g;
    lg->daemon_globals = g;
    if (tesk_vr_new(nullptr, 0) == nullptr) {
        return -1;
    }
    // The read task is armed only when signal_init made the pipe.
    if (g_signal_pipe[0] >= 0) {
        g->t_signal = thread_add_read(lg, signal_read, nullptr, g_signal_pipe[0]);
    }
    return 0;
}

int tesk_globals_deinit(struct lib_globals *lg) {
    // Without globals or router 0, nothing is torn down.
    if (tesk_vgb == nullptr || kva_vr_lookup_by_id(lg, 0) == nullptr) {
        return -1;
    }
    // Terminals go before routers, because finishing a terminal unbinds it from the routers it is
    // bound to.
    tesk_terms_finish(tesk_vgb->terms);
    tesk_vgb->terms = nullptr;
    tesk_vrs_delete();
    // Pending timer and signal tasks are cancelled before the globals are freed, so neither runs
    // on freed memory.
    if (tesk_vgb->shutdown_timer != nullptr) {
        thread_cancel(tesk_vgb->shutdown_timer);
    }
    if (tesk_vgb->t_signal != nullptr) {
        thread_cancel(tesk_vgb->t_signal);
    }
    pal_mem_free(MTYPE_TESK_GLOBALS, tesk_vgb);
    tesk_vgb = nullptr;
    lg->daemon_globals = nullptr;
    return 0;
}

int tesk_terminate(struct lib_globals *lg) {
    if (tesk_vgb != nullptr && tesk_vgb->server != nullptr) {
        tesk_server_finish(tesk_vgb->server);
        tesk_vgb->server = nullptr;
    }
    return tesk_globals_deinit(lg);
}

void tesk_stop(void) {
    if (tesk_vgb == nullptr) {
        return;
    }
    // lg is read first because tesk_terminate clears tesk_vgb. The stopping flag is set before any
    // teardown, and the pid file is removed before lib_stop.
    lib_globals *lg = tesk_vgb->lg;
    lg->flags |= LIB_FLAG_STOPPING;
    tesk_terminate(lg);
    unlink(TESK_PID_FILE);
    lib_stop(lg);
}

int tesk_omu_shutdown_cb(struct lib_globals *) {
    if (tesk_vgb == nullptr) {
        return 0;
    }
    // Terminals are marked and one timer is started; when it fires, tesk_terms_shutdown_timer
    // drops the terminals that are still marked.
    char text[TESK_TERM_BANNER_SIZE];
    snprintf(text, sizeof text, "OMU shutdown - Terminal will stop in %d sec.",
             TESK_TERM_SHUTDOWN_SECONDS);
    tesk_terms_broadcast(tesk_vgb->terms, text);
    tesk_terms_init_shutdown(tesk_vgb->terms);
    return 0;
}

// Order matters: logging and library callbacks come before the globals, and the globals before
// commands and the server. The daemon forks away before the pid file is written, so the file holds
// the pid of the process that runs the loop.
int tesk_start(int daemonize, int, int, const char *progname) {
    memory_init(TESK_MODULE_ID);
    lib_globals *lg = lib_create(progname);
    if (lg == nullptr) {
        return -1;
    }
    int ret = lib_start(lg);
    if (ret < 0) {
        lib_stop(lg);
        return ret;
    }
    lg->module_id = TESK_MODULE_ID;
    lg->zlog = openzlog(lg, static_cast<uint32_t>(lg->zlog_open_arg), TESK_MODULE_ID, 1);
    tesk_lib_init(lg);
    if (tesk_globals_init(lg) != 0) {
        return -1;
    }
    // Without the show server and the commands the daemon cannot be managed.
    if (host_vty_init(lg) != 0) {
        // '?' is shown when the path is unknown.
        const char *path = show_server_path(lg->module_id);
        tesk_notice_failure(lg, "serve show commands on", path != nullptr ? path : "?", errno,
                            nullptr);
        return -1;
    }
    host_config_start(lg);
    tesk_cli_init(lg);
    tesk_vgb->server = tesk_server_init(lg);
    omu_client_register_event_ntf_cb(lg, kOmuEventConnectionLost, tesk_omu_shutdown_cb);
    kva_vr_add_callback(lg, VR_CALLBACK_DELETE, tesk_vr_proto_delete_cb);
    if (daemonize) {
        pal_daemonize(0, 0);
    }
    write_pid_file(lg);
    notice_without_file(lg);
    // Runs each fetched task in turn; signals arrive here as reads of the pipe. The loop ends only
    // when thread_fetch returns null.
    thread task{};
    while (thread_fetch(lg, &task) != nullptr) {
        thread_call(&task);
    }
    return 0;
}
