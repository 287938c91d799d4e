/* Access lists: in every virtual router one master per family (ARP, IPv4,
 * IPv6) holds named, ordered lists of entries (filters) that permit or deny
 * what they match. Entries are common (numbered IP lists, MAC and ethertype
 * entries), korvi prefix entries or korvi-extended packet rules. Masters
 * report every change through seven hook slots. The matching of a list is
 * a unit of its own (access_list_match.h). */
#ifndef KORVI_LIB_POLICY_ACCESS_LIST_H
#define KORVI_LIB_POLICY_ACCESS_LIST_H

#include <netinet/in.h>
#include <stdint.h>

#include "lib/core/lib.h"
#include "lib/core/policy_types.h"
#include "lib/fmt/prefix_types.h"
/* Users of a list apply it: its matching comes with the model. */
#include "lib/policy/access_list_match.h"

#ifdef __cplusplus
extern "C" {
#endif

struct kva_vr;
struct lib_globals;

/* Family of an access master. */
#define AFI_ARP 3

/* Access types. */
#define FILTER_DENY 0
#define FILTER_PERMIT 1
#define FILTER_DYNAMIC 2
#define FILTER_FRAG_DENY_ALL 3
#define FILTER_FRAG_PERMIT_ALL 4
#define FILTER_NO_MATCH 5

/* Entry kinds. */
#define FILTER_COMMON 0
#define FILTER_KORVI 1
#define FILTER_KORVI_EXTENDED 2

/* ACL types: what a common entry describes. */
#define ACL_TYPE_NONE 0
#define ACL_TYPE_MAC 1
#define ACL_TYPE_ETHERTYPE 2
#define ACL_TYPE_IP 3
/* Selector of the text and show calls: every kind. */
#define ACL_TYPE_ALL 6

/* Port operators. */
#define FILTER_OP_NONE 0
#define FILTER_OP_EQ 1
#define FILTER_OP_NEQ 2
#define FILTER_OP_LT 3
#define FILTER_OP_GT 4
#define FILTER_OP_RANGE 5

/* Protocol value that stands for any protocol. */
#define FILTER_PROTO_ANY 256

/* No limit on the entries of a list. */
#define ACCESS_LIST_MAX_UNLIMITED 0xffffffffu

/* Automatic sequence numbers step by this much and stay below the bound. */
#define ACCESS_LIST_SEQ_STEP 10
#define ACCESS_LIST_SEQ_BOUND 2147483646u

#define FILTER_IFNAME_MAX 20

/* Flags of a common IP entry. */
#define FILTER_FLAG_SRC 0x01
#define FILTER_FLAG_DST 0x02
#define FILTER_FLAG_PROTO 0x04
#define FILTER_FLAG_SRC_PORT 0x08
#define FILTER_FLAG_DST_PORT 0x10
/* Flags of a MAC or ethertype entry. */
#define FILTER_FLAG_SRC_MASK 0x01
#define FILTER_FLAG_DST_MASK 0x02
#define FILTER_FLAG_ETHERTYPE 0x04

struct filter_common {
    uint32_t flags;
    int32_t extended;
    struct in_addr addr;      /* source address */
    struct in_addr addr_mask; /* source wildcard */
    struct in_addr mask;      /* destination address */
    struct in_addr mask_mask; /* destination wildcard */
    uint8_t src_form;         /* 1: entered as address and wildcard */
    uint8_t dst_form;
    uint16_t protocol; /* 0..255, 256 any */
    uint16_t src_port_lo;
    uint16_t src_port_hi;
    uint16_t dst_port_lo;
    uint16_t dst_port_hi;
    uint8_t src_op;
    uint8_t dst_op;
};

struct filter_mac {
    uint32_t flags;
    int32_t extended;
    uint32_t ethertype; /* 0 none */
    uint32_t reserved[2];
    uint8_t src_mac[6];
    uint8_t src_mask[6];
    uint8_t dst_mac[6];
    uint8_t dst_mask[6];
};

struct filter_korvi {
    uint32_t flags;
    int32_t exact;
    struct prefix prefix;
};

/* The rule of a korvi-extended entry. */
struct filter_korvi_ext_rule {
    uint32_t flags;
    uint16_t protocol;
    uint16_t plain; /* made by the IPv6 commands without the word korvi */
    struct prefix_am src;
    int32_t src_op;
    int32_t src_port_hi;
    int32_t src_port_lo;
    struct prefix_am dst;
    int32_t dst_op;
    int32_t dst_port_hi;
    int32_t dst_port_lo;
    int32_t established;
    int32_t icmp_type; /* -1 not given */
    int32_t reserved;
    int32_t precedence; /* -1 not given */
    int32_t label;
    int32_t tos_op; /* -1 not given, 0 single value, 5 range */
    int32_t tos;
    int32_t tos_lo;
    int32_t pkt_size_op; /* 0 not given, 3 lt, 4 gt, 5 range */
    int32_t pkt_size;
    int32_t pkt_size_lo;
    int32_t fragments;
    int32_t log;
    uint8_t if_dir; /* 1 in, 2 out, 255 other, 0 not given */
    char if_name[FILTER_IFNAME_MAX + 1];
};

struct filter {
    struct filter *next;
    struct filter *prev;
    int32_t type;
    uint32_t seq; /* 0: entry addition picks the next free number */
    int32_t acl_type;
    int32_t kind;
    union {
        struct filter_common cfilter;
        struct filter_mac mfilter;
        struct filter_korvi kfilter;
        struct filter_korvi_ext_rule kefilter;
    } u;
};

struct access_list {
    char *name;
    char *remark;
    int32_t lock;
    uint32_t count;
    int32_t acl_type;
    uint8_t show_counters;  /* show the match counters */
    uint8_t show_interrupt; /* stop the show printer */
    struct access_master *master;
    int32_t numbered;
    struct access_list *next;
    struct access_list *prev;
    struct filter *head; /* ascending sequence number */
    struct filter *tail;
    uint32_t attached; /* kept by the daemons that attach lists */
    uint16_t afi;
    /* Identity index of the entries: the duplicate lookups skip their walk
     * when no entry of the same identity exists, so building a list of n
     * entries stays linear. */
    void *index;
    /* The entries compiled for matching, made at the first match after a
     * change (access_list_match_reset). Private. */
    struct access_list_compiled *compiled;
};

/* The word of an access type that the text and the show output print:
 * "deny", "permit", "dynamic", "no-match", else "". */
const char *access_list_type_str(int type);

/* Masters and lists. */
struct access_master *access_master_get(struct kva_vr *vr, uint16_t afi);
struct access_list *access_list_new(void);
void access_list_free(struct access_list *acl);
void access_list_lock(struct access_list *acl);
void access_list_unlock(struct access_list *acl);
struct access_list *access_list_insert(struct kva_vr *vr, uint16_t afi, const char *name);
void access_list_delete(struct access_list *acl);
struct access_list *access_list_lookup(struct kva_vr *vr, uint16_t afi, const char *name);
struct access_list *access_list_find_name(struct kva_vr *vr, uint16_t afi, const char *name);
struct access_list *access_list_lookup_any_afi(struct kva_vr *vr, const char *name);
struct access_list *access_list_get(struct kva_vr *vr, uint16_t afi, const char *name);
int access_list_check_acl_type_from_access_list(struct kva_vr *vr, const char *name, int acl_type);

/* Entries. */
struct filter *filter_new(void);
void filter_free(struct filter *filter);
int access_list_filter_add(struct kva_vr *vr, struct access_list *acl, struct filter *filter);
struct access_list *access_list_filter_delete(struct kva_vr *vr, struct access_list *acl,
                                              struct filter *filter);
struct access_list *access_list_filter_remove(struct kva_vr *vr, struct access_list *acl,
                                              struct filter *filter, int arg);
struct filter *filter_lookup_common(struct access_list *acl, struct filter *pattern);
struct filter *filter_lookup_korvi(struct access_list *acl, struct filter *pattern);
struct filter *filter_lookup_korvi_extended(struct access_list *acl, struct filter *pattern);
/* 1 when two korvi-extended rules are identical (type and flags aside). */
int filter_korvi_ext_rule_same(const struct filter_korvi_ext_rule *a,
                               const struct filter_korvi_ext_rule *b);

/* Whole lists and remarks. */
int access_list_unset_by_name(struct kva_vr *vr, uint16_t afi, const char *name);
int access_list_remark_set(struct kva_vr *vr, uint16_t afi, const char *name, const char *text);
int access_list_remark_unset(struct kva_vr *vr, uint16_t afi, const char *name);

/* The worker of the numbered IP and MAC configuration calls. */
int filter_set_common(struct kva_vr *vr, const char *name, int type, const char *addr_str,
                      const char *addr_mask_str, const char *mask_str, const char *mask_mask_str,
                      uint32_t protocol, uint8_t src_op, uint16_t src_lo, uint16_t src_hi,
                      uint8_t dst_op, uint16_t dst_lo, uint16_t dst_hi, int acl_type, int extended,
                      int set);

/* Names. */
int access_list_name_not_address(const char *text);
int access_list_name_valid(const char *text);
int ipv6_inet_pton_validate(const char *text);

/* Hook setters: each writes its slot in all three masters. */
void access_list_filter_added_hook(struct kva_vr *vr, access_master_hook_fn fn);
void access_list_filter_add_check_hook(struct kva_vr *vr, access_master_hook_fn fn);
void access_list_filter_deleting_hook(struct kva_vr *vr, access_master_hook_fn fn);
void access_list_filter_deleted_hook(struct kva_vr *vr, access_master_hook_fn fn);
void access_list_spare_hook1(struct kva_vr *vr, access_master_hook_fn fn);
void access_list_spare_hook2(struct kva_vr *vr, access_master_hook_fn fn);
void access_list_deleted_hook(struct kva_vr *vr, access_list_deleted_hook_fn fn);
int access_list_global_filter_hook(struct lib_globals *lg, acl_filter_add_hook_fn fn);

/* Teardown of a virtual router's lists; no hooks are called. */
void access_list_finish_ipv4(struct kva_vr *vr);
void access_list_finish_ipv6(struct kva_vr *vr);
void access_list_finish(struct kva_vr *vr);

#ifdef __cplusplus
}
#endif

#endif
