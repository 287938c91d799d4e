// Record intake of an accepted connection: the message server (event loop,
// per-connection input, whole-record callbacks) against the plain way of
// reading a length-prefixed record, two blocking reads per record.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "lib/core/lib.h"
#include "lib/core/message.h"
#include "lib/core/thread.h"

namespace {

constexpr int kBatch = 64;

// Builds kBatch copies of one record, a two-byte length with the high byte first followed by that
// many 'r' bytes. For body 1021 (0x3fd) the header bytes are 0x03 and 0xfd, each record is 1023
// bytes and a batch is 65,472 bytes.
std::string batch(size_t body) {
    std::string rec;
    rec += static_cast<char>(body >> 8);
    rec += static_cast<char>(body & 0xff);
    rec += std::string(body, 'r');
    std::string out;
    for (int i = 0; i < kBatch; i++) {
        out += rec;
    }
    return out;
}

struct Counter {
    long records = 0;
    // Sized so that any length a two-byte header can express, up to 65535, fits.
    uint8_t body[65536];
};

// Read callback: it takes the header, then exactly len body bytes into the Counter's shared
// buffer. A result of zero or less from either read is passed back unchanged, and a record is
// counted only when both reads succeed. A zero-length record skips the second read.
int count_read(message_endpoint *ep, message_entry *e, int) {
    auto *c = static_cast<Counter *>(ep->owner);
    uint8_t hdr[2];
    int r = message_entry_read(e, hdr, 2);
    if (r <= 0) {
        return r;
    }
    uint32_t len = (hdr[0] << 8) | hdr[1];
    if (len > 0 && (r = message_entry_read(e, c->body, len)) <= 0) {
        return r;
    }
    c->records++;
    return 0;
}

int accept_all(message_endpoint *, message_entry *, int) {
    return 0;
}

// Runs at most one ready task per call. Callers loop on it until they see the progress they wait
// for.
void step(lib_globals *lg) {
    thread rec;
    if (thread_fetch(lg, &rec) != nullptr) {
        thread_call(&rec);
    }
}

// Each iteration writes one batch to the connected client socket and turns the event loop until
// the read callback has counted all kBatch records. The time therefore covers the server's whole
// intake of the batch.
void BM_MessageServerRecords(benchmark::State &state) {
    char dir[] = "/tmp/msgbenchXXXXXX";
    if (mkdtemp(dir) == nullptr) {
        state.SkipWithError("no temporary directory");
        return;
    }
    std::string path = std::string(dir) + "/s";
    lib_globals lg{};
    lg.master = thread_master_create();
    Counter counter;
    message_endpoint *ep = message_server_create(&lg);
    ep->owner = &counter;
    message_server_set_callback(ep, MESSAGE_CALLBACK_CONNECT, accept_all);
    message_server_set_callback(ep, MESSAGE_CALLBACK_READ, count_read);
    message_server_set_style_domain(ep, path.c_str());
    if (message_server_start(ep) != 0) {
        state.SkipWithError("server did not start");
        return;
    }
    int c = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
    connect(c, reinterpret_cast<sockaddr *>(&a), sizeof a);
    step(&lg);  // accept

    std::string bytes = batch(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        // The target is taken before the write, so the iteration ends exactly when this batch's
        // records are counted.
        long want = counter.records + kBatch;
        if (write(c, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
            state.SkipWithError("short write");
            break;
        }
        while (counter.records < want) {
            step(&lg);
        }
    }
    // Reports records, so the rate reads as records per second.
    state.SetItemsProcessed(counter.records);
    close(c);
    message_server_stop(ep);
    message_server_delete(ep);
    thread_master_finish(lg.master);
    unlink(path.c_str());
    rmdir(dir);
}

// Loops over short reads. It returns false on end of file or an error, leaving buf partly filled.
bool read_exact(int fd, uint8_t *buf, size_t n) {
    while (n > 0) {
        ssize_t r = read(fd, buf, n);
        if (r <= 0) {
            return false;
        }
        buf += r;
        n -= static_cast<size_t>(r);
    }
    return true;
}

// Writer and reader share one thread, so each batch is written whole before any of it is read.
// Each record then takes two blocking read_exact calls, whose results go unchecked.
void BM_PlainReadRecords(benchmark::State &state) {
    int sv[2];
    socketpair(AF_UNIX, SOCK_STREAM, 0, sv);
    std::string bytes = batch(static_cast<size_t>(state.range(0)));
    static uint8_t body[65536];
    long records = 0;
    for (auto _ : state) {
        if (write(sv[0], bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
            state.SkipWithError("short write");
            break;
        }
        for (int i = 0; i < kBatch; i++) {
            uint8_t hdr[2];
            read_exact(sv[1], hdr, 2);
            read_exact(sv[1], body, (hdr[0] << 8) | hdr[1]);
            records++;
        }
    }
    state.SetItemsProcessed(records);
    close(sv[0]);
    close(sv[1]);
}

}  // namespace

// The arguments are body lengths in bytes.
BENCHMARK(BM_MessageServerRecords)->Arg(22)->Arg(1021);
BENCHMARK(BM_PlainReadRecords)->Arg(22)->Arg(1021);

BENCHMARK_MAIN();
