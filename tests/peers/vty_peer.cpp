// A module with its terminal server: the library context, the host and
// terminal commands, the server on a TCP port, and a stop on SIGTERM.
//   vty_peer --port N [--login-timeout SECONDS] [--fail-delay MS]
// Prints "listening N" once it accepts connections. Beside the library's
// commands it has "show test-report <1-10000000>", N lines of 79 characters
// written at once, as most handlers write; "show test-stream <1-10000000>",
// the same lines written a slice at a time as the terminal takes them (a
// continuation); "show test-terminal", the session's
// window size and terminal length, and "test monitor LINE", which sends LINE
// to the sessions with terminal monitor on.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lib/cli/cli.h"
#include "lib/cli/cli_mode.h"
#include "lib/cli/host_cli.h"
#include "lib/cli/vty.h"
#include "lib/cli/vty_cli.h"
#include "lib/core/lib.h"
#include "lib/core/thread.h"
#include "lib/ctx/lib_ctx.h"
#include "lib/log/zlog.h"
#include "tests/peers/peer_stop.h"

namespace {

constexpr int kPeerModule = 2;

void report_line(cli_ctx *ctx, long i) {
    cli_out(ctx, "report line %8d %s\n", static_cast<int>(i),
            "abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzabcdef");
}

int report_func(cli_ctx *ctx, int argc, char **argv) {
    long n = argc > 0 ? std::strtol(argv[0], nullptr, 10) : 0;
    for (long i = 1; i <= n; i++) {
        report_line(ctx, i);
    }
    return CLI_RESULT_OK;
}

// Lines of one slice: about 64 KiB.
constexpr long kStreamSlice = 800;

struct Stream {
    long next;
    long last;
};

// Called again each time the terminal has taken the slice before; a
// status of 1 asks it to stop.
int stream_cont(cli_ctx *ctx) {
    auto *s = static_cast<Stream *>(ctx->hook);
    if (ctx->status != CLI_STATUS_CLOSE) {
        for (long i = 0; i < kStreamSlice && s->next <= s->last; i++) {
            report_line(ctx, s->next++);
        }
    }
    if (ctx->status == CLI_STATUS_CLOSE || s->next > s->last) {
        delete s;
        ctx->hook = nullptr;
        ctx->cont = nullptr;
    }
    return CLI_RESULT_OK;
}

int stream_func(cli_ctx *ctx, int argc, char **argv) {
    long n = argc > 0 ? std::strtol(argv[0], nullptr, 10) : 0;
    ctx->hook = new Stream{1, n};
    ctx->cont = stream_cont;
    ctx->status = CLI_STATUS_MORE_START;
    return stream_cont(ctx);
}

// The session's window and terminal length, as the telnet layer set them.
int terminal_func(cli_ctx *ctx, int, char **) {
    auto *v = reinterpret_cast<vty *>(ctx);
    if (ctx->owner != static_cast<void *>(ctx)) {
        return CLI_RESULT_ERROR;
    }
    cli_out(ctx, "width %d height %d lines %d\n", v->telnet.width, v->telnet.height, v->lines);
    return CLI_RESULT_OK;
}

int monitor_func(cli_ctx *ctx, int argc, char **argv) {
    if (argc > 0) {
        vty_monitor_log(ctx->lg, "", "TEST", argv[0]);
    }
    return CLI_RESULT_OK;
}

const char *report_help[] = {"Show running system information", "A long test report", "Lines",
                             nullptr};
const char *monitor_help[] = {"Test commands", "Send a monitor line", "Text", nullptr};
cli_element report_cli = CLI_ELEMENT("show test-report <1-10000000>", report_func, report_help);
cli_element stream_cli = CLI_ELEMENT("show test-stream <1-10000000>", stream_func, report_help);
const char *terminal_help[] = {"Show running system information", "The session's terminal",
                               nullptr};
cli_element terminal_cli = CLI_ELEMENT("show test-terminal", terminal_func, terminal_help);
cli_element monitor_cli = CLI_ELEMENT("test monitor LINE", monitor_func, monitor_help);

}  // namespace

int main(int argc, char **argv) {
    int port = -1;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--port") == 0) {
            port = std::atoi(argv[i + 1]);
        } else if (std::strcmp(argv[i], "--login-timeout") == 0) {
            vty_login_timeout_set(std::atoi(argv[i + 1]));
        } else if (std::strcmp(argv[i], "--fail-delay") == 0) {
            vty_limits limits = *vty_limits_get();
            limits.fail_delay_ms = std::atoi(argv[i + 1]);
            vty_limits_set(&limits);
        } else {
            return 2;
        }
    }
    if (port < 0 || port > 65535) {
        std::fprintf(stderr,
                     "usage: vty_peer --port N [--login-timeout SECONDS] [--fail-delay MS]\n");
        return 2;
    }
    lib_globals *lg = lib_create("vty_peer");
    if (lg == nullptr || lib_start(lg) != 0) {
        std::fprintf(stderr, "vty_peer: no library context\n");
        return 1;
    }
    // A routing module (its show socket lives in the private /tmp).
    lg->module_id = kPeerModule;
    lg->zlog = openzlog(lg, 0, kPeerModule, 1);
    lg->zlog->flags = 0;
    if (host_vty_init(lg) != 0 || vty_cli_init(lg) != 0) {
        std::fprintf(stderr, "vty_peer: no commands\n");
        return 1;
    }
    cli_install_gen(lg->cli_tree, CLI_MODE_EXEC, CLI_PRIV_USER, 0, &report_cli);
    cli_install_gen(lg->cli_tree, CLI_MODE_EXEC, CLI_PRIV_USER, 0, &stream_cli);
    cli_install_gen(lg->cli_tree, CLI_MODE_EXEC, CLI_PRIV_USER, 0, &monitor_cli);
    cli_install_gen(lg->cli_tree, CLI_MODE_EXEC, CLI_PRIV_USER, 0, &terminal_cli);
    if (vty_server_start(lg, static_cast<uint16_t>(port)) != 0) {
        std::fprintf(stderr, "vty_peer: cannot listen on port %d\n", port);
        return 1;
    }
    cli_sort(lg->cli_tree);

    if (!peer_stop::on(lg, {SIGTERM})) {
        return 1;
    }
    signal(SIGPIPE, SIG_IGN);

    std::printf("listening %d\n", vty_server_port(lg));
    std::fflush(stdout);
    peer_stop::run(lg);
    lib_stop(lg);
    return 0;
}
