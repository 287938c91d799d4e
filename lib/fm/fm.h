/* Fault recording: fault groups with their definitions, the records of
 * raised and cleared faults, subscribers told of every raise and clear, and
 * the commands that show, delete and test faults. */
#ifndef KORVI_LIB_FM_FM_H
#define KORVI_LIB_FM_FM_H

#include <stdint.h>

#include "lib/core/list.h"
#include "pal/pal_time.h"

#ifdef __cplusplus
extern "C" {
#endif

struct lib_globals;
struct cli_ctx;

/* Group slots; numbers 1 to FM_GROUP_LAST are usable. */
#define FM_GROUP_SLOTS 12
#define FM_GROUP_LAST 11
/* Subscription filters meaning "every group" and "every event". */
#define FM_GROUP_ALL 13
#define FM_EVENT_ALL 5
#define FM_SUBSCRIPTION_MAX 20

#define FM_EVENT_MAX 4
#define FM_SEVERITY_MAX 5
#define FM_RECOVERY_MAX 7
#define FM_CAUSE_MAX 74

#define FM_GROUP_NAME_MAX 15
#define FM_FAULT_NAME_MAX 47
#define FM_FILE_NAME_MAX 31

/* The library's own test faults. */
#define FM_TEST_GROUP 9
#define FM_TEST_FAULTS 5

/* One line of a caller's registration table. */
struct fm_reg_entry {
    uint16_t id;
    uint32_t event;
    uint32_t severity;
    uint32_t recovery;
    uint32_t cause;
    char name[FM_FAULT_NAME_MAX + 1];
};

struct fm_fault_def {
    uint16_t group;
    uint16_t id;
    uint8_t event;
    uint8_t severity;
    uint8_t recovery;
    uint8_t cause;
    char name[FM_FAULT_NAME_MAX + 1];
};

struct fm_group {
    struct fm_fault_def *defs; /* indexed by fault id */
    uint16_t count;
    char name[FM_GROUP_NAME_MAX + 1];
};

struct fm_fault_rec {
    struct fm_fault_def *def;
    uint32_t data_len;
    /* A copy of the raiser's data when data_len > 0; otherwise the raiser's
     * pointer itself, kept only as an identity key. */
    void *data;
    uint8_t active;
    uint32_t count;
    /* Wall-clock times: the report prints them as dates. */
    struct pal_timeval first;
    struct pal_timeval last;
    struct pal_timeval clear; /* zero until the first clear */
    char file[FM_FILE_NAME_MAX + 1];
    uint32_t line;
    uint32_t seq;
};

/* Told of a raise (the fault's severity) or a clear (severity 0). */
typedef void (*fm_notify_fn)(struct lib_globals *lg, void *user, uint16_t group, uint32_t id,
                             uint32_t event, uint32_t severity, uint32_t recovery, uint32_t cause,
                             uint32_t sec, uint32_t usec, uint32_t length, const void *data,
                             const char *file, uint32_t line);

struct fm_subscription {
    uint32_t event_filter; /* FM_EVENT_ALL: every event */
    uint32_t min_severity;
    uint16_t group;        /* FM_GROUP_ALL: every group */
    fm_notify_fn callback; /* NULL: the slot is free */
    void *user;
};

struct fm_ctx {
    struct fm_group *groups[FM_GROUP_SLOTS];
    uint32_t seq;
    struct fm_subscription subs[FM_SUBSCRIPTION_MAX];
    uint16_t sub_count;
    uint16_t distinct;
    struct list records; /* of fm_fault_rec, most recently raised or cleared first */
};

/* The test group's table; registration writes into it. */
extern struct fm_reg_entry tqmFmTestRegTab[FM_TEST_FAULTS];

/* Makes the context of lg and installs the commands; 0, or -1. */
int fmInitFaultRecording(struct lib_globals *lg);
/* Frees the context of lg with its groups and records. */
void fmCleanFaultRecording(struct lib_globals *lg);
int fmCliInit(struct lib_globals *lg);

int fmRegisterGroup(struct lib_globals *lg, uint16_t group, const char *name,
                    struct fm_reg_entry *table, uint16_t count);
int fmFaultRecordExt(struct lib_globals *lg, uint16_t group, uint32_t id, uint32_t line,
                     const char *file, uint32_t length, void *data);
int fmFaultRecord(struct lib_globals *lg, uint16_t group, uint32_t id, uint32_t line,
                  const char *file);
int fmFaultClearExt(struct lib_globals *lg, uint16_t group, uint32_t id, uint32_t length,
                    void *data);
int fmSubscribe(struct lib_globals *lg, uint32_t event_filter, uint32_t min_severity,
                uint16_t group, fm_notify_fn callback, void *user);
int fmRenotifySubscriber(struct lib_globals *lg, void *user);
void fmPrintNotification(struct lib_globals *lg, void *user, uint16_t group, uint32_t id,
                         uint32_t event, uint32_t severity, uint32_t recovery, uint32_t cause,
                         uint32_t sec, uint32_t usec, uint32_t length, const void *data,
                         const char *file, uint32_t line);
void _DumpData(struct cli_ctx *out, const void *data, uint32_t length, int indent);

#ifdef __cplusplus
}
#endif

#endif
