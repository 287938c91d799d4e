/* RIB messages: the bodies that follow the module message header between a
 * protocol daemon and the routing-information-base service. A pure codec:
 * encoders and decoders take a cursor and a count of bytes left, both by
 * address, advance the one and reduce the other, and return the bytes
 * written or read, or RIB_ERR_SHORT_BUFFER with cursor and count unchanged.
 * Integers are big-endian, addresses in network order, nothing is padded.
 * A TLV is type (16 bits), length (16 bits, its 4 header bytes included)
 * and value. */
#ifndef KORVI_LIB_CLIENTS_RIB_MSG_H
#define KORVI_LIB_CLIENTS_RIB_MSG_H

#include <netinet/in.h>
#include <stdint.h>

#include "lib/clients/cpm_client.h"

#ifdef __cplusplus
extern "C" {
#endif

struct lib_globals;

#define RIB_ERR_SHORT_BUFFER -1945

/* Message types. */
#define RIB_MSG_SERVICE_REQUEST 0
#define RIB_MSG_SERVICE_REPLY 1
#define RIB_MSG_REDISTRIBUTE_SET 2
#define RIB_MSG_REDISTRIBUTE_UNSET 3
#define RIB_MSG_ROUTE_IPV4 4
#define RIB_MSG_ROUTE_IPV6 5
#define RIB_MSG_ROUTE_CLEAN 6
#define RIB_MSG_ROUTE_PRESERVE 7
#define RIB_MSG_ROUTE_STALE_REMOVE 8
#define RIB_MSG_ROUTE_STALE_MARK 9
#define RIB_MSG_IPV4_NEXTHOP_BEST_LOOKUP 10
#define RIB_MSG_IPV6_NEXTHOP_BEST_LOOKUP 11
#define RIB_MSG_IPV4_NEXTHOP_EXACT_LOOKUP 12
#define RIB_MSG_IPV6_NEXTHOP_EXACT_LOOKUP 13
#define RIB_MSG_IPV4_NEXTHOP_BEST_REG 14
#define RIB_MSG_IPV4_NEXTHOP_BEST_DEREG 15
#define RIB_MSG_IPV4_NEXTHOP_EXACT_REG 16
#define RIB_MSG_IPV4_NEXTHOP_EXACT_DEREG 17
#define RIB_MSG_IPV6_NEXTHOP_BEST_REG 18
#define RIB_MSG_IPV6_NEXTHOP_BEST_DEREG 19
#define RIB_MSG_IPV6_NEXTHOP_EXACT_REG 20
#define RIB_MSG_IPV6_NEXTHOP_EXACT_DEREG 21
#define RIB_MSG_NEXTHOP_TRACKING 22
#define RIB_MSG_SERVER_STATUS 23
#define RIB_MSG_MAX 24

/* Services. */
#define RIB_SERVICE_ROUTE 0
#define RIB_SERVICE_NEXTHOP_LOOKUP 1

/* Server status byte. */
#define RIB_SERVER_STATUS_SHUTDOWN 1

/* Restart flags are kept per AFI 1-2 and SAFI 1-5, indexed directly. */
#define RIB_AFI_MAX 3
#define RIB_SAFI_MAX 6

/* A route record carries at most this many nexthops (an 8-bit count). */
#define RIB_NEXTHOP_MAX 255
#define RIB_ROUTE_IPV4_INLINE_NEXTHOPS 64
#define RIB_ROUTE_IPV6_INLINE_NEXTHOPS 4

/* Fixed part of a route record, in bytes. */
#define RIB_ROUTE_IPV4_FIXED_SIZE 17
#define RIB_ROUTE_IPV6_FIXED_SIZE 29
#define RIB_SERVICE_FIXED_SIZE 17

/* Route flags: bit 0 set adds the route, clear deletes it. */
#define RIB_ROUTE_FLAG_ADD 0x1

/* Presence bits of rib_service (in its cpm_service block). */
#define RIB_SERVICE_CTYPE_RESTART_FLAGS 0x1
#define RIB_SERVICE_CTYPE_GRACE_PERIOD 0x2
#define RIB_SERVICE_CTYPE_RESTART_OPTION 0x4

struct rib_service {
    struct cpm_service cpm;
    uint8_t restart_state;
    uint8_t restart[RIB_AFI_MAX][RIB_SAFI_MAX];
    uint32_t grace_period;
    uint8_t *restart_option; /* into the received message; not owned */
    uint16_t restart_option_len;
};

/* Presence bits of rib_redistribute. */
#define RIB_REDIST_CTYPE_VALUE3 0x08
#define RIB_REDIST_CTYPE_VALUE4 0x10

struct rib_redistribute {
    uint32_t cindex;
    uint8_t route_type;
    uint32_t value;
    uint16_t afi;
    uint8_t safi;
};

/* Presence bits of rib_route_ipv4. */
#define RIB_ROUTE_IPV4_CTYPE_NEXTHOP 0x1
#define RIB_ROUTE_IPV4_CTYPE_TAG 0x4
#define RIB_ROUTE_IPV4_CTYPE_VALUE3 0x8
#define RIB_ROUTE_IPV4_CTYPE_VALUE4 0x10
#define RIB_ROUTE_IPV4_CTYPE_VALUE5 0x20

struct rib_nexthop_ipv4 {
    uint32_t ifindex;
    struct in_addr addr;
};

/* Up to 64 nexthops sit in the inline array; beyond that all of them sit
 * in the heap array (MTYPE_RIB_NEXTHOP_IPV4), which the receiver frees with
 * rib_route_ipv4_nexthop_free. */
struct rib_route_ipv4 {
    uint32_t cindex;
    uint16_t flags;
    uint8_t type;
    uint8_t distance;
    uint8_t carried1; /* carried unchanged: byte 7 of the record */
    uint32_t metric;
    uint8_t carried2; /* carried unchanged: byte 12 of the record */
    uint8_t prefixlen;
    struct in_addr prefix;
    uint8_t num_nexthops;
    struct rib_nexthop_ipv4 nexthop[RIB_ROUTE_IPV4_INLINE_NEXTHOPS];
    struct rib_nexthop_ipv4 *nexthops;
    uint32_t tag;
    uint32_t value3;
    /* The TLV-4 values, opaque to the codec. */
    uint8_t value4_a[8];
    uint8_t value4_b[4];
    uint8_t value4_c;
    uint8_t value4_d;
    uint8_t value5[4];
};

/* Presence bits of rib_route_ipv6. */
#define RIB_ROUTE_IPV6_CTYPE_NEXTHOP 0x1
#define RIB_ROUTE_IPV6_CTYPE_TAG 0x8
#define RIB_ROUTE_IPV6_CTYPE_VALUE4 0x10

struct rib_nexthop_ipv6 {
    uint32_t ifindex;
    struct in6_addr addr;
};

/* As the IPv4 record: 4 inline nexthops, the heap array
 * (MTYPE_RIB_NEXTHOP_IPV6) beyond that. */
struct rib_route_ipv6 {
    uint32_t cindex;
    uint16_t flags;
    uint8_t type;
    uint8_t distance;
    uint8_t carried1;
    uint32_t metric;
    uint8_t carried2;
    uint8_t prefixlen;
    struct in6_addr prefix;
    uint8_t num_nexthops;
    struct rib_nexthop_ipv6 nexthop[RIB_ROUTE_IPV6_INLINE_NEXTHOPS];
    struct rib_nexthop_ipv6 *nexthops;
    uint32_t tag;
    uint32_t value4;
};

/* Presence bits of the nexthop lookups (0x4 IPv4 only). */
#define RIB_LOOKUP_CTYPE_PREFIXLEN 0x1
#define RIB_LOOKUP_CTYPE_MPLS 0x2
#define RIB_LOOKUP_CTYPE_MPLS_PROTO 0x4

struct rib_nexthop_lookup_ipv4 {
    uint32_t cindex;
    struct in_addr addr;
    uint8_t prefixlen;
};

struct rib_nexthop_lookup_ipv6 {
    uint32_t cindex;
    struct in6_addr addr;
    uint8_t prefixlen;
};

/* Presence bits of rib_route_manage. */
#define RIB_ROUTE_MANAGE_CTYPE_RESTART_TIME 0x1
#define RIB_ROUTE_MANAGE_CTYPE_AFI_SAFI 0x2
#define RIB_ROUTE_MANAGE_CTYPE_RESTART_OPTION 0x4
#define RIB_ROUTE_MANAGE_CTYPE_PROTOCOL 0x8
#define RIB_ROUTE_MANAGE_CTYPE_PRESERVE 0x40

struct rib_route_manage {
    uint32_t cindex;
    uint32_t restart_time;
    uint16_t afi;
    uint8_t safi;
    uint8_t *restart_option; /* into the received message; not owned */
    uint16_t restart_option_len;
    uint32_t protocol;
};

/* Route Clean has a record and a dump only; no body travels. */
struct rib_route_clean {
    uint16_t afi;
    uint8_t safi;
    uint32_t route_type_mask;
};

/* Names: "Unknown" above the last type, "Unknown Service" past the
 * services. */
const char *rib_msg_to_str(int type);
const char *rib_service_to_str(int service);

int rib_encode_tlv(uint8_t **pnt, uint16_t *size, uint16_t type, uint16_t length);

int rib_encode_service(uint8_t **pnt, uint16_t *size, struct rib_service *msg);
int rib_decode_service(uint8_t **pnt, uint16_t *size, struct rib_service *msg);
int rib_encode_redistribute(uint8_t **pnt, uint16_t *size, struct rib_redistribute *msg);
int rib_decode_redistribute(uint8_t **pnt, uint16_t *size, struct rib_redistribute *msg);
int rib_encode_route_ipv4(uint8_t **pnt, uint16_t *size, struct rib_route_ipv4 *msg);
int rib_decode_route_ipv4(uint8_t **pnt, uint16_t *size, struct rib_route_ipv4 *msg);
int rib_encode_route_ipv6(uint8_t **pnt, uint16_t *size, struct rib_route_ipv6 *msg);
int rib_decode_route_ipv6(uint8_t **pnt, uint16_t *size, struct rib_route_ipv6 *msg);
int rib_encode_ipv4_route_lookup(uint8_t **pnt, uint16_t *size,
                                 struct rib_nexthop_lookup_ipv4 *msg);
int rib_decode_ipv4_route_lookup(uint8_t **pnt, uint16_t *size,
                                 struct rib_nexthop_lookup_ipv4 *msg);
int rib_encode_ipv6_route_lookup(uint8_t **pnt, uint16_t *size,
                                 struct rib_nexthop_lookup_ipv6 *msg);
int rib_decode_ipv6_route_lookup(uint8_t **pnt, uint16_t *size,
                                 struct rib_nexthop_lookup_ipv6 *msg);
int rib_encode_route_manage(uint8_t **pnt, uint16_t *size, struct rib_route_manage *msg);
int rib_decode_route_manage(uint8_t **pnt, uint16_t *size, struct rib_route_manage *msg);
int rib_encode_nexthop_tracking(uint8_t **pnt, uint16_t *size, uint8_t *flags);
int rib_decode_nexthop_tracking(uint8_t **pnt, uint16_t *size, uint8_t *flags);
int rib_encode_server_status_msg(uint8_t **pnt, uint16_t *size, uint8_t *status);
int rib_decode_server_status_msg(uint8_t **pnt, uint16_t *size, uint8_t *status);

void rib_route_ipv4_nexthop_free(struct rib_route_ipv4 *msg);
void rib_route_ipv6_nexthop_free(struct rib_route_ipv6 *msg);

/* The nexthop at index i of a route, inline or on the heap. */
struct rib_nexthop_ipv4 *rib_route_ipv4_nexthop(struct rib_route_ipv4 *msg, int i);
struct rib_nexthop_ipv6 *rib_route_ipv6_nexthop(struct rib_route_ipv6 *msg, int i);

/* Parsers of received bodies, with the CPM parser signature. Each decodes
 * into a zeroed record and calls the callback with it: a positive callback
 * result becomes 0, others are returned as they are; without a callback
 * the result is 0. The route parsers walk every record of the body, and
 * their callback owns each record's heap nexthops. */
int rib_parse_service(uint8_t **pnt, uint16_t *size, struct cpm_msg_header *header, void *handler,
                      cpm_callback_fn callback);
int rib_parse_redistribute(uint8_t **pnt, uint16_t *size, struct cpm_msg_header *header,
                           void *handler, cpm_callback_fn callback);
int rib_parse_route_ipv4(uint8_t **pnt, uint16_t *size, struct cpm_msg_header *header,
                         void *handler, cpm_callback_fn callback);
int rib_parse_route_ipv6(uint8_t **pnt, uint16_t *size, struct cpm_msg_header *header,
                         void *handler, cpm_callback_fn callback);
int rib_parse_ipv4_route_lookup(uint8_t **pnt, uint16_t *size, struct cpm_msg_header *header,
                                void *handler, cpm_callback_fn callback);
int rib_parse_ipv6_route_lookup(uint8_t **pnt, uint16_t *size, struct cpm_msg_header *header,
                                void *handler, cpm_callback_fn callback);
int rib_parse_route_manage(uint8_t **pnt, uint16_t *size, struct cpm_msg_header *header,
                           void *handler, cpm_callback_fn callback);
int rib_parse_nexthop_tracking(uint8_t **pnt, uint16_t *size, struct cpm_msg_header *header,
                               void *handler, cpm_callback_fn callback);
/* Returns the callback's result unchanged. */
int rib_parse_rib_server_status_notify(uint8_t **pnt, uint16_t *size, struct cpm_msg_header *header,
                                       void *handler, cpm_callback_fn callback);

/* Debug dumps at informational priority. */
void rib_service_dump(struct lib_globals *lg, struct rib_service *msg);
void rib_redistribute_dump(struct lib_globals *lg, struct rib_redistribute *msg);
void rib_route_ipv4_dump(struct lib_globals *lg, struct rib_route_ipv4 *msg);
void rib_route_ipv6_dump(struct lib_globals *lg, struct rib_route_ipv6 *msg);
void rib_nexthop_lookup_ipv4_dump(struct lib_globals *lg, struct rib_nexthop_lookup_ipv4 *msg);
void rib_nexthop_lookup_ipv6_dump(struct lib_globals *lg, struct rib_nexthop_lookup_ipv6 *msg);
void rib_route_clean_dump(struct lib_globals *lg, struct rib_route_clean *msg);
void rib_route_manage_dump(struct lib_globals *lg, struct rib_route_manage *msg);
void rib_nexthop_tracking_dump(struct lib_globals *lg, uint8_t flags);

#ifdef __cplusplus
}
#endif

#endif
