// The log daemon's intake: records per second and daemon CPU per record
// from 1, 10 and 100 sending processes, 200- and 1000-byte texts, virtual
// router 0 (one file) and 3 (its file and the privileged one), with 0 or 2
// terminals drained by a reader. The daemon runs in this process on the
// real collector socket, inside private mounts. The senders are started,
// connected and accepted before the clock starts; it stops at the last
// line.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "lib/core/lib.h"
#include "lib/core/list.h"
#include "lib/core/memory.h"
#include "lib/core/thread.h"
#include "lib/ctx/lib_ctx.h"
#include "lib/log/tesk_msg.h"
#include "teskd/tesk.h"
#include "teskd/tesk_admin.h"
#include "teskd/tesk_fanout.h"
#include "teskd/tesk_server.h"
#include "teskd/tesk_vr.h"

namespace {

constexpr int kRecords = 100000;

lib_globals *lg = nullptr;

bool private_mounts() {
    if (unshare(CLONE_NEWNS) < 0 ||
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) < 0) {
        return false;
    }
    mkdir("/var/local/korvi", 0755);
    return mount("tmpfs", "/tmp", "tmpfs", 0, nullptr) == 0 &&
           mount("tmpfs", "/var/local/korvi", "tmpfs", 0, nullptr) == 0;
}

bool start_daemon() {
    memory_init(TESK_MODULE_ID);
    lg = lib_create("teskd");
    if (lg == nullptr || lib_start(lg) < 0) {
        return false;
    }
    lg->module_id = TESK_MODULE_ID;
    if (tesk_globals_init(lg) != 0) {
        return false;
    }
    tesk_vgb->server = tesk_server_init(lg);
    return tesk_vgb->server != nullptr && tesk_add_vr("blue", 3) == 0 &&
           tesk_set_log_file(0, nullptr) == 0 && tesk_set_log_file(3, nullptr) == 0;
}

int connect_collector() {
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    strcpy(sa.sun_path, TESK_SERVER_PATH);
    if (connect(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

std::string record(uint32_t vr_id, const std::string &text) {
    tesk_msg_hdr h{};
    h.vr_id = vr_id;
    h.type = TESK_MSG_TYPE_DATA;
    h.module = 44;
    h.pid = static_cast<uint32_t>(getpid());
    h.priority = 6;
    h.length = static_cast<uint32_t>(text.size());
    return std::string(reinterpret_cast<const char *>(&h), sizeof h) + text;
}

// A sender connects, says it is ready and, once the start comes (the last
// end of `go` closes), writes its records one write each, as a module's
// client does. Forking and connecting stay out of the timed part.
pid_t start_sender(uint32_t vr_id, size_t text_len, int count, const int ready[2],
                   const int go[2]) {
    pid_t pid = fork();
    if (pid == 0) {
        close(ready[0]);
        close(go[1]);
        int fd = connect_collector();
        std::string rec = record(vr_id, std::string(text_len, 'b'));
        char c = 'r';
        if (fd < 0 || write(ready[1], &c, 1) != 1) {
            _exit(1);
        }
        ssize_t n = read(go[0], &c, 1);  // end of file is the start
        (void)n;
        for (int i = 0; i < count; i++) {
            if (write(fd, rec.data(), rec.size()) != static_cast<ssize_t>(rec.size())) {
                _exit(1);
            }
        }
        _exit(0);
    }
    return pid;
}

// Runs the daemon's tasks until done() holds.
template <typename F>
void run_until(F done) {
    struct thread task {};
    while (!done() && thread_fetch(lg, &task) != nullptr) {
        thread_call(&task);
    }
}

struct Drainer {
    std::vector<int> masters;
    std::vector<std::string> paths;
    std::atomic<bool> run{true};
    std::thread reader;
    explicit Drainer(int n) {
        for (int i = 0; i < n; i++) {
            int m, s;
            char name[128];
            termios raw{};
            cfmakeraw(&raw);
            if (openpty(&m, &s, name, &raw, nullptr) == 0) {
                masters.push_back(m);
                paths.emplace_back(name);
                close(s);
            }
        }
        if (masters.empty()) {
            return;
        }
        reader = std::thread([this] {
            std::vector<pollfd> p;
            for (int m : masters) {
                p.push_back(pollfd{m, POLLIN, 0});
            }
            char buf[65536];
            while (run) {
                if (poll(p.data(), p.size(), 20) <= 0) {
                    continue;
                }
                for (pollfd &e : p) {
                    if (e.revents & POLLIN) {
                        ssize_t got = read(e.fd, buf, sizeof buf);
                        (void)got;
                    }
                }
            }
        });
    }
    ~Drainer() {
        run = false;
        if (reader.joinable()) {
            reader.join();
        }
        for (int m : masters) {
            close(m);
        }
    }
};

double thread_cpu_seconds() {
    rusage ru{};
    getrusage(RUSAGE_THREAD, &ru);
    return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
           static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

void BM_Intake(benchmark::State &state) {
    const int senders = static_cast<int>(state.range(0));
    const auto text_len = static_cast<size_t>(state.range(1));
    const auto vr_id = static_cast<uint32_t>(state.range(2));
    const int terms = static_cast<int>(state.range(3));
    if (lg == nullptr) {
        state.SkipWithError("no daemon (needs root for private mounts)");
        return;
    }
    Drainer drainer(terms);
    for (const std::string &p : drainer.paths) {
        tesk_add_term_to_vr(0, p.c_str(), TESK_TARGET_ALL);
    }
    const int per = kRecords / senders;
    const uint64_t want = static_cast<uint64_t>(per) * static_cast<uint64_t>(senders);
    for (auto _ : state) {
        int ready[2], go[2];
        if (pipe(ready) != 0 || pipe(go) != 0) {
            state.SkipWithError("no pipes");
            break;
        }
        const int32_t conns = tesk_vgb->server->conns->count;
        std::vector<pid_t> pids;
        for (int i = 0; i < senders; i++) {
            pids.push_back(start_sender(vr_id, text_len, per, ready, go));
        }
        close(ready[1]);
        close(go[0]);
        char c;
        for (int got = 0; got < senders && read(ready[0], &c, 1) == 1; got++) {
        }
        close(ready[0]);
        // Every sender accepted and waiting: the clock starts with the
        // first record.
        run_until([&] { return tesk_vgb->server->conns->count - conns >= senders; });
        uint64_t base = tesk_vr_stats_get()->lines;
        double cpu0 = thread_cpu_seconds();
        auto t0 = std::chrono::steady_clock::now();
        close(go[1]);
        run_until([&] { return tesk_vr_stats_get()->lines - base >= want; });
        auto t1 = std::chrono::steady_clock::now();
        double cpu = thread_cpu_seconds() - cpu0;
        double secs = std::chrono::duration<double>(t1 - t0).count();
        state.SetIterationTime(secs);
        state.counters["records/s"] = static_cast<double>(want) / secs;
        state.counters["cpu_ns/record"] = cpu * 1e9 / static_cast<double>(want);
        for (pid_t p : pids) {
            waitpid(p, nullptr, 0);
        }
        // The senders' connections close: their ends are read before the
        // next run.
        run_until([&] { return tesk_vgb->server->conns->count <= conns; });
        // Keep the files from growing across runs: rotation is part of the
        // work, the disk is not.
        tesk_reset_log_file(0);
        tesk_reset_log_file(3);
    }
    for (const std::string &p : drainer.paths) {
        tesk_del_term_from_vr(0, p.c_str(), TESK_TARGET_ALL);
    }
}

BENCHMARK(BM_Intake)
    ->ArgNames({"senders", "text", "vr", "terms"})
    ->ArgsProduct({{1, 10, 100}, {200, 1000}, {0, 3}, {0, 2}})
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    if (private_mounts() && !start_daemon()) {
        lg = nullptr;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
