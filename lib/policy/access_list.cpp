/*
 * Keeps named access lists for each virtual router and address family, each list a chain of filter
 * entries in ascending sequence order. A master holds two chains of lists: all-digit names sorted
 * by numeric value, and the other names sorted by strcmp. Lists are reference counted through lock
 * and unlock and freed when the count drops to zero. Each list also keeps a lazily built hash
 * index that counts entries by a byte key made from the fields their comparison reads, so a lookup
 * can answer "absent" without walking; when the index may hold a match, a walk with the plain
 * comparison finds the first one. Adding and removing entries goes through link and unlink helpers
 * that keep the index in step, and calls hooks stored per master, plus one global hook in
 * lib_globals.
 */
#include "lib/policy/access_list.h"

#include <sys/socket.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>

#include "lib/core/lib.h"
#include "lib/core/memory.h"
#include "lib/core/prefix.h"
#include "lib/core/vr.h"
#include "lib/policy/policy_conf.h"
#include "lib/policy/policy_result.h"
#include "pal/pal_inet.h"

namespace {

// Identity keys: an entry is indexed under the key of its own comparison
// rule, tagged by that rule, and a pattern is looked up under every rule
// that may compare an entry with it. The index only says whether an
// identical entry may exist; the first one in order is then found by the
// walk, which stays the reference for what "identical" means.
enum Rule : char {
    // The tag is the first byte of every key, so keys built under different rules already differ
    // at their first byte.
    kRuleIpExt = 1,
    kRuleIpStd,
    kRuleMacExt,
    kRuleMacStd,
    kRuleEther,
    kRuleKorvi,
    kRuleKorviExt,
};

using Index = std::unordered_map<std::string, uint32_t>;

// Appends the sizeof v raw bytes of v in host byte order; keys are compared byte for byte, so two
// fields count as equal in the index only when their bytes are.
template <typename T>
void put(std::string &key, const T &v) {
    key.append(reinterpret_cast<const char *>(&v), sizeof v);
}

void put_bytes(std::string &key, const void *p, size_t n) {
    key.append(static_cast<const char *>(p), n);
}

// 4 for IPv4, 16 for IPv6, 0 for any other family; callers treat 0 as "cannot be keyed".
size_t family_bytes(int family) {
    return family == AF_INET ? 4 : family == AF_INET6 ? 16 : 0;
}

// Any family other than AF_INET reads the IPv6 member, so callers check family_bytes before
// relying on it.
const void *am_addr(const prefix_am &am) {
    return am.family == AF_INET ? static_cast<const void *>(&am.u.ipv4.addr)
                                : static_cast<const void *>(&am.u.ipv6.addr);
}

const void *am_mask(const prefix_am &am) {
    return am.family == AF_INET ? static_cast<const void *>(&am.u.ipv4.mask)
                                : static_cast<const void *>(&am.u.ipv6.mask);
}

// The part of prefix_am_same's comparison; false when it never compares
// equal.
bool put_am(std::string &key, const prefix_am &am) {
    size_t n = family_bytes(am.family);
    // A flag above the mask form, or an unknown family, yields no key, and the entry or pattern
    // then stays out of the index.
    if (n == 0 || am.flag > PREFIX_AM_FORM_MASK) {
        return false;
    }
    put(key, am.family);
    put(key, am.prefixlen);
    put(key, am.flag);
    put_bytes(key, am_addr(am), n);
    // Mask bytes enter the key only in the mask form; in other forms, two values that differ only
    // in those bytes share a key.
    if (am.flag == PREFIX_AM_FORM_MASK) {
        put_bytes(key, am_mask(am), n);
    }
    return true;
}

// The key of rule r built from the fields of f; false when f can never be
// equal under r.
bool rule_key(Rule r, const filter *f, std::string &key) {
    // The same string is reused for each rule that index_may_hold tries, so it is emptied first.
    key.clear();
    key.push_back(r);
    const filter_common &c = f->u.cfilter;
    const filter_mac &m = f->u.mfilter;
    switch (r) {
        // Every field that common_equal compares for an extended IP entry, plus the permit or deny
        // type.
        case kRuleIpExt:
            put(key, f->type);
            put(key, c.addr.s_addr);
            put(key, c.addr_mask.s_addr);
            put(key, c.mask.s_addr);
            put(key, c.mask_mask.s_addr);
            put(key, c.protocol);
            put(key, c.src_port_lo);
            put(key, c.src_port_hi);
            put(key, c.dst_port_lo);
            put(key, c.dst_port_hi);
            return true;
        // A standard IP entry compares only address and address mask, so only those follow the
        // type.
        case kRuleIpStd:
            put(key, f->type);
            put(key, c.addr.s_addr);
            put(key, c.addr_mask.s_addr);
            return true;
        // Covers the destination, the ethertype and the whole reserved field, which common_equal
        // compares for an extended MAC entry.
        case kRuleMacExt:
            put(key, f->type);
            put_bytes(key, m.src_mac, 6);
            put_bytes(key, m.src_mask, 6);
            put_bytes(key, m.dst_mac, 6);
            put_bytes(key, m.dst_mask, 6);
            put(key, m.ethertype);
            put(key, m.reserved);
            return true;
        case kRuleMacStd:
            put(key, f->type);
            put_bytes(key, m.src_mac, 6);
            put_bytes(key, m.src_mask, 6);
            return true;
        // An ethertype entry compares only its ethertype, so the key holds nothing else.
        case kRuleEther:
            put(key, f->type);
            put(key, m.ethertype);
            return true;
        case kRuleKorvi: {
            const filter_korvi &k = f->u.kfilter;
            size_t n = family_bytes(k.prefix.family);
            // A prefix of an unknown family has no address length and cannot be keyed.
            if (n == 0) {
                return false;
            }
            put(key, k.exact);
            put(key, f->type);
            put(key, k.prefix.family);
            put(key, k.prefix.prefixlen);
            // Only the family-sized leading bytes of the address are used, e.g. 4 bytes for an
            // IPv4 prefix.
            put_bytes(key, k.prefix.u.val, n);
            return true;
        }
        case kRuleKorviExt: {
            const filter_korvi_ext_rule &e = f->u.kefilter;
            // The permit or deny type is not part of this key; access_list_filter_add compares it
            // separately after the lookup.
            put(key, e.protocol);
            if (!put_am(key, e.src) || !put_am(key, e.dst)) {
                return false;
            }
            // Each field enters as four bytes, in the same order for entries and patterns.
            for (int32_t v :
                 {e.src_op, e.src_port_hi, e.src_port_lo, e.dst_op, e.dst_port_hi, e.dst_port_lo,
                  e.label, e.icmp_type, e.reserved, e.established, e.precedence, e.tos_op, e.tos,
                  e.tos_lo, e.pkt_size_op, e.pkt_size, e.pkt_size_lo, e.fragments, e.log}) {
                put(key, v);
            }
            put(key, e.if_dir);
            // The interface name is keyed only when a direction is set, up to its first NUL or the
            // array size, which matches the strncmp in filter_korvi_ext_rule_same.
            if (e.if_dir != 0) {
                key.append(e.if_name, strnlen(e.if_name, sizeof e.if_name));
            }
            return true;
        }
    }
    // Reached only for a value outside the enum.
    return false;
}

// The rule under which an entry compares with patterns; false for an entry
// that equals nothing (an ethertype entry that is not extended).
bool own_rule(const filter *f, Rule *r) {
    // Picks the rule from the entry's own kind and its extended flag; for example, a non-extended
    // IP entry gets kRuleIpStd and is then compared by address alone.
    switch (f->kind) {
        case FILTER_COMMON:
            switch (f->acl_type) {
                case ACL_TYPE_IP:
                    *r = f->u.cfilter.extended ? kRuleIpExt : kRuleIpStd;
                    return true;
                case ACL_TYPE_MAC:
                    *r = f->u.mfilter.extended ? kRuleMacExt : kRuleMacStd;
                    return true;
                case ACL_TYPE_ETHERTYPE:
                    *r = kRuleEther;
                    // The rule is still written for a non-extended ethertype entry, but false
                    // keeps that entry out of the index.
                    return f->u.mfilter.extended != 0;
                default:
                    return false;
            }
        case FILTER_KORVI:
            *r = kRuleKorvi;
            return true;
        case FILTER_KORVI_EXTENDED:
            *r = kRuleKorviExt;
            return true;
        default:
            return false;
    }
}

// Function pointers of other signatures share the hook table; the cast
// goes through the generic function type and back before every call.
template <typename To, typename From>
To fn_cast(From fn) {
    return reinterpret_cast<To>(reinterpret_cast<void (*)(void)>(fn));
}

// The index is created on the first keyed add; a list from calloc starts with none.
Index *index_of(access_list *acl) {
    if (acl->index == nullptr) {
        acl->index = new Index();
    }
    return static_cast<Index *>(acl->index);
}

void index_add(access_list *acl, const filter *f) {
    Rule r;
    std::string key;
    if (own_rule(f, &r) && rule_key(r, f, key)) {
        (*index_of(acl))[key]++;
    }
}

void index_remove(access_list *acl, const filter *f) {
    Rule r;
    std::string key;
    if (acl->index == nullptr || !own_rule(f, &r) || !rule_key(r, f, key)) {
        return;
    }
    Index *idx = static_cast<Index *>(acl->index);
    auto it = idx->find(key);
    // The key is erased when its count reaches zero, so a count() test answers "absent" exactly.
    if (it != idx->end() && --it->second == 0) {
        idx->erase(it);
    }
}

// False when no entry of the list can equal the pattern under the rules.
bool index_may_hold(access_list *acl, const filter *pattern, std::initializer_list<Rule> rules) {
    // Without an index no entry was ever keyed, so nothing can match.
    if (acl->index == nullptr) {
        return false;
    }
    const Index *idx = static_cast<const Index *>(acl->index);
    std::string key;
    // The pattern is keyed under each rule an entry might have; for example, an extended IP
    // pattern also matches a standard entry on address alone, so it is tried under kRuleIpStd as
    // well.
    for (Rule r : rules) {
        if (rule_key(r, pattern, key) && idx->count(key) != 0) {
            return true;
        }
    }
    return false;
}

// The comparison rules, read plainly.
bool common_equal(const filter *e, const filter *p) {
    // Asymmetric: the entry's extended flag decides how many fields compare, and the pattern's
    // flag is not read.
    if (e->kind != FILTER_COMMON || p->kind != FILTER_COMMON || e->type != p->type) {
        return false;
    }
    if (e->acl_type == ACL_TYPE_IP) {
        if (p->acl_type != ACL_TYPE_IP) {
            return false;
        }
        const filter_common &a = e->u.cfilter;
        const filter_common &b = p->u.cfilter;
        if (a.addr.s_addr != b.addr.s_addr || a.addr_mask.s_addr != b.addr_mask.s_addr) {
            return false;
        }
        if (!a.extended) {
            return true;
        }
        return a.mask.s_addr == b.mask.s_addr && a.mask_mask.s_addr == b.mask_mask.s_addr &&
               a.protocol == b.protocol && a.src_port_lo == b.src_port_lo &&
               a.src_port_hi == b.src_port_hi && a.dst_port_lo == b.dst_port_lo &&
               a.dst_port_hi == b.dst_port_hi;
    }
    // MAC and ethertype entries and patterns may compare with each other, but neither compares
    // with IP.
    if (e->acl_type != ACL_TYPE_MAC && e->acl_type != ACL_TYPE_ETHERTYPE) {
        return false;
    }
    if (p->acl_type != ACL_TYPE_MAC && p->acl_type != ACL_TYPE_ETHERTYPE) {
        return false;
    }
    const filter_mac &a = e->u.mfilter;
    const filter_mac &b = p->u.mfilter;
    if (e->acl_type == ACL_TYPE_ETHERTYPE) {
        // An ethertype entry compares only ethertype, and only when it is extended, whatever the
        // pattern's kind.
        return a.extended && a.ethertype == b.ethertype;
    }
    if (std::memcmp(a.src_mac, b.src_mac, 6) != 0 || std::memcmp(a.src_mask, b.src_mask, 6) != 0) {
        return false;
    }
    if (!a.extended) {
        return true;
    }
    return std::memcmp(a.dst_mac, b.dst_mac, 6) == 0 &&
           std::memcmp(a.dst_mask, b.dst_mask, 6) == 0 && a.ethertype == b.ethertype &&
           a.reserved[0] == b.reserved[0] && a.reserved[1] == b.reserved[1];
}

// Only the entry's kind is checked; the pattern's prefix fields are read as they are.
bool korvi_equal(const filter *e, const filter *p) {
    return e->kind == FILTER_KORVI && e->u.kfilter.exact == p->u.kfilter.exact &&
           e->type == p->type && prefix_same(&e->u.kfilter.prefix, &p->u.kfilter.prefix);
}

// Head and tail move when the list sits at an end; its own links are cleared afterwards.
void chain_unlink(access_list_chain *chain, access_list *acl) {
    if (acl->prev != nullptr) {
        acl->prev->next = acl->next;
    } else {
        chain->head = acl->next;
    }
    if (acl->next != nullptr) {
        acl->next->prev = acl->prev;
    } else {
        chain->tail = acl->prev;
    }
    acl->next = acl->prev = nullptr;
}

// A null position appends at the tail; otherwise the list goes in just before that position.
void chain_link_before(access_list_chain *chain, access_list *acl, access_list *at) {
    if (at == nullptr) {
        acl->prev = chain->tail;
        if (chain->tail != nullptr) {
            chain->tail->next = acl;
        } else {
            chain->head = acl;
        }
        chain->tail = acl;
        return;
    }
    acl->next = at;
    acl->prev = at->prev;
    if (at->prev != nullptr) {
        at->prev->next = acl;
    } else {
        chain->head = acl;
    }
    at->prev = acl;
}

// Every removal through here also drops the entry's index count and calls access_list_match_reset,
// so the index keeps counting exactly the linked entries.
void filter_unlink(access_list *acl, filter *f) {
    if (f->prev != nullptr) {
        f->prev->next = f->next;
    } else {
        acl->head = f->next;
    }
    if (f->next != nullptr) {
        f->next->prev = f->prev;
    } else {
        acl->tail = f->prev;
    }
    f->next = f->prev = nullptr;
    index_remove(acl, f);
    access_list_match_reset(acl);
}

// Same placement rule as chain_link_before; the entry is keyed only after it is linked.
void filter_link_before(access_list *acl, filter *f, filter *at) {
    if (at == nullptr) {
        f->prev = acl->tail;
        if (acl->tail != nullptr) {
            acl->tail->next = f;
        } else {
            acl->head = f;
        }
        acl->tail = f;
    } else {
        f->next = at;
        f->prev = at->prev;
        if (at->prev != nullptr) {
            at->prev->next = f;
        } else {
            acl->head = f;
        }
        at->prev = f;
    }
    index_add(acl, f);
    access_list_match_reset(acl);
}

// A list already detached from its master by access_list_delete gets no hooks.
access_master_hook_fn hook_of(access_list *acl, int slot) {
    return acl->master != nullptr ? acl->master->hooks[slot] : nullptr;
}

// One setter fills the same slot in the ARP, IPv4 and IPv6 masters of the router.
void set_hook(kva_vr *vr, int slot, access_master_hook_fn fn) {
    if (vr == nullptr) {
        return;
    }
    vr->access_arp.hooks[slot] = fn;
    vr->access_ipv4.hooks[slot] = fn;
    vr->access_ipv6.hooks[slot] = fn;
}

void finish_master(access_master *master) {
    for (access_list_chain *chain : {&master->num, &master->str}) {
        // access_list_delete unlinks the head each time, so the loop moves on; a list that is
        // locked elsewhere stays allocated but detached.
        while (chain->head != nullptr) {
            access_list_delete(chain->head);
        }
    }
}

bool parse_mac(const char *text, uint8_t out[6]) {
    unsigned short g[3];
    // Three dot-separated groups of up to four hex digits each; "0011.2233.4455" becomes the bytes
    // 00 11 22 33 44 55, each group split into high byte then low byte.
    if (text == nullptr || std::sscanf(text, "%4hx.%4hx.%4hx", &g[0], &g[1], &g[2]) != 3) {
        return false;
    }
    for (int i = 0; i < 3; i++) {
        out[2 * i] = static_cast<uint8_t>(g[i] >> 8);
        out[2 * i + 1] = static_cast<uint8_t>(g[i] & 0xff);
    }
    return true;
}

// A mask of 0xff in all six bytes sets no mask flag in filter_set_common.
bool all_ones(const uint8_t m[6]) {
    for (int i = 0; i < 6; i++) {
        if (m[i] != 0xff) {
            return false;
        }
    }
    return true;
}

bool parse_ipv4(const char *text, in_addr *out) {
    // pal_inet_pton returns 1 only when the text is a valid address.
    return text != nullptr && pal_inet_pton(AF_INET, text, out) == 1;
}

}  // namespace

extern "C" {

const char *access_list_type_str(int type) {
    switch (type) {
        case FILTER_DENY:
            return "deny";
        case FILTER_PERMIT:
            return "permit";
        case FILTER_DYNAMIC:
            return "dynamic";
        case FILTER_NO_MATCH:
            return "no-match";
        default:
            // An unknown type gives an empty string rather than null.
            return "";
    }
}

struct access_master *access_master_get(struct kva_vr *vr, uint16_t afi) {
    if (vr == nullptr) {
        return nullptr;
    }
    // Any other AFI has no master and gives null.
    switch (afi) {
        case AFI_IP:
            return &vr->access_ipv4;
        case AFI_IP6:
            return &vr->access_ipv6;
        case AFI_ARP:
            return &vr->access_arp;
        default:
            return nullptr;
    }
}

struct access_list *access_list_new(void) {
    // calloc zeroes the record, so links, index, count and lock start null or zero.
    return static_cast<access_list *>(mfh_calloc(MTYPE_ACCESS_LIST, sizeof(access_list)));
}

void access_list_free(struct access_list *acl) {
    if (acl == nullptr) {
        return;
    }
    // Entries are freed directly: no hooks run and the index is not updated, because the index is
    // deleted right after.
    filter *f = acl->head;
    while (f != nullptr) {
        filter *next = f->next;
        filter_free(f);
        f = next;
    }
    delete static_cast<Index *>(acl->index);
    access_list_match_reset(acl);
    pal_mem_free(MTYPE_ACCESS_LIST_STR, acl->name);
    pal_mem_free(MTYPE_ACCESS_LIST_REMARK, acl->remark);
    pal_mem_free(MTYPE_ACCESS_LIST, acl);
}

void access_list_lock(struct access_list *acl) {
    acl->lock++;
}

void access_list_unlock(struct access_list *acl) {
    // Frees the list when the count drops to zero or below; the chain holds the first reference
    // taken in access_list_insert.
    if (--acl->lock <= 0) {
        access_list_free(acl);
    }
}

struct access_list *access_list_insert(struct kva_vr *vr, uint16_t afi, const char *name) {
    access_master *master = access_master_get(vr, afi);
    // No duplicate check here; access_list_get looks the name up before it inserts.
    if (master == nullptr || !policy_name_writable(name)) {
        return nullptr;
    }
    access_list *acl = access_list_new();
    acl->name = mfh_strdup(MTYPE_ACCESS_LIST_STR, name);
    acl->afi = afi;
    acl->master = master;
    acl->lock = 1;
    // Numbered lists sort by value; with "5", "20" and "100" in the chain, inserting "30" walks
    // past 5 and 20 and lands before 100.
    if (all_digit(name)) {
        acl->numbered = 1;
        long value = std::strtol(name, nullptr, 10);
        access_list *at = master->num.head;
        // The walk stops at the first list whose value is not smaller, so a new list goes before
        // any list of equal value.
        while (at != nullptr && std::strtol(at->name, nullptr, 10) < value) {
            at = at->next;
        }
        chain_link_before(&master->num, acl, at);
    } else {
        access_list *at = master->str.head;
        while (at != nullptr && std::strcmp(at->name, name) < 0) {
            at = at->next;
        }
        chain_link_before(&master->str, acl, at);
    }
    return acl;
}

void access_list_delete(struct access_list *acl) {
    access_master *master = acl->master;
    if (master != nullptr) {
        // Clearing master stops a second unlink and any further hooks; the chain's reference is
        // then dropped.
        chain_unlink(acl->numbered ? &master->num : &master->str, acl);
        acl->master = nullptr;
    }
    access_list_unlock(acl);
}

struct access_list *access_list_lookup(struct kva_vr *vr, uint16_t afi, const char *name) {
    access_master *master = access_master_get(vr, afi);
    if (master == nullptr || name == nullptr) {
        return nullptr;
    }
    // The numbered chain is searched first, then the named one, by exact strcmp.
    for (access_list_chain *chain : {&master->num, &master->str}) {
        for (access_list *acl = chain->head; acl != nullptr; acl = acl->next) {
            if (std::strcmp(acl->name, name) == 0) {
                return acl;
            }
        }
    }
    return nullptr;
}

struct access_list *access_list_find_name(struct kva_vr *vr, uint16_t afi, const char *name) {
    return access_list_lookup(vr, afi, name);
}

struct access_list *access_list_lookup_any_afi(struct kva_vr *vr, const char *name) {
    // ARP lists are not searched.
    access_list *acl = access_list_lookup(vr, AFI_IP, name);
    return acl != nullptr ? acl : access_list_lookup(vr, AFI_IP6, name);
}

struct access_list *access_list_get(struct kva_vr *vr, uint16_t afi, const char *name) {
    access_list *acl = access_list_lookup(vr, afi, name);
    return acl != nullptr ? acl : access_list_insert(vr, afi, name);
}

// Returns 1 when the name is already taken in a way that conflicts with acl_type: an IPv6 list of
// that name, or an IPv4 list holding entries of another kind.
int access_list_check_acl_type_from_access_list(struct kva_vr *vr, const char *name, int acl_type) {
    access_list *v4 = access_list_lookup(vr, AFI_IP, name);
    // For acl_type 4 the answer rests only on whether an IPv4 list of that name exists.
    if (acl_type == 4) {
        return v4 != nullptr ? 1 : 0;
    }
    if (access_list_lookup(vr, AFI_IP6, name) != nullptr) {
        return 1;
    }
    // A list without entries (made by a remark) takes the kind of its first
    // entry: its text writes the remark first, and must read back.
    if (v4 == nullptr || v4->head == nullptr || v4->acl_type == acl_type) {
        return 0;
    }
    // MAC and ethertype lists accept each other's entries, so that pair does not conflict; an IP
    // list asked about MAC does.
    bool mac_pair = (v4->acl_type == ACL_TYPE_MAC || v4->acl_type == ACL_TYPE_ETHERTYPE) &&
                    (acl_type == ACL_TYPE_MAC || acl_type == ACL_TYPE_ETHERTYPE);
    return mac_pair ? 0 : 1;
}

struct filter *filter_new(void) {
    return static_cast<filter *>(mfh_calloc(MTYPE_ACCESS_FILTER, sizeof(filter)));
}

void filter_free(struct filter *filter) {
    pal_mem_free(MTYPE_ACCESS_FILTER, filter);
}

int access_list_filter_add(struct kva_vr *vr, struct access_list *acl, struct filter *f) {
    // The count equals the chain's length: no walk to take it.
    if (acl->count >= vr->access_ipv4.max) {
        filter_free(f);
        return POLICY_ERR_LIMIT;
    }
    // A zero sequence asks for the next number: with the tail at 40, the entry gets 40 plus
    // ACCESS_LIST_SEQ_STEP, and a sum at or above ACCESS_LIST_SEQ_BOUND is refused.
    if (f->seq == 0) {
        // Wide sum: a last number near the top must not wrap to a small one.
        uint64_t next = acl->tail == nullptr
                            ? ACCESS_LIST_SEQ_STEP
                            : static_cast<uint64_t>(acl->tail->seq) + ACCESS_LIST_SEQ_STEP;
        if (next >= ACCESS_LIST_SEQ_BOUND) {
            filter_free(f);
            return POLICY_ERR_SEQ_EXCEEDED;
        }
        f->seq = static_cast<uint32_t>(next);
    }
    // Appending is the common case: no walk when the number is the largest.
    filter *at = nullptr;
    // The walk runs only when the new number is not above the tail's, and stops at the first entry
    // whose number is at least as large.
    if (acl->tail != nullptr && acl->tail->seq >= f->seq) {
        at = acl->head;
        while (at != nullptr && at->seq < f->seq) {
            at = at->next;
        }
    }
    // The number is taken: re-adding an identical entry with that same number succeeds without any
    // change, and any other case is a duplicate-number error; f is freed either way.
    if (at != nullptr && at->seq == f->seq) {
        filter *same = nullptr;
        switch (f->kind) {
            case FILTER_COMMON:
                same = filter_lookup_common(acl, f);
                break;
            case FILTER_KORVI:
                same = filter_lookup_korvi(acl, f);
                break;
            case FILTER_KORVI_EXTENDED:
                same = filter_lookup_korvi_extended(acl, f);
                // The extended lookup ignores permit or deny, so a differing type does not count
                // as the same entry.
                if (same != nullptr && same->type != f->type) {
                    same = nullptr;
                }
                break;
            default:
                break;
        }
        bool unchanged = same != nullptr && same->seq == f->seq;
        filter_free(f);
        return unchanged ? 0 : POLICY_ERR_DUPLICATE_SEQ;
    }
    // The entry is counted once it is linked, so a veto below goes through the normal delete path,
    // which decrements the count, runs the delete hooks, frees f and may delete a list it left
    // empty.
    filter_link_before(acl, f, at);
    acl->count++;
    access_master_hook_fn check = hook_of(acl, ACCESS_HOOK_FILTER_ADD_CHECK);
    if (check != nullptr) {
        int rc = check(vr, acl, f);
        if (rc < 0) {
            access_list_filter_delete(vr, acl, f);
            return rc;
        }
    }
    access_master_hook_fn added = hook_of(acl, ACCESS_HOOK_FILTER_ADDED);
    if (added != nullptr) {
        added(vr, acl, f);
    }
    if (vr->lg != nullptr && vr->lg->acl_filter_add_hook != nullptr) {
        // When the global hook is set, its result becomes the result of the add.
        return vr->lg->acl_filter_add_hook(vr, acl, f, 1);
    }
    return 0;
}

struct access_list *access_list_filter_delete(struct kva_vr *vr, struct access_list *acl,
                                              struct filter *f) {
    if (acl == nullptr) {
        return nullptr;
    }
    if (vr == nullptr || f == nullptr) {
        return acl;
    }
    // Hook order is "deleting" before the unlink and "deleted" after it; f stays allocated for
    // both.
    access_master_hook_fn deleting = hook_of(acl, ACCESS_HOOK_FILTER_DELETING);
    if (deleting != nullptr) {
        deleting(vr, acl, f);
    }
    filter_unlink(acl, f);
    access_master_hook_fn deleted = hook_of(acl, ACCESS_HOOK_FILTER_DELETED);
    if (deleted != nullptr) {
        deleted(vr, acl, f);
    }
    // The extra reference keeps the list alive through access_list_delete, so count can still be
    // decremented; with only the chain's reference, the final unlock frees the list.
    access_list_lock(acl);
    access_list *result = acl;
    // An emptied list is removed from its chain, and null tells the caller the list is gone.
    if (acl->head == nullptr) {
        access_list_delete(acl);
        result = nullptr;
    }
    acl->count--;
    access_list_unlock(acl);
    filter_free(f);
    return result;
}

struct access_list *access_list_filter_remove(struct kva_vr *vr, struct access_list *acl,
                                              struct filter *f, int arg) {
    if (acl == nullptr) {
        return nullptr;
    }
    if (vr == nullptr || f == nullptr) {
        return acl;
    }
    // Unlike access_list_filter_delete, only the "deleted" slot runs, and before the unlink.
    access_master_hook_fn deleted = hook_of(acl, ACCESS_HOOK_FILTER_DELETED);
    if (deleted != nullptr) {
        // This form hands the hook a fourth argument.
        using hook4 = int (*)(kva_vr *, access_list *, filter *, int);
        fn_cast<hook4>(deleted)(vr, acl, f, arg);
    }
    filter_unlink(acl, f);
    access_list_lock(acl);
    access_list *result = acl;
    if (acl->head == nullptr) {
        access_list_delete(acl);
        result = nullptr;
    }
    acl->count--;
    access_list_unlock(acl);
    filter_free(f);
    return result;
}

struct filter *filter_lookup_common(struct access_list *acl, struct filter *pattern) {
    if (acl == nullptr || pattern == nullptr || pattern->kind != FILTER_COMMON) {
        return nullptr;
    }
    bool ip = pattern->acl_type == ACL_TYPE_IP;
    // IP patterns are checked against both IP rules; MAC and ethertype patterns against all three
    // MAC rules, since common_equal lets those kinds compare with each other.
    if (!index_may_hold(acl, pattern,
                        ip ? std::initializer_list<Rule>{kRuleIpExt, kRuleIpStd}
                           : std::initializer_list<Rule>{kRuleMacExt, kRuleMacStd, kRuleEther})) {
        return nullptr;
    }
    // The index only rules out a match; the walk returns the first equal entry in sequence order.
    for (filter *f = acl->head; f != nullptr; f = f->next) {
        if (common_equal(f, pattern)) {
            return f;
        }
    }
    return nullptr;
}

struct filter *filter_lookup_korvi(struct access_list *acl, struct filter *pattern) {
    if (acl == nullptr || pattern == nullptr || !index_may_hold(acl, pattern, {kRuleKorvi})) {
        return nullptr;
    }
    for (filter *f = acl->head; f != nullptr; f = f->next) {
        if (korvi_equal(f, pattern)) {
            return f;
        }
    }
    return nullptr;
}

int filter_korvi_ext_rule_same(const struct filter_korvi_ext_rule *a,
                               const struct filter_korvi_ext_rule *b) {
    bool same = a->protocol == b->protocol && prefix_am_same(&a->src, &b->src) &&
                a->src_op == b->src_op && a->src_port_hi == b->src_port_hi &&
                a->src_port_lo == b->src_port_lo && prefix_am_same(&a->dst, &b->dst) &&
                a->dst_op == b->dst_op && a->dst_port_hi == b->dst_port_hi &&
                a->dst_port_lo == b->dst_port_lo && a->label == b->label &&
                a->icmp_type == b->icmp_type && a->reserved == b->reserved &&
                a->established == b->established && a->precedence == b->precedence &&
                a->tos_op == b->tos_op && a->tos == b->tos && a->tos_lo == b->tos_lo &&
                a->pkt_size_op == b->pkt_size_op && a->pkt_size == b->pkt_size &&
                a->pkt_size_lo == b->pkt_size_lo && a->fragments == b->fragments &&
                a->log == b->log && a->if_dir == b->if_dir;
    // The interface name counts only when a direction is set, compared up to the array size.
    if (same && a->if_dir != 0) {
        same = std::strncmp(a->if_name, b->if_name, sizeof a->if_name) == 0;
    }
    return same ? 1 : 0;
}

struct filter *filter_lookup_korvi_extended(struct access_list *acl, struct filter *pattern) {
    if (acl == nullptr || pattern == nullptr || !index_may_hold(acl, pattern, {kRuleKorviExt})) {
        return nullptr;
    }
    for (filter *f = acl->head; f != nullptr; f = f->next) {
        if (f->kind == FILTER_KORVI_EXTENDED &&
            filter_korvi_ext_rule_same(&f->u.kefilter, &pattern->u.kefilter)) {
            return f;
        }
    }
    return nullptr;
}

int access_list_unset_by_name(struct kva_vr *vr, uint16_t afi, const char *name) {
    if (afi != AFI_IP && afi != AFI_IP6 && afi != AFI_ARP) {
        return POLICY_ERR_INVALID_VALUE;
    }
    access_list *acl = access_list_lookup(vr, afi, name);
    if (acl == nullptr) {
        return POLICY_ERR_NOT_FOUND;
    }
    // A list that is still attached cannot be removed by name.
    if (acl->attached != 0) {
        return POLICY_ERR_ATTACHED;
    }
    access_master_hook_fn list_deleted = hook_of(acl, ACCESS_HOOK_LIST_DELETED);
    if (list_deleted != nullptr) {
        fn_cast<access_list_deleted_hook_fn>(list_deleted)(vr, acl, afi);
    }
    // Entries are not unlinked here; the hook sees each one, and they are freed with the list when
    // its last reference goes.
    access_master_hook_fn deleted = hook_of(acl, ACCESS_HOOK_FILTER_DELETED);
    if (deleted != nullptr) {
        for (filter *f = acl->head; f != nullptr; f = f->next) {
            deleted(vr, acl, f);
        }
    }
    // Lock, delete, unlock: with only the chain's reference, the list is unlinked first and then
    // freed at the unlock.
    access_list_lock(acl);
    access_list_delete(acl);
    access_list_unlock(acl);
    return 0;
}

int access_list_remark_set(struct kva_vr *vr, uint16_t afi, const char *name, const char *text) {
    if ((afi != AFI_IP && afi != AFI_IP6) || text == nullptr) {
        return POLICY_ERR_INVALID_VALUE;
    }
    // Setting a remark creates the list when it does not exist yet, which is how a list with no
    // entries comes about.
    access_list *acl = access_list_get(vr, afi, name);
    if (acl == nullptr) {
        return POLICY_ERR_INVALID_VALUE;
    }
    // Any previous remark is replaced.
    pal_mem_free(MTYPE_ACCESS_LIST_REMARK, acl->remark);
    acl->remark = mfh_strdup(MTYPE_ACCESS_LIST_REMARK, text);
    return 0;
}

int access_list_remark_unset(struct kva_vr *vr, uint16_t afi, const char *name) {
    if (afi != AFI_IP && afi != AFI_IP6) {
        return POLICY_ERR_INVALID_VALUE;
    }
    access_list *acl = access_list_lookup(vr, afi, name);
    if (acl == nullptr) {
        return POLICY_ERR_NOT_FOUND;
    }
    pal_mem_free(MTYPE_ACCESS_LIST_REMARK, acl->remark);
    acl->remark = nullptr;
    // A list that only existed for its remark goes away with it.
    if (acl->head == nullptr) {
        access_list_delete(acl);
    }
    return 0;
}

int filter_set_common(struct kva_vr *vr, const char *name, int type, const char *addr_str,
                      const char *addr_mask_str, const char *mask_str, const char *mask_mask_str,
                      uint32_t protocol, uint8_t src_op, uint16_t src_lo, uint16_t src_hi,
                      uint8_t dst_op, uint16_t dst_lo, uint16_t dst_hi, int acl_type, int extended,
                      int set) {
    if (type != FILTER_DENY && type != FILTER_PERMIT) {
        return POLICY_ERR_INVALID_VALUE;
    }
    // The first-character check also refuses a leading sign or space, which strtoul would
    // otherwise accept.
    if (name == nullptr || name[0] < '0' || name[0] > '9') {
        return POLICY_ERR_INVALID_VALUE;
    }
    char *end = nullptr;
    errno = 0;
    unsigned long number = std::strtoul(name, &end, 10);
    // The whole name must be digits and below the largest 32-bit unsigned value.
    if (errno != 0 || *end != '\0' || number >= 4294967295ul) {
        return POLICY_ERR_INVALID_VALUE;
    }
    // For example, "150" is accepted only as extended and "50" only as standard; "2100" is
    // extended and "1500" is standard.
    bool in_range = extended
                        ? (number >= 100 && number <= 199) || (number >= 2000 && number <= 2699)
                        : (number >= 1 && number <= 99) || (number >= 1300 && number <= 1999);
    if (!in_range) {
        return POLICY_ERR_INVALID_VALUE;
    }
    filter *f = filter_new();
    f->kind = FILTER_COMMON;
    f->type = type;
    if (acl_type == ACL_TYPE_IP) {
        filter_common &c = f->u.cfilter;
        if (!parse_ipv4(addr_str, &c.addr) || !parse_ipv4(addr_mask_str, &c.addr_mask) ||
            (extended &&
             (!parse_ipv4(mask_str, &c.mask) || !parse_ipv4(mask_mask_str, &c.mask_mask)))) {
            filter_free(f);
            return POLICY_ERR_MALFORMED_ADDRESS;
        }
        f->acl_type = ACL_TYPE_IP;
        c.extended = extended;
        // A standard IP entry matches on the source alone, with any protocol.
        if (!extended) {
            c.flags = FILTER_FLAG_SRC;
            c.protocol = FILTER_PROTO_ANY;
        } else {
            c.protocol = static_cast<uint16_t>(protocol);
            c.flags = FILTER_FLAG_SRC | FILTER_FLAG_DST;
            // Protocol and port flags are set only for the parts given, so a zero operator leaves
            // the ports unset.
            if (protocol != FILTER_PROTO_ANY) {
                c.flags |= FILTER_FLAG_PROTO;
            }
            if (src_op != 0) {
                c.src_op = src_op;
                c.src_port_lo = src_lo;
                c.src_port_hi = src_hi;
                c.flags |= FILTER_FLAG_SRC_PORT;
            }
            if (dst_op != 0) {
                c.dst_op = dst_op;
                c.dst_port_lo = dst_lo;
                c.dst_port_hi = dst_hi;
                c.flags |= FILTER_FLAG_DST_PORT;
            }
        }
    } else if (acl_type == ACL_TYPE_MAC || acl_type == ACL_TYPE_ETHERTYPE) {
        filter_mac &m = f->u.mfilter;
        // All four MAC texts must parse, even for a non-extended entry.
        if (!parse_mac(addr_str, m.src_mac) || !parse_mac(addr_mask_str, m.src_mask) ||
            !parse_mac(mask_str, m.dst_mac) || !parse_mac(mask_mask_str, m.dst_mask)) {
            filter_free(f);
            return POLICY_ERR_MALFORMED_ADDRESS;
        }
        f->acl_type = acl_type;
        m.extended = extended;
        if (!all_ones(m.src_mask)) {
            m.flags |= FILTER_FLAG_SRC_MASK;
        }
        if (!all_ones(m.dst_mask)) {
            m.flags |= FILTER_FLAG_DST_MASK;
        }
        // A nonzero protocol is taken as the ethertype.
        if (protocol != 0) {
            m.ethertype = protocol;
            m.flags |= FILTER_FLAG_ETHERTYPE;
        }
    } else {
        filter_free(f);
        return POLICY_ERR_MALFORMED_ADDRESS;
    }
    // A nonzero result means the name belongs to a list of another family or another kind.
    if (access_list_check_acl_type_from_access_list(vr, name, acl_type)) {
        filter_free(f);
        return POLICY_ERR_NAME_EXISTS;
    }
    access_list *acl =
        set ? access_list_get(vr, AFI_IP, name) : access_list_lookup(vr, AFI_IP, name);
    if (acl == nullptr) {
        filter_free(f);
        return POLICY_ERR_INVALID_COMMAND;
    }
    if (acl->attached != 0) {
        filter_free(f);
        return POLICY_ERR_ATTACHED;
    }
    // The list takes this entry's kind even on the removal path, before the lookup.
    acl->acl_type = acl_type;
    filter *same = filter_lookup_common(acl, f);
    // Adding refuses an identical entry under any sequence number; removal deletes the first
    // identical entry.
    if (set) {
        if (same != nullptr) {
            filter_free(f);
            return POLICY_ERR_EXISTS;
        }
        return access_list_filter_add(vr, acl, f);
    }
    filter_free(f);
    if (same == nullptr) {
        return POLICY_ERR_INVALID_COMMAND;
    }
    access_list_filter_delete(vr, acl, same);
    return 0;
}

int ipv6_inet_pton_validate(const char *text) {
    // Returns 1 as soon as any character is not a hex digit; empty text gives 0.
    for (const char *c = text; *c != '\0'; c++) {
        if (!std::isxdigit(static_cast<unsigned char>(*c))) {
            return 1;
        }
    }
    return 0;
}

int access_list_name_not_address(const char *text) {
    if (text == nullptr || text[0] == '\0') {
        return 0;
    }
    // Sixteen bytes hold either an IPv4 or an IPv6 address.
    unsigned char buf[16];
    return pal_inet_pton(AF_INET, text, buf) != 1 && pal_inet_pton(AF_INET6, text, buf) != 1 ? 1
                                                                                             : 0;
}

int access_list_name_valid(const char *text) {
    if (text == nullptr || text[0] == '\0') {
        return 0;
    }
    unsigned char buf[16];
    // Text that parses as IPv4 is refused; text that parses as IPv6 is refused when it holds any
    // character that is not a hex digit.
    if (pal_inet_pton(AF_INET, text, buf) == 1) {
        return 0;
    }
    if (pal_inet_pton(AF_INET6, text, buf) == 1 && ipv6_inet_pton_validate(text)) {
        return 0;
    }
    const char *c = text;
    while (*c >= '0' && *c <= '9') {
        c++;
    }
    // A run of digits counts as a number even with a single trailing newline, e.g. "150\n".
    bool number = c != text && (*c == '\0' || (c[0] == '\n' && c[1] == '\0'));
    if (!number) {
        return 1;
    }
    unsigned long v = std::strtoul(text, nullptr, 10);
    // Numbers must fall in 1 to 199 or 1300 to 2699: "200" is refused, "1500" and any non-numeric
    // name such as "edge-in" are accepted.
    return (v >= 1 && v <= 199) || (v >= 1300 && v <= 2699) ? 1 : 0;
}

void access_list_filter_added_hook(struct kva_vr *vr, access_master_hook_fn fn) {
    set_hook(vr, ACCESS_HOOK_FILTER_ADDED, fn);
}

void access_list_filter_add_check_hook(struct kva_vr *vr, access_master_hook_fn fn) {
    set_hook(vr, ACCESS_HOOK_FILTER_ADD_CHECK, fn);
}

void access_list_filter_deleting_hook(struct kva_vr *vr, access_master_hook_fn fn) {
    set_hook(vr, ACCESS_HOOK_FILTER_DELETING, fn);
}

void access_list_filter_deleted_hook(struct kva_vr *vr, access_master_hook_fn fn) {
    set_hook(vr, ACCESS_HOOK_FILTER_DELETED, fn);
}

// Spare slots are filled like the others; this code does not call them.
void access_list_spare_hook1(struct kva_vr *vr, access_master_hook_fn fn) {
    set_hook(vr, ACCESS_HOOK_SPARE1, fn);
}

void access_list_spare_hook2(struct kva_vr *vr, access_master_hook_fn fn) {
    set_hook(vr, ACCESS_HOOK_SPARE2, fn);
}

void access_list_deleted_hook(struct kva_vr *vr, access_list_deleted_hook_fn fn) {
    // Stored in the common table; cast back before every call.
    set_hook(vr, ACCESS_HOOK_LIST_DELETED, fn_cast<access_master_hook_fn>(fn));
}

int access_list_global_filter_hook(struct lib_globals *lg, acl_filter_add_hook_fn fn) {
    // One hook for each lib_globals; its result becomes the result of each successful add.
    lg->acl_filter_add_hook = fn;
    return 0;
}

void access_list_finish_ipv4(struct kva_vr *vr) {
    finish_master(&vr->access_ipv4);
}

void access_list_finish_ipv6(struct kva_vr *vr) {
    finish_master(&vr->access_ipv6);
}

void access_list_finish(struct kva_vr *vr) {
    if (vr == nullptr) {
        return;
    }
    // ARP lists go first, then IPv4 and IPv6; each list is unlinked and freed once its last
    // reference is gone.
    finish_master(&vr->access_arp);
    access_list_finish_ipv4(vr);
    access_list_finish_ipv6(vr);
}

}  // extern "C"
