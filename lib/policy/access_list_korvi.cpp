/*
 * Adds and removes korvi prefix entries and korvi-extended rule entries in named access lists of a
 * virtual router. Each worker finds the list, or makes it when adding, and refuses a list that is
 * attached or whose first entry is of the other kind. It then builds a filter, looks for an equal
 * entry, and only then calls access_list_filter_add or removes the found entry with
 * access_list_filter_delete. Results are policy error codes, with 0 for success; some not-found
 * cases return 0 unless policy_omu is set.
 */
#include "lib/policy/access_list_korvi.h"

#include <sys/socket.h>

#include <cstring>

#include "lib/core/lib.h"
#include "lib/core/prefix.h"
#include "lib/core/vr.h"
#include "lib/policy/policy_conf.h"
#include "lib/policy/policy_result.h"

namespace {

// Makes a new filter holding a copy of the rule. Any path that does not pass it to
// access_list_filter_add must call filter_free on it, as the duplicate branch of
// filter_korvi_ext_add does.
filter *build_ext(int type, const filter_korvi_ext_rule *rule) {
    filter *f = filter_new();
    f->type = type;
    f->acl_type = ACL_TYPE_IP;
    f->kind = FILTER_KORVI_EXTENDED;
    f->u.kefilter = *rule;
    return f;
}

// Reports the code only under policy_omu. Otherwise it returns 0, so deleting a list or entry that
// is absent succeeds quietly.
int omu_only(lib_globals *lg, int code) {
    return policy_omu(lg) ? code : 0;
}

}  // namespace

extern "C" {

int filter_korvi_ext_add(struct lib_globals *lg, uint32_t vr_id, uint16_t afi, const char *name,
                         int type, const struct filter_korvi_ext_rule *rule) {
    // Look up, never create: the id comes from outside.
    kva_vr *vr = lg != nullptr ? kva_vr_lookup_by_id(lg, vr_id) : nullptr;
    // A null lg or an unknown vr_id ends here, before any list is looked up or created.
    if (vr == nullptr) {
        return POLICY_ERR_PROCESSING;
    }
    access_list *acl = access_list_lookup(vr, afi, name);
    if (acl == nullptr) {
        acl = access_list_insert(vr, afi, name);
        if (acl == nullptr) {
            return POLICY_ERR_CREATE;
        }
    } else if (acl->head != nullptr && acl->head->kind != FILTER_KORVI_EXTENDED) {
        return POLICY_ERR_STD_NAME_EXISTS;
    }
    // Checked after the lookup or insert: no entry of a list in use may change.
    if (acl->attached != 0) {
        return POLICY_ERR_ATTACHED;
    }
    acl->acl_type = ACL_TYPE_IP;
    filter *f = build_ext(type, rule);
    // For an equal rule, the same action returns 0, so repeating a command is harmless; the
    // opposite action is refused. Either way the new filter is freed.
    filter *same = filter_lookup_korvi_extended(acl, f);
    if (same != nullptr) {
        filter_free(f);
        return same->type == type ? 0 : POLICY_ERR_OPPOSITE_EXISTS;
    }
    return access_list_filter_add(vr, acl, f);
}

int filter_korvi_ext_del(struct lib_globals *lg, uint32_t vr_id, uint16_t afi, const char *name,
                         int type, const struct filter_korvi_ext_rule *rule) {
    kva_vr *vr = lg != nullptr ? kva_vr_lookup_by_id(lg, vr_id) : nullptr;
    if (vr == nullptr) {
        return POLICY_ERR_PROCESSING;
    }
    access_list *acl = access_list_lookup(vr, afi, name);
    if (acl == nullptr) {
        // A missing list is an error only under policy_omu.
        return omu_only(lg, POLICY_ERR_LIST_NOT_FOUND);
    }
    if (acl->attached != 0) {
        return POLICY_ERR_ATTACHED;
    }
    // Type -1 means no permit or deny word was decoded, as in a bare "no access-list korvi WORD".
    // Every entry is then removed, head first. The loop carries on with the list that
    // access_list_filter_delete returns and stops on null. On meeting a non-extended entry it
    // stops with a conflict, and entries removed before that stay removed.
    if (type == -1) {
        while (acl != nullptr && acl->head != nullptr) {
            if (acl->head->kind != FILTER_KORVI_EXTENDED) {
                return POLICY_ERR_TYPE_CONFLICT;
            }
            acl = access_list_filter_delete(vr, acl, acl->head);
        }
        return 0;
    }
    // Only kind and the rule are filled in, and type stays zero. The action is compared after the
    // lookup, so a rule held with the other action counts as not found.
    filter pattern;
    std::memset(&pattern, 0, sizeof pattern);
    pattern.kind = FILTER_KORVI_EXTENDED;
    pattern.u.kefilter = *rule;
    filter *same = filter_lookup_korvi_extended(acl, &pattern);
    if (same == nullptr || same->type != type) {
        return omu_only(lg, POLICY_ERR_FILTER_NOT_FOUND);
    }
    access_list_filter_delete(vr, acl, same);
    return 0;
}

// Parses prefix_str for the family and then either adds (set != 0) or removes a korvi prefix
// entry. In both cases the parsed filter also serves as the lookup pattern.
int filter_set_korvi(struct kva_vr *vr, const char *name, int type, uint16_t afi,
                     const char *prefix_str, int exact, int set) {
    prefix p;
    std::memset(&p, 0, sizeof p);
    int ok = 0;
    if (afi == AFI_IP) {
        ok = str2prefix_ipv4(prefix_str, reinterpret_cast<prefix_ipv4 *>(&p));
    } else if (afi == AFI_IP6) {
        ok = str2prefix_ipv6(prefix_str, reinterpret_cast<prefix_ipv6 *>(&p));
    } else {
        return POLICY_ERR_INVALID_VALUE;
    }
    // A parser result of 0 or less means the text is not a prefix of that family.
    if (ok <= 0) {
        return POLICY_ERR_MALFORMED_ADDRESS;
    }
    filter *f = filter_new();
    f->type = type;
    f->kind = FILTER_KORVI;
    f->acl_type = ACL_TYPE_IP;
    f->u.kfilter.flags = 1;
    f->u.kfilter.exact = exact;
    f->u.kfilter.prefix = p;
    access_list *acl = access_list_lookup(vr, afi, name);
    if (set) {
        // An existing list with another kind at its head is refused before any list is created.
        if (acl != nullptr && acl->head != nullptr && acl->head->kind != FILTER_KORVI) {
            filter_free(f);
            return POLICY_ERR_EXT_NAME_EXISTS;
        }
        if (acl == nullptr) {
            acl = access_list_insert(vr, afi, name);
            if (acl == nullptr) {
                filter_free(f);
                return POLICY_ERR_INVALID_COMMAND;
            }
        }
        acl->acl_type = ACL_TYPE_IP;
        if (acl->attached != 0) {
            filter_free(f);
            return POLICY_ERR_ATTACHED;
        }
        // Any entry that filter_lookup_korvi reports as equal is refused. Unlike the extended add,
        // a same-action repeat here is an error, not 0.
        if (filter_lookup_korvi(acl, f) != nullptr) {
            filter_free(f);
            return POLICY_ERR_EXISTS;
        }
        return access_list_filter_add(vr, acl, f);
    }
    if (acl == nullptr) {
        filter_free(f);
        return POLICY_ERR_NOT_FOUND;
    }
    if (acl->attached != 0) {
        filter_free(f);
        return POLICY_ERR_ATTACHED;
    }
    // The pattern is freed right after the lookup because it is never added on the delete path.
    filter *same = filter_lookup_korvi(acl, f);
    filter_free(f);
    if (same == nullptr) {
        return POLICY_ERR_INVALID_COMMAND;
    }
    access_list_filter_delete(vr, acl, same);
    return 0;
}

}  // extern "C"
