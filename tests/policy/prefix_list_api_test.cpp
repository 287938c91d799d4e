/*
 * Drives the prefix-list entry API against the session's vr, which comes from SessionTest. Each
 * test sets or unsets entries by list name and family, then reads the stored list back through
 * prefix_list_lookup. It checks both the returned code and the ge, le and eq the entry kept. A
 * list comes into being when an entry or a description is set, and it disappears when its last
 * entry goes unless a description remains. The range-rule loop relies on that removal, because
 * every row reuses the name A.
 */
#include "lib/policy/prefix_list_api.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "lib/core/vr.h"
#include "lib/policy/policy_result.h"
#include "lib/policy/prefix_list.h"
#include "tests/policy/policy_session.h"
#include "tests/support/sandbox.h"

namespace {

class PrefixListApi : public policy_test::SessionTest {
  protected:
    // Returns the list's single entry, or null when the list is missing or holds any other number
    // of entries. A refused set that left no list and a set that left extra entries therefore both
    // read as null.
    prefix_list_entry *only(const char *name, uint16_t afi = AFI_IP) {
        prefix_list *pl = prefix_list_lookup(vr, afi, name);
        return pl != nullptr && pl->count == 1 ? pl->head : nullptr;
    }
};

struct SetRow {
    const char *prefix;
    uint32_t ge, le, eq;
    int code;
    int ge_kept, le_kept, eq_kept;
};

TEST_F(PrefixListApi, RangeRulesOnSet) {
    const SetRow rows[] = {
        {"10.0.0.0/8", 8, 0, 0, POLICY_ERR_PREFIX_RANGE, 0, 0, 0},
        {"10.0.0.0/8", 9, 0, 0, 0, 9, 0, 0},
        {"10.0.0.0/8", 24, 16, 0, POLICY_ERR_PREFIX_RANGE, 0, 0, 0},
        {"10.0.0.0/8", 16, 24, 0, 0, 16, 24, 0},
        {"10.0.0.0/8", 16, 32, 0, 0, 16, 0, 0},
        {"10.0.0.0/8", 0, 8, 0, POLICY_ERR_PREFIX_RANGE, 0, 0, 0},
        {"10.0.0.0/8", 0, 9, 0, 0, 0, 9, 0},
        {"10.0.0.0/8", 0, 0, 0, 0, 0, 0, 8},
        {"10.0.0.0/8", 0, 0, 20, 0, 0, 0, 8},  // eq follows the length
        {"10.0.0.0/8", 9, 0, 4, POLICY_ERR_PREFIX_RANGE, 0, 0, 0},
        {"10.0.0.0/33", 0, 0, 0, POLICY_ERR_MALFORMED_ADDRESS, 0, 0, 0},
        {"ten", 0, 0, 0, POLICY_ERR_MALFORMED_ADDRESS, 0, 0, 0},
    };
    for (const SetRow &r : rows) {
        SCOPED_TRACE(std::string(r.prefix) + " ge " + std::to_string(r.ge) + " le " +
                     std::to_string(r.le) + " eq " + std::to_string(r.eq));
        EXPECT_EQ(
            prefix_list_entry_set(vr, AFI_IP, "A", 5, PREFIX_PERMIT, r.prefix, r.ge, r.le, r.eq),
            r.code);
        prefix_list_entry *e = only("A");
        // After a refused set no list A may exist, which holds only because the previous row's
        // unset removed it.
        if (r.code != 0) {
            EXPECT_EQ(e, nullptr);
            continue;
        }
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->ge, r.ge_kept);
        EXPECT_EQ(e->le, r.le_kept);
        EXPECT_EQ(e->eq, r.eq_kept);
        // Unsetting the whole list lets the next row start from nothing under the same name.
        EXPECT_EQ(prefix_list_unset(vr, AFI_IP, "A"), 0);
    }
}

TEST_F(PrefixListApi, AnyAndItsAbbreviations) {
    // Each of any, an and a is taken as the any keyword and is also used as the list name. The
    // requested ge of 20 is not kept: any stores length 0, ge 0 and le at the family's full
    // length.
    for (const char *word : {"any", "an", "a"}) {
        ASSERT_EQ(prefix_list_entry_set(vr, AFI_IP, word, 0, PREFIX_DENY, word, 20, 0, 0), 0);
        prefix_list_entry *e = only(word);
        ASSERT_NE(e, nullptr) << word;
        EXPECT_EQ(e->any, 1);
        EXPECT_EQ(e->prefix.prefixlen, 0);
        EXPECT_EQ(e->le, 32);
        EXPECT_EQ(e->ge, 0);
    }
    // For IPv6 the any entry keeps le 128, and an afi of 3 is refused as an invalid value.
    ASSERT_EQ(prefix_list_entry_set(vr, AFI_IP6, "six", 0, PREFIX_PERMIT, "any", 0, 0, 0), 0);
    EXPECT_EQ(only("six", AFI_IP6)->le, 128);
    EXPECT_EQ(prefix_list_entry_set(vr, 3, "A", 0, PREFIX_PERMIT, "any", 0, 0, 0),
              POLICY_ERR_INVALID_VALUE);
}

TEST_F(PrefixListApi, UnsetFindsEntriesAsTheyAreStored) {
    // A /8 stored with le 32 keeps le 0 (see RangeRulesOnSet), so an unset that names le 32 misses
    // it and one that names le 0 finds it. Removing that only entry deletes list A.
    ASSERT_EQ(prefix_list_entry_set(vr, AFI_IP, "A", 0, PREFIX_PERMIT, "10.0.0.0/8", 16, 32, 0), 0);
    EXPECT_EQ(prefix_list_entry_unset(vr, AFI_IP, "A", 0, PREFIX_PERMIT, "10.0.0.0/8", 16, 32, 0),
              POLICY_ERR_NOT_FOUND);
    EXPECT_EQ(prefix_list_entry_unset(vr, AFI_IP, "A", 0, PREFIX_PERMIT, "10.0.0.0/8", 16, 0, 0),
              0);
    EXPECT_EQ(prefix_list_lookup(vr, AFI_IP, "A"), nullptr);

    ASSERT_EQ(prefix_list_entry_set(vr, AFI_IP, "B", 0, PREFIX_PERMIT, "10.0.0.0/8", 0, 0, 0), 0);
    // A null prefix is refused as malformed both when a sequence number is given and when a ge is
    // given, so entry B is still there for the next unset.
    EXPECT_EQ(prefix_list_entry_unset(vr, AFI_IP, "B", 5, PREFIX_PERMIT, nullptr, 0, 0, 0),
              POLICY_ERR_MALFORMED_ADDRESS);
    EXPECT_EQ(prefix_list_entry_unset(vr, AFI_IP, "B", 0, PREFIX_PERMIT, nullptr, 9, 0, 0),
              POLICY_ERR_MALFORMED_ADDRESS);
    EXPECT_EQ(prefix_list_entry_unset(vr, AFI_IP, "B", 0, PREFIX_PERMIT, "10.0.0.0/8", 0, 0, 0), 0);
    // B already went away with its last entry, so unsetting the list finds nothing, and afi 7 is
    // refused as an invalid value.
    EXPECT_EQ(prefix_list_unset(vr, AFI_IP, "B"), POLICY_ERR_NOT_FOUND);
    EXPECT_EQ(prefix_list_unset(vr, 7, "B"), POLICY_ERR_INVALID_VALUE);
}

TEST_F(PrefixListApi, DescriptionsAndTheSequenceNumberSetting) {
    std::string hundred(100, 'x');
    // A 100-character description is kept truncated to its first 80 characters.
    ASSERT_EQ(prefix_list_description_set(vr, AFI_IP, "D", hundred.c_str()), 0);
    prefix_list *pl = prefix_list_lookup(vr, AFI_IP, "D");
    ASSERT_NE(pl, nullptr);
    EXPECT_EQ(std::string(pl->desc), hundred.substr(0, 80));
    // Removing the description of a list without entries deletes it.
    EXPECT_EQ(prefix_list_description_unset(vr, AFI_IP, "D"), 0);
    EXPECT_EQ(prefix_list_lookup(vr, AFI_IP, "D"), nullptr);
    EXPECT_EQ(prefix_list_description_unset(vr, AFI_IP, "D"), POLICY_ERR_NOT_FOUND);
    // A NULL text leaves the list, empty.
    EXPECT_EQ(prefix_list_description_set(vr, AFI_IP, "E", nullptr), 0);
    EXPECT_NE(prefix_list_lookup(vr, AFI_IP, "E"), nullptr);

    // Turning off automatic numbering for IPv6 sets that master's seqnum to 0 and leaves IPv4 at
    // its starting value of 1. Setting it again restores 1, and the ORF family is refused.
    EXPECT_EQ(prefix_list_sequence_number_unset(vr, AFI_IP6), 0);
    EXPECT_EQ(vr->prefix_ipv6.seqnum, 0);
    EXPECT_EQ(vr->prefix_ipv4.seqnum, 1);
    EXPECT_EQ(prefix_list_sequence_number_set(vr, AFI_IP6), 0);
    EXPECT_EQ(vr->prefix_ipv6.seqnum, 1);
    EXPECT_EQ(prefix_list_sequence_number_set(vr, AFI_ORF), POLICY_ERR_INVALID_VALUE);
}

}  // namespace
