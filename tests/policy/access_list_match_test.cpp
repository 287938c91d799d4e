// Matching of access lists: the first matching entry decides, per kind,
// checked against a plain reading of the rules (gen_access_cases.py).
#include "lib/policy/access_list_match.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "lib/core/prefix.h"
#include "lib/policy/access_list.h"
#include "lib/policy/access_list_show.h"
#include "tests/policy/access_entries.h"
#include "tests/policy/policy_session.h"
#include "tests/support/sandbox.h"

namespace access_match_test {
namespace {

using access_test::common_entry;
using access_test::korvi_entry;
using access_test::pfx;

using AccessListMatch = policy_test::SessionTest;

// A null list and an empty list both give no match. A permit-all IPv4 entry matches an IPv4 query
// but not an IPv6 one.
TEST_F(AccessListMatch, ApplyEdgeCases) {
    prefix v4 = pfx("10.1.0.0/16");
    prefix v6 = pfx("2001:db8::/32");
    EXPECT_EQ(access_list_apply(nullptr, &v4), FILTER_NO_MATCH);
    access_list *acl = access_list_get(vr, AFI_IP, "L");
    EXPECT_EQ(access_list_apply(acl, &v4), FILTER_NO_MATCH);
    ASSERT_EQ(access_list_filter_add(vr, acl, common_entry(1, "0.0.0.0", "255.255.255.255")), 0);
    EXPECT_EQ(access_list_apply(acl, &v4), FILTER_PERMIT);
    EXPECT_EQ(access_list_apply(acl, &v6), FILTER_NO_MATCH);
    // With no filter the third argument comes back as given; walk() below uses -1 there to mean no
    // decision.
    EXPECT_EQ(filter_apply(nullptr, &v4, 7), 7);

    // Korvi-extended: only a destination of any can match a prefix.
    filter *ke = filter_new();
    ke->type = 0;
    ke->kind = FILTER_KORVI_EXTENDED;
    ke->acl_type = ACL_TYPE_IP;
    ASSERT_EQ(str2prefix_am4("10.0.0.0/8", nullptr, &ke->u.kefilter.src), 1);
    prefix_am4_init(&ke->u.kefilter.dst);
    // prefix_am_match compares up to the longer of the two lengths.
    prefix v4net = pfx("10.0.0.0/16");
    EXPECT_EQ(filter_match_korvi_ext(ke, &v4net), 1);
    EXPECT_EQ(filter_match_korvi_ext(ke, &v4), 0);
    prefix v4other = pfx("11.0.0.0/16");
    EXPECT_EQ(filter_match_korvi_ext(ke, &v4other), 0);
    ASSERT_EQ(str2prefix_am4("1.0.0.0/8", nullptr, &ke->u.kefilter.dst), 1);
    // The destination is no longer any, so even the query that matched the source now fails.
    EXPECT_EQ(filter_match_korvi_ext(ke, &v4net), 0);
    filter_free(ke);
}

TEST_F(AccessListMatch, PrefixesOfEntries) {
    access_list *acl = access_list_get(vr, AFI_IP, "L");
    ASSERT_EQ(access_list_filter_add(vr, acl, common_entry(1, "10.1.2.3", "0.0.255.255")), 0);
    ASSERT_EQ(access_list_filter_add(vr, acl, korvi_entry(0, "2001:db8::/32")), 0);
    prefix p{};
    EXPECT_EQ(access_list_first_prefix(acl, &p), acl->head);
    char buf[64];
    prefix2str(&p, buf, sizeof buf);
    EXPECT_STREQ(buf, "10.1.0.0/16");
    std::vector<std::string> seen;
    // The callback records each prefix as text and returns 1 for the IPv6 one, whose text holds
    // ':'.
    auto collect = [](void *arg, prefix *q) {
        char b[64];
        prefix2str(q, b, sizeof b);
        static_cast<std::vector<std::string> *>(arg)->push_back(b);
        return std::strchr(b, ':') != nullptr ? 1 : 0;
    };
    // The walk still returns 0, having handed both entries' prefixes to the callback in list
    // order.
    EXPECT_EQ(access_list_prefix_walk(acl, collect, &seen), 0);
    EXPECT_EQ(seen, (std::vector<std::string>{"10.1.0.0/16", "2001:db8::/32"}));
    EXPECT_EQ(access_list_prefix_walk(nullptr, collect, &seen), FILTER_NO_MATCH);
    EXPECT_EQ(access_list_first_prefix(nullptr, &p), nullptr);
}

// Matching against the plain reading of the rules in gen_access_cases.py.
struct OracleRule {
    const char *kind;
    int type;
    const char *a, *b, *c, *d;
};
struct OracleQuery {
    const char *prefix;
    // expected is the value access_list_apply must return for the prefix.
    int expected;
};
struct OracleCase {
    std::vector<OracleRule> rules;
    std::vector<OracleQuery> queries;
};
const OracleCase kOracle[] = {
#include "tests/policy/access_cases.inc"
};

// Each case builds a fresh list "oracle", adds its rules in order and checks every query. The list
// is then deleted, so the next case starts empty. n names the case in failure messages.
TEST_F(AccessListMatch, MatchingAgreesWithOracle) {
    int n = 0;
    for (const OracleCase &oc : kOracle) {
        access_list *acl = access_list_insert(vr, AFI_IP, "oracle");
        for (const OracleRule &r : oc.rules) {
            std::string kind = r.kind;
            filter *f = kind == "std"   ? common_entry(r.type, r.a, r.b)
                        : kind == "ext" ? common_entry(r.type, r.a, r.b, true, r.c, r.d)
                                        : korvi_entry(r.type, r.a, kind == "exact");
            ASSERT_EQ(access_list_filter_add(vr, acl, f), 0);
        }
        for (const OracleQuery &q : oc.queries) {
            prefix p = pfx(q.prefix);
            EXPECT_EQ(access_list_apply(acl, &p), q.expected) << "case " << n << " " << q.prefix;
        }
        access_list_delete(acl);
        n++;
    }
}

// The compiled matcher against the plain walk (each entry's own test, in
// list order) on random lists of every kind, under a random mix of apply,
// add, replace, delete, a change in place, clear (the whole list) and show.
class AccessListDifferential : public policy_test::SessionTest {
  protected:
    // Which entry shape draw_entry builds; kOdd yields a filter of kind 7.
    enum Kind { kStandard, kExtended, kMac, kKorvi, kKorviExt, kOdd, kKinds };
    struct Run {
        const char *name;
        std::vector<Kind> kinds;
        std::vector<int> lens;  // prefix and wildcard lengths drawn from
        // ops is how many random operations play() runs for this setup.
        int ops;
    };

    // The reference matcher: each entry's own filter_apply in list order, with -1 meaning no
    // decision; the first other value wins. A null or empty list gives FILTER_NO_MATCH.
    static int walk(access_list *acl, const prefix *p) {
        for (filter *f = acl != nullptr ? acl->head : nullptr; f != nullptr; f = f->next) {
            int r = filter_apply(f, p, -1);
            if (r != -1) {
                return r;
            }
        }
        return FILTER_NO_MATCH;
    }

    // Addresses from a few bases, so that entries and queries meet.
    void draw_bytes(uint8_t *out, int n) {
        static const uint8_t kBases[][4] = {{10, 0, 0, 0}, {10, 1, 0, 0}, {192, 168, 0, 0}};
        const uint8_t *base = kBases[rng() % 3];
        for (int i = 0; i < n; i++) {
            out[i] = i < 4 && rng() % 4 != 0 ? base[i] : static_cast<uint8_t>(rng());
        }
    }
    in_addr draw_v4() {
        in_addr a;
        draw_bytes(reinterpret_cast<uint8_t *>(&a), 4);
        return a;
    }
    // A wildcard: the complement of a length's mask, or any bits at all.
    in_addr draw_wildcard(const Run &run) {
        in_addr w;
        if (rng() % 8 == 0) {
            w.s_addr = static_cast<uint32_t>(rng());
            return w;
        }
        masklen2ip(run.lens[rng() % run.lens.size()] % 33, &w);
        w.s_addr = ~w.s_addr;
        return w;
    }
    // Now and then past the family's longest, which no parser gives.
    int draw_len(const Run &run, int max) {
        return rng() % 16 == 0 ? max + 1 + static_cast<int>(rng() % 8)
                               : run.lens[rng() % run.lens.size()] % (max + 1);
    }
    // An IPv4 prefix fills only four bytes of val; p{} leaves the rest zero.
    prefix draw_prefix(const Run &run, bool six) {
        prefix p{};
        p.family = six ? AF_INET6 : AF_INET;
        draw_bytes(p.u.val, six ? 16 : 4);
        p.prefixlen = static_cast<uint8_t>(draw_len(run, six ? 128 : 32));
        return p;
    }
    // One time in 20 the family is cleared. Forms 0 to 5 give a prefix form with a drawn length.
    // Forms 6 to 8 give a mask form whose bytes are 0xff or, one time in three, random. Form 9
    // sets flag 2. For IPv4 the mask bytes are written in the four bytes after the address within
    // the union.
    void draw_am(const Run &run, bool six, prefix_am *am) {
        std::memset(am, 0, sizeof *am);
        six ? prefix_am6_init(am) : prefix_am4_init(am);
        if (rng() % 20 == 0) {
            am->family = 0;  // a family no query has
        }
        int form = static_cast<int>(rng() % 10);
        uint8_t *addr = six ? am->u.ipv6.addr.s6_addr : reinterpret_cast<uint8_t *>(&am->u);
        uint8_t *mask = six ? am->u.ipv6.mask.s6_addr : addr + 4;
        draw_bytes(addr, six ? 16 : 4);
        if (form < 6) {
            am->flag = PREFIX_AM_FORM_PREFIX;
            am->prefixlen = static_cast<uint8_t>(draw_len(run, six ? 128 : 32));
        } else if (form < 9) {
            am->flag = PREFIX_AM_FORM_MASK;
            am->prefixlen = six ? 128 : 4;
            for (int i = 0; i < (six ? 16 : 4); i++) {
                mask[i] = rng() % 3 == 0 ? static_cast<uint8_t>(rng()) : 0xff;
            }
        } else {
            am->flag = 2;  // a form no parser gives
        }
    }

    // The action is random, and one time in three the entry is IPv6 (used by the korvi kinds).
    // Common entries always get an IPv4 address and wildcard. In a run whose first kind is
    // kExtended they are always extended, otherwise half the time.
    filter *draw_entry(const Run &run) {
        filter *f = filter_new();
        f->type = static_cast<int>(rng() % 2);
        f->acl_type = ACL_TYPE_IP;
        bool six = rng() % 3 == 0;
        switch (run.kinds[rng() % run.kinds.size()]) {
            case kStandard:
            case kExtended: {
                f->kind = FILTER_COMMON;
                filter_common &c = f->u.cfilter;
                c.addr = draw_v4();
                c.addr_mask = draw_wildcard(run);
                c.protocol = FILTER_PROTO_ANY;
                if (run.kinds[0] == kExtended || rng() % 2 == 0) {
                    c.extended = 1;
                    c.mask = draw_v4();
                    c.mask_mask = rng() % 3 == 0 ? in_addr{0xffffffffu} : draw_wildcard(run);
                }
                break;
            }
            case kMac:
                f->kind = FILTER_COMMON;
                f->acl_type = rng() % 2 != 0 ? ACL_TYPE_MAC : ACL_TYPE_ETHERTYPE;
                f->u.mfilter.extended = 1;
                break;
            case kKorvi:
                f->kind = FILTER_KORVI;
                f->u.kfilter.exact = static_cast<int>(rng() % 2);
                f->u.kfilter.prefix = draw_prefix(run, six);
                break;
            case kKorviExt:
                f->kind = FILTER_KORVI_EXTENDED;
                draw_am(run, six, &f->u.kefilter.src);
                // The destination starts as any for the entry's family; one time in ten it is
                // drawn like the source.
                six ? prefix_am6_init(&f->u.kefilter.dst) : prefix_am4_init(&f->u.kefilter.dst);
                if (rng() % 10 == 0) {
                    draw_am(run, six, &f->u.kefilter.dst);
                }
                break;
            default:
                f->kind = 7;  // a kind that matches nothing
                break;
        }
        return f;
    }

    // A query near an entry: what it stands for, now and then with a bit
    // or a byte changed, or the last bit it looks at.
    void near(filter *f, prefix *q) {
        int looked = 0;
        if (f->kind == FILTER_KORVI_EXTENDED) {
            const prefix_am &src = f->u.kefilter.src;
            const bool six = src.family == AF_INET6;
            q->family = src.family;
            // For a korvi-extended entry the query takes the source address, and half the time its
            // length; otherwise it keeps the length it was drawn with.
            std::memcpy(q->u.val,
                        six ? src.u.ipv6.addr.s6_addr : reinterpret_cast<const uint8_t *>(&src.u),
                        six ? 16 : 4);
            looked = src.prefixlen;
            if (rng() % 2 != 0) {
                q->prefixlen = src.prefixlen;
            }
        } else {
            prefix own{};
            filter_get_prefix(f, &own);
            // An entry that yields no prefix family leaves the query as drawn.
            if (own.family == 0) {
                return;
            }
            *q = own;
            looked = own.prefixlen;
        }
        const int bits = q->family == AF_INET6 ? 128 : 32;
        // The last bit the entry looks at, capped to the family's width; -1 when it looks at none.
        int bit = std::min(looked, bits) - 1;
        switch (rng() % 5) {
            case 0:
                q->u.val[rng() % 16] ^= static_cast<uint8_t>(1u << (rng() % 8));
                break;
            case 1:
                q->u.val[rng() % 16] ^= static_cast<uint8_t>(rng());
                break;
            case 2:
                // The sum is cast back to uint8_t, so a length of 0 minus 1 becomes 255.
                q->prefixlen = static_cast<uint8_t>(q->prefixlen + rng() % 3 - 1);
                break;
            case 3:
                if (bit >= 0) {
                    // Example: an entry of length 24 gives bit 23, which is byte 2 under mask
                    // 0x01; the length is then redrawn from 0 to the family's width.
                    q->u.val[bit / 8] ^= static_cast<uint8_t>(0x80u >> (bit % 8));
                    q->prefixlen = static_cast<uint8_t>(rng() % (bits + 1));
                }
                break;
            default:
                break;
        }
    }

    // A uniformly chosen entry, reached by following next; null for a missing or empty list.
    filter *pick(access_list *acl) {
        if (acl == nullptr || acl->count == 0) {
            return nullptr;
        }
        filter *f = acl->head;
        for (uint32_t i = static_cast<uint32_t>(rng() % acl->count); i > 0; i--) {
            f = f->next;
        }
        return f;
    }

    // Plays ops random steps on list "D": about 45% query bursts, 35% adds, 4% replacements, 6%
    // deletions with a query, 3% in-place changes and 6% shows. The remaining 1% clears the list
    // one time in four.
    void play(const Run &run) {
        const char *name = "D";
        int results[6] = {};
        size_t largest = 0;
        for (int op = 0; op < run.ops; op++) {
            // Looked up again each step, since a deletion of the last entry or a clear removes the
            // list.
            access_list *acl = access_list_lookup(vr, AFI_IP, name);
            int what = static_cast<int>(rng() % 100);
            if (what < 45) {
                // A burst: the first matches after a change walk the list,
                // the later ones go through its compiled form.
                for (int burst = static_cast<int>(rng() % 80); burst >= 0; burst--) {
                    prefix q{};
                    // Of 20 draws, 12 give an IPv4 query, 7 an IPv6 one, and 1 a family of 0 or
                    // AF_UNIX.
                    int family = static_cast<int>(rng() % 20);
                    if (family < 12) {
                        q = draw_prefix(run, false);
                    } else if (family < 19) {
                        q = draw_prefix(run, true);
                    } else {
                        q = draw_prefix(run, rng() % 2 != 0);
                        q.family = static_cast<uint8_t>(rng() % 2 != 0 ? 0 : AF_UNIX);
                    }
                    if (acl != nullptr && acl->head != nullptr && rng() % 2 != 0) {
                        near(pick(acl), &q);
                    }
                    int want = walk(acl, &q);
                    ASSERT_EQ(access_list_apply(acl, &q), want)
                        << run.name << " op " << op << " family " << int(q.family) << " len "
                        << int(q.prefixlen);
                    // want is one of the FILTER_* results and indexes the tallies checked at the
                    // end.
                    results[want]++;
                }
            } else if (what < 80) {
                filter *f = draw_entry(run);
                if (rng() % 4 == 0) {
                    // One entry in four gets an explicit number from 1 to 5000; the rest take the
                    // automatic one.
                    f->seq = 1 + static_cast<uint32_t>(rng() % 5000);
                }
                // The result is not checked: an add may be refused, for example for a number
                // already taken, and the run goes on.
                access_list_filter_add(vr, access_list_get(vr, AFI_IP, name), f);
            } else if (what < 84) {
                // Replace: another entry under the same number.
                filter *old = pick(acl);
                if (old != nullptr) {
                    uint32_t seq = old->seq;
                    // filter_delete returns null when it removed the last entry and with it the
                    // list; access_list_get makes the list again, and the freed number is taken,
                    // so this add must succeed.
                    acl = access_list_filter_delete(vr, acl, old);
                    filter *f = draw_entry(run);
                    f->seq = seq;
                    ASSERT_EQ(access_list_filter_add(vr, access_list_get(vr, AFI_IP, name), f), 0);
                }
            } else if (what < 90) {
                if (filter *f = pick(acl)) {
                    // Then ask for what the entry took.
                    prefix q = draw_prefix(run, false);
                    // The query is moved near the entry before it goes, so the check right after
                    // deletion probes what that entry used to decide.
                    near(f, &q);
                    acl = access_list_filter_delete(vr, acl, f);
                    ASSERT_EQ(access_list_apply(acl, &q), walk(acl, &q))
                        << run.name << " op " << op;
                }
            } else if (what < 93) {
                // A daemon's change in place, said to the list.
                if (filter *f = pick(acl)) {
                    f->type = 1 - f->type;
                    if (f->kind == FILTER_COMMON) {
                        f->u.cfilter.addr = draw_v4();
                    }
                    // The record was changed directly, so access_list_match_reset tells the list;
                    // later bursts must then agree with walk().
                    access_list_match_reset(acl);
                }
            } else if (what < 94) {
                if (acl != nullptr && rng() % 4 == 0) {
                    ASSERT_EQ(access_list_unset_by_name(vr, AFI_IP, name), 0);
                }
            } else {
                if (acl != nullptr) {
                    // Only needs to run amid the changes; the text goes to the session's output.
                    access_list_show_entries(session->ctx(), acl, AFI_IP, ACL_TYPE_ALL, nullptr);
                }
            }
            acl = access_list_lookup(vr, AFI_IP, name);
            largest = std::max<size_t>(largest, acl != nullptr ? acl->count : 0);
        }
        // The draw reaches long lists and every kind of answer.
        EXPECT_GT(largest, 100u) << run.name;
        EXPECT_GT(results[FILTER_PERMIT] + results[FILTER_DENY], run.ops) << run.name;
        EXPECT_GT(results[FILTER_NO_MATCH], run.ops / 4) << run.name;
        access_list_unset_by_name(vr, AFI_IP, name);
    }

    // A fixed seed makes every run draw the same sequence, so a failure repeats.
    std::mt19937 rng{20261103};
};

TEST_F(AccessListDifferential, CompiledMatchingAgreesWithThePlainWalk) {
    // Few lengths make long lists that the index serves; many, and every
    // kind mixed, lists that are scanned.
    const Run runs[] = {
        {"standard", {kStandard}, {8, 16, 24}, 3000},
        {"extended", {kExtended}, {16, 24}, 3000},
        {"korvi prefix", {kKorvi}, {8, 16, 24, 48, 64}, 3000},
        {"korvi-extended", {kKorviExt}, {0, 8, 24, 64}, 3000},
        {"every kind, every length",
         {kStandard, kExtended, kMac, kKorvi, kKorviExt, kOdd},
         {0, 1, 7, 8, 12, 16, 20, 24, 28, 31, 32, 33, 48, 64, 65, 100, 128},
         4000},
    };
    for (const Run &run : runs) {
        play(run);
        // An ASSERT inside play() returns only from play(), so the fatal state is checked here to
        // stop at the first failing setup.
        if (HasFatalFailure()) {
            return;
        }
    }
}

}  // namespace
}  // namespace access_match_test
