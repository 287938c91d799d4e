/* Outbound route filters: the prefix lists that a routing daemon's peers
 * send it (the master with afi 0xffff), kept and encoded in the
 * address-prefix entry form of RFC 5292 (their show is in prefix_list_show.h). */
#ifndef KORVI_LIB_POLICY_PREFIX_LIST_ORF_H
#define KORVI_LIB_POLICY_PREFIX_LIST_ORF_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct kva_vr;
struct orf_prefix;
struct prefix_list;
struct stream;

/* Bytes of an encoded entry in front of its address bytes: flags, number,
 * ge, le, length. */
#define PREFIX_ORF_ENTRY_HEAD 8

/* Adds (set 1) or removes (set 0) an entry of the named list. afi is the
 * routes' family, 1 or 2. The entry comes from a peer: a prefix of another
 * family, or a length, ge or le above the family's, is refused, as is a
 * range that does not hold (ge, le above the length; le not below ge).
 * A ge with the full length as le is kept without that le (in the
 * caller's record too). 0 done, 1 refused. */
int prefix_list_orf_set(struct kva_vr *vr, const char *name, uint16_t afi, struct orf_prefix *orfp,
                        int permit, int set);
void prefix_list_orf_remove(struct kva_vr *vr, const char *name);
/* Appends the entries in order, each one whole or not at all: stops at the
 * first entry that does not fit in the room left. Entries whose length
 * passes 128 are skipped. Returns how many entries it wrote. */
int prefix_list_orf_encode(struct stream *s, struct prefix_list *plist, uint8_t flags,
                           uint8_t permit_bits, uint8_t deny_bits);

#ifdef __cplusplus
}
#endif

#endif
