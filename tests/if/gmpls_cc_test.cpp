/*
 * Tests the control channels and control adjacencies held in a router's GMPLS container: creating
 * them by name and index, finding them through the name hash and the index tree, channels and TE
 * links joining and leaving an adjacency, choosing an adjacency's active channel, partial updates,
 * cleaning and deleting. Most tests work on router 0's container, which SetUp fetches. The
 * fixture's reset walks the container's hashes and deletes every adjacency and then every channel,
 * so each table-driven case starts empty. TE links on the stack are not in those hashes, so each
 * test detaches them itself before they go out of scope.
 */
#include "lib/if/gmpls_cc.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "lib/core/hash.h"
#include "lib/core/memory.h"
#include "lib/if/te_link.h"
#include "tests/if/if_fixture.h"
#include "tests/support/fake_clock.h"

namespace {

class ControlChannels : public IfFixture {
  protected:
    void SetUp() override {
        IfFixture::SetUp();
        g = gmpls_if_get(lg, 0);
        ASSERT_NE(g, nullptr);
    }
    void TearDown() override {
        reset();
        IfFixture::TearDown();
    }

    // The objects belong to their owner, not to the container.
    void reset() {
        // Adjacencies go before channels, and both loops work on a snapshot from hashed().
        // Deleting removes entries from the buckets, so walking the bucket chains directly while
        // deleting would follow pointers that are being unlinked.
        for (gmpls_control_adj *ca : hashed<gmpls_control_adj>(g->ca_hash)) {
            gmpls_control_adj_delete(g, ca);
        }
        for (gmpls_control_channel *cc : hashed<gmpls_control_channel>(g->cc_hash)) {
            // A third argument of 1 also frees the channel and drops its name. CleanAndDelete
            // shows that with 0 the name stays findable.
            gmpls_control_channel_delete(g, cc, 1);
        }
    }

    // Copies each bucket chain's data pointers, over all h->size buckets, into a vector. The order
    // is bucket order, not creation order, so callers must not depend on it.
    template <class T>
    static std::vector<T *> hashed(hash *h) {
        std::vector<T *> out;
        for (uint32_t i = 0; i < h->size; i++) {
            for (hash_bucket *b = h->buckets[i]; b != nullptr; b = b->next) {
                out.push_back(static_cast<T *>(b->data));
            }
        }
        return out;
    }

    // An indexed channel with the given state and primary mark.
    gmpls_control_channel *channel(const char *name, uint32_t index, uint16_t state = 0) {
        // EXPECT_NE rather than ASSERT_NE, because gtest's ASSERT macros return from the function
        // and only compile in functions that return void. A null channel therefore reaches the
        // caller, which gets a failure and no crash here.
        gmpls_control_channel *cc = gmpls_control_channel_create(g, name, index);
        EXPECT_NE(cc, nullptr) << name;
        if (cc != nullptr) {
            cc->state = state;
        }
        return cc;
    }

    // Gives the names in list order from head to tail, so comparisons check the joining order as
    // well as the members.
    static std::vector<std::string> members(const gmpls_control_adj *ca) {
        std::vector<std::string> out;
        for (listnode *n = ca->channels.head; n != nullptr; n = n->next) {
            out.emplace_back(static_cast<gmpls_control_channel *>(n->data)->name);
        }
        return out;
    }

    gmpls_if *g = nullptr;
};

// The hook is a bare function pointer with no context argument, so its calls are recorded in
// globals: how many there were, and the object and argument of the last one.
int cc_hook_calls;
void *cc_hook_object;
uint32_t cc_hook_arg;
int cc_hook_count(void *object, uint32_t arg) {
    cc_hook_calls++;
    cc_hook_object = object;
    cc_hook_arg = arg;
    return 0;
}

TEST_F(ControlChannels, CreateByNameAndIndex) {
    gmpls_control_channel *a = gmpls_control_channel_create(g, "a-channel-with-a-long-name", 5);
    ASSERT_NE(a, nullptr);
    // Names are cut to 20 characters. Lookup by the full, uncut name still finds the channel, so
    // the name is cut on lookup as well.
    EXPECT_STREQ(a->name, "a-channel-with-a-lon");
    EXPECT_EQ(a->gmpls_if, g);
    EXPECT_EQ(gmpls_control_channel_lookup_by_name(g, "a-channel-with-a-long-name"), a);
    EXPECT_EQ(gmpls_control_channel_lookup_by_name(g, "a-channel-with-a-lon"), a);
    EXPECT_EQ(gmpls_control_channel_lookup_by_index(g, 5), a);
    EXPECT_EQ(gmpls_control_channel_lookup_by_index(g, 6), nullptr);
    EXPECT_EQ(gmpls_control_channel_lookup_by_name(g, nullptr), nullptr);
    EXPECT_EQ(gmpls_control_channel_lookup_by_name(nullptr, "a"), nullptr);

    // The name holds an index already: nothing.
    EXPECT_EQ(gmpls_control_channel_create(g, "a-channel-with-a-lon", 7), nullptr);
    // The refused create leaves the existing channel's index as it was.
    EXPECT_EQ(a->index, 5u);

    // An unindexed channel is reused and given the index.
    gmpls_control_channel *b = gmpls_control_channel_create(g, "b", 0);
    // An unindexed name given a free index returns the same object and puts it in the index tree,
    // so lookup by 9 now finds it.
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(gmpls_control_channel_create(g, "b", 9), b);
    EXPECT_EQ(gmpls_control_channel_lookup_by_index(g, 9), b);

    // Another channel's index: refused, and nothing is left behind.
    EXPECT_EQ(gmpls_control_channel_create(g, "c", 5), nullptr);
    EXPECT_EQ(gmpls_control_channel_lookup_by_name(g, "c"), nullptr);
    gmpls_control_channel *d = gmpls_control_channel_create(g, "d", 0);
    // Index 9 is held by b, so d cannot take it. The refused call leaves d at index 0 and b still
    // owning 9 in the tree.
    EXPECT_EQ(gmpls_control_channel_create(g, "d", 9), nullptr);
    EXPECT_EQ(d->index, 0u);
    EXPECT_EQ(gmpls_control_channel_lookup_by_index(g, 9), b);
    EXPECT_EQ(gmpls_control_channel_create(nullptr, "e", 1), nullptr);
}

TEST_F(ControlChannels, GetAnnouncesOnlyNewChannels) {
    cc_hook_calls = 0;
    // set_hook returns 1 when it accepts the hook kind. gmpls_if_test shows it returning 0 for a
    // kind it rejects.
    ASSERT_EQ(gmpls_if_set_hook(g, GMPLS_IF_HOOK_CC_NEW, cc_hook_count), 1);
    gmpls_control_channel *cc = gmpls_control_channel_get(g, "x");
    ASSERT_NE(cc, nullptr);
    EXPECT_EQ(cc->index, 0u);
    EXPECT_EQ(cc_hook_calls, 1);
    EXPECT_EQ(cc_hook_object, cc);
    EXPECT_EQ(cc_hook_arg, 0u);
    // A second get on an existing name returns the same channel without calling the hook again, so
    // the hook reports only creations.
    EXPECT_EQ(gmpls_control_channel_get(g, "x"), cc);
    EXPECT_EQ(cc_hook_calls, 1);
    // Unindexed: not in the index tree.
    EXPECT_EQ(g->cc_tree.count, 0);
    // Clears the hook so the container no longer holds a pointer to this test's counter.
    gmpls_if_set_hook(g, GMPLS_IF_HOOK_CC_NEW, nullptr);
}

TEST_F(ControlChannels, IndexesCompareAsBytesInMemoryOrder) {
    // The bytes as stored, not the number: on this little-endian machine
    // 0x100 (00 01 00 00) sorts before 1 (01 00 00 00).
    gmpls_control_channel a{};
    gmpls_control_channel b{};
    a.index = 0x100;
    b.index = 0x1;
    EXPECT_LT(gmpls_control_channel_index_cmp(&a, &b), 0);
    // A null channel sorts before any channel, and any channel sorts after null.
    EXPECT_LT(gmpls_control_channel_index_cmp(nullptr, &a), 0);
    EXPECT_GT(gmpls_control_channel_index_cmp(&a, nullptr), 0);
    gmpls_control_adj x{};
    gmpls_control_adj y{};
    x.index = 0x100;
    y.index = 0x1;
    EXPECT_LT(gmpls_control_adj_index_cmp(&x, &y), 0);
    EXPECT_EQ(gmpls_control_adj_cc_cmp(&a, &a), 0);
    // The channel comparison returns exactly -1, not just a negative value, for the same pair that
    // index_cmp puts in memory-byte order.
    EXPECT_EQ(gmpls_control_adj_cc_cmp(&a, &b), -1);
}

constexpr uint16_t kCcUsable = GMPLS_CC_STATE_USABLE;

// One table row per selection scenario. Channel i+1 is given index i+1, so active_before and
// active_after are channel indexes, and 0 means no active channel. States other than kCcUsable are
// treated as unusable by these expectations.
struct CcSelectCase {
    const char *what;
    std::vector<uint16_t> states;    // channels 1, 2, 3 ... in joining order
    std::vector<uint8_t> primaries;  // same positions
    uint32_t active_before;
    uint32_t active_after;
};

// Traced rows: in the second, active is 1 but channel 3 is a usable primary, so select returns 3.
// In the fourth, channel 1 is unusable, so the first usable channel in joining order, 2, wins. In
// the last, active 4 names no channel at all and still becomes 0.
TEST_F(ControlChannels, SelectsTheActiveChannel) {
    const CcSelectCase cases[] = {
        {"the current one is kept", {kCcUsable, kCcUsable}, {0, 0}, 2, 2},
        {"a usable primary wins over the current",
         {kCcUsable, kCcUsable, kCcUsable},
         {0, 0, 1},
         1,
         3},
        {"an unusable primary does not count", {kCcUsable, 0x06}, {0, 1}, 0, 1},
        {"an unusable current gives way to the first",
         {0x0c, kCcUsable, kCcUsable},
         {0, 0, 0},
         1,
         2},
        {"nothing usable", {0x0a, 0x0c}, {1, 0}, 1, 0},
        {"no channels", {}, {}, 4, 0},
    };
    for (const CcSelectCase &c : cases) {
        SCOPED_TRACE(c.what);
        gmpls_control_adj *ca = gmpls_control_adj_create(g, "adj", 1);
        ASSERT_NE(ca, nullptr);
        for (size_t i = 0; i < c.states.size(); i++) {
            std::string name = "cc" + std::to_string(i + 1);
            gmpls_control_channel *cc =
                channel(name.c_str(), static_cast<uint32_t>(i + 1), c.states[i]);
            ASSERT_EQ(gmpls_control_adj_add_control_channel(ca, cc, c.primaries[i]), 0);
        }
        // The starting point is written straight into the field so that select sees the row's
        // current channel.
        ca->active = c.active_before;
        // select both returns the choice and stores it in ca->active. The next two checks confirm
        // that the stored value and the channel it names agree.
        EXPECT_EQ(gmpls_control_adj_select_control_channel(ca), c.active_after);
        EXPECT_EQ(ca->active, c.active_after);
        gmpls_control_channel *active = gmpls_control_adj_active_control_channel(ca);
        if (c.active_after == 0) {
            EXPECT_EQ(active, nullptr);
        } else {
            ASSERT_NE(active, nullptr);
            EXPECT_EQ(active->index, c.active_after);
        }
        // This reset is needed between rows. Without it, channel("cc1", 1) would meet a name that
        // already holds an index and return null, and "adj" would be the previous row's adjacency.
        reset();
    }
}

TEST_F(ControlChannels, MembershipOfChannels) {
    gmpls_control_adj *ca = gmpls_control_adj_create(g, "ca", 1);
    gmpls_control_adj *cb = gmpls_control_adj_create(g, "cb", 2);
    gmpls_control_channel *one = channel("one", 1);
    gmpls_control_channel *two = channel("two", 2);
    EXPECT_EQ(gmpls_control_adj_add_control_channel(ca, one, 1), 0);
    EXPECT_EQ(gmpls_control_adj_add_control_channel(ca, two, 0), 0);
    EXPECT_EQ(members(ca), (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(one->control_adj, ca);
    EXPECT_EQ(one->primary, 1);
    EXPECT_EQ(gmpls_control_adj_lookup_cc(ca, 2), two);
    EXPECT_EQ(gmpls_control_adj_lookup_cc(ca, 3), nullptr);

    // A channel of the same index already there: nothing changes.
    gmpls_control_channel *other = gmpls_control_channel_new("other");
    // This channel was made with gmpls_control_channel_new, outside the container. It has the same
    // index as two.
    other->index = 2;
    // The add returns 0 even though it refuses the channel. Only control_adj and the list count
    // show that nothing joined.
    EXPECT_EQ(gmpls_control_adj_add_control_channel(ca, other, 1), 0);
    EXPECT_EQ(other->control_adj, nullptr);
    EXPECT_EQ(ca->channels.count, 2);
    // This channel is in neither the container's hashes nor an adjacency, so reset would never see
    // it. The test frees it itself.
    gmpls_control_channel_free(other);

    // Joining another adjacency leaves the first.
    EXPECT_EQ(gmpls_control_adj_add_control_channel(cb, two, 0), 0);
    EXPECT_EQ(members(ca), (std::vector<std::string>{"one"}));
    EXPECT_EQ(members(cb), (std::vector<std::string>{"two"}));
    EXPECT_EQ(two->control_adj, cb);

    // Leaving a list the channel is not in keeps its own adjacency.
    EXPECT_EQ(gmpls_control_adj_del_control_channel(ca, two), 0);
    // del on an adjacency that does not hold the channel returns 0 and leaves its real adjacency
    // untouched.
    EXPECT_EQ(two->control_adj, cb);
    EXPECT_EQ(gmpls_control_adj_del_control_channel(cb, two), 0);
    EXPECT_EQ(two->control_adj, nullptr);
    EXPECT_EQ(cb->channels.count, 0);

    // A freed channel leaves its adjacency and its container.
    gmpls_control_channel_free(one);
    // Freeing a hashed channel unlinks it from the adjacency list and from both container lookups,
    // so reset later finds nothing left to delete.
    EXPECT_EQ(ca->channels.count, 0);
    EXPECT_EQ(gmpls_control_channel_lookup_by_name(g, "one"), nullptr);
    EXPECT_EQ(gmpls_control_channel_lookup_by_index(g, 1), nullptr);

    // A null adjacency or a null channel gives -1 and not 0, unlike the refusals above.
    EXPECT_EQ(gmpls_control_adj_add_control_channel(nullptr, two, 0), -1);
    EXPECT_EQ(gmpls_control_adj_add_control_channel(ca, nullptr, 0), -1);
    EXPECT_EQ(gmpls_control_adj_del_control_channel(ca, nullptr), -1);
}

struct CcMoveCase {
    const char *what;
    uint32_t ca_index;
    uint8_t primary;
    // A null ends_in is passed straight to lookup_by_name. The test relies on that lookup
    // returning null, which matches a channel left outside any adjacency.
    const char *ends_in;  // nullptr: outside any adjacency
};

// With GMPLS_CC_UPD_ADJ, rec.ca_index picks the target adjacency by index. An index with no
// adjacency, such as 9, takes the channel out of its current one, and primary is written in every
// case.
TEST_F(ControlChannels, UpdateMovesTheChannelBetweenAdjacencies) {
    const CcMoveCase cases[] = {
        {"to another adjacency", 2, 1, "cb"},
        {"to its own adjacency it stays and takes primary", 1, 1, "ca"},
        {"to an unknown adjacency it leaves", 9, 0, nullptr},
    };
    for (const CcMoveCase &c : cases) {
        SCOPED_TRACE(c.what);
        gmpls_control_adj *ca = gmpls_control_adj_create(g, "ca", 1);
        gmpls_control_adj *cb = gmpls_control_adj_create(g, "cb", 2);
        gmpls_control_channel *cc = channel("cc", 1);
        gmpls_control_channel *peer = channel("peer", 2);
        ASSERT_EQ(gmpls_control_adj_add_control_channel(ca, peer, 0), 0);
        ASSERT_EQ(gmpls_control_adj_add_control_channel(ca, cc, 0), 0);
        gmpls_control_channel_update_rec rec{};
        rec.present = GMPLS_CC_UPD_ADJ;
        rec.primary = c.primary;
        rec.ca_index = c.ca_index;
        EXPECT_EQ(gmpls_control_channel_update(cc, &rec), 0);
        EXPECT_EQ(cc->primary, c.primary);
        gmpls_control_adj *want = gmpls_control_adj_lookup_by_name(g, c.ends_in);
        EXPECT_EQ(cc->control_adj, want);
        // Each list must hold the channel exactly when its control_adj points at that adjacency,
        // so a move has to update both sides.
        EXPECT_EQ(gmpls_control_adj_lookup_cc(ca, 1) == cc, want == ca);
        EXPECT_EQ(gmpls_control_adj_lookup_cc(cb, 1) == cc, want == cb);
        // Its place in the list is kept when it stays.
        if (want == ca) {
            EXPECT_EQ(members(ca), (std::vector<std::string>{"peer", "cc"}));
        }
        reset();
    }
}

TEST_F(ControlChannels, UpdateAppliesOnlyThePresentFields) {
    gmpls_control_channel *cc = channel("cc", 1);
    cc->attr = 3;
    cc->state = 0x04;
    cc->local_addr.s_addr = htonl(0x0a000001);
    gmpls_control_channel_update_rec rec{};
    rec.identifier = 77;
    rec.attr = 9;
    rec.local_addr.s_addr = htonl(0x0a000009);
    rec.remote_addr.s_addr = htonl(0x0a000002);
    rec.state = kCcUsable;
    // Only the remote-address bit is set, yet identifier changes to 77. attr, local address and
    // state keep their old values until their bits are named.
    rec.present = GMPLS_CC_UPD_REMOTE;
    EXPECT_EQ(gmpls_control_channel_update(cc, &rec), 0);
    EXPECT_EQ(cc->identifier, 77u);
    EXPECT_EQ(cc->attr, 3u);
    EXPECT_EQ(cc->local_addr.s_addr, htonl(0x0a000001));
    EXPECT_EQ(cc->remote_addr.s_addr, htonl(0x0a000002));
    EXPECT_EQ(cc->state, 0x04);
    // Now three bits are set: their fields take the record's values, and remote_addr keeps what
    // the first update gave it. With no adjacency bit, control_adj stays null.
    rec.present = GMPLS_CC_UPD_ATTR | GMPLS_CC_UPD_LOCAL | GMPLS_CC_UPD_STATE;
    EXPECT_EQ(gmpls_control_channel_update(cc, &rec), 0);
    EXPECT_EQ(cc->attr, 9u);
    EXPECT_EQ(cc->local_addr.s_addr, htonl(0x0a000009));
    EXPECT_EQ(cc->state, kCcUsable);
    EXPECT_EQ(cc->control_adj, nullptr);

    gmpls_control_adj *ca = gmpls_control_adj_create(g, "ca", 4);
    gmpls_control_adj_update_rec ar{};
    // GMPLS_CA_UPD_ATTR applies attr, value and active but not id. The record's index also matches
    // the current index 4, so the tree does not change here.
    ar.present = GMPLS_CA_UPD_ATTR;
    ar.index = 4;
    ar.attr = 2;
    std::memcpy(ar.id, "\x0a\x00\x00\x01", 4);
    ar.value = 11;
    ar.active = 1;
    EXPECT_EQ(gmpls_control_adj_update(ca, &ar), 0);
    EXPECT_EQ(ca->attr, 2);
    // id still holds its value from creation. The bytes in ar.id were ignored because no id bit
    // was set.
    EXPECT_EQ(std::memcmp(ca->id, "\0\0\0\0", 4), 0);
    EXPECT_EQ(ca->value, 11u);
    EXPECT_EQ(ca->active, 1u);
    // A new index moves the adjacency in the index tree.
    ar.present = GMPLS_CA_UPD_ID;
    // GMPLS_CA_UPD_ID applies both id and index. Moving from 4 to 6 takes the adjacency out of the
    // tree under the old key and puts it back under the new one.
    ar.index = 6;
    EXPECT_EQ(gmpls_control_adj_update(ca, &ar), 0);
    EXPECT_EQ(std::memcmp(ca->id, "\x0a\x00\x00\x01", 4), 0);
    EXPECT_EQ(gmpls_control_adj_lookup_by_index(g, 4), nullptr);
    EXPECT_EQ(gmpls_control_adj_lookup_by_index(g, 6), ca);
    // A null channel gives -1.
    EXPECT_EQ(gmpls_control_channel_update(nullptr, &rec), -1);
}

TEST_F(ControlChannels, CleanAndDelete) {
    // FakeClock drives changed_at, so time stamps can be compared exactly after advance.
    FakeClock clock;
    gmpls_control_adj *ca = gmpls_control_adj_create(g, "ca", 1);
    gmpls_control_channel *low = channel("low", 1, kCcUsable);
    gmpls_control_channel *cc = channel("cc", 2, kCcUsable);
    gmpls_control_channel *high = channel("high", 3, 0x04);
    ASSERT_EQ(gmpls_control_adj_add_control_channel(ca, cc, 1), 0);
    cc->ext = mfh_calloc(MTYPE_GMPLS_CC_EXT, 16);
    cc->attr = 5;
    cc->flag = 1;
    cc->words[0] = cc->words[1] = 7;
    cc->identifier = 8;
    uint32_t born = cc->changed_at;
    clock.advance(30);

    // Cleaning a usable channel frees ext and zeroes attr, flag, words, primary and index. It
    // clears the UP bit from its state and stamps changed_at with the current time, born + 30.
    // identifier and the adjacency link survive.
    gmpls_control_channel_clean(cc);
    EXPECT_EQ(cc->ext, nullptr);
    EXPECT_EQ(cc->attr | cc->flag | cc->words[0] | cc->words[1] | cc->primary | cc->index, 0u);
    EXPECT_EQ(cc->state, kCcUsable & ~GMPLS_CC_STATE_UP);
    EXPECT_EQ(cc->changed_at, born + 30);
    EXPECT_EQ(cc->identifier, 8u);
    EXPECT_EQ(cc->control_adj, ca);
    // Unindexed now: the tree no longer holds it and still finds the others.
    EXPECT_EQ(gmpls_control_channel_lookup_by_index(g, 2), nullptr);
    // The neighbours on either side of the removed index 2 are still found, so the tree keeps its
    // order after the removal.
    EXPECT_EQ(gmpls_control_channel_lookup_by_index(g, 1), low);
    EXPECT_EQ(gmpls_control_channel_lookup_by_index(g, 3), high);
    // A channel no longer usable keeps its time stamp.
    clock.advance(30);
    // high's state is not kCcUsable. Cleaning it leaves its state and its stamp, even though the
    // clock has moved on by another 30.
    gmpls_control_channel_clean(high);
    EXPECT_EQ(high->changed_at, born);
    EXPECT_EQ(high->state, 0x04);

    // Deleting without freeing keeps the name; the cleaned channel goes
    // cleanly.
    cc->local_addr.s_addr = htonl(1);
    // delete with 0 returns 1. It zeroes identifier, both addresses and del_word but keeps the
    // channel under its name.
    EXPECT_EQ(gmpls_control_channel_delete(g, cc, 0), 1);
    EXPECT_EQ(cc->identifier | cc->local_addr.s_addr | cc->remote_addr.s_addr | cc->del_word, 0u);
    EXPECT_EQ(gmpls_control_channel_lookup_by_name(g, "cc"), cc);
    // The second delete, with 1, drops the name and takes the channel out of the adjacency, which
    // cleaning had left in place.
    EXPECT_EQ(gmpls_control_channel_delete(g, cc, 1), 1);
    EXPECT_EQ(gmpls_control_channel_lookup_by_name(g, "cc"), nullptr);
    EXPECT_EQ(ca->channels.count, 0);
    // With a null container, delete and remove return 0 and remove_from_hash returns -1. Callers
    // test these codes differently.
    EXPECT_EQ(gmpls_control_channel_delete(nullptr, low, 1), 0);
    EXPECT_EQ(gmpls_control_channel_remove_from_hash(g, nullptr), -1);
    EXPECT_EQ(gmpls_control_channel_remove(nullptr, low, 1), 0);
}

TEST_F(ControlChannels, AdjacencyCreateCleanDelete) {
    gmpls_control_adj *ca = gmpls_control_adj_create(g, "ca", 3);
    ASSERT_NE(ca, nullptr);
    // Create on an existing name returns that adjacency and ignores the new index 8. Index 3 still
    // finds it.
    EXPECT_EQ(gmpls_control_adj_create(g, "ca", 8), ca);
    EXPECT_EQ(gmpls_control_adj_get(g, "ca"), ca);
    EXPECT_EQ(gmpls_control_adj_lookup_by_index(g, 3), ca);
    // Index 3 is taken by ca, so "cz" is refused and no object under that name is left behind.
    EXPECT_EQ(gmpls_control_adj_create(g, "cz", 3), nullptr);
    EXPECT_EQ(gmpls_control_adj_lookup_by_name(g, "cz"), nullptr);
    gmpls_control_adj *unindexed = gmpls_control_adj_get(g, "cu");
    ASSERT_NE(unindexed, nullptr);
    EXPECT_EQ(unindexed->index, 0u);

    gmpls_control_channel *cc = channel("cc", 1);
    ASSERT_EQ(gmpls_control_adj_add_control_channel(ca, cc, 0), 0);
    // The TE link lives on the stack. Cleaning ca below must empty te_links so that nothing points
    // at te after the test returns.
    te_link te{};
    std::strcpy(te.name, "te");
    ASSERT_EQ(gmpls_control_adj_add_telink(ca, &te), 0);
    ca->ext = mfh_calloc(MTYPE_GMPLS_CC_EXT, 8);
    ca->attr = 1;
    ca->value = 2;
    ca->active = 1;

    // Cleaning zeroes index, attr, value and active and frees ext. It detaches every channel and
    // TE link, clearing their control_adj, and takes the adjacency out of the index tree while
    // keeping it under its name.
    gmpls_control_adj_clean(ca);
    EXPECT_EQ(ca->index | ca->attr | ca->value | ca->active, 0u);
    EXPECT_EQ(ca->ext, nullptr);
    EXPECT_EQ(ca->channels.count, 0);
    EXPECT_EQ(ca->te_links.count, 0);
    EXPECT_EQ(cc->control_adj, nullptr);
    EXPECT_EQ(te.control_adj, nullptr);
    EXPECT_EQ(gmpls_control_adj_lookup_by_index(g, 3), nullptr);
    EXPECT_EQ(gmpls_control_adj_lookup_by_name(g, "ca"), ca);

    // delete returns 1 and drops the name. With a null container, delete gives 0 and
    // remove_from_hash gives -1.
    EXPECT_EQ(gmpls_control_adj_delete(g, ca), 1);
    EXPECT_EQ(gmpls_control_adj_lookup_by_name(g, "ca"), nullptr);
    EXPECT_EQ(gmpls_control_adj_delete(nullptr, unindexed), 0);
    EXPECT_EQ(gmpls_control_adj_remove_from_hash(nullptr, unindexed), -1);
}

TEST_F(ControlChannels, UniquenessSeesOnlyIndexedObjects) {
    in_addr l{htonl(0x0a000001)};
    in_addr r{htonl(0x0a000002)};
    gmpls_control_channel *cc = gmpls_control_channel_get(g, "cc");
    cc->local_addr = l;
    cc->remote_addr = r;
    // cc is still unindexed, so its addresses are not counted and the pair reads as unused.
    EXPECT_EQ(gmpls_control_channel_addresses_unused(g, l, r), 1);
    // Giving cc an index puts it in the set that the check searches.
    ASSERT_EQ(gmpls_control_channel_create(g, "cc", 4), cc);
    EXPECT_EQ(gmpls_control_channel_addresses_unused(g, l, r), 0);
    // Only the local and remote address together make a match: (l, l) and (r, r) are both unused.
    // A null container reports 1.
    EXPECT_EQ(gmpls_control_channel_addresses_unused(g, l, l), 1);
    EXPECT_EQ(gmpls_control_channel_addresses_unused(g, r, r), 1);
    EXPECT_EQ(gmpls_control_channel_addresses_unused(nullptr, l, r), 1);

    const uint8_t id[4] = {10, 0, 0, 1};
    const uint8_t other[4] = {10, 0, 0, 2};
    // The id is copied straight into an unindexed adjacency, so the check below does not see it
    // yet.
    gmpls_control_adj *ca = gmpls_control_adj_get(g, "ca");
    std::memcpy(ca->id, id, 4);
    EXPECT_EQ(gmpls_control_adj_id_unused(g, id), 1);
    gmpls_control_adj_update_rec rec{};
    rec.present = GMPLS_CA_UPD_ID;
    // The ID update also gives the adjacency index 2, which makes it indexed. Only after that does
    // id_unused return 0 for its id.
    rec.index = 2;
    std::memcpy(rec.id, id, 4);
    gmpls_control_adj_update(ca, &rec);
    EXPECT_EQ(gmpls_control_adj_id_unused(g, id), 0);
    EXPECT_EQ(gmpls_control_adj_id_unused(g, other), 1);
    EXPECT_EQ(gmpls_control_adj_id_unused(nullptr, id), 1);
}

TEST_F(ControlChannels, TeLinksOfAnAdjacency) {
    gmpls_control_adj *ca = gmpls_control_adj_create(g, "ca", 1);
    gmpls_control_adj *cb = gmpls_control_adj_create(g, "cb", 2);
    // Four stack links share one name. Only their indexes, 0, 5 and 6, tell them apart for lookup.
    te_link a{};
    te_link same_name{};
    te_link indexed{};
    te_link other_index{};
    std::strcpy(a.name, "link");
    std::strcpy(same_name.name, "link");
    std::strcpy(indexed.name, "link");
    indexed.index = 5;
    std::strcpy(other_index.name, "link");
    other_index.index = 6;

    EXPECT_EQ(gmpls_control_adj_add_telink(ca, &a), 0);
    EXPECT_EQ(a.control_adj, ca);
    // Adding a link that is already a member is a no-op that returns 0, and the count stays 1.
    EXPECT_EQ(gmpls_control_adj_add_telink(ca, &a), 0);
    EXPECT_EQ(ca->te_links.count, 1);
    // Index 0 on either side: matched by name, and a stranger is refused.
    EXPECT_EQ(gmpls_control_adj_add_telink(ca, &same_name), -1);
    // indexed has index 5 but a has index 0, so the two are matched by name, and indexed is
    // refused as a stranger.
    EXPECT_EQ(gmpls_control_adj_add_telink(ca, &indexed), -1);
    EXPECT_EQ(same_name.control_adj, nullptr);
    EXPECT_EQ(gmpls_control_adj_lookup_telink(ca, &same_name), &a);

    // Both indexed: matched by index alone.
    a.index = 5;
    // a.index is changed while a is in the list. Lookup reads the current index, so indexed now
    // matches a.
    EXPECT_EQ(gmpls_control_adj_lookup_telink(ca, &indexed), &a);
    EXPECT_EQ(gmpls_control_adj_lookup_telink(ca, &other_index), nullptr);
    // Index 6 matches no member, so a second link with the same name joins.
    EXPECT_EQ(gmpls_control_adj_add_telink(ca, &other_index), 0);
    EXPECT_EQ(ca->te_links.count, 2);

    // Moving to another adjacency leaves the first.
    EXPECT_EQ(gmpls_control_adj_add_telink(cb, &other_index), 0);
    // Joining cb takes other_index out of ca's list, and ca keeps only a.
    EXPECT_EQ(ca->te_links.count, 1);
    EXPECT_EQ(other_index.control_adj, cb);
    other_index.state = 1;
    other_index.ca_word = 3;
    // other_index belongs to cb, so del from ca returns 0 and leaves its state, ca_word and
    // adjacency untouched.
    EXPECT_EQ(gmpls_control_adj_del_telink(ca, &other_index), 0);
    EXPECT_EQ(other_index.control_adj, cb);
    EXPECT_EQ(other_index.state, 1);
    EXPECT_EQ(other_index.ca_word, 3u);

    a.state = 1;
    a.ca_word = 9;
    // del from the holder clears the link's adjacency and zeroes state and ca_word.
    EXPECT_EQ(gmpls_control_adj_del_telink(ca, &a), 0);
    EXPECT_EQ(a.control_adj, nullptr);
    EXPECT_EQ(a.state, 0);
    EXPECT_EQ(a.ca_word, 0u);
    EXPECT_EQ(ca->te_links.count, 0);
    EXPECT_EQ(gmpls_control_adj_del_telink(ca, nullptr), -1);
    EXPECT_EQ(gmpls_control_adj_add_telink(nullptr, &a), -1);
    // Detaches the stack link so that cb's list no longer points at it when reset deletes cb.
    gmpls_control_adj_del_telink(cb, &other_index);
}

// Builds router 5's container with an adjacency, a cleaned channel that is still in that
// adjacency, and an unindexed channel holding ext. The fixture's reset only walks router 0's
// container, so these objects are left for kva_vr_delete to free with the router.
TEST_F(ControlChannels, ARoutersContainerTakesWhatItStillHolds) {
    kva_vr_get_by_id(lg, 5);
    gmpls_if *g5 = gmpls_if_get(lg, 5);
    ASSERT_NE(g5, nullptr);
    gmpls_control_adj *ca = gmpls_control_adj_create(g5, "ca", 1);
    gmpls_control_channel *indexed = gmpls_control_channel_create(g5, "one", 1);
    gmpls_control_channel *unindexed = gmpls_control_channel_get(g5, "two");
    ASSERT_EQ(gmpls_control_adj_add_control_channel(ca, indexed, 1), 0);
    unindexed->ext = mfh_calloc(MTYPE_GMPLS_CC_EXT, 4);
    gmpls_control_channel_clean(indexed);
    // Freed with the router: nothing leaks, nothing is freed twice.
    kva_vr_delete(kva_vr_lookup_by_id(lg, 5), 1);
    EXPECT_EQ(gmpls_if_lookup(lg, 5), nullptr);
}

}  // namespace
