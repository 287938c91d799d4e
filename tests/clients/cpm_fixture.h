// A small CPM world for the client and server tests: an event loop with one
// virtual router, a server whose service request carries {protocol, client
// id} and is answered in kind, and clients that announce themselves on
// connect and record what reaches their parsers.
#pragma once

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "lib/clients/cpm_client.h"
#include "lib/clients/cpm_server.h"
#include "lib/core/lib.h"
#include "lib/core/list.h"
#include "lib/core/message.h"
#include "lib/core/thread.h"
#include "lib/core/vector.h"
#include "lib/core/vr.h"
#include "lib/core/wire.h"
#include "tests/support/loop_until.h"

namespace cpmtest {

// Socket path shared by Server, Client, RawServer and raw_connect. A server and a RawServer in one
// test would compete for it.
constexpr const char *kPath = "/tmp/.cpmtest";
constexpr uint16_t kTypeService = 0;
constexpr uint16_t kTypeData = 1;
// kTypeCount sizes every parser and callback table here and is installed as the server's
// max_msg_type, so types from 3 up fall outside the tables.
constexpr uint16_t kTypeCount = 3;  // type 2 has no parser
// Default entry size handed to cpm_server_create. RefusesConnectionsBelowTheEntrySize passes one
// less than CPM_SERVER_ENTRY_MIN_SIZE instead.
constexpr uint16_t kEntrySize = 9000;

// Writes through wire::Writer so that hand-built bodies use the library's own byte order; get32
// reads the same way back.
inline void put32(uint8_t *p, uint32_t v) {
    wire::Writer(p, 4).l(v);
}

inline uint32_t get32(const uint8_t *p) {
    return wire::Reader(p, 4).l();
}

// Wire bytes of a header and body.
inline std::string frame(uint32_t vr, uint16_t type, uint16_t length, uint32_t id,
                         const std::string &body) {
    // The header's length is written as given, not computed from the body. This lets tests send a
    // header whose length disagrees with the bytes behind it, such as length 15 with no body. The
    // VRF field is always 0.
    uint8_t h[CPM_MSG_HEADER_SIZE];
    uint8_t *p = h;
    uint16_t room = sizeof h;
    cpm_msg_header hdr{vr, 0, type, length, id};
    cpm_encode_header(&p, &room, &hdr);
    return std::string(reinterpret_cast<char *>(h), sizeof h) + body;
}

// Builds the lib_globals that clients and servers take: one thread master and a VR vector holding
// a single VR with id 0 at index 0. The destructor frees the vector and the VR before finishing
// the master.
struct Loop {
    lib_globals lg{};
    kva_vr *vr = nullptr;
    Loop() {
        lg.master = thread_master_create();
        lg.vr_vec = vector_init(1);
        vr = kva_vr_new();
        vr->id = 0;
        vector_set_index(lg.vr_vec, 0, vr);
    }
    ~Loop() {
        vector_free(lg.vr_vec);
        kva_vr_free(vr);
        thread_master_finish(lg.master);
    }
    // Runs tasks until done() holds or ten seconds pass.
    bool run_until(const std::function<bool()> &done) { return loop_until(&lg, done, 10); }
    // Runs for about 50 ms.
    void settle() {
        // The predicate counts its own calls and turns true on the 201st, so the loop runs 200
        // polls whatever arrives.
        int n = 0;
        run_until([&] { return ++n > 200; });
    }
};

// One message as a callback saw it; the body is copied because the parser's string dies when the
// callback returns.
struct Received {
    uint16_t type;
    uint32_t msg_id;
    std::string body;
};

// Both parsers take the whole body as a string; a service body decodes to
// {protocol, client id}, and "fail" makes a parser fail.
inline int parse_body(uint8_t **pnt, uint16_t *size, cpm_msg_header *header, void *arg,
                      cpm_callback_fn callback) {
    // The whole remaining size is taken as the body, and *pnt and *size are moved to the end so
    // the caller sees every byte consumed. The callback gets a pointer to this local string, valid
    // only during the call.
    std::string body(reinterpret_cast<char *>(*pnt), *size);
    *pnt += *size;
    *size = 0;
    if (body == "fail") {
        return -1;
    }
    return callback(header, arg, &body);
}

struct Server {
    // The static callbacks receive only an entry, so they reach the counters of the live Server
    // through this pointer. It is set by the constructor and cleared by the destructor, so only
    // one Server can exist at a time.
    static inline Server *current = nullptr;
    Loop &loop;
    cpm_server *srv = nullptr;
    // Indexed by message type. Type 2 has a callback but no parser.
    cpm_parser_fn parser[kTypeCount] = {parse_body, parse_body, nullptr};
    cpm_callback_fn callback[kTypeCount] = {on_service, on_data, on_data};
    std::vector<Received> got;
    int connects = 0;
    int disconnects = 0;
    int frees = 0;

    // The tables are installed only when creation succeeded. srv->parser and srv->callback point
    // into this object, which is why the destructor deletes srv before anything else goes.
    explicit Server(Loop &l, uint16_t entry_size = kEntrySize) : loop(l) {
        current = this;
        srv = cpm_server_create(&l.lg, kPath, nullptr, sizeof(cpm_server), entry_size,
                                sizeof(cpm_server_group), on_connect, on_disconnect, on_free);
        if (srv != nullptr) {
            srv->max_msg_type = kTypeCount;
            srv->parser = parser;
            srv->callback = callback;
        }
    }
    ~Server() {
        cpm_server_delete(srv);
        current = nullptr;
    }
    static int on_connect(cpm_server_entry *) { return ++current->connects; }
    static int on_disconnect(cpm_server_entry *) { return ++current->disconnects; }
    static int on_free(cpm_server_entry *) { return ++current->frees; }

    // Accepts only an 8-byte body of protocol then client id; any other size fails the parser.
    // After registering, the reply is built from entry->service, so it carries what registration
    // chose rather than what was presented. For example, two clients of protocol 4 that present id
    // 0 both read 4 back, as ClientIdGroups checks. The reply reuses the request's msg_id, with
    // type 0 and an 8-byte body.
    static int on_service(cpm_msg_header *header, void *arg, void *msg) {
        auto *entry = static_cast<cpm_server_entry *>(arg);
        const std::string &body = *static_cast<std::string *>(msg);
        if (body.size() != 8) {
            return -1;
        }
        auto *p = reinterpret_cast<const uint8_t *>(body.data());
        cpm_service service{};
        service.protocol = get32(p);
        service.client_id = get32(p + 4);
        current->got.push_back({header->type, header->msg_id, body});
        cpm_server_service_register(header, entry, &service);
        put32(entry->send_buf + CPM_MSG_HEADER_SIZE, entry->service.protocol);
        put32(entry->send_buf + CPM_MSG_HEADER_SIZE + 4, entry->service.client_id);
        return cpm_server_send_message(entry, 0, 0, kTypeService, header->msg_id, 8);
    }
    static int on_data(cpm_msg_header *header, void *, void *msg) {
        current->got.push_back({header->type, header->msg_id, *static_cast<std::string *>(msg)});
        return 0;
    }
    // Groups are looked up by vector index; the tests pass the protocol number, as in group(4).
    cpm_server_group *group(uint32_t id) const {
        return static_cast<cpm_server_group *>(vector_lookup_index(srv->groups, id));
    }
    // Walks the group's connection list from head, counting its entries.
    static int group_size(const cpm_server_group *g) {
        int n = 0;
        for (auto *e = g->head; e != nullptr; e = e->next) {
            n++;
        }
        return n;
    }
};

struct Client {
    // The static callbacks get only a handler, so h->client is mapped back to its Client here. The
    // destructor erases the entry before deleting the client.
    static inline std::map<cpm_client *, Client *> all;
    Loop &loop;
    cpm_client *cl = nullptr;
    uint32_t protocol;
    uint32_t present_id = 0;  // client id announced on connect
    cpm_parser_fn parser[kTypeCount] = {parse_body, parse_body, nullptr};
    cpm_callback_fn callback[kTypeCount] = {on_reply, on_data, on_data};
    // Two services are offered; the constructor selects entry 0.
    static constexpr cpm_client_service kServices[2] = {{0, 0}, {1, 1}};
    std::vector<Received> got;
    uint32_t client_id = 0;
    int connected_calls = 0;

    // With with_connected false, no connect callback is registered, so no service request goes out
    // and client_id stays 0.
    Client(Loop &l, uint32_t proto, bool with_connected = true) : loop(l), protocol(proto) {
        cl = cpm_client_create(&l.lg, 1, kPath, 0, sizeof(cpm_client), sizeof(cpm_client_handler),
                               kTypeCount, nullptr, nullptr,
                               with_connected ? on_connected : nullptr, 0);
        all[cl] = this;
        cl->parser = parser;
        cl->callback = callback;
        cpm_client_set_service_table(cl, kServices, 2);
        cpm_client_set_protocol(cl, proto);
        cpm_client_set_service(cl, 0);
    }
    ~Client() {
        all.erase(cl);
        cpm_client_delete(cl);
    }
    cpm_client_handler *h() const { return cl->handler; }
    bool connected() const { return h()->connected != 0; }

    // Sends the 8-byte service request of protocol and present_id. present_id is 0 unless the test
    // sets it before starting, as ClientIdGroups does to join an existing group.
    static int on_connected(cpm_client_handler *h) {
        Client *c = all[h->client];
        c->connected_calls++;
        put32(h->buf + CPM_MSG_HEADER_SIZE, c->protocol);
        put32(h->buf + CPM_MSG_HEADER_SIZE + 4, c->present_id);
        return cpm_client_send_message(h, 0, 0, kTypeService, 8, nullptr);
    }
    // Only the client id, at bytes 4 to 7 of the reply, is used. Tests poll client_id to learn
    // that the handshake finished.
    static int on_reply(cpm_msg_header *header, void *arg, void *msg) {
        auto *h = static_cast<cpm_client_handler *>(arg);
        Client *c = all[h->client];
        const std::string &body = *static_cast<std::string *>(msg);
        auto *p = reinterpret_cast<const uint8_t *>(body.data());
        cpm_service service{};
        service.client_id = get32(p + 4);
        cpm_client_id_set(h->client, &service);
        c->client_id = service.client_id;
        c->got.push_back({header->type, header->msg_id, body});
        return 0;
    }
    static int on_data(cpm_msg_header *header, void *arg, void *msg) {
        auto *h = static_cast<cpm_client_handler *>(arg);
        all[h->client]->got.push_back(
            {header->type, header->msg_id, *static_cast<std::string *>(msg)});
        return 0;
    }
    // The body goes into the handler's buffer right after the header. Its size is cast to
    // uint16_t, and the optional id receives the message id that was used.
    int send(uint16_t type, const std::string &body, uint32_t *id = nullptr) {
        memcpy(h()->buf + CPM_MSG_HEADER_SIZE, body.data(), body.size());
        return cpm_client_send_message(h(), 0, 0, type, static_cast<uint16_t>(body.size()), id);
    }
};

// A hand-made peer on the server's path, for the client tests: it accepts
// one connection and speaks raw bytes.
struct RawServer {
    // lfd listens on kPath; fd is the one accepted connection, or -1 before accept_one and after a
    // test closes it.
    int lfd = -1;
    int fd = -1;
    RawServer() {
        // Removes any leftover socket file so bind can claim the path.
        unlink(kPath);
        lfd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        // Copying at most size-1 bytes into the zeroed address keeps sun_path NUL-terminated.
        strncpy(a.sun_path, kPath, sizeof a.sun_path - 1);
        bind(lfd, reinterpret_cast<sockaddr *>(&a), sizeof a);
        listen(lfd, 4);
    }
    ~RawServer() {
        if (fd >= 0) {
            close(fd);
        }
        close(lfd);
        unlink(kPath);
    }
    // Blocks until a client connects. Connected calls it right after rib_client_start.
    bool accept_one() {
        fd = accept(lfd, nullptr, nullptr);
        return fd >= 0;
    }
    void send(const std::string &bytes) const {
        ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    // Reads what has arrived within a short wait.
    std::string drain() const {
        std::string out;
        char buf[8192];
        for (;;) {
            // The timeout is reset on each pass. read returns -1 after 100 ms with nothing to
            // read, or 0 on close, and both end the loop, so drain returns only after a quiet 100
            // ms.
            timeval tv{0, 100000};
            setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
            ssize_t n = read(fd, buf, sizeof buf);
            if (n <= 0) {
                return out;
            }
            out.append(buf, static_cast<size_t>(n));
        }
    }
};

// A hand-made client of the server: raw bytes out and in.
inline int raw_connect() {
    // Returns -1 and closes the socket when nothing listens at kPath.
    int s = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    strncpy(a.sun_path, kPath, sizeof a.sun_path - 1);
    if (connect(s, reinterpret_cast<sockaddr *>(&a), sizeof a) < 0) {
        close(s);
        return -1;
    }
    return s;
}

inline bool raw_closed(int fd) {
    char c;
    // True only on an orderly close. Pending data (which this consumes one byte of) and an empty
    // open socket both give false.
    return recv(fd, &c, 1, MSG_DONTWAIT) == 0;
}

}  // namespace cpmtest
