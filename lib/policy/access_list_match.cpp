#include "lib/policy/access_list_match.h"

#include <sys/socket.h>

#include <cstring>

#include "lib/core/prefix.h"
#include "lib/policy/access_list.h"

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
    for (filter *f = acl->head; f != nullptr; f = f->next) {
        int r = filter_apply(f, p, -1);
        if (r != -1) {
            return r;
        }
    }
    return FILTER_NO_MATCH;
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
