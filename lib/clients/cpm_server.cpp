// The CPM server.
#include "lib/clients/cpm_server.h"

// ---- Stubs, filled in next ----

struct cpm_server *cpm_server_create(struct lib_globals *, const char *, void *, uint16_t, uint16_t,
                                     uint16_t, cpm_server_entry_fn, cpm_server_entry_fn,
                                     cpm_server_entry_fn) {
    return nullptr;
}
void cpm_server_delete(struct cpm_server *) {}
void cpm_server_set_version(struct cpm_server *, uint16_t) {}
void cpm_server_set_protocol(struct cpm_server *, uint32_t) {}
int cpm_server_connect(struct message_endpoint *, struct message_entry *, int) {
    return -1;
}
int cpm_server_read_cb(struct message_endpoint *, struct message_entry *, int) {
    return -1;
}
int cpm_server_disconnect_cb(struct message_endpoint *, struct message_entry *, int) {
    return 0;
}
struct cpm_server_group *cpm_server_service_register(struct cpm_msg_header *,
                                                     struct cpm_server_entry *,
                                                     struct cpm_service *) {
    return nullptr;
}
int cpm_server_send_message(struct cpm_server_entry *, uint32_t, uint32_t, uint16_t, uint32_t,
                            uint16_t) {
    return -1;
}
int cpm_server_enqueue(struct cpm_server_entry *, const uint8_t *, uint16_t, uint16_t) {
    return -1;
}
int cpm_server_dequeue(struct thread *) {
    return 0;
}
void cpm_server_entry_free(struct cpm_server_entry *) {}
void cpm_service_dump(struct lib_globals *, const struct cpm_service *) {}
