#include "lib/policy/access_list_match.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <cstring>
#include <vector>

#include "lib/core/prefix.h"
#include "lib/policy/access_list.h"
#include "lib/policy/rule_index.h"

// The entries as rules, in list order, once for the queries of each family
// that the per-kind tests read plainly: IPv4 prefixes of at most 32 bits
// and IPv6 prefixes of at most 128. Any other query walks the list. Made
// after a change once a few matches have walked the list
// (rule_index::BuildGate).
struct access_list_compiled {
    bool built = false;
    rule_index::BuildGate gate;
    rule_index::Matcher v4{std::vector<rule_index::Rule>{}};
    rule_index::Matcher v6{std::vector<rule_index::Rule>{}};
    std::vector<int32_t> type;  // by place
    std::vector<filter *> at;
};

namespace {

using rule_index::Rule;

uint64_t v4_word(in_addr a) {
    return static_cast<uint64_t>(ntohl(a.s_addr)) << 32;
}

// An IPv4 prefix of at most 32 bits as a query: its address and its own
// mask.
rule_index::Query v4_query(const prefix *p) {
    rule_index::Query q;
    q.len = p->prefixlen;
    q.a[0] = v4_word(p->u.prefix4);
    q.a[1] = 0;
    rule_index::lead_mask(q.len, q.q);
    return q;
}

// The length a query needs so that its own mask keeps every set bit of v.
unsigned last_bit_len(const uint64_t v[2]) {
    if (v[1] != 0) {
        return 128 - static_cast<unsigned>(__builtin_ctzll(v[1]));
    }
    if (v[0] != 0) {
        return 64 - static_cast<unsigned>(__builtin_ctzll(v[0]));
    }
    return 0;
}

// A common IP entry (IPv4 queries only): the source address under its
// kept bits, and for an extended entry the destination under its kept
// bits and the query's own netmask.
void common_rules(const filter *f, Rule r, std::vector<Rule> *v4) {
    if (f->acl_type != ACL_TYPE_IP) {
        return;  // MAC and ethertype entries never match a prefix
    }
    const filter_common &c = f->u.cfilter;
    in_addr keep;
    keep.s_addr = ~c.addr_mask.s_addr;
    r.v[0] = v4_word(c.addr);
    r.m[0] = v4_word(keep);
    if (c.extended) {
        in_addr dkeep;
        dkeep.s_addr = ~c.mask_mask.s_addr;
        r.d = v4_word(c.mask);
        r.dm = v4_word(dkeep);
    }
    v4->push_back(r);
}

// A korvi prefix entry: its family's queries that it contains, of its own
// length when exact.
void korvi_rules(const filter *f, Rule r, std::vector<Rule> *v4, std::vector<Rule> *v6) {
    const filter_korvi &k = f->u.kfilter;
    const unsigned len = k.prefix.prefixlen;
    std::vector<Rule> *out = nullptr;
    if (k.prefix.family == AF_INET && len <= IPV4_MAX_BITLEN) {
        rule_index::load_bits(k.prefix.u.val, IPV4_MAX_BYTELEN, r.v);
        out = v4;
    } else if (k.prefix.family == AF_INET6 && len <= IPV6_MAX_BITLEN) {
        rule_index::load_bits(k.prefix.u.val, IPV6_MAX_BYTELEN, r.v);
        out = v6;
    } else {
        return;  // no query of the family is that long
    }
    rule_index::lead_mask(len, r.m);
    r.lo = len;
    r.hi = k.exact ? len : 255;
    out->push_back(r);
}

// A korvi-extended entry whose destination is any, as its source compares
// with the query turned into the source's form: the prefix form on the
// longer of the two lengths, the mask form under each side's own mask
// (the query's from its length), any other form always.
void korvi_ext_rules(const filter *f, Rule r, std::vector<Rule> *v4, std::vector<Rule> *v6) {
    const filter_korvi_ext_rule &e = f->u.kefilter;
    if (e.dst.prefixlen != 0) {
        return;
    }
    const prefix_am &src = e.src;
    const bool four = src.family == AF_INET;
    if (!four && src.family != AF_INET6) {
        return;
    }
    const unsigned bytes = four ? IPV4_MAX_BYTELEN : IPV6_MAX_BYTELEN;
    const unsigned max_bits = four ? IPV4_MAX_BITLEN : IPV6_MAX_BITLEN;
    const uint8_t *addr =
        four ? reinterpret_cast<const uint8_t *>(&src.u.ipv4.addr) : src.u.ipv6.addr.s6_addr;
    const uint8_t *mask =
        four ? reinterpret_cast<const uint8_t *>(&src.u.ipv4.mask) : src.u.ipv6.mask.s6_addr;
    std::vector<Rule> *out = four ? v4 : v6;
    if (src.flag == PREFIX_AM_FORM_PREFIX && src.prefixlen != 0) {
        if (src.prefixlen > max_bits) {
            if (four) {
                // Compares past the address's bytes: left to the plain test.
                r.opaque = true;
                out->push_back(r);
                return;
            }
            rule_index::load_bits(addr, bytes, r.v);  // all 128 bits
            rule_index::lead_mask(IPV6_MAX_BITLEN, r.m);
            out->push_back(r);
            return;
        }
        rule_index::load_bits(addr, bytes, r.v);
        rule_index::lead_mask(src.prefixlen, r.m);
        rule_index::lead_mask(max_bits, r.s);  // the query's own mask, all of it
    } else if (src.flag == PREFIX_AM_FORM_MASK) {
        uint64_t a[2];
        uint64_t m[2];
        rule_index::load_bits(addr, bytes, a);
        rule_index::load_bits(mask, bytes, m);
        r.v[0] = a[0] & m[0];
        r.v[1] = a[1] & m[1];
        rule_index::lead_mask(max_bits, r.s);  // the query's own mask, all of it
        r.lo = last_bit_len(r.v);
    }
    out->push_back(r);
}

void build(access_list *acl, access_list_compiled *c) {
    std::vector<Rule> v4;
    std::vector<Rule> v6;
    for (filter *f = acl->head; f != nullptr; f = f->next) {
        Rule r;
        r.pos = static_cast<uint32_t>(c->at.size());
        switch (f->kind) {
            case FILTER_COMMON:
                common_rules(f, r, &v4);
                break;
            case FILTER_KORVI:
                korvi_rules(f, r, &v4, &v6);
                break;
            case FILTER_KORVI_EXTENDED:
                korvi_ext_rules(f, r, &v4, &v6);
                break;
            default:
                break;  // matches nothing
        }
        c->type.push_back(f->type);
        c->at.push_back(f);
    }
    c->v4 = rule_index::Matcher(v4);
    c->v6 = rule_index::Matcher(v6);
    c->built = true;
}

// True when the list is compiled now; false when this match walks.
__attribute__((noinline)) bool build_after_walks(access_list *acl) {
    if (acl->compiled == nullptr) {
        acl->compiled = new access_list_compiled();
    }
    access_list_compiled *c = acl->compiled;
    if (c->gate.walk()) {
        return false;
    }
    build(acl, c);
    return true;
}

struct OpaqueCtx {
    const access_list_compiled *c;
    const prefix *p;
};

bool opaque_match(const void *ctx, uint32_t pos) {
    const auto *o = static_cast<const OpaqueCtx *>(ctx);
    return filter_apply(o->c->at[pos], o->p, -1) != -1;
}

// The plain walk, for the queries the compiled form leaves to it.
int walk_apply(access_list *acl, const prefix *p) {
    for (filter *f = acl->head; f != nullptr; f = f->next) {
        int r = filter_apply(f, p, -1);
        if (r != -1) {
            return r;
        }
    }
    return FILTER_NO_MATCH;
}

// Every other match: a long list, an IPv6 prefix, or a list not compiled
// yet.
__attribute__((noinline)) int apply_compiled(access_list *acl, const prefix *p) {
    rule_index::Query q;
    bool four = p->family == AF_INET && p->prefixlen <= IPV4_MAX_BITLEN;
    if (four) {
        q = v4_query(p);
    } else if (p->family == AF_INET6 && p->prefixlen <= IPV6_MAX_BITLEN) {
        q.len = p->prefixlen;
        rule_index::load_bits(p->u.val, IPV6_MAX_BYTELEN, q.a);
        rule_index::lead_mask(q.len, q.q);
    } else {
        return walk_apply(acl, p);
    }
    const access_list_compiled *c = acl->compiled;
    if (c == nullptr || !c->built) {
        if (!build_after_walks(acl)) {
            return walk_apply(acl, p);
        }
        c = acl->compiled;
    }
    OpaqueCtx ctx{c, p};
    uint32_t pos = (four ? c->v4 : c->v6).first(q, opaque_match, &ctx);
    return pos == rule_index::kNone ? FILTER_NO_MATCH : c->type[pos];
}

}  // namespace

extern "C" {

int filter_match_common(struct filter *f, const struct prefix *p) {
    if (p->family != AF_INET || f->acl_type != ACL_TYPE_IP) {
        return 0;
    }
    const filter_common &c = f->u.cfilter;
    uint32_t a = p->u.prefix4.s_addr;
    uint32_t keep = ~c.addr_mask.s_addr;
    if ((a & keep) != (c.addr.s_addr & keep)) {
        return 0;
    }
    if (!c.extended) {
        return 1;
    }
    in_addr netmask;
    masklen2ip(p->prefixlen, &netmask);
    uint32_t dkeep = ~c.mask_mask.s_addr & netmask.s_addr;
    return (a & dkeep) == (c.mask.s_addr & dkeep) ? 1 : 0;
}

int filter_match_korvi(struct filter *f, const struct prefix *p) {
    const prefix &own = f->u.kfilter.prefix;
    if (own.family != p->family) {
        return 0;
    }
    if (f->u.kfilter.exact && own.prefixlen != p->prefixlen) {
        return 0;
    }
    return prefix_match(&own, p) ? 1 : 0;
}

int filter_match_korvi_ext(struct filter *f, const struct prefix *p) {
    const filter_korvi_ext_rule &r = f->u.kefilter;
    if (r.dst.prefixlen != 0) {
        return 0;
    }
    prefix_am am;
    std::memset(&am, 0, sizeof am);
    prefix2_prefix_am_copy(&am, p);
    am.flag = r.src.flag;
    return prefix_am_match(r.src, am) ? 1 : 0;
}

int filter_apply(struct filter *f, const struct prefix *p, int dflt) {
    if (f == nullptr) {
        return dflt;
    }
    int match = 0;
    switch (f->kind) {
        case FILTER_COMMON:
            match = filter_match_common(f, p);
            break;
        case FILTER_KORVI:
            match = filter_match_korvi(f, p);
            break;
        case FILTER_KORVI_EXTENDED:
            match = filter_match_korvi_ext(f, p);
            break;
        default:
            break;
    }
    return match ? f->type : dflt;
}

int access_list_apply(struct access_list *acl, const struct prefix *p) {
    if (acl == nullptr) {
        return FILTER_NO_MATCH;
    }
    // A short list asked for an IPv4 prefix, the most common, right here
    // (a list compiled is not empty: a change drops the compiled form).
    const access_list_compiled *c = acl->compiled;
    if (c != nullptr && c->built && c->v4.is_short() && p->family == AF_INET &&
        p->prefixlen <= IPV4_MAX_BITLEN) {
        uint32_t pos = c->v4.first_short(v4_query(p));
        return pos == rule_index::kNone ? FILTER_NO_MATCH : c->type[pos];
    }
    if (acl->head == nullptr) {
        return FILTER_NO_MATCH;
    }
    return apply_compiled(acl, p);
}

void access_list_match_reset(struct access_list *acl) {
    if (acl != nullptr) {
        delete acl->compiled;
        acl->compiled = nullptr;
    }
}

void filter_common_get_prefix(struct filter *f, struct prefix *p) {
    const filter_common &c = f->u.cfilter;
    in_addr keep;
    keep.s_addr = ~c.addr_mask.s_addr;
    p->family = AF_INET;
    p->prefixlen = ip_masklen(keep);
    p->u.prefix4.s_addr = c.addr.s_addr & keep.s_addr;
}

void filter_korvi_get_prefix(struct filter *f, struct prefix *p) {
    std::memcpy(p, &f->u.kfilter.prefix, sizeof *p);
}

void filter_korvi_ext_get_prefix(struct filter *f, struct prefix_am *p) {
    std::memcpy(p, &f->u.kefilter.src, sizeof *p);
}

void filter_get_prefix(struct filter *f, struct prefix *p) {
    if (f->kind == FILTER_COMMON) {
        filter_common_get_prefix(f, p);
    } else if (f->kind == FILTER_KORVI) {
        filter_korvi_get_prefix(f, p);
    }
}

int access_list_prefix_walk(struct access_list *acl, access_list_prefix_fn fn, void *arg) {
    if (acl == nullptr) {
        return FILTER_NO_MATCH;
    }
    for (filter *f = acl->head; f != nullptr; f = f->next) {
        if (f->kind != FILTER_COMMON && f->kind != FILTER_KORVI) {
            continue;
        }
        prefix p;
        std::memset(&p, 0, sizeof p);
        filter_get_prefix(f, &p);
        if (fn(arg, &p) != 0) {
            return f->type;
        }
    }
    return 0;
}

struct filter *filter_first_prefix(struct filter **head, struct prefix *p) {
    if (head == nullptr || *head == nullptr || p == nullptr) {
        return nullptr;
    }
    filter_get_prefix(*head, p);
    return *head;
}

struct filter *access_list_first_prefix(struct access_list *acl, struct prefix *p) {
    return acl != nullptr ? filter_first_prefix(&acl->head, p) : nullptr;
}

}  // extern "C"
