// Stand-in until the message sockets land: no collector connection, so
// nothing is sent.
#include "lib/log/tesk_client.h"

struct tesk_client *tesk_client_create(struct lib_globals *) {
    return nullptr;
}

int tesk_client_delete(struct lib_globals *) {
    return -1;
}

int tesk_client_send_data_msg(struct lib_globals *, int, const char *, uint32_t) {
    return 0;
}
