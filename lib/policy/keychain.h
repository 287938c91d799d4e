/* Key chains of a virtual router: named sets of authentication keys, each
 * with a key string and a send and an accept lifetime, and the lookups by
 * time through which routing daemons pick the key to sign or check a packet
 * with. The commands are in keychain_cli.h, the configuration text in
 * keychain_conf.h. */
#ifndef KORVI_LIB_POLICY_KEYCHAIN_H
#define KORVI_LIB_POLICY_KEYCHAIN_H

#include <stddef.h>
#include <stdint.h>
#include <time.h>

#ifdef __cplusplus
extern "C" {
#endif

struct kva_vr;
struct list;

/* Key ids the commands take. */
#define KEYCHAIN_KEY_ID_MAX 2147483647u
/* The matching lookup compares this many characters of a key string. */
#define KEYCHAIN_KEY_MATCH_LEN 16
/* range.end of a lifetime without end. */
#define KEYCHAIN_TIME_INFINITE (-1)
/* Years a lifetime may name. */
#define KEYCHAIN_YEAR_MIN 1993
#define KEYCHAIN_YEAR_MAX 2035

/* A lifetime: start 0 means none was set (valid at any time). */
struct keychain_key_range {
    int32_t start;
    int32_t end; /* KEYCHAIN_TIME_INFINITE: no end */
    uint8_t duration;
};

struct keychain_key {
    uint32_t index;
    char *string; /* NULL: the key has none and is never picked */
    struct keychain_key_range send;
    struct keychain_key_range accept;
    /* Never reused within a process: a session names the key it edits by
     * this, so a key deleted meanwhile is not mistaken for a new one. */
    uintptr_t serial;
};

struct keychain {
    char *name;
    struct list *keys; /* keychain_key, by unsigned id */
    uintptr_t serial;  /* as the key's */
};

/* The virtual router's list of chains, and its teardown. */
struct list *keychain_init(struct kva_vr *vr);
void keychain_finish(struct kva_vr *vr);

struct keychain *keychain_new(void);
void keychain_free(struct keychain *keychain);
struct keychain_key *keychain_key_new(void);
void keychain_key_free(struct keychain_key *key);
void keychain_key_delete_func(void *key);
int keychain_key_cmp_func(void *key1, void *key2);

struct keychain *keychain_lookup(struct kva_vr *vr, const char *name);
struct keychain *keychain_get(struct kva_vr *vr, const char *name);
void keychain_delete(struct kva_vr *vr, struct keychain *keychain);
struct keychain_key *keychain_key_lookup(const struct keychain *keychain, uint32_t index);
struct keychain_key *keychain_key_get(struct keychain *keychain, uint32_t index);
void keychain_key_delete(struct keychain *keychain, struct keychain_key *key);

/* By serial (0 finds nothing): what a session re-finds its objects by. */
struct keychain *keychain_lookup_by_serial(struct kva_vr *vr, uintptr_t serial);
struct keychain_key *keychain_key_lookup_by_serial(const struct keychain *keychain,
                                                   uintptr_t serial);

/* Replaces the key string with a copy of text (NULL: none); the old one is
 * wiped before it is freed. */
void keychain_key_string_set(struct keychain_key *key, const char *text);

/* Whether a lifetime is valid at time t (signed 32-bit seconds). */
int keychain_key_range_valid(const struct keychain_key_range *range, int32_t t);

/* Lookups at the current wall-clock time; each gives the first key in id
 * order that has a key string and a lifetime valid now, or NULL. */
struct keychain_key *keychain_key_lookup_for_accept(const struct keychain *keychain,
                                                    uint32_t index);
struct keychain_key *keychain_key_match_for_accept(const struct keychain *keychain,
                                                   const char *text);
struct keychain_key *keychain_key_first_for_accept(const struct keychain *keychain);
struct keychain_key *keychain_key_lookup_for_send(const struct keychain *keychain);

/* The same lookups at a given time. */
struct keychain_key *keychain_key_lookup_for_accept_at(const struct keychain *keychain,
                                                       uint32_t index, int32_t now);
struct keychain_key *keychain_key_match_for_accept_at(const struct keychain *keychain,
                                                      const char *text, int32_t now);
struct keychain_key *keychain_key_first_for_accept_at(const struct keychain *keychain, int32_t now);
struct keychain_key *keychain_key_lookup_for_send_at(const struct keychain *keychain, int32_t now);

/* Time texts. The texts are changed in place (lowered, colons cut). */
char *keychain_key_str_tolower(char *text);
int keychain_key_month_str2digit(char *text);
/* Local time of "HH:MM:SS", day, month name, year: seconds, or -1 (also
 * for a day the month does not have). A time that a change of daylight
 * saving repeats is the earlier of the two, one that it skips is read in
 * standard time: the same text always gives the same seconds. */
int32_t keychain_key_str2time(char *time_text, char *day, char *month, char *year);
/* "%T %b %d %Y" of *seconds in local time: the length written (0 when the
 * buffer is too small). */
size_t keychain_strftime(char *buf, size_t size, const time_t *seconds);

#ifdef __cplusplus
}
#endif

#endif
