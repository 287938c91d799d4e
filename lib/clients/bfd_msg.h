/* BFD messages between a daemon's BFD client and the BFD service: the
 * 16-byte header, the service, session and session-manage bodies, the
 * parsers that hand received records to a receiver, the name tables and the
 * debug dumps. Everything on the wire is big-endian; encoders and decoders
 * take a cursor and a count of bytes left, advance the one, reduce the other
 * and return the bytes written or read. A call that fails leaves both as
 * they were. */
#ifndef KORVI_LIB_CLIENTS_BFD_MSG_H
#define KORVI_LIB_CLIENTS_BFD_MSG_H

#include <netinet/in.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct lib_globals;

/* Codec results: the buffer is too short, or a session names an address
 * family other than IPv4 or IPv6. */
#define BFD_ERR_PKT_TOO_SMALL -1881
#define BFD_ERR_INVALID_AFI -1877

#define BFD_MSG_HEADER_SIZE 16
/* The largest message, header included. */
#define BFD_MSG_MAX_SIZE 4096
#define BFD_MSG_SERVICE_SIZE 12
#define BFD_MSG_SERVICE_TLV_SIZE 12
#define BFD_MSG_SESSION_IPV4_SIZE 16
#define BFD_MSG_SESSION_IPV6_SIZE 40
#define BFD_MSG_SESSION_FIXED_SIZE 8
#define BFD_MSG_MANAGE_TLV_SIZE 8
#define BFD_TLV_HEADER_SIZE 4

/* The restart TLV of the service and session-manage bodies. */
#define BFD_TLV_RESTART 0

/* Message types. */
#define BFD_MSG_SERVICE_REQUEST 0
#define BFD_MSG_SERVICE_REPLY 1
#define BFD_MSG_SESSION_PRESERVE 2
#define BFD_MSG_SESSION_STALE_REMOVE 3
#define BFD_MSG_SESSION_ADD 4
#define BFD_MSG_SESSION_DELETE 5
#define BFD_MSG_SESSION_UP 6
#define BFD_MSG_SESSION_DOWN 7
#define BFD_MSG_SESSION_ERROR 8
#define BFD_MSG_SESSION_ATTR_UPDATE 9
#define BFD_MSG_VR_UPDATE 31
#define BFD_MSG_TYPE_MAX 32

/* Services, and their bits in a service record. */
#define BFD_SERVICE_SESSION 0
#define BFD_SERVICE_RESTART 1
#define BFD_SERVICE_OAM 2
#define BFD_SERVICE_MAX 3

/* Presence bits of the service and session-manage records. */
#define BFD_MSG_SERVICE_PRESENT_RESTART 0x1
#define BFD_MSG_MANAGE_PRESENT_RESTART 0x1

/* Session flags. */
#define BFD_MSG_SESSION_FLAG_MH 0x1
#define BFD_MSG_SESSION_FLAG_DC 0x2
#define BFD_MSG_SESSION_FLAG_API 0x4
#define BFD_MSG_SESSION_FLAG_AD 0x8

/* Address families of a session. */
#define BFD_AFI_IP 1
#define BFD_AFI_IP6 2

struct bfd_msg_header {
    uint32_t vr_id;
    uint32_t vrf_id;
    uint16_t type;
    uint16_t length; /* header included */
    uint32_t msg_id;
};

struct bfd_msg_service {
    uint32_t present;
    uint16_t version;
    uint16_t reserved;
    uint32_t module_id;
    uint32_t bits;
    uint16_t restart_state;
    uint16_t reserved2;
    uint32_t grace_period;
};

union bfd_msg_addr {
    struct in_addr ipv4;
    struct in6_addr ipv6;
};

struct bfd_msg_session {
    uint32_t present;
    uint32_t ifindex;
    uint8_t flags;
    uint8_t ll_type;
    uint16_t afi;
    union bfd_msg_addr src;
    union bfd_msg_addr dst;
};

struct bfd_msg_session_manage {
    uint32_t present;
    uint32_t restart_time;
};

/* A receiver of decoded records: the message's header, the connection the
 * parser was given and the record (a bfd_msg_service, bfd_msg_session or
 * bfd_msg_session_manage, after the message type). */
typedef int (*bfd_msg_receiver_fn)(struct bfd_msg_header *header, void *connection, void *record);
typedef int (*bfd_msg_parser_fn)(uint8_t **cursor, uint16_t *remaining,
                                 struct bfd_msg_header *header, void *connection,
                                 bfd_msg_receiver_fn receiver);

int bfd_encode_header(uint8_t **cursor, uint16_t *room, const struct bfd_msg_header *header);
int bfd_decode_header(uint8_t **cursor, uint16_t *remaining, struct bfd_msg_header *header);
int bfd_encode_service(uint8_t **cursor, uint16_t *room, const struct bfd_msg_service *service);
int bfd_decode_service(uint8_t **cursor, uint16_t *remaining, struct bfd_msg_service *service);
int bfd_encode_session(uint8_t **cursor, uint16_t *room, const struct bfd_msg_session *session);
int bfd_decode_session(uint8_t **cursor, uint16_t *remaining, struct bfd_msg_session *session);
int bfd_encode_session_manage(uint8_t **cursor, uint16_t *room,
                              const struct bfd_msg_session_manage *manage);
int bfd_decode_session_manage(uint8_t **cursor, uint16_t *remaining,
                              struct bfd_msg_session_manage *manage);
int bfd_encode_byte(uint8_t **cursor, uint16_t *room, const uint8_t *value);

/* Parsers of received bodies: a decoder's error, a negative receiver
 * result, or 0. */
int bfd_parse_service(uint8_t **cursor, uint16_t *remaining, struct bfd_msg_header *header,
                      void *connection, bfd_msg_receiver_fn receiver);
int bfd_parse_session(uint8_t **cursor, uint16_t *remaining, struct bfd_msg_header *header,
                      void *connection, bfd_msg_receiver_fn receiver);
int bfd_parse_session_manage(uint8_t **cursor, uint16_t *remaining, struct bfd_msg_header *header,
                             void *connection, bfd_msg_receiver_fn receiver);

const char *bfd_msg_to_str(int type);
const char *bfd_service_to_str(int service);

/* Dumps at informational priority. */
void bfd_header_dump(struct lib_globals *lg, const struct bfd_msg_header *header);
void bfd_service_dump(struct lib_globals *lg, const struct bfd_msg_service *service);
void bfd_session_dump(struct lib_globals *lg, const struct bfd_msg_session *session);
void bfd_session_manage_dump(struct lib_globals *lg, const struct bfd_msg_session_manage *manage);

#ifdef __cplusplus
}
#endif

#endif
