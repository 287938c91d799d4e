// Collector records. Every bound comes from here: the client builds records
// and the server and the fuzz target judge them through the same code.
#include "lib/log/tesk_msg.h"

#include <cstring>

static_assert(sizeof(struct tesk_msg_hdr) == TESK_MSG_HDR_SIZE, "wire header is 24 bytes");

int tesk_msg_hdr_check(const struct tesk_msg_hdr *hdr) {
    // Module numbers index the per-module table: nothing outside it, and not
    // 0, which marks a connection that has sent nothing yet.
    if (hdr->module < TESK_MSG_MODULE_MIN || hdr->module > TESK_MSG_MODULE_MAX) {
        return -1;
    }
    if (hdr->type == TESK_MSG_TYPE_REGISTER) {
        return TESK_MSG_TYPE_REGISTER;
    }
    if (hdr->type == TESK_MSG_TYPE_DATA && hdr->length <= TESK_MSG_TEXT_MAX) {
        return TESK_MSG_TYPE_DATA;
    }
    return -1;
}

int tesk_msg_parse(const uint8_t *buf, uint32_t len, struct tesk_msg *msg) {
    if (len < TESK_MSG_HDR_SIZE) {
        return 0;
    }
    memcpy(&msg->hdr, buf, TESK_MSG_HDR_SIZE);
    int type = tesk_msg_hdr_check(&msg->hdr);
    if (type < 0) {
        return -1;
    }
    // A register record carries no text, whatever its length field says.
    uint32_t text = type == TESK_MSG_TYPE_DATA ? msg->hdr.length : 0;
    if (len - TESK_MSG_HDR_SIZE < text) {
        return 0;
    }
    msg->text = reinterpret_cast<const char *>(buf + TESK_MSG_HDR_SIZE);
    return static_cast<int>(TESK_MSG_HDR_SIZE + text);
}

int tesk_msg_compose(uint8_t *buf, uint32_t size, const struct tesk_msg_hdr *hdr,
                     const char *text) {
    uint32_t len = 0;
    if (hdr->type != TESK_MSG_TYPE_REGISTER) {
        if (hdr->length > TESK_MSG_TEXT_MAX) {
            return -1;
        }
        len = hdr->length;
    }
    if (size < TESK_MSG_HDR_SIZE || size - TESK_MSG_HDR_SIZE < len) {
        return -1;
    }
    memcpy(buf, hdr, TESK_MSG_HDR_SIZE);
    uint8_t *out = buf + TESK_MSG_HDR_SIZE;
    size_t copied = text != nullptr ? strnlen(text, len) : 0;
    if (copied > 0) {
        memcpy(out, text, copied);
    }
    memset(out + copied, 0, len - copied);
    return static_cast<int>(TESK_MSG_HDR_SIZE + len);
}
