/*
 * Checks and normalises prefix-list configuration before it reaches the stored lists. Entry calls
 * check the family, parse the prefix text or a leading part of "any", settle the ge, le and eq
 * bounds, and pass the result to prefix_list_install or prefix_list_uninstall. The list,
 * description and sequence-number calls act on the list found by name or on the per-family master,
 * and removing a description also removes a list that has no entries.
 */
#include "lib/policy/prefix_list_api.h"

#include <cstring>

#include "lib/core/memory.h"
#include "lib/core/prefix.h"
#include "lib/policy/policy_result.h"
#include "lib/policy/prefix_list.h"

namespace {

constexpr const char *kAnyWord = "any";

bool afi_ok(uint16_t afi) {
    return afi == AFI_IP || afi == AFI_IP6;
}

int full_length(uint16_t afi) {
    return afi == AFI_IP ? IPV4_MAX_BITLEN : IPV6_MAX_BITLEN;
}

// A leading part of "any" (the command's keyword may be abbreviated).
bool is_any(const char *text) {
    size_t n = std::strlen(text);
    // True for "a", "an" and "any"; false for empty text and for longer text such as "anything".
    return n > 0 && n <= std::strlen(kAnyWord) && std::strncmp(text, kAnyWord, n) == 0;
}

// The entry's prefix from its text: the any entry's values, or the parsed
// prefix. False when the text does not parse.
bool entry_prefix(uint16_t afi, const char *text, prefix *p, bool *any) {
    *p = prefix{};
    *any = is_any(text);
    if (*any) {
        p->family = afi == AFI_IP ? AF_INET : AF_INET6;
        p->prefixlen = 0;
        return true;
    }
    if (afi == AFI_IP) {
        // Parsed into the zeroed storage through the family's own prefix view; a zero return is
        // taken as text that does not parse.
        return str2prefix_ipv4(text, reinterpret_cast<prefix_ipv4 *>(p)) != 0;
    }
    return str2prefix_ipv6(text, reinterpret_cast<prefix_ipv6 *>(p)) != 0;
}

}  // namespace

extern "C" {

int prefix_list_entry_set(struct kva_vr *vr, uint16_t afi, const char *name, uint32_t seq, int type,
                          const char *prefix_str, uint32_t ge, uint32_t le, uint32_t eq) {
    if (!afi_ok(afi)) {
        return POLICY_ERR_INVALID_VALUE;
    }
    if (prefix_str == nullptr) {
        return POLICY_ERR_MALFORMED_ADDRESS;
    }
    prefix p;
    bool any = false;
    if (!entry_prefix(afi, prefix_str, &p, &any)) {
        return POLICY_ERR_MALFORMED_ADDRESS;
    }
    const uint32_t full = static_cast<uint32_t>(full_length(afi));
    // Whatever the caller gave, "any" is stored as ge 0 and le the full length, e.g. le 32 for
    // IPv4.
    if (any) {
        ge = 0;
        le = full;
        eq = 0;
    } else {
        const uint32_t len = p.prefixlen;
        if (ge != 0) {
            if (ge <= len || (le != 0 && (le <= len || le < ge))) {
                return POLICY_ERR_PREFIX_RANGE;
            }
        } else if (le != 0) {
            // le alone must exceed the length: /8 le 8 fails, /8 le 24 passes.
            if (le <= len) {
                return POLICY_ERR_PREFIX_RANGE;
            }
        } else {
            // No bounds means an exact match on the prefix's own length: /8 gives eq 8.
            eq = len;
        }
        if (eq != 0 && eq < len) {
            return POLICY_ERR_PREFIX_RANGE;
        }
        // A full-length le adds nothing to ge, so "/8 ge 16 le 32" is stored as "/8 ge 16".
        if (ge != 0 && le == full) {
            le = 0;
        }
    }
    return prefix_list_install(vr, afi, name, type, &p, seq, static_cast<int>(ge),
                               static_cast<int>(le), static_cast<int>(eq), any ? 1 : 0);
}

int prefix_list_entry_unset(struct kva_vr *vr, uint16_t afi, const char *name, uint32_t seq,
                            int type, const char *prefix_str, uint32_t ge, uint32_t le,
                            uint32_t eq) {
    // Without a prefix the whole list goes, allowed only when no seq, ge or le came with it; type
    // and eq are not looked at.
    if (prefix_str == nullptr) {
        if (seq != 0 || ge != 0 || le != 0) {
            return POLICY_ERR_MALFORMED_ADDRESS;
        }
        return prefix_list_unset(vr, afi, name);
    }
    if (!afi_ok(afi)) {
        return POLICY_ERR_INVALID_VALUE;
    }
    prefix p;
    bool any = false;
    if (!entry_prefix(afi, prefix_str, &p, &any)) {
        return POLICY_ERR_MALFORMED_ADDRESS;
    }
    // The any and no-bound cases are filled as entry_set fills them; other ge, le and eq values
    // pass on unchecked.
    if (any) {
        ge = 0;
        le = static_cast<uint32_t>(full_length(afi));
        eq = 0;
    } else if (ge == 0 && le == 0) {
        eq = p.prefixlen;
    }
    return prefix_list_uninstall(vr, afi, name, &p, type, seq, static_cast<int>(ge),
                                 static_cast<int>(le), static_cast<int>(eq));
}

int prefix_list_unset(struct kva_vr *vr, uint16_t afi, const char *name) {
    if (!afi_ok(afi)) {
        return POLICY_ERR_INVALID_VALUE;
    }
    prefix_list *plist = prefix_list_lookup(vr, afi, name);
    if (plist == nullptr) {
        return POLICY_ERR_NOT_FOUND;
    }
    prefix_list_delete(plist);
    return 0;
}

int prefix_list_sequence_number_set(struct kva_vr *vr, uint16_t afi) {
    // A bad afi and a null master both give POLICY_ERR_INVALID_VALUE; the flag lives on the master
    // for this vr and family, not on a list.
    prefix_master *master = afi_ok(afi) ? prefix_master_get(vr, afi) : nullptr;
    if (master == nullptr) {
        return POLICY_ERR_INVALID_VALUE;
    }
    master->seqnum = 1;
    return 0;
}

int prefix_list_sequence_number_unset(struct kva_vr *vr, uint16_t afi) {
    prefix_master *master = afi_ok(afi) ? prefix_master_get(vr, afi) : nullptr;
    if (master == nullptr) {
        return POLICY_ERR_INVALID_VALUE;
    }
    master->seqnum = 0;
    return 0;
}

int prefix_list_description_set(struct kva_vr *vr, uint16_t afi, const char *name,
                                const char *text) {
    if (!afi_ok(afi)) {
        return POLICY_ERR_INVALID_VALUE;
    }
    prefix_list *plist = prefix_list_get(vr, afi, name);
    if (plist == nullptr) {
        return POLICY_ERR_INVALID_VALUE;
    }
    pal_mem_free(MTYPE_PREFIX_LIST_DESC, plist->desc);
    plist->desc = nullptr;
    if (text == nullptr) {
        return 0;
    }
    // Longer text is cut to PREFIX_LIST_DESC_MAX characters; the buffer holds n plus the
    // terminator.
    size_t n = strnlen(text, PREFIX_LIST_DESC_MAX);
    plist->desc = static_cast<char *>(mfh_malloc(MTYPE_PREFIX_LIST_DESC, n + 1));
    std::memcpy(plist->desc, text, n);
    plist->desc[n] = '\0';
    return 0;
}

int prefix_list_description_unset(struct kva_vr *vr, uint16_t afi, const char *name) {
    if (!afi_ok(afi)) {
        return POLICY_ERR_INVALID_VALUE;
    }
    prefix_list *plist = prefix_list_lookup(vr, afi, name);
    if (plist == nullptr) {
        return POLICY_ERR_NOT_FOUND;
    }
    pal_mem_free(MTYPE_PREFIX_LIST_DESC, plist->desc);
    plist->desc = nullptr;
    // Once its description is gone, a list with no entries is deleted.
    if (plist->head == nullptr) {
        prefix_list_delete(plist);
    }
    return 0;
}

}  // extern "C"
