/*
 * Keeps the outbound-route-filter lists that peers send, under the AFI_ORF master, and encodes a
 * list back into a stream. prefix_list_orf_set checks each peer entry with orf_entry_ok before
 * adding or removing it. prefix_list_orf_remove drops a whole list, and prefix_list_orf_encode
 * writes entries in order until the stream runs out of room.
 */
#include "lib/policy/prefix_list_orf.h"

#include <sys/socket.h>

#include "lib/core/prefix.h"
#include "lib/core/stream.h"
#include "lib/policy/prefix_list.h"

namespace {

// orf_entry_ok refuses other afis before this mapping matters.
int family_of(uint16_t afi) {
    return afi == AFI_IP ? AF_INET : AF_INET6;
}

int full_length(uint16_t afi) {
    return afi == AFI_IP ? IPV4_MAX_BITLEN : IPV6_MAX_BITLEN;
}

// What a peer may send: its own family, lengths within it, a range that
// holds.
bool orf_entry_ok(uint16_t afi, const orf_prefix *o) {
    if ((afi != AFI_IP && afi != AFI_IP6) || o->p.family != family_of(afi)) {
        return false;
    }
    const int full = full_length(afi);
    const int len = o->p.prefixlen;
    if (len > full || o->ge > full || o->le > full || o->eq > full) {
        return false;
    }
    // ge must exceed the length: for a /24, ge 24 is refused and ge 25 is accepted.
    if (o->ge != 0 && o->ge <= len) {
        return false;
    }
    // le must exceed the length and not be below ge: /24 with ge 28 le 26 is refused.
    if (o->le != 0 && (o->le <= len || o->le < o->ge)) {
        return false;
    }
    return true;
}

}  // namespace

extern "C" {

int prefix_list_orf_set(struct kva_vr *vr, const char *name, uint16_t afi, struct orf_prefix *orfp,
                        int permit, int set) {
    if (orfp == nullptr || !orf_entry_ok(afi, orfp)) {
        return 1;
    }
    // For example, IPv4 ge 25 le 32 is stored as ge 25 alone.
    if (orfp->ge != 0 && orfp->le == full_length(afi)) {
        orfp->le = 0;
    }
    prefix_list *plist = prefix_list_get(vr, AFI_ORF, name);
    if (plist == nullptr) {
        return 1;
    }
    const int type = permit ? PREFIX_PERMIT : PREFIX_DENY;
    if (set) {
        prefix_list_entry *e =
            prefix_list_entry_make(&orfp->p, type, orfp->seq, orfp->le, orfp->ge, orfp->eq, 0);
        // On a duplicate or a failed add, the made entry is freed and nothing is kept.
        if (prefix_entry_dup_check(plist, e) != nullptr || prefix_list_entry_add(plist, e) != 0) {
            prefix_list_entry_free(e);
            return 1;
        }
        return 0;
    }
    // Removal needs an exact match on prefix, type, seq, le, ge and eq.
    prefix_list_entry *e =
        prefix_list_entry_lookup(plist, &orfp->p, type, orfp->seq, orfp->le, orfp->ge, orfp->eq);
    if (e == nullptr) {
        return 1;
    }
    prefix_list_entry_delete(plist, e, 1);
    return 0;
}

void prefix_list_orf_remove(struct kva_vr *vr, const char *name) {
    prefix_list_delete(prefix_list_lookup(vr, AFI_ORF, name));
}

int prefix_list_orf_encode(struct stream *s, struct prefix_list *plist, uint8_t flags,
                           uint8_t permit_bits, uint8_t deny_bits) {
    if (s == nullptr || plist == nullptr) {
        return 0;
    }
    int written = 0;
    for (prefix_list_entry *e = plist->head; e != nullptr; e = e->next) {
        const int len = e->prefix.prefixlen;
        if (len > IPV6_MAX_BITLEN) {
            continue;  // would read past the address
        }
        // Bytes round up from bits: /20 gives 3 and /0 gives 0.
        const size_t bytes = (static_cast<size_t>(len) + 7) / 8;
        // When putp is at or past size the room is 0, which avoids an unsigned wrap.
        const size_t room = s->putp < s->size ? s->size - s->putp : 0;
        // A /24 needs 8+3=11 bytes. With 10 left the loop ends there, and later entries are not
        // tried even if they would fit.
        if (room < PREFIX_ORF_ENTRY_HEAD + bytes) {
            break;
        }
        const uint8_t bits = e->type == PREFIX_PERMIT ? permit_bits : deny_bits;
        stream_putc(s, static_cast<uint8_t>(flags | bits));
        stream_putl(s, e->seq);
        stream_putc(s, static_cast<uint8_t>(e->ge));
        stream_putc(s, static_cast<uint8_t>(e->le));
        stream_putc(s, static_cast<uint8_t>(len));
        stream_put(s, e->prefix.u.val, bytes);
        written++;
    }
    return written;
}

}  // extern "C"
