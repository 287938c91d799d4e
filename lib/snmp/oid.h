/* Object identifiers: arrays of 32-bit unsigned sub-identifiers with a
 * separate count, at most SMUX_OID_MAX long wherever the sub-agent keeps
 * one. Copies, comparisons, octet conversions, the dotted text form, and
 * the dump to the log. */
#ifndef KORVI_LIB_SNMP_OID_H
#define KORVI_LIB_SNMP_OID_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct lib_globals;

#define SMUX_OID_MAX 128
/* The text of snmp_oid_dump holds at most this many characters. */
#define SNMP_OID_DUMP_MAX 384

void oid_copy(uint32_t *dst, const uint32_t *src, size_t count);
void oid_to_bytes(const uint32_t *oid, int count, uint8_t *bytes);
void oid_to_octets(const uint32_t *oid, int count, uint8_t *bytes);
void bytes_to_oid(uint32_t *oid, const uint8_t *bytes, int count);
void octets_to_oid(uint32_t *oid, const uint8_t *bytes, int count);
int oid_compare(const uint32_t *a, size_t a_count, const uint32_t *b, size_t b_count);
int oid_compare_part(const uint32_t *a, size_t a_count, const uint32_t *b, size_t b_count);
/* Dotted decimal text, an optional leading "."; at most SMUX_OID_MAX
 * sub-identifiers. 0, or -1 for any other text. */
int smux_str2oid(const char *text, uint32_t *oid, size_t *count);
/* A heap copy (memory type MTYPE_SMUX_OID), or NULL. */
uint32_t *smux_oid_dup(const uint32_t *oid, size_t count);
void snmp_oid_dump(struct lib_globals *lg, const char *prefix, const uint32_t *oid, size_t count);

#ifdef __cplusplus
}
#endif

#endif
