// A daemon of the suite written in C++ and built outside the tree against the
// installed library, with the standard the library's CMake package asks for
// (the project sets none). It opens the terminal server on a port, prints
// "listening N" and serves operators until SIGTERM.
//   vty_daemon PORT
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "lib/cli/cli_mode.h"
#include "lib/cli/host_cli.h"
#include "lib/cli/vty_cli.h"
#include "lib/cli/vty_serv.h"
#include "lib/core/lib.h"
#include "lib/core/thread.h"
#include "lib/ctx/lib_ctx.h"
#include "lib/log/zlog.h"

namespace {

// The module number of RIP, which names the daemon.
constexpr int kModule = 2;

int stop_pipe[2] = {-1, -1};
bool stopping = false;

void on_sigterm(int) {
    char c = 0;
    ssize_t rc = write(stop_pipe[1], &c, 1);
    (void)rc;
}

int stop_read(struct thread *) {
    stopping = true;
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: vty_daemon PORT\n");
        return 2;
    }
    lib_globals *lg = lib_create("ripd");
    if (lg == nullptr || lib_start(lg) != 0) {
        return 1;
    }
    lg->module_id = kModule;
    lg->zlog = openzlog(lg, 0, kModule, 1);
    lg->zlog->flags = 0;
    if (host_vty_init(lg) != 0 || vty_cli_init(lg) != 0 ||
        vty_server_start(lg, static_cast<uint16_t>(std::atoi(argv[1]))) != 0) {
        std::fprintf(stderr, "vty_daemon: no terminal server\n");
        return 1;
    }
    cli_sort(lg->cli_tree);
    if (pipe2(stop_pipe, O_CLOEXEC) < 0) {
        return 1;
    }
    signal(SIGTERM, on_sigterm);
    signal(SIGPIPE, SIG_IGN);
    thread_add_read(lg, stop_read, nullptr, stop_pipe[0]);
    std::printf("listening %d\n", vty_server_port(lg));
    std::fflush(stdout);
    struct thread t {};
    while (!stopping && thread_fetch(lg, &t) != nullptr) {
        thread_call(&t);
    }
    lib_stop(lg);
    return 0;
}
