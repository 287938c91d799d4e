// Key-chain records, their order, the lookups by time and the time texts.
// Times are Europe/Berlin local time; the expected seconds come from
// `TZ=Europe/Berlin date -d '...' +%s`.
#include "lib/policy/keychain.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "lib/core/list.h"
#include "lib/core/vr.h"

namespace {

// Each test gets a fresh zero-initialised kva_vr with its own chain list. The process time zone is
// set to Europe/Berlin so the local-time conversions have fixed expected seconds.
class KeychainTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Overwrite is 1 and tzset follows so the C time functions read the new zone. A test that
        // switches zones leaves it changed, and the next SetUp puts Berlin back.
        setenv("TZ", "Europe/Berlin", 1);
        tzset();
        // The chain list lives in vr.keychains, where every keychain_* call below finds it.
        vr.keychains = keychain_init(&vr);
        ASSERT_NE(vr.keychains, nullptr);
    }
    void TearDown() override {
        // This frees whatever chains a test left behind, and must leave vr.keychains null.
        keychain_finish(&vr);
        EXPECT_EQ(vr.keychains, nullptr);
    }

    // Walks the key list from head to tail and collects each index, so a test can compare the list
    // order with an expected vector.
    std::vector<uint32_t> ids(const keychain *kc) {
        std::vector<uint32_t> out;
        for (listnode *n = kc->keys->head; n != nullptr; n = n->next) {
            out.push_back(static_cast<keychain_key *>(n->data)->index);
        }
        return out;
    }

    kva_vr vr{};
};

// Chains stay in creation order, so b is at the head though it sorts after a. Keys are kept sorted
// by index compared unsigned: 0x80000000 goes last, where a signed compare would put it first.
TEST_F(KeychainTest, ChainsKeepCreationOrderAndKeysSortUnsigned) {
    keychain *b = keychain_get(&vr, "b");
    keychain *a = keychain_get(&vr, "a");
    // keychain_get returns the existing object for a known name. keychain_lookup never creates, so
    // an unknown name or null gives nullptr.
    EXPECT_EQ(keychain_get(&vr, "b"), b);
    EXPECT_EQ(keychain_lookup(&vr, "a"), a);
    EXPECT_EQ(keychain_lookup(&vr, "c"), nullptr);
    EXPECT_EQ(keychain_lookup(&vr, nullptr), nullptr);
    EXPECT_EQ(vr.keychains->head->data, b);

    for (uint32_t id : {10u, 2u, 0x80000000u, 7u}) {
        keychain_key_get(a, id);
    }
    EXPECT_EQ(ids(a), (std::vector<uint32_t>{2, 7, 10, 0x80000000u}));
    // keychain_key_get on an existing id returns that key rather than adding a second one, so the
    // count stays 4.
    EXPECT_EQ(keychain_key_get(a, 7), keychain_key_lookup(a, 7));
    EXPECT_EQ(a->keys->count, 4);

    // Removing the middle key leaves its neighbours in order.
    keychain_key_delete(a, keychain_key_lookup(a, 7));
    EXPECT_EQ(ids(a), (std::vector<uint32_t>{2, 10, 0x80000000u}));
    keychain_delete(&vr, b);
    EXPECT_EQ(keychain_lookup(&vr, "b"), nullptr);
    EXPECT_EQ(vr.keychains->count, 1);
}

// A serial identifies one object only: once it is deleted, the same name or id made again gets a
// different serial, and the old serial finds nothing.
TEST_F(KeychainTest, SerialsFindOnlyTheObjectTheyWereGivenTo) {
    keychain *kc = keychain_get(&vr, "c");
    keychain_key *key = keychain_key_get(kc, 1);
    uintptr_t chain_serial = kc->serial;
    uintptr_t key_serial = key->serial;
    EXPECT_EQ(keychain_lookup_by_serial(&vr, chain_serial), kc);
    EXPECT_EQ(keychain_key_lookup_by_serial(kc, key_serial), key);
    // Serial 0 matches no chain.
    EXPECT_EQ(keychain_lookup_by_serial(&vr, 0), nullptr);

    // Deleted and made again under the same name and id: new objects.
    keychain_key_delete(kc, key);
    keychain_key *again = keychain_key_get(kc, 1);
    // A stale serial held elsewhere therefore cannot reach the new key.
    EXPECT_NE(again->serial, key_serial);
    EXPECT_EQ(keychain_key_lookup_by_serial(kc, key_serial), nullptr);
    keychain_delete(&vr, kc);
    EXPECT_EQ(keychain_lookup_by_serial(&vr, chain_serial), nullptr);
    EXPECT_NE(keychain_get(&vr, "c")->serial, chain_serial);
}

// The chain of the lookup table:
//   key 1  no string, no lifetimes
//   key 2  "two",   accept 1000..2000, send 1500..infinite
//   key 5  "five",  no lifetimes (valid always)
//   key 9  "nine",  accept 500..infinite, send 3000..3600
struct LookupCase {
    // Kind picks the lookup a row runs. from is read only by AcceptFrom and text only by Match.
    enum Kind { AcceptFrom, Match, FirstAccept, Send } kind;
    int32_t now;
    uint32_t from;
    const char *text;
    int expect;  // key id, -1 for none
};

// Key 1 has no string and is passed over by every lookup. At 999 the first accept key is 5, since
// key 2's accept starts at 1000. Bounds are inclusive, so 1000 and 2000 give key 2, and 2001 falls
// back to 5. Key 9 is valid at those times too but comes later by index.
TEST_F(KeychainTest, LookupsByTime) {
    keychain *kc = keychain_get(&vr, "table");
    keychain_key_get(kc, 1);
    keychain_key *k2 = keychain_key_get(kc, 2);
    keychain_key_string_set(k2, "two");
    k2->accept = {1000, 2000, 0};
    k2->send = {1500, KEYCHAIN_TIME_INFINITE, 0};
    keychain_key_string_set(keychain_key_get(kc, 5), "five");
    keychain_key *k9 = keychain_key_get(kc, 9);
    keychain_key_string_set(k9, "nine");
    k9->accept = {500, KEYCHAIN_TIME_INFINITE, 0};
    k9->send = {3000, 3600, 1};

    const LookupCase cases[] = {
        {LookupCase::FirstAccept, 999, 0, nullptr, 5},
        {LookupCase::FirstAccept, 1000, 0, nullptr, 2},
        {LookupCase::FirstAccept, 2000, 0, nullptr, 2},
        {LookupCase::FirstAccept, 2001, 0, nullptr, 5},
        {LookupCase::AcceptFrom, 1500, 0, nullptr, 2},
        {LookupCase::AcceptFrom, 1500, 3, nullptr, 5},
        {LookupCase::AcceptFrom, 1500, 6, nullptr, 9},
        {LookupCase::AcceptFrom, 400, 6, nullptr, -1},
        {LookupCase::AcceptFrom, 1500, 10, nullptr, -1},
        {LookupCase::Send, 1499, 0, nullptr, 5},
        {LookupCase::Send, 1500, 0, nullptr, 2},
        {LookupCase::Send, INT32_MAX, 0, nullptr, 2},
        {LookupCase::Match, 1500, 0, "nine", 9},
        {LookupCase::Match, 400, 0, "nine", -1},
        {LookupCase::Match, 2500, 0, "two", -1},
        {LookupCase::Match, 1500, 0, "two", 2},
        {LookupCase::Match, 1500, 0, "tw", -1},
        {LookupCase::Match, 1500, 0, "twos", -1},
        {LookupCase::Match, 1500, 0, "", -1},
    };
    for (const LookupCase &c : cases) {
        keychain_key *got = nullptr;
        switch (c.kind) {
            case LookupCase::AcceptFrom:
                got = keychain_key_lookup_for_accept_at(kc, c.from, c.now);
                break;
            case LookupCase::Match:
                got = keychain_key_match_for_accept_at(kc, c.text, c.now);
                break;
            case LookupCase::FirstAccept:
                got = keychain_key_first_for_accept_at(kc, c.now);
                break;
            case LookupCase::Send:
                got = keychain_key_lookup_for_send_at(kc, c.now);
                break;
        }
        // The trace is made after the call but before the checks, so any failure names the row's
        // kind number and time.
        SCOPED_TRACE("kind " + std::to_string(c.kind) + " at " + std::to_string(c.now));
        if (c.expect < 0) {
            EXPECT_EQ(got, nullptr);
        } else {
            // A missing key ends the whole test here, so later rows go unchecked.
            ASSERT_NE(got, nullptr);
            EXPECT_EQ(got->index, static_cast<uint32_t>(c.expect));
        }
    }
    // A null chain, or a null text to match, yields nullptr rather than a key.
    EXPECT_EQ(keychain_key_first_for_accept(nullptr), nullptr);
    EXPECT_EQ(keychain_key_match_for_accept_at(kc, nullptr, 1500), nullptr);
}

// The now-forms use the wall clock. Key 1 "past" is first by index, but its ranges ended at 2000
// seconds, so every form passes over it to key 2. Key 2's window runs from a minute before now to
// an hour after, so a slow run still lands inside.
TEST_F(KeychainTest, NowLookupsReadTheWallClock) {
    keychain *kc = keychain_get(&vr, "now");
    keychain_key *past = keychain_key_get(kc, 1);
    keychain_key_string_set(past, "past");
    past->send = past->accept = {1000, 2000, 0};
    keychain_key *current = keychain_key_get(kc, 2);
    keychain_key_string_set(current, "current");
    // The cast is needed because range bounds are int32_t seconds.
    int32_t t = static_cast<int32_t>(std::time(nullptr));
    current->send = current->accept = {t - 60, t + 3600, 0};
    EXPECT_EQ(keychain_key_lookup_for_send(kc), current);
    EXPECT_EQ(keychain_key_first_for_accept(kc), current);
    EXPECT_EQ(keychain_key_lookup_for_accept(kc, 0), current);
    EXPECT_EQ(keychain_key_match_for_accept(kc, "current"), current);
    EXPECT_EQ(keychain_key_match_for_accept(kc, "past"), nullptr);
}

// Only the first sixteen characters are compared, so a text equal to the key string in those
// sixteen matches whatever follows. A fifteen-character text fails. A difference in case at the
// sixteenth character also fails, so the compare is case-sensitive.
TEST_F(KeychainTest, MatchComparesTheFirstSixteenCharacters) {
    keychain *kc = keychain_get(&vr, "m");
    keychain_key *key = keychain_key_get(kc, 1);
    keychain_key_string_set(key, "0123456789abcdefXYZW");
    EXPECT_EQ(keychain_key_match_for_accept_at(kc, "0123456789abcdef", 1), key);
    EXPECT_EQ(keychain_key_match_for_accept_at(kc, "0123456789abcdefQQQQ", 1), key);
    EXPECT_EQ(keychain_key_match_for_accept_at(kc, "0123456789abcde", 1), nullptr);
    EXPECT_EQ(keychain_key_match_for_accept_at(kc, "0123456789abcdeF", 1), nullptr);
}

// A month is any case prefix of an English month name, at least three letters long, giving a
// 0-based number. "ja" and "ju" are too short, "januaryx" runs past the name, and "" or unknown
// words give -1.
TEST_F(KeychainTest, MonthNames) {
    const std::pair<const char *, int> cases[] = {
        {"jan", 0}, {"Janu", 0}, {"JANUARY", 0}, {"ja", -1},  {"januaryx", -1},
        {"jun", 5}, {"jul", 6},  {"ju", -1},     {"dec", 11}, {"september", 8},
        {"mar", 2}, {"marc", 2}, {"", -1},       {"x", -1},   {"foo", -1},
    };
    for (const auto &[text, month] : cases) {
        std::string t = text;
        // Each text goes in through a std::string copy, a modifiable buffer rather than the
        // literal itself.
        EXPECT_EQ(keychain_key_month_str2digit(t.data()), month) << text;
    }
}

struct TimeCase {
    const char *time;
    const char *day;
    const char *month;
    const char *year;
    int32_t expect;
};

// Texts convert as Berlin local time. For example, 12:00 on 5 Mar 2020 is 11:00 UTC, which is
// 1583406000. Days must exist in that month, including 29 Feb only in a leap year. Hours run 0–23,
// minutes and seconds 0–59, and exactly three all-digit fields are needed. Years 1993 to 2035 are
// accepted.
TEST_F(KeychainTest, TimeTexts) {
    const TimeCase cases[] = {
        {"12:00:00", "5", "mar", "2020", 1583406000},
        {"12:00:00", "05", "March", "2020", 1583406000},
        {"00:00:00", "1", "jun", "2020", 1590962400},  // summer time
        {"00:00:00", "1", "jul", "2020", 1593554400},
        // A day the month does not have is refused, not rolled on.
        {"00:00:00", "31", "feb", "2021", -1},
        {"00:00:00", "30", "feb", "2020", -1},
        {"00:00:00", "29", "feb", "2021", -1},
        {"00:00:00", "31", "apr", "2020", -1},
        {"00:00:00", "0", "jan", "2020", -1},
        {"00:00:00", "29", "feb", "2020", 1582930800},
        {"00:00:00", "1", "jan", "1993", 725842800},
        {"23:59:59", "31", "dec", "2035", 2082754799},
        {"25:00:00", "1", "jan", "2020", -1},
        {"12:60:00", "1", "jan", "2020", -1},
        {"12:00:60", "1", "jan", "2020", -1},
        {"12:00", "1", "jan", "2020", -1},
        {"12:00:", "1", "jan", "2020", -1},
        {"12:00:00:00", "1", "jan", "2020", -1},
        {"12:0x:00", "1", "jan", "2020", -1},
        {"-1:00:00", "1", "jan", "2020", -1},
        {"4294967295:00:00", "1", "jan", "2020", -1},
        {"12:00:00", "32", "jan", "2020", -1},
        {"12:00:00", "1", "ju", "2020", -1},
        {"12:00:00", "1", "jan", "1992", -1},
        {"12:00:00", "1", "jan", "2036", -1},
        {"12:00:00", "1", "jan", "20x0", -1},
    };
    for (const TimeCase &c : cases) {
        std::string t = c.time, d = c.day, m = c.month, y = c.year;
        EXPECT_EQ(keychain_key_str2time(t.data(), d.data(), m.data(), y.data()), c.expect)
            << c.time << " " << c.day << " " << c.month << " " << c.year;
    }
}

// Around the changes of daylight saving in New York: the repeated hour
// gives its earlier instant and the skipped one is read in standard time,
// whatever was converted just before (mktime's guess follows that). Both
// read back from the text they are written as. Expected seconds from
// `TZ=America/New_York date -d '2020-11-01 01:30:00 EDT' +%s` and the like.
TEST_F(KeychainTest, DaylightSavingChangesResolveOneWay) {
    // Valid only for this test; the next SetUp restores Berlin. On 1 Nov, 01:30 happens twice and
    // gives the EDT instant (05:30 UTC). On 8 Mar, 02:30 does not exist and is read as EST, 07:30
    // UTC. That is the same instant as 03:30 EDT, so both write back as 03:30.
    setenv("TZ", "America/New_York", 1);
    tzset();
    struct Case {
        const char *time;
        const char *day;
        const char *month;
        int32_t expect;
        const char *text;
    } cases[] = {
        {"00:30:00", "1", "nov", 1604205000, "00:30:00 Nov 01 2020"},
        {"01:30:00", "1", "nov", 1604208600, "01:30:00 Nov 01 2020"},
        {"02:30:00", "1", "nov", 1604215800, "02:30:00 Nov 01 2020"},
        {"02:30:00", "8", "mar", 1583652600, "03:30:00 Mar 08 2020"},
        {"03:30:00", "8", "mar", 1583652600, "03:30:00 Mar 08 2020"},
    };
    // A summer and a winter conversion run before each case, so the result must not depend on the
    // daylight state left by the previous call.
    const char *primes[][3] = {{"12:00:00", "1", "jul"}, {"12:00:00", "1", "dec"}};
    for (const auto &prime : primes) {
        for (const Case &c : cases) {
            std::string pt = prime[0], pd = prime[1], pm = prime[2], py = "2020";
            ASSERT_GT(keychain_key_str2time(pt.data(), pd.data(), pm.data(), py.data()), 0);
            std::string t = c.time, d = c.day, m = c.month, y = "2020";
            int32_t got = keychain_key_str2time(t.data(), d.data(), m.data(), y.data());
            EXPECT_EQ(got, c.expect) << c.time << " " << c.month << " after " << prime[2];
            char buf[64];
            time_t seconds = got;
            // The written form is "HH:MM:SS Mon DD YYYY" in local time, and the returned length
            // must be nonzero.
            ASSERT_GT(keychain_strftime(buf, sizeof buf, &seconds), 0u);
            EXPECT_STREQ(buf, c.text);
            char wt[9], wm[4], wd[3], wy[5];
            // The written text splits into the four fields the reader takes. The widths fit each
            // buffer with its terminator. Read back, the fields must give the same seconds,
            // including the March 03:30 case.
            ASSERT_EQ(std::sscanf(buf, "%8s %3s %2s %4s", wt, wm, wd, wy), 4);
            EXPECT_EQ(keychain_key_str2time(wt, wd, wm, wy), got) << buf;
        }
    }
}

TEST_F(KeychainTest, TimeIsWrittenInTheFormTheCommandsRead) {
    char buf[64];
    // 13:00 CET on 5 Mar 2020, one hour after the 12:00 case above.
    time_t t = 1583409600;
    // The return value is the 20 characters of the text, without the terminator.
    ASSERT_EQ(keychain_strftime(buf, sizeof buf, &t), 20u);
    EXPECT_STREQ(buf, "13:00:00 Mar 05 2020");
    // A buffer too small for the text yields 0.
    EXPECT_EQ(keychain_strftime(buf, 5, &t), 0u);
}

TEST_F(KeychainTest, RangeValidity) {
    // Start and end both 0 count as unset, which is valid at every time, even INT32_MIN.
    const keychain_key_range unset{0, 0, 0};
    const keychain_key_range closed{100, 200, 0};
    // KEYCHAIN_TIME_INFINITE removes only the upper bound; the start of 100 still applies, so -5
    // fails.
    const keychain_key_range open{100, KEYCHAIN_TIME_INFINITE, 0};
    EXPECT_TRUE(keychain_key_range_valid(&unset, INT32_MIN));
    EXPECT_FALSE(keychain_key_range_valid(&closed, 99));
    EXPECT_TRUE(keychain_key_range_valid(&closed, 100));
    EXPECT_TRUE(keychain_key_range_valid(&closed, 200));
    EXPECT_FALSE(keychain_key_range_valid(&closed, 201));
    EXPECT_TRUE(keychain_key_range_valid(&open, INT32_MAX));
    EXPECT_FALSE(keychain_key_range_valid(&open, -5));
}

}  // namespace
