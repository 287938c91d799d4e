/* The subset of ASN.1 Basic Encoding Rules the SMUX sub-agent speaks: tag
 * and length headers, INTEGER, OCTET STRING, OBJECT IDENTIFIER, NULL and
 * raw bit strings. Works on caller buffers, allocates nothing, keeps no
 * state. Tags are single identifier octets (class, constructed bit and
 * number together), never the multi-octet form.
 *
 * Readers take the buffer and the count of bytes left and return the byte
 * past what they consumed, or NULL. Writers take the buffer and the room
 * left, reduce the room by exactly what they wrote and return the byte past
 * it, or NULL (room untouched) when it does not fit. */
#ifndef KORVI_LIB_SNMP_ASN1_H
#define KORVI_LIB_SNMP_ASN1_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Identifier octets. */
#define ASN_BOOLEAN 0x01
#define ASN_INTEGER 0x02
#define ASN_BIT_STR 0x03
#define ASN_OCTET_STR 0x04
#define ASN_NULL 0x05
#define ASN_OBJECT_ID 0x06
#define ASN_SEQUENCE 0x30
#define ASN_IPADDRESS 0x40
#define ASN_COUNTER 0x41
#define ASN_GAUGE 0x42
#define ASN_TIMETICKS 0x43
#define ASN_OPAQUE 0x44
#define ASN_NSAP 0x45
#define ASN_COUNTER64 0x46
#define ASN_UINTEGER 0x47
#define SNMP_NOSUCHOBJECT 0x80
#define SNMP_NOSUCHINSTANCE 0x81
#define SNMP_ENDOFMIBVIEW 0x82

/* A Counter64 value, high word first. */
struct counter64 {
    uint32_t high;
    uint32_t low;
};

const uint8_t *asn1_get_length(const uint8_t *p, uint32_t *length);
const uint8_t *asn1_get_header(const uint8_t *p, size_t *count, uint8_t *tag);
const uint8_t *asn1_get_int(const uint8_t *p, size_t *count, uint8_t *tag, int32_t *value,
                            size_t size);
const uint8_t *asn1_get_char(const uint8_t *p, size_t *count, uint8_t *tag, size_t *length,
                             size_t maximum);
/* `oid_count` gives the array's capacity and takes the count read; an OID
 * with more sub-identifiers than the array holds is refused, never cut. */
const uint8_t *asn1_get_object_id(const uint8_t *p, size_t *count, uint8_t *tag, uint32_t *oid,
                                  size_t *oid_count);

uint8_t *asn1_set_header(uint8_t *p, size_t *room, uint8_t tag, size_t length);
uint8_t *asn1_set_string(uint8_t *p, size_t *room, uint8_t tag, const void *data, size_t length);
uint8_t *asn1_set_int(uint8_t *p, size_t *room, uint8_t tag, int32_t value, size_t size);
uint8_t *asn1_set_unsigned_int(uint8_t *p, size_t *room, uint8_t tag, uint32_t value, size_t size);
uint8_t *asn1_set_unsigned_int64(uint8_t *p, size_t *room, uint8_t tag,
                                 const struct counter64 *value, size_t size);
uint8_t *asn1_set_sequence(uint8_t *p, size_t *room, uint8_t tag, size_t length);
uint8_t *asn1_set_object_id(uint8_t *p, size_t *room, uint8_t tag, const uint32_t *oid,
                            size_t count);
uint8_t *asn1_set_null(uint8_t *p, size_t *room, uint8_t tag);
uint8_t *asn1_set_bitstring(uint8_t *p, size_t *room, uint8_t tag, const void *data, size_t length);

#ifdef __cplusplus
}
#endif

#endif
