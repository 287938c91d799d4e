/* The event loop: one thread per daemon, every socket, timer and piece of
 * deferred work a task on one of the master's queues. thread_fetch picks the
 * next task and hands back a copy of it; thread_call runs the copy. */
#ifndef KORVI_LIB_CORE_THREAD_H
#define KORVI_LIB_CORE_THREAD_H

#include <stdint.h>

#include "lib/core/memory_types.h"
#include "lib/core/modbmap.h"
#include "pal/pal_time.h"

#ifdef __cplusplus
extern "C" {
#endif

struct lib_globals;
struct kva_vr;
struct thread;
struct thread_master;
struct pollfd;

/* Task types. */
#define THREAD_READ 0
#define THREAD_WRITE 1
#define THREAD_TIMER 2
#define THREAD_EVENT 3
#define THREAD_READY 4
#define THREAD_UNUSED 5
#define THREAD_READ_HIGH 6
#define THREAD_READ_PEND 7
#define THREAD_EVENT_LOW 8
#define THREAD_WRITE_HIGH 9

/* Ready-queue priorities. */
#define THREAD_PRIORITY_HIGH 0
#define THREAD_PRIORITY_MIDDLE 1
#define THREAD_PRIORITY_LOW 2

#define THREAD_TIMER_LISTS 4
#define THREAD_WHEEL_SLOTS 60

/* The module whose timers run on the wheel. */
#define THREAD_WHEEL_MODULE MODULE_ID_RSVP

/* Quotas of thread_fetch_quota between two polls. */
#define THREAD_QUOTA_HIGH 30
#define THREAD_QUOTA_MIDDLE 10
#define THREAD_QUOTA_LOW 1
#define THREAD_QUOTA_TOTAL 40

typedef int (*thread_func)(struct thread *);

struct thread {
    struct thread *next;
    struct thread *prev;
    struct thread_master *master;
    struct lib_globals *lg;
    thread_func callback;
    void *arg;
    uint8_t type;
    uint8_t priority; /* READY: which ready queue */
    uint8_t index;    /* TIMER: timer list or wheel slot */
    uint8_t on_wheel; /* TIMER: index names a wheel slot */
    /* Descriptor (READ, WRITE and their high forms), the caller's value
     * (EVENT, EVENT_LOW, READ_PEND) or expiry seconds (TIMER). */
    int32_t u;
    int32_t expiry_usec;
};

#define THREAD_ARG(t) ((t)->arg)
#define THREAD_FD(t) ((t)->u)
#define THREAD_VAL(t) ((t)->u)
#define THREAD_LG(t) ((t)->lg)

struct thread_list {
    struct thread *head;
    struct thread *tail;
    uint32_t count;
};

/* One bit per descriptor, grown on demand: no descriptor is too large. */
struct thread_fdset {
    uint64_t *bits;
    int32_t words;
};

struct thread_master {
    struct thread_list high;
    struct thread_list middle;
    struct thread_list low;
    int32_t timer_rr;
    int32_t wheel_slot;
    int32_t wheel_width;
    int32_t wheel_count;
    struct pal_timeval wheel_ref;
    struct thread_list timer[THREAD_TIMER_LISTS];
    struct thread_list *wheel;
    struct thread_list read_pend;
    struct thread_list read_high;
    struct thread_list read;
    struct thread_list write_high;
    struct thread_list write;
    struct thread_list event;
    struct thread_list event_low;
    struct thread_list unuse;
    struct thread_fdset readfd;
    struct thread_fdset writefd;
    int32_t max_fd; /* highest descriptor ever registered */
    int32_t alloc;  /* task records allocated */
    uint32_t q_total;
    uint32_t q_high;
    uint32_t q_middle;
    uint32_t q_low;
    /* The wait: one entry per descriptor with a bit in readfd or writefd. */
    struct pollfd *pollfds;
    int32_t pollfd_count;
    int32_t pollfd_size;
    int32_t *pollfd_slot; /* per descriptor: its entry + 1, or 0 */
    int32_t pollfd_slots;
    /* What the last wait found ready, cleared after each wait. */
    struct thread_fdset ready_read;
    struct thread_fdset ready_write;
    int32_t *ready_fds;
};

/* The virtual router every task starts in: each fetch (and
 * thread_execute) makes it the context's current one. The routers lie
 * above the loop (their records hold tasks), so kva_vr_new installs the
 * lookup of the privileged router here; before any router exists, tasks
 * start in none. */
typedef struct kva_vr *(*thread_task_vr_fn)(struct lib_globals *lg);
void thread_task_vr_hook_set(thread_task_vr_fn fn);

struct thread_master *thread_master_create(void);
void thread_master_finish(struct thread_master *master);

struct thread *thread_get(struct lib_globals *lg, uint8_t type, thread_func callback, void *arg);

void thread_list_add(struct thread_list *list, struct thread *rec);
void thread_list_add_after(struct thread_list *list, struct thread *after, struct thread *rec);
struct thread *thread_list_delete(struct thread_list *list, struct thread *rec);
struct thread *thread_trim_head(struct thread_list *list);
void thread_add_unuse(struct thread_master *master, struct thread *rec);
void thread_list_free(struct thread_master *master, struct thread_list *list);
void thread_list_to_unuse(struct thread_master *master, struct thread_list *list);
int thread_list_empty(struct thread_list *list);

void thread_enqueue_high(struct thread_master *master, struct thread *rec);
void thread_enqueue_middle(struct thread_master *master, struct thread *rec);
void thread_enqueue_low(struct thread_master *master, struct thread *rec);

/* Registrations: the new task, or NULL when refused. */
struct thread *thread_add_read(struct lib_globals *lg, thread_func callback, void *arg, int fd);
struct thread *thread_add_read_high(struct lib_globals *lg, thread_func callback, void *arg,
                                    int fd);
struct thread *thread_add_write(struct lib_globals *lg, thread_func callback, void *arg, int fd);
struct thread *thread_add_write_high(struct lib_globals *lg, thread_func callback, void *arg,
                                     int fd);
struct thread *thread_add_timer(struct lib_globals *lg, thread_func callback, void *arg,
                                uint32_t seconds);
struct thread *thread_add_timer_timeval(struct lib_globals *lg, thread_func callback, void *arg,
                                        int32_t seconds, int32_t usec);
struct thread *thread_add_event(struct lib_globals *lg, thread_func callback, void *arg,
                                int32_t value);
struct thread *thread_add_event_low(struct lib_globals *lg, thread_func callback, void *arg,
                                    int32_t value);
struct thread *thread_add_read_pend(struct lib_globals *lg, thread_func callback, void *arg,
                                    int32_t value);

void thread_timer_insert(struct thread_master *master, struct thread *rec);

/* Moves the records of list whose descriptor is set in ready to the middle
 * (high) ready queue, clearing their bit in set; returns the count. */
int thread_process_fd(struct thread_master *master, struct thread_list *list,
                      const struct thread_fdset *ready, struct thread_fdset *set);
int thread_process_fd_high(struct thread_master *master, struct thread_list *list,
                           const struct thread_fdset *ready, struct thread_fdset *set);

void thread_cancel(struct thread *rec);
int thread_cancel_event(struct lib_globals *lg, void *arg);
int thread_cancel_event_low(struct lib_globals *lg, void *arg);
int thread_lookup_read_pend(struct lib_globals *lg, void *arg);

int32_t thread_timer_remain_second(struct thread *rec);
int64_t thread_timer_remain_msec(struct thread *rec);
struct pal_timeval *thread_timer_wait(struct thread_master *master, struct pal_timeval *out);

struct thread *thread_fetch(struct lib_globals *lg, struct thread *rec);
struct thread *thread_fetch_quota(struct lib_globals *lg, struct thread *rec);
struct thread *thread_run(struct thread_master *master, struct thread *queued, struct thread *rec);
int thread_call(struct thread *rec);
int thread_execute(struct lib_globals *lg, thread_func callback, void *arg, int32_t value);
struct thread *thread_run_list_head(struct lib_globals *lg, struct thread_list *list);

/* The timer wheel of module 9. */
void thread_wheel_init(struct thread_master *master);
void thread_wheel_finish(struct thread_master *master);
struct thread *thread_add_timer_extend(struct lib_globals *lg, thread_func callback, void *arg,
                                       uint32_t seconds);
void thread_extend_cancel(struct thread *rec);
struct pal_timeval *thread_timer_next(struct thread_master *master, struct pal_timeval *out);
struct thread *thread_fetch_wheel(struct lib_globals *lg, struct thread *rec);

#ifdef __cplusplus
}
#endif

#endif
