/*
 * Keeps a virtual router's key chains and their keys in lists, creates them on first use by name
 * or id, and finds the key to sign or check with at a given time. Keys are inserted sorted by id
 * through keychain_key_cmp_func, so the time lookups, which walk the list from its head through
 * first_key, return the lowest-id key that qualifies. Chains and keys get a process-wide serial
 * when created, and a command session re-finds them by it. Key strings are wiped before they are
 * freed, and matching one takes a time that does not depend on the text. Lifetime time texts are
 * read as local wall-clock time and written back in the same form.
 */
#include "lib/policy/keychain.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <initializer_list>

#include "lib/core/list.h"
#include "lib/core/memory.h"
#include "lib/core/memory_types.h"
#include "lib/core/vr.h"
#include "pal/pal_memory.h"
#include "pal/pal_time.h"

namespace {

// Full month names in the order tm_mon counts them, so a name's position is its month number:
// "march" is at 2.
constexpr const char *kMonths[] = {"january",   "february", "march",    "april",
                                   "may",       "june",     "july",     "august",
                                   "september", "october",  "november", "december"};
// Month texts of this length or shorter name no month: "ju" would be two.
constexpr size_t kMonthShortest = 3;
// strtoul's result that the time texts refuse outright.
constexpr unsigned long kNumberRefused = 4294967295UL;
// Also the form lifetimes are written in: time of day, abbreviated month, day, year; %b gives the
// current locale's abbreviation.
constexpr const char *kTimeFormat = "%T %b %d %Y";

// Serials start at 1 and are never reused: 0 is "no object".
uintptr_t next_serial() {
    // Shared by chains and keys, so no chain and key share a serial either.
    static uintptr_t last = 0;
    // On wrap-around the counter skips 0, for which the serial lookups find nothing.
    if (++last == 0) {
        ++last;
    }
    return last;
}

// The days of a month of a year (months from 0) in the calendar mktime
// uses.
int days_in_month(int mon, int year) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // year is the full year here, not tm_year's offset from 1900: 1900 is divisible by 100 and not
    // by 400, so its February has 28 days, while 2000's has 29.
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return mon == 1 && leap ? 29 : kDays[mon];
}

// The seconds of a local wall-clock time, the same for the same text
// whatever came before: of the two instants a repeated hour (daylight
// saving ending) names, the earlier; a time in the hour that daylight
// saving skips is read in standard time, which lands after the gap. mktime
// left to guess (tm_isdst -1) answers by what it was asked last.
time_t local_seconds(const struct tm &wall) {
    time_t best = static_cast<time_t>(-1);
    // Each guess, daylight saving in force and not, is kept only if converting the result back
    // gives the same wall-clock fields; under a wrong guess mktime normalises the time into a
    // different hour.
    for (int dst : {1, 0}) {
        struct tm t = wall;
        t.tm_isdst = dst;
        time_t r = std::mktime(&t);
        struct tm back {};
        if (r == static_cast<time_t>(-1) || pal_time_loc(r, &back) != 0) {
            continue;
        }
        bool same = back.tm_year == wall.tm_year && back.tm_mon == wall.tm_mon &&
                    back.tm_mday == wall.tm_mday && back.tm_hour == wall.tm_hour &&
                    back.tm_min == wall.tm_min && back.tm_sec == wall.tm_sec;
        // In a repeated hour both guesses round-trip, and the smaller seconds is the first
        // occurrence.
        if (same && (best == static_cast<time_t>(-1) || r < best)) {
            best = r;
        }
    }
    if (best != static_cast<time_t>(-1)) {
        return best;
    }
    // Only inside the skipped hour does neither guess round-trip; standard time is then forced.
    struct tm t = wall;
    t.tm_isdst = 0;
    return std::mktime(&t);
}

keychain_key *key_at(listnode *n) {
    return static_cast<keychain_key *>(n->data);
}

// A decimal number alone in its text, within [min, max].
bool number_in(const char *text, unsigned long min, unsigned long max, int *out) {
    // The leading digit check refuses what strtoul would otherwise skip or accept: leading spaces,
    // a sign, an empty text.
    if (text == nullptr || !std::isdigit(static_cast<unsigned char>(*text))) {
        return false;
    }
    char *end = nullptr;
    errno = 0;
    unsigned long v = std::strtoul(text, &end, 10);
    // *end must be the terminator, so "12x" or "1 2" is refused; ERANGE from a value past unsigned
    // long also fails.
    if (errno != 0 || *end != '\0' || v == kNumberRefused || v < min || v > max) {
        return false;
    }
    *out = static_cast<int>(v);
    return true;
}

// Equality of the first KEYCHAIN_KEY_MATCH_LEN characters as strncmp sees
// them, in a time that does not depend on where the texts differ: the key
// string must not leak through how long a refusal takes. Once a text has
// ended, its position stays on the terminating zero.
bool key_prefix_equal(const char *a, const char *b) {
    unsigned diff = 0;
    size_t ia = 0;
    size_t ib = 0;
    // Always runs KEYCHAIN_KEY_MATCH_LEN rounds. A shorter text reads as zeros from its end on, so
    // "abc" against "abcd" differs at position 3, while two texts equal in their first 16
    // characters compare equal whatever follows.
    for (size_t i = 0; i < KEYCHAIN_KEY_MATCH_LEN; i++) {
        unsigned char ca = static_cast<unsigned char>(a[ia]);
        unsigned char cb = static_cast<unsigned char>(b[ib]);
        diff |= static_cast<unsigned>(ca ^ cb);
        // Advancing by a comparison result instead of a branch keeps the step count fixed and
        // never reads past a terminator.
        ia += static_cast<size_t>(ca != 0);
        ib += static_cast<size_t>(cb != 0);
    }
    return diff == 0;
}

void string_wipe_free(char *text) {
    if (text != nullptr) {
        // Zeros the secret's bytes before the allocator may reuse them; strlen stops at the first
        // zero, which is already zero.
        explicit_bzero(text, std::strlen(text));
        pal_mem_free(MTYPE_KEYCHAIN_KEY_STRING, text);
    }
}

int32_t now() {
    // Truncated to the signed 32-bit seconds the lifetimes are stored in.
    return static_cast<int32_t>(std::time(nullptr));
}

// The first key from the head of a chain's list, skipping empty nodes and keys without a string,
// that pred accepts; NULL for a NULL chain or key list. With keys sorted by id this is the lowest
// qualifying id.
template <typename Pred>
keychain_key *first_key(const keychain *kc, Pred pred) {
    if (kc == nullptr || kc->keys == nullptr) {
        return nullptr;
    }
    for (listnode *n = kc->keys->head; n != nullptr; n = n->next) {
        keychain_key *key = key_at(n);
        if (key != nullptr && key->string != nullptr && pred(key)) {
            return key;
        }
    }
    return nullptr;
}

}  // namespace

extern "C" {

// The list has no compare or delete function: chains are freed one by one through keychain_delete.
struct list *keychain_init(struct kva_vr *) {
    return list_create(nullptr, nullptr);
}

void keychain_finish(struct kva_vr *vr) {
    if (vr == nullptr || vr->keychains == nullptr) {
        return;
    }
    // keychain_delete takes the chain out of the list, so each round sees a new head and the loop
    // ends when the list is empty.
    while (vr->keychains->head != nullptr) {
        keychain_delete(vr, static_cast<keychain *>(vr->keychains->head->data));
    }
    list_free(vr->keychains);
    vr->keychains = nullptr;
}

struct keychain *keychain_new(void) {
    // Zeroed, so name stays NULL until keychain_get sets it.
    auto *kc = static_cast<keychain *>(mfh_calloc(MTYPE_KEYCHAIN, sizeof(keychain)));
    // Keys are kept sorted by keychain_key_cmp_func, with keychain_key_delete_func as the list's
    // deleter.
    kc->keys = list_create(keychain_key_cmp_func, keychain_key_delete_func);
    kc->serial = next_serial();
    return kc;
}

void keychain_free(struct keychain *keychain) {
    if (keychain == nullptr) {
        return;
    }
    if (keychain->name != nullptr) {
        pal_mem_free(MTYPE_KEYCHAIN_NAME, keychain->name);
    }
    // The key list was created with keychain_key_delete_func, through which its keys and their
    // wiped strings go with it.
    list_delete(keychain->keys);
    pal_mem_free(MTYPE_KEYCHAIN, keychain);
}

struct keychain_key *keychain_key_new(void) {
    // Zeroed: id 0, no string, and both lifetimes with start 0, which keychain_key_range_valid
    // treats as valid at any time.
    auto *key = static_cast<keychain_key *>(mfh_calloc(MTYPE_KEYCHAIN_KEY, sizeof(keychain_key)));
    key->serial = next_serial();
    return key;
}

void keychain_key_free(struct keychain_key *key) {
    if (key == nullptr) {
        return;
    }
    string_wipe_free(key->string);
    pal_mem_free(MTYPE_KEYCHAIN_KEY, key);
}

void keychain_key_delete_func(void *key) {
    keychain_key_free(static_cast<keychain_key *>(key));
}

// Compares as unsigned ids; subtracting them would overflow the int result for ids far apart.
int keychain_key_cmp_func(void *key1, void *key2) {
    uint32_t a = static_cast<keychain_key *>(key1)->index;
    uint32_t b = static_cast<keychain_key *>(key2)->index;
    return a < b ? -1 : (a > b ? 1 : 0);
}

// Names are compared exactly and case-sensitively; the first chain of that name wins.
struct keychain *keychain_lookup(struct kva_vr *vr, const char *name) {
    if (vr == nullptr || vr->keychains == nullptr || name == nullptr) {
        return nullptr;
    }
    for (listnode *n = vr->keychains->head; n != nullptr; n = n->next) {
        auto *kc = static_cast<keychain *>(n->data);
        if (kc != nullptr && kc->name != nullptr && std::strcmp(kc->name, name) == 0) {
            return kc;
        }
    }
    return nullptr;
}

struct keychain *keychain_get(struct kva_vr *vr, const char *name) {
    if (vr == nullptr || vr->keychains == nullptr || name == nullptr) {
        return nullptr;
    }
    if (keychain *kc = keychain_lookup(vr, name)) {
        return kc;
    }
    // Created only when no chain of the name exists, so a name appears once; the name is copied.
    keychain *kc = keychain_new();
    kc->name = mfh_strdup(MTYPE_KEYCHAIN_NAME, name);
    listnode_add(vr->keychains, kc);
    return kc;
}

void keychain_delete(struct kva_vr *vr, struct keychain *keychain) {
    if (keychain == nullptr) {
        return;
    }
    if (vr != nullptr && vr->keychains != nullptr) {
        listnode_delete(vr->keychains, keychain);
    }
    keychain_free(keychain);
}

struct keychain_key *keychain_key_lookup(const struct keychain *keychain, uint32_t index) {
    if (keychain == nullptr || keychain->keys == nullptr) {
        return nullptr;
    }
    for (listnode *n = keychain->keys->head; n != nullptr; n = n->next) {
        if (key_at(n) != nullptr && key_at(n)->index == index) {
            return key_at(n);
        }
    }
    return nullptr;
}

struct keychain_key *keychain_key_get(struct keychain *keychain, uint32_t index) {
    if (keychain == nullptr || keychain->keys == nullptr) {
        return nullptr;
    }
    if (keychain_key *key = keychain_key_lookup(keychain, index)) {
        return key;
    }
    // Insertion by keychain_key_cmp_func keeps the id order the time lookups depend on.
    keychain_key *key = keychain_key_new();
    key->index = index;
    listnode_add_sort(keychain->keys, key);
    return key;
}

void keychain_key_delete(struct keychain *keychain, struct keychain_key *key) {
    if (keychain == nullptr || key == nullptr) {
        return;
    }
    // Taken out of the list before it is freed, so the list never holds a freed key.
    listnode_delete(keychain->keys, key);
    keychain_key_free(key);
}

struct keychain *keychain_lookup_by_serial(struct kva_vr *vr, uintptr_t serial) {
    if (vr == nullptr || vr->keychains == nullptr || serial == 0) {
        return nullptr;
    }
    for (listnode *n = vr->keychains->head; n != nullptr; n = n->next) {
        auto *kc = static_cast<keychain *>(n->data);
        if (kc != nullptr && kc->serial == serial) {
            return kc;
        }
    }
    return nullptr;
}

struct keychain_key *keychain_key_lookup_by_serial(const struct keychain *keychain,
                                                   uintptr_t serial) {
    if (keychain == nullptr || keychain->keys == nullptr || serial == 0) {
        return nullptr;
    }
    for (listnode *n = keychain->keys->head; n != nullptr; n = n->next) {
        if (key_at(n) != nullptr && key_at(n)->serial == serial) {
            return key_at(n);
        }
    }
    return nullptr;
}

void keychain_key_string_set(struct keychain_key *key, const char *text) {
    if (key == nullptr) {
        return;
    }
    string_wipe_free(key->string);
    // The copy is owned by the key and wiped when replaced or freed.
    key->string = text != nullptr ? mfh_strdup(MTYPE_KEYCHAIN_KEY_STRING, text) : nullptr;
}

int keychain_key_range_valid(const struct keychain_key_range *range, int32_t t) {
    // A lifetime never set is valid at any time; both ends are inclusive, so a key is still valid
    // in the very second its end names.
    if (range->start == 0) {
        return 1;
    }
    return range->start <= t && (range->end == KEYCHAIN_TIME_INFINITE || t <= range->end);
}

/* Lookups by time. */

struct keychain_key *keychain_key_lookup_for_accept_at(const struct keychain *keychain,
                                                       uint32_t index, int32_t t) {
    // Lowest id at or above index whose accept lifetime holds at t.
    return first_key(keychain, [&](const keychain_key *key) {
        return key->index >= index && keychain_key_range_valid(&key->accept, t);
    });
}

struct keychain_key *keychain_key_match_for_accept_at(const struct keychain *keychain,
                                                      const char *text, int32_t t) {
    if (text == nullptr) {
        return nullptr;
    }
    // Every candidate is compared, so the time taken says nothing about
    // which key, if any, matched.
    keychain_key *found = nullptr;
    // The predicate always returns false, so first_key walks every key with a string, and found
    // keeps the first one in id order that matches.
    first_key(keychain, [&](keychain_key *key) {
        if (keychain_key_range_valid(&key->accept, t) && key_prefix_equal(key->string, text) &&
            found == nullptr) {
            found = key;
        }
        return false;
    });
    return found;
}

struct keychain_key *keychain_key_first_for_accept_at(const struct keychain *keychain, int32_t t) {
    return first_key(keychain, [&](const keychain_key *key) {
        return keychain_key_range_valid(&key->accept, t) != 0;
    });
}

struct keychain_key *keychain_key_lookup_for_send_at(const struct keychain *keychain, int32_t t) {
    return first_key(keychain, [&](const keychain_key *key) {
        return keychain_key_range_valid(&key->send, t) != 0;
    });
}

struct keychain_key *keychain_key_lookup_for_accept(const struct keychain *keychain,
                                                    uint32_t index) {
    // The _at forms with t read from the clock at each call.
    return keychain_key_lookup_for_accept_at(keychain, index, now());
}

struct keychain_key *keychain_key_match_for_accept(const struct keychain *keychain,
                                                   const char *text) {
    return keychain_key_match_for_accept_at(keychain, text, now());
}

struct keychain_key *keychain_key_first_for_accept(const struct keychain *keychain) {
    return keychain_key_first_for_accept_at(keychain, now());
}

struct keychain_key *keychain_key_lookup_for_send(const struct keychain *keychain) {
    return keychain_key_lookup_for_send_at(keychain, now());
}

/* Time texts. */

char *keychain_key_str_tolower(char *text) {
    if (text == nullptr) {
        return nullptr;
    }
    for (char *p = text; *p != '\0'; p++) {
        *p = static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
    }
    return text;
}

int keychain_key_month_str2digit(char *text) {
    if (text == nullptr) {
        return -1;
    }
    // The month word is lowered in place first, so "MAR" and "Mar" match like "mar".
    keychain_key_str_tolower(text);
    size_t len = std::strlen(text);
    if (len < kMonthShortest) {
        return -1;
    }
    for (int i = 0; i < 12; i++) {
        // A prefix of the full name matches: "sep" and "september" both give 8; a text longer than
        // the name never matches, and the lowest month index wins.
        if (std::strncmp(kMonths[i], text, len) == 0) {
            return i;
        }
    }
    return -1;
}

int32_t keychain_key_str2time(char *time_text, char *day, char *month, char *year) {
    if (time_text == nullptr) {
        return -1;
    }
    // The time text is split in place at its first two colons, so the caller's text reads only the
    // hours afterwards; "12:30:05" gives "12", "30" and "05".
    char *colon1 = std::strchr(time_text, ':');
    if (colon1 == nullptr) {
        return -1;
    }
    *colon1 = '\0';
    char *minutes = colon1 + 1;
    char *colon2 = std::strchr(minutes, ':');
    if (colon2 == nullptr) {
        return -1;
    }
    *colon2 = '\0';
    // A third colon stays in the seconds text, which number_in then refuses.
    char *seconds = colon2 + 1;

    struct tm tm {};
    int mon = 0;
    // The day is only range-checked here, 0 included; the calendar check follows once the month is
    // known. The year is still the full year for days_in_month.
    if (!number_in(time_text, 0, 23, &tm.tm_hour) || !number_in(minutes, 0, 59, &tm.tm_min) ||
        !number_in(seconds, 0, 59, &tm.tm_sec) || !number_in(day, 0, 31, &tm.tm_mday) ||
        (mon = keychain_key_month_str2digit(month)) < 0 ||
        !number_in(year, KEYCHAIN_YEAR_MIN, KEYCHAIN_YEAR_MAX, &tm.tm_year)) {
        return -1;
    }
    // A date the calendar does not have ("30 feb") is refused rather than
    // rolled into the next month.
    if (tm.tm_mday < 1 || tm.tm_mday > days_in_month(mon, tm.tm_year)) {
        return -1;
    }
    tm.tm_mon = mon;
    // mktime counts years from 1900.
    tm.tm_year -= 1900;
    time_t t = local_seconds(tm);
    // A time past the signed 32-bit seconds of the lifetimes, or before the epoch, is refused; -1
    // also comes back for a mktime failure.
    if (t == static_cast<time_t>(-1) || t > INT32_MAX || t < 0) {
        return -1;
    }
    return static_cast<int32_t>(t);
}

size_t keychain_strftime(char *buf, size_t size, const time_t *seconds) {
    struct tm tm {};
    // Zero, like strftime's own answer to a buffer too small, also for a NULL argument or a time
    // that cannot be converted.
    if (buf == nullptr || seconds == nullptr || pal_time_loc(*seconds, &tm) != 0) {
        return 0;
    }
    return std::strftime(buf, size, kTimeFormat, &tm);
}

}  // extern "C"
