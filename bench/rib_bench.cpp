// RIB route download: the route codec alone, and routes bundled by the RIB
// client onto a socket that a second thread drains, at 1 to 64 nexthops;
// counters give the writes per 1000 routes and, for the VR/VRF
// interleaving worst case, how small the bundles get. On the receiving
// side, the client's reader takes bundles a second thread keeps sending and
// parses every route, beside the floor of that work: reading the same bytes
// and dropping them (its counter x_floor is the ratio of the two rates).
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "lib/clients/rib_client.h"
#include "lib/core/lib.h"
#include "lib/core/message.h"
#include "lib/core/thread.h"
#include "lib/core/vector.h"
#include "lib/core/vr.h"

namespace {

// One /24 add route with metric 10. Nexthop i gets first field i+1 and a gateway one above the
// previous one's.
rib_route_ipv4 make_route(int nexthops) {
    rib_route_ipv4 r{};
    r.flags = RIB_ROUTE_FLAG_ADD;
    r.prefixlen = 24;
    r.metric = 10;
    r.prefix.s_addr = htonl(0x0a000000);
    r.cindex = RIB_ROUTE_IPV4_CTYPE_NEXTHOP;
    r.num_nexthops = static_cast<uint8_t>(nexthops);
    for (int i = 0; i < nexthops; i++) {
        r.nexthop[i] = {static_cast<uint32_t>(i + 1), {htonl(0xc0000201 + i)}};
    }
    return r;
}

// p and room are reset each iteration, so every call encodes the same route at the start of a full
// 4096-byte buffer.
void BM_EncodeRouteIpv4(benchmark::State &state) {
    rib_route_ipv4 r = make_route(static_cast<int>(state.range(0)));
    uint8_t buf[4096];
    for (auto _ : state) {
        uint8_t *p = buf;
        uint16_t room = sizeof buf;
        benchmark::DoNotOptimize(rib_encode_route_ipv4(&p, &room, &r));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EncodeRouteIpv4)->Arg(1)->Arg(8)->Arg(64);

// Encodes once outside the loop. Each iteration zeroes the output and resets p and room to exactly
// the encoded length, so every decode sees identical input.
void BM_DecodeRouteIpv4(benchmark::State &state) {
    rib_route_ipv4 r = make_route(static_cast<int>(state.range(0)));
    uint8_t buf[4096];
    uint8_t *p = buf;
    uint16_t room = sizeof buf;
    int len = rib_encode_route_ipv4(&p, &room, &r);
    for (auto _ : state) {
        rib_route_ipv4 out;
        std::memset(&out, 0, sizeof out);
        p = buf;
        room = static_cast<uint16_t>(len);
        benchmark::DoNotOptimize(rib_decode_route_ipv4(&p, &room, &out));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DecodeRouteIpv4)->Arg(1)->Arg(8)->Arg(64);

// A RIB client and handler put together by hand on one end of a socket
// pair, as a connection would leave them.
struct Rig {
    lib_globals lg{};
    // The client and handler are heap objects owned by Rig and deleted in its destructor.
    rib_client *rc = new rib_client{};
    rib_client_handler *h = new rib_client_handler{};
    message_endpoint ep{};
    int sv[2] = {-1, -1};
    std::atomic<bool> stop{false};
    // Total bytes the reader thread has drained, written only by that thread.
    std::atomic<long> bytes{0};
    std::thread reader;

    // Links client and handler to each other, marks the handler connected with ep (on sv[0]) as
    // its connection, then runs the handler's create callback. The reader thread empties sv[1]
    // until read returns zero or fails.
    Rig() {
        lg.master = thread_master_create();
        socketpair(AF_UNIX, SOCK_STREAM, 0, sv);
        ep.fd = sv[0];
        rc->cpm.lg = &lg;
        rc->cpm.size = RIB_CLIENT_SIZE;
        rc->cpm.handler_size = RIB_CLIENT_HANDLER_SIZE;
        rc->cpm.handler = &h->cpm;
        h->cpm.client = &rc->cpm;
        h->cpm.connected = 1;
        h->cpm.mc = &ep;
        rib_client_handler_create_cb(&h->cpm);
        reader = std::thread([this] {
            std::vector<char> buf(1 << 16);
            for (;;) {
                ssize_t n = read(sv[1], buf.data(), buf.size());
                if (n <= 0) {
                    return;
                }
                bytes += n;
            }
        });
    }
    // Order matters: the queue is emptied by running tasks and the handler is freed, then sv[0]'s
    // write side is shut. The reader's read sees end of file and returns, so join can finish.
    ~Rig() {
        // Let the queue empty before the reader goes.
        while (h->queue.next != &h->queue) {
            thread rec;
            if (thread_fetch(&lg, &rec) != nullptr) {
                thread_call(&rec);
            }
        }
        rib_client_handler_free_cb(&h->cpm);
        shutdown(sv[0], SHUT_WR);
        reader.join();
        close(sv[0]);
        close(sv[1]);
        thread_master_finish(lg.master);
        delete h;
        delete rc;
    }
    // Runs the write task whenever the socket takes more.
    void pump() {
        // The queue is a circular list whose head is its own sentinel: it is empty when next
        // points back to the head.
        if (h->queue.next != &h->queue) {
            thread rec;
            if (thread_fetch(&lg, &rec) != nullptr) {
                thread_call(&rec);
            }
        }
    }
};

// Each iteration bundles one route. With interleaving the vrf alternates 0, 1, 0, … so consecutive
// routes never share a VRF. The flush sends the last partial bundle. The rise in msg_id across the
// run is taken as the message count, so 16 messages for 1000 routes gives a counter of 16.
void BM_BundleRoutesIpv4(benchmark::State &state) {
    Rig rig;
    rib_route_ipv4 r = make_route(static_cast<int>(state.range(0)));
    bool interleave = state.range(1) != 0;
    long routes = 0;
    uint32_t first_id = rig.h->cpm.msg_id;
    for (auto _ : state) {
        uint32_t vrf = interleave ? static_cast<uint32_t>(routes & 1) : 0;
        rib_client_bundle_route_ipv4(0, vrf, rig.rc, &r);
        routes++;
        rig.pump();
    }
    rib_client_flush_route_ipv4(rig.rc);
    long messages = static_cast<long>(rig.h->cpm.msg_id - first_id);
    state.SetItemsProcessed(routes);
    state.counters["msgs_per_1000_routes"] =
        routes > 0 ? 1000.0 * static_cast<double>(messages) / static_cast<double>(routes) : 0;
}
BENCHMARK(BM_BundleRoutesIpv4)
    ->Args({1, 0})
    ->Args({8, 0})
    ->Args({64, 0})
    ->Args({1, 1})
    ->ArgNames({"nexthops", "vrf_interleave"});

// A stream of full IPv4 bundles of 1-nexthop routes, sent over and over on
// one end of a socket pair by a second thread.
struct Download {
    int sv[2] = {-1, -1};
    std::vector<uint8_t> stream;
    long routes_per_stream = 0;
    std::atomic<bool> stop{false};
    std::thread writer;

    // Fills the stream with whole messages until it reaches at least 64 KiB. Each message packs as
    // many encoded routes as fit after the header, counting them in routes_per_stream.
    // cpm_msg_compose then writes a header with a rising id and the payload length p - msg -
    // CPM_MSG_HEADER_SIZE.
    Download() {
        socketpair(AF_UNIX, SOCK_STREAM, 0, sv);
        rib_route_ipv4 r = make_route(1);
        uint32_t id = 0;
        while (stream.size() < (1u << 16)) {
            uint8_t msg[CPM_MSG_BUF_SIZE];
            uint8_t *p = msg + CPM_MSG_HEADER_SIZE;
            uint16_t room = CPM_MSG_BUF_SIZE - CPM_MSG_HEADER_SIZE;
            while (rib_encode_route_ipv4(&p, &room, &r) > 0) {
                routes_per_stream++;
            }
            int len = cpm_msg_compose(msg, sizeof msg, 0, 0, RIB_MSG_ROUTE_IPV4, ++id,
                                      static_cast<uint32_t>(p - msg - CPM_MSG_HEADER_SIZE));
            stream.insert(stream.end(), msg, msg + len);
        }
        // Resends the stream until stop is set or a send fails. MSG_NOSIGNAL turns a closed peer
        // into a failed send rather than SIGPIPE.
        writer = std::thread([this] {
            while (!stop) {
                size_t done = 0;
                while (done < stream.size() && !stop) {
                    ssize_t n =
                        send(sv[1], stream.data() + done, stream.size() - done, MSG_NOSIGNAL);
                    if (n <= 0) {
                        return;
                    }
                    done += static_cast<size_t>(n);
                }
            }
        });
    }
    // stop is set first, and shutting sv[0] in both directions makes a blocked send fail, so join
    // returns.
    ~Download() {
        stop = true;
        shutdown(sv[0], SHUT_RDWR);
        writer.join();
        close(sv[0]);
        close(sv[1]);
    }
};

// Set by BM_ReadFloor, which is registered first, and read by BM_ReadBundlesIpv4. While it is
// still zero, x_floor is left out.
double g_floor_bytes_per_second = 0;

double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// One read of up to CPM_MSG_INPUT_SIZE bytes per iteration. The rate is bytes over the wall time
// of the whole loop.
void BM_ReadFloor(benchmark::State &state) {
    Download d;
    std::vector<uint8_t> buf(CPM_MSG_INPUT_SIZE);
    long bytes = 0;
    auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        ssize_t n = read(d.sv[0], buf.data(), buf.size());
        benchmark::DoNotOptimize(buf.data());
        bytes += n > 0 ? n : 0;
    }
    g_floor_bytes_per_second = static_cast<double>(bytes) / seconds_since(t0);
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_ReadFloor)->UseRealTime();

// Reset before each run and raised once per parsed route by count_route.
long g_routes_read = 0;

int count_route(cpm_msg_header *, void *, void *) {
    g_routes_read++;
    return 0;
}

// Sets up only what reading needs: a thread master, one VR at index 0, and a client whose parser
// and callback tables hold only the IPv4 route entry. The handler gets an input buffer, and each
// iteration is one cpm_client_read_msg on the socket's reading end.
void BM_ReadBundlesIpv4(benchmark::State &state) {
    Download d;
    lib_globals lg{};
    lg.master = thread_master_create();
    lg.vr_vec = vector_init(1);
    kva_vr *vr = kva_vr_new();
    vector_set_index(lg.vr_vec, 0, vr);
    auto *rc = new rib_client{};
    auto *h = new rib_client_handler{};
    message_endpoint ep{};
    ep.fd = d.sv[0];
    ep.owner = &h->cpm;
    rc->cpm.lg = &lg;
    rc->cpm.max_msg_type = RIB_MSG_MAX;
    rc->cpm.parser = rc->parser;
    rc->cpm.callback = rc->callback;
    rc->parser[RIB_MSG_ROUTE_IPV4] = rib_parse_route_ipv4;
    rc->callback[RIB_MSG_ROUTE_IPV4] = count_route;
    h->cpm.client = &rc->cpm;
    h->cpm.size_in = CPM_MSG_BUF_SIZE;
    std::vector<uint8_t> input(CPM_MSG_INPUT_SIZE);
    h->cpm.in.data = input.data();
    h->cpm.in.size = static_cast<uint32_t>(input.size());
    g_routes_read = 0;
    auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        cpm_client_read_msg(&ep, nullptr, ep.fd);
    }
    double seconds = seconds_since(t0);
    // Bytes are derived from routes. For example, if a 65,600-byte stream holds 1,000 routes and
    // 5,000 were read, bytes is 328,000. x_floor is floor rate / this rate, so 2 means reading and
    // dropping runs twice as fast as parsing.
    auto bytes = static_cast<double>(g_routes_read) * static_cast<double>(d.stream.size()) /
                 static_cast<double>(d.routes_per_stream);
    state.SetItemsProcessed(g_routes_read);
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
    if (g_floor_bytes_per_second > 0 && bytes > 0) {
        state.counters["x_floor"] = g_floor_bytes_per_second / (bytes / seconds);
    }
    delete h;
    delete rc;
    vector_free(lg.vr_vec);
    kva_vr_free(vr);
    thread_master_finish(lg.master);
}
BENCHMARK(BM_ReadBundlesIpv4)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
