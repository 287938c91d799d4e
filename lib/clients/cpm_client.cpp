// The module message header and the CPM client.
#include "lib/clients/cpm_client.h"

#include <cstring>

#include "lib/log/zlog.h"

namespace {

void put32(uint8_t *p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

void put16(uint8_t *p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}

uint32_t get32(const uint8_t *p) {
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

uint16_t get16(const uint8_t *p) {
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

}  // namespace

int cpm_encode_header(uint8_t **pnt, uint16_t *size, const struct cpm_msg_header *header) {
    if (*size < CPM_MSG_HEADER_SIZE) {
        return CPM_ERR_SHORT_HEADER;
    }
    uint8_t *p = *pnt;
    put32(p, header->vr_id);
    put32(p + 4, header->vrf_id);
    put16(p + 8, header->type);
    put16(p + 10, header->length);
    put32(p + 12, header->msg_id);
    *pnt += CPM_MSG_HEADER_SIZE;
    *size -= CPM_MSG_HEADER_SIZE;
    return CPM_MSG_HEADER_SIZE;
}

int cpm_decode_header(uint8_t **pnt, uint16_t *size, struct cpm_msg_header *header) {
    if (*size < CPM_MSG_HEADER_SIZE) {
        return CPM_ERR_SHORT_HEADER;
    }
    const uint8_t *p = *pnt;
    header->vr_id = get32(p);
    header->vrf_id = get32(p + 4);
    header->type = get16(p + 8);
    header->length = get16(p + 10);
    header->msg_id = get32(p + 12);
    *pnt += CPM_MSG_HEADER_SIZE;
    *size -= CPM_MSG_HEADER_SIZE;
    return CPM_MSG_HEADER_SIZE;
}

void cpm_header_dump(struct lib_globals *lg, const struct cpm_msg_header *header) {
    zlog_info(lg, "CPM Message Header");
    zlog_info(lg, " VR ID: %lu", static_cast<unsigned long>(header->vr_id));
    zlog_info(lg, " VRF ID: %lu", static_cast<unsigned long>(header->vrf_id));
    zlog_info(lg, " Message type: %d", header->type);
    zlog_info(lg, " Message length: %d", header->length);
    zlog_info(lg, " Message ID: 0x%08x", header->msg_id);
}

int cpm_owner_id_to_proto_id(uint16_t owner_id) {
    static constexpr int kProto[] = {0, 42, 4, 44, 11, 5, 2, 3, 6, 0, 0, 36};
    return owner_id < sizeof kProto / sizeof kProto[0] ? kProto[owner_id] : 0;
}

// ---- Stubs, filled in next ----

struct cpm_client *cpm_client_create(struct lib_globals *, uint16_t, const char *, uint16_t,
                                     uint16_t, uint16_t, uint16_t, cpm_client_handler_fn,
                                     cpm_client_handler_fn, cpm_client_handler_fn, int) {
    return nullptr;
}
int cpm_client_set_service(struct cpm_client *, uint32_t) {
    return CPM_ERR_UNKNOWN_SERVICE;
}
void cpm_client_set_service_table(struct cpm_client *, const struct cpm_client_service *,
                                  uint32_t) {}
void cpm_client_set_version(struct cpm_client *, uint16_t) {}
void cpm_client_set_protocol(struct cpm_client *, uint32_t) {}
void cpm_client_set_parser(struct cpm_client *, uint16_t, cpm_parser_fn) {}
void cpm_client_set_callback(struct cpm_client *, uint16_t, cpm_callback_fn) {}
void cpm_client_set_disconnect_callback(struct cpm_client *, cpm_client_disconnect_fn) {}
void cpm_client_id_set(struct cpm_client *, const struct cpm_service *) {}
void cpm_client_id_unset(struct cpm_client *) {}
int cpm_client_start(struct cpm_client *) {
    return 0;
}
void cpm_client_stop(struct cpm_client *) {}
void cpm_client_delete(struct cpm_client *) {}
int cpm_client_send_message(struct cpm_client_handler *, uint32_t, uint32_t, uint16_t, uint16_t,
                            uint32_t *) {
    return -1;
}
int cpm_client_connect_cb(struct message_endpoint *, struct message_entry *, int) {
    return -1;
}
int cpm_client_disconnect_cb(struct message_endpoint *, struct message_entry *, int) {
    return 0;
}
int cpm_client_read_msg(struct message_endpoint *, struct message_entry *, int) {
    return -1;
}
int cpm_client_recv(struct cpm_client_handler *, int) {
    return -1;
}
int cpm_client_read_sync(struct message_endpoint *, struct message_entry *, int,
                         struct cpm_msg_header *, uint16_t *) {
    return -1;
}
struct listnode *cpm_client_pending_message(struct cpm_client_handler *,
                                            const struct cpm_msg_header *) {
    return nullptr;
}
int cpm_client_process_pending_msg(struct thread *) {
    return 0;
}
int cpm_client_reconnect_timer(struct thread *) {
    return 0;
}
