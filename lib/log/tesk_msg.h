/* The collector record: a 24-byte header in host byte order followed by the
 * text, sent by every module to the log daemon over "/tmp/.teskserv". */
#ifndef KORVI_LIB_LOG_TESK_MSG_H
#define KORVI_LIB_LOG_TESK_MSG_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define TESK_SERVER_PATH "/tmp/.teskserv"

#define TESK_MSG_TYPE_REGISTER 1
#define TESK_MSG_TYPE_DATA 2

#define TESK_MSG_HDR_SIZE 24
/* The longest text a record may carry: the client caps its texts here. */
#define TESK_MSG_TEXT_MAX 1023
/* Module numbers a record may carry (the module table's range). */
#define TESK_MSG_MODULE_MIN 1
#define TESK_MSG_MODULE_MAX 66

/* Priority of a record whose sender's handle carries none. */
#define TESK_MSG_NO_PRIORITY -1

struct tesk_msg_hdr {
    uint32_t vr_id;
    uint16_t type;
    uint16_t reserved1;
    uint32_t module;
    uint32_t pid;
    int8_t priority;
    uint8_t reserved2[3];
    uint32_t length;
};

/* One whole record found in a buffer. */
struct tesk_msg {
    struct tesk_msg_hdr hdr;
    const char *text; /* length bytes, not terminated */
};

/* Judges a header: its type (TESK_MSG_TYPE_REGISTER or _DATA) when the
 * record is acceptable, -1 when the connection must be closed. */
int tesk_msg_hdr_check(const struct tesk_msg_hdr *hdr);

/* Takes the first record of buf: its size when it is whole and acceptable
 * (msg filled in), 0 when more bytes are needed, -1 when the record is not
 * acceptable. A bad header is refused as soon as it is whole. */
int tesk_msg_parse(const uint8_t *buf, uint32_t len, struct tesk_msg *msg);

/* Builds a record into buf: the header, then for a data record
 * hdr->length bytes of text, taken up to its first zero byte and filled up
 * with zero bytes (all zero for a NULL text); a register record carries no
 * text. Returns its size, or -1 when it does not fit in size bytes or a
 * data record's length passes TESK_MSG_TEXT_MAX. The other fields are the
 * sender's: the collector judges them (tesk_msg_hdr_check). */
int tesk_msg_compose(uint8_t *buf, uint32_t size, const struct tesk_msg_hdr *hdr, const char *text);

#ifdef __cplusplus
}
#endif

#endif
