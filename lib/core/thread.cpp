/*
 * Runs a single-threaded cooperative task loop. Callers register read, write, timer, event and
 * pending-read tasks as records on per-kind lists of a thread_master. A fetch call moves whichever
 * tasks have become runnable onto high, middle or low ready queues and hands one back as a copy in
 * the caller's record. Descriptor tasks are tracked twice: as bits in the readfd and writefd sets,
 * and as a dense pollfd array that ppoll waits on; fd_set_bit and fd_clear_bit keep the two in
 * step. Timers sit either on round-robin sorted lists or, for the wheel module, on a slot wheel
 * that thread_fetch_wheel advances by elapsed seconds. Run and cancelled records go to the unuse
 * list, and thread_get reuses them from there.
 */
#include "lib/core/thread.h"

#include <poll.h>

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "lib/core/core_log.h"
#include "lib/core/lib.h"
#include "lib/core/memory.h"
#include "lib/fmt/zprintf.h"
#include "pal/pal_assert.h"
#include "pal/pal_memory.h"

// Owned by the virtual-router unit.

namespace {

constexpr const char *kUnit = "thread";
// Upper bound for every stored expiry second; clamp_seconds saturates here.
constexpr int32_t kSecondsMax = INT32_MAX;
constexpr int64_t kUsecPerSec = 1000000;

// A descriptor counts as readable or writable exactly when select would
// report it so: hang-up and error wake a reader, error wakes a writer.
constexpr short kReadable = POLLIN | POLLRDNORM | POLLRDBAND | POLLHUP | POLLERR;
constexpr short kWritable = POLLOUT | POLLWRNORM | POLLWRBAND | POLLERR;

// Set by thread_task_vr_hook_set; while it is null, each task starts with vr_current cleared.
thread_task_vr_fn g_task_vr = nullptr;

// Every task starts in the privileged virtual router, once one exists.
void enter_task_vr(lib_globals *lg) {
    lg->vr_current = g_task_vr != nullptr ? g_task_vr(lg) : nullptr;
}

thread_master *master_of(lib_globals *lg) {
    // Every entry point passes through here, so a missing master stops at this assert.
    pal_assert_unit(kUnit, lg != nullptr && lg->master != nullptr);
    return lg->master;
}

pal_timeval clock_now() {
    pal_timeval now{};
    pal_time_tzcurrent(&now, nullptr);
    return now;
}

// Saturates at kSecondsMax only; a negative value passes through unchanged.
int32_t clamp_seconds(int64_t sec) {
    return sec > kSecondsMax ? kSecondsMax : static_cast<int32_t>(sec);
}

// Orders timer records by expiry, stored as seconds in u and microseconds in expiry_usec.
int expiry_cmp(const thread *a, const thread *b) {
    return timeval_cmp(a->u, a->expiry_usec, b->u, b->expiry_usec);
}

// A timer is due once now has reached its expiry, equality included.
bool is_due(const thread *t, const pal_timeval &now) {
    return timeval_cmp(now.sec, now.usec, t->u, t->expiry_usec) >= 0;
}

// Descriptor sets.

bool fd_isset(const thread_fdset *s, int fd) {
    // Each uint64_t word holds 64 descriptors, so fd 130 sits in word 2, bit 2. A negative fd, or
    // one past the allocated words, reads as clear.
    int w = fd >> 6;
    return fd >= 0 && w < s->words && ((s->bits[w] >> (fd & 63)) & 1u) != 0;
}

void fd_grow(thread_fdset *s, int fd) {
    int need = (fd >> 6) + 1;
    if (need <= s->words) {
        return;
    }
    // The word count starts at 16 (1024 descriptors) and doubles until fd fits: fd 2000 needs 32
    // words, so 16 becomes 32. Only the new words are zeroed; existing bits are kept.
    int words = s->words > 0 ? s->words : 16;
    while (words < need) {
        words *= 2;
    }
    auto *bits = static_cast<uint64_t *>(
        mfh_realloc(MTYPE_THREAD_MASTER, s->bits, sizeof(uint64_t) * static_cast<size_t>(words)));
    std::memset(bits + s->words, 0, sizeof(uint64_t) * static_cast<size_t>(words - s->words));
    s->bits = bits;
    s->words = words;
}

void fd_raw_set(thread_fdset *s, int fd) {
    fd_grow(s, fd);
    s->bits[fd >> 6] |= uint64_t{1} << (fd & 63);
}

void fd_raw_clear(thread_fdset *s, int fd) {
    if (fd_isset(s, fd)) {
        s->bits[fd >> 6] &= ~(uint64_t{1} << (fd & 63));
    }
}

// Zeroing the struct after freeing sets words to 0, so a later fd_grow starts again from 16.
void fdset_free(thread_fdset *s) {
    pal_mem_free(MTYPE_THREAD_MASTER, s->bits);
    *s = {};
}

// The poll entries mirror readfd and writefd: a descriptor has one entry
// while either set holds it.

short poll_event_of(const thread_master *m, const thread_fdset *set) {
    // Only readfd maps to POLLIN; any other set is treated as the write set.
    return set == &m->readfd ? POLLIN : POLLOUT;
}

// pollfd_slot maps a descriptor to its pollfds index plus one, with 0 meaning not watched, so
// lookup and removal take constant time.
void poll_watch(thread_master *m, int fd, short ev) {
    // The map starts at 64 entries and doubles while it does not yet cover fd: fd 100 makes it
    // 128.
    if (fd >= m->pollfd_slots) {
        int slots = m->pollfd_slots > 0 ? m->pollfd_slots : 64;
        while (slots <= fd) {
            slots *= 2;
        }
        m->pollfd_slot = static_cast<int32_t *>(mfh_realloc(
            MTYPE_THREAD_MASTER, m->pollfd_slot, sizeof(int32_t) * static_cast<size_t>(slots)));
        std::memset(m->pollfd_slot + m->pollfd_slots, 0,
                    sizeof(int32_t) * static_cast<size_t>(slots - m->pollfd_slots));
        m->pollfd_slots = slots;
    }
    int32_t slot = m->pollfd_slot[fd];
    // The fd is already watched for the other direction, so the event bit is merged into the same
    // entry.
    if (slot != 0) {
        m->pollfds[slot - 1].events = static_cast<short>(m->pollfds[slot - 1].events | ev);
        return;
    }
    // pollfds and ready_fds grow together, so ready_fds always has at least pollfd_count entries
    // for poll_descriptors to fill.
    if (m->pollfd_count == m->pollfd_size) {
        int size = m->pollfd_size > 0 ? m->pollfd_size * 2 : 64;
        m->pollfds = static_cast<pollfd *>(mfh_realloc(MTYPE_THREAD_MASTER, m->pollfds,
                                                       sizeof(pollfd) * static_cast<size_t>(size)));
        m->ready_fds = static_cast<int32_t *>(mfh_realloc(
            MTYPE_THREAD_MASTER, m->ready_fds, sizeof(int32_t) * static_cast<size_t>(size)));
        m->pollfd_size = size;
    }
    m->pollfds[m->pollfd_count] = {fd, ev, 0};
    // The map stores the new count, which equals the entry's index plus one.
    m->pollfd_slot[fd] = ++m->pollfd_count;
}

void poll_unwatch(thread_master *m, int fd, short ev) {
    // An fd that was never watched is ignored.
    if (fd >= m->pollfd_slots || m->pollfd_slot[fd] == 0) {
        return;
    }
    int32_t slot = m->pollfd_slot[fd];
    pollfd &e = m->pollfds[slot - 1];
    e.events = static_cast<short>(e.events & ~ev);
    // The other direction still needs this entry.
    if (e.events != 0) {
        return;
    }
    // The last entry moves into the freed place and its map slot is repointed, which keeps the
    // array dense for ppoll but changes entry order.
    pollfd last = m->pollfds[--m->pollfd_count];
    m->pollfd_slot[fd] = 0;
    if (last.fd != fd) {
        m->pollfds[slot - 1] = last;
        m->pollfd_slot[last.fd] = slot;
    }
}

// Only a change of the bit touches the poll entries, so setting an fd twice does not add its event
// twice.
void fd_set_bit(thread_master *m, thread_fdset *set, int fd) {
    if (!fd_isset(set, fd)) {
        fd_raw_set(set, fd);
        poll_watch(m, fd, poll_event_of(m, set));
    }
}

void fd_clear_bit(thread_master *m, thread_fdset *set, int fd) {
    if (fd_isset(set, fd)) {
        fd_raw_clear(set, fd);
        poll_unwatch(m, fd, poll_event_of(m, set));
    }
}

// The type must be THREAD_UNUSED before thread_add_unuse, whose assert checks it; cancel also
// relies on that type to ignore records already recycled.
void recycle(thread_master *m, thread *t) {
    t->type = THREAD_UNUSED;
    thread_add_unuse(m, t);
}

// Any priority other than high or middle lands on the low queue.
thread_list *ready_queue(thread_master *m, uint8_t priority) {
    switch (priority) {
        case THREAD_PRIORITY_HIGH:
            return &m->high;
        case THREAD_PRIORITY_MIDDLE:
            return &m->middle;
        default:
            return &m->low;
    }
}

void enqueue_ready(thread_master *m, thread *t, uint8_t priority) {
    // THREAD_READY plus the stored priority let cancel find the record's queue again.
    t->type = THREAD_READY;
    t->priority = priority;
    thread_list_add(ready_queue(m, priority), t);
}

int process_fd(thread_master *m, thread_list *list, const thread_fdset *ready, thread_fdset *set,
               uint8_t priority) {
    int count = 0;
    thread *next = nullptr;
    // next is read first because enqueue_ready relinks t onto a ready queue.
    for (thread *t = list->head; t != nullptr; t = next) {
        next = t->next;
        // Several tasks on one fd all move. The ready set is not cleared here, and the second
        // fd_clear_bit finds the bit already gone.
        if (fd_isset(ready, t->u)) {
            fd_clear_bit(m, set, t->u);
            thread_list_delete(list, t);
            enqueue_ready(m, t, priority);
            count++;
        }
    }
    return count;
}

thread *add_fd_task(lib_globals *lg, thread_func callback, void *arg, int fd, uint8_t type) {
    thread_master *m = master_of(lg);
    // Both write types share writefd, so a descriptor holds at most one write task, while read
    // tasks on one descriptor may stack. A negative fd is refused as well.
    bool write = type == THREAD_WRITE || type == THREAD_WRITE_HIGH;
    if (fd < 0 || (write && fd_isset(&m->writefd, fd))) {
        return nullptr;
    }
    thread *t = thread_get(lg, type, callback, arg);
    // u carries the descriptor, which process_fd, drop_fd_tasks and cancel read back.
    t->u = fd;
    thread_list *list = nullptr;
    switch (type) {
        case THREAD_READ:
            list = &m->read;
            break;
        case THREAD_READ_HIGH:
            list = &m->read_high;
            break;
        case THREAD_WRITE:
            list = &m->write;
            break;
        default:
            list = &m->write_high;
            break;
    }
    fd_set_bit(m, write ? &m->writefd : &m->readfd, fd);
    thread_list_add(list, t);
    // max_fd only ever grows here.
    if (fd > m->max_fd) {
        m->max_fd = fd;
    }
    return t;
}

// queue is a member pointer, so one helper serves event, event_low and read_pend.
thread *add_value_task(lib_globals *lg, thread_func callback, void *arg, int32_t value,
                       uint8_t type, thread_list thread_master::*queue) {
    thread_master *m = master_of(lg);
    thread *t = thread_get(lg, type, callback, arg);
    t->u = value;
    thread_list_add(&(m->*queue), t);
    return t;
}

// sec and usec form an absolute expiry; on_wheel 0 tells cancel to look in timer[index].
thread *add_timer_at(lib_globals *lg, thread_func callback, void *arg, int32_t sec, int32_t usec) {
    thread_master *m = master_of(lg);
    thread *t = thread_get(lg, THREAD_TIMER, callback, arg);
    t->u = sec;
    t->expiry_usec = usec;
    t->on_wheel = 0;
    thread_timer_insert(m, t);
    return t;
}

// Inserts after the last record that does not expire later, so equal
// expiries keep registration order.
void insert_sorted(thread_list *list, thread *t) {
    thread *after = list->tail;
    // For expiries 1, 3, 3, 5, a new 3 stops at the second 3 and goes after it.
    while (after != nullptr && expiry_cmp(t, after) < 0) {
        after = after->prev;
    }
    thread_list_add_after(list, after, t);
}

// Drops every descriptor task of fd: the descriptor was closed under them,
// and waiting on it again would fail the same way.
int drop_fd_tasks(thread_master *m, int fd) {
    // Tasks already on the ready queues are left alone; only waiting ones are dropped.
    thread_list *lists[] = {&m->read_high, &m->read, &m->write_high, &m->write};
    int dropped = 0;
    for (thread_list *list : lists) {
        thread *next = nullptr;
        for (thread *t = list->head; t != nullptr; t = next) {
            next = t->next;
            if (t->u == fd) {
                thread_list_delete(list, t);
                recycle(m, t);
                dropped++;
            }
        }
    }
    // The tasks were recycled without touching the bits, so both bits are cleared here, which also
    // removes the poll entry.
    fd_clear_bit(m, &m->readfd, fd);
    fd_clear_bit(m, &m->writefd, fd);
    return dropped;
}

// Standard drains the ready queues strictly by priority. Quota bounds tasks per queue per poll
// round and lifts high descriptor tasks to the high queue. Wheel also advances the timer wheel.
enum class FetchMode { Standard, Quota, Wheel };

// Waits for the registered descriptors and moves the ready ones' tasks to
// the ready queues, in the order read-high, write-high, read, write.
// Returns the wait's result.
int poll_descriptors(lib_globals *lg, thread_master *m, const pal_timeval *wait, FetchMode mode) {
    // A null wait means no timer is pending, and ppoll blocks with no timeout; a zero wait only
    // samples the descriptors.
    timespec ts{};
    if (wait != nullptr) {
        ts.tv_sec = wait->sec;
        ts.tv_nsec = static_cast<long>(wait->usec) * 1000;
    }
    int n = ppoll(m->pollfds, static_cast<nfds_t>(m->pollfd_count), wait ? &ts : nullptr, nullptr);
    // On failure errno is left as ppoll set it, so fetch can check for EINTR.
    if (n <= 0) {
        return n;
    }
    // ready_fds is filled from both ends: ready descriptors from index 0, POLLNVAL ones from
    // pollfd_count - 1 downward. Each entry adds at most one record, so the two runs cannot
    // overlap.
    int nready = 0;
    int nbad = 0;
    for (int i = 0; i < m->pollfd_count; i++) {
        const pollfd &e = m->pollfds[i];
        if (e.revents == 0) {
            continue;
        }
        if ((e.revents & POLLNVAL) != 0) {
            // Bad descriptors fill ready_fds from its end.
            m->ready_fds[m->pollfd_count - 1 - nbad++] = e.fd;
            continue;
        }
        bool any = false;
        // A direction is reported only if the entry still asks for it, so a hang-up on a
        // descriptor watched only for writing marks nothing.
        if ((e.events & POLLIN) != 0 && (e.revents & kReadable) != 0) {
            fd_raw_set(&m->ready_read, e.fd);
            any = true;
        }
        if ((e.events & POLLOUT) != 0 && (e.revents & kWritable) != 0) {
            fd_raw_set(&m->ready_write, e.fd);
            any = true;
        }
        if (any) {
            m->ready_fds[nready++] = e.fd;
        }
    }
    // The count is read before dropping, because drop_fd_tasks removes poll entries and lowers
    // pollfd_count. Bad descriptors are handled after the scan so those removals cannot reorder
    // entries still being scanned.
    int count = m->pollfd_count;
    for (int i = 0; i < nbad; i++) {
        int fd = m->ready_fds[count - 1 - i];
        int dropped = drop_fd_tasks(m, fd);
        core_log(lg, CORE_LOG_ERR,
                 "Event loop: descriptor %d was closed while registered, %d task(s) dropped", fd,
                 dropped);
    }
    if (nready == 0) {
        return n;
    }
    // In Quota mode, high descriptor tasks go to the high queue; otherwise they share the middle
    // queue and run ahead only by being queued first.
    uint8_t first = mode == FetchMode::Quota ? THREAD_PRIORITY_HIGH : THREAD_PRIORITY_MIDDLE;
    process_fd(m, &m->read_high, &m->ready_read, &m->readfd, first);
    process_fd(m, &m->write_high, &m->ready_write, &m->writefd, first);
    process_fd(m, &m->read, &m->ready_read, &m->readfd, THREAD_PRIORITY_MIDDLE);
    process_fd(m, &m->write, &m->ready_write, &m->writefd, THREAD_PRIORITY_MIDDLE);
    // Clearing just the recorded descriptors empties ready_read and ready_write for the next wait
    // without scanning every word.
    for (int i = 0; i < nready; i++) {
        fd_raw_clear(&m->ready_read, m->ready_fds[i]);
        fd_raw_clear(&m->ready_write, m->ready_fds[i]);
    }
    return n;
}

// A waiting low event counts as work too: one goes to the low queue per
// wait, and an idle loop would otherwise hold the rest until some
// descriptor or timer woke it.
bool any_work(const thread_master *m) {
    return m->high.head != nullptr || m->middle.head != nullptr || m->low.head != nullptr ||
           m->event_low.head != nullptr;
}

// Each timer list is sorted, so its head is its earliest expiry, and comparing heads finds the
// overall earliest.
const thread *earliest_list_head(const thread_master *m) {
    const thread *best = nullptr;
    for (const thread_list &list : m->timer) {
        if (list.head != nullptr && (best == nullptr || expiry_cmp(list.head, best) < 0)) {
            best = list.head;
        }
    }
    return best;
}

const thread *earliest_wheel_head(const thread_master *m) {
    if (m->wheel == nullptr || m->wheel_count == 0) {
        return nullptr;
    }
    const thread *best = nullptr;
    for (int k = 0; k < THREAD_WHEEL_SLOTS; k++) {
        // Slots are scanned from the current one onward, and ties keep the first found, which is
        // the nearest slot.
        const thread *h = m->wheel[(m->wheel_slot + k) % THREAD_WHEEL_SLOTS].head;
        if (h != nullptr && (best == nullptr || expiry_cmp(h, best) < 0)) {
            best = h;
        }
    }
    return best;
}

pal_timeval *wait_until(const thread *head, const pal_timeval &now, pal_timeval *out) {
    // Null means there is nothing to wait for, which ppoll takes as no timeout.
    if (head == nullptr) {
        return nullptr;
    }
    timeval_subtract(out, head->u, head->expiry_usec, now.sec, now.usec);
    return out;
}

void move_due_timers(thread_master *m, const pal_timeval &now) {
    for (thread_list &list : m->timer) {
        // Each list is sorted, so popping stops at the first head not yet due.
        while (list.head != nullptr && is_due(list.head, now)) {
            enqueue_ready(m, thread_trim_head(&list), THREAD_PRIORITY_MIDDLE);
        }
    }
}

int64_t whole_seconds_since(const pal_timeval &now, const pal_timeval &ref) {
    // A zero reference means the wheel has no reference time yet, and the result is 0.
    if (ref.sec == 0 && ref.usec == 0) {
        return 0;
    }
    return timeval_to_sec(now.sec - ref.sec, now.usec - ref.usec);
}

// Every slot the wheel passes is due in full; the current one holds timers
// up to the end of its second, so its due heads go too. The reference moves
// by whole seconds only: the fraction stays, and a timer due inside the
// current second is found without waiting for the second to end.
void wheel_advance(thread_master *m, const pal_timeval &now) {
    if (m->wheel == nullptr || m->wheel_count == 0) {
        return;
    }
    int64_t elapsed = whole_seconds_since(now, m->wheel_ref);
    // Elapsed seconds cover elapsed + 1 slots, counting the current one, capped at one full turn.
    // With elapsed 3 and wheel_slot 7, slots 7 to 10 are checked, then wheel_slot becomes 10 and
    // wheel_ref.sec grows by 3.
    int64_t slots = elapsed + 1 < THREAD_WHEEL_SLOTS ? elapsed + 1 : THREAD_WHEEL_SLOTS;
    for (int64_t k = 0; k < slots; k++) {
        thread_list &slot = m->wheel[(m->wheel_slot + k) % THREAD_WHEEL_SLOTS];
        // Each slot is sorted, so a head not yet due ends that slot; timers of a later turn in the
        // same slot stay put.
        while (slot.head != nullptr && is_due(slot.head, now)) {
            enqueue_ready(m, thread_trim_head(&slot), THREAD_PRIORITY_MIDDLE);
            m->wheel_count--;
        }
    }
    m->wheel_ref.sec = clamp_seconds(m->wheel_ref.sec + elapsed);
    m->wheel_slot = static_cast<int32_t>((m->wheel_slot + elapsed) % THREAD_WHEEL_SLOTS);
}

thread *take_ready(thread_master *m, FetchMode mode) {
    // read_pend is taken before every ready queue, in all modes.
    thread *t = thread_trim_head(&m->read_pend);
    if (mode != FetchMode::Quota) {
        if (t == nullptr) {
            t = thread_trim_head(&m->high);
        }
        if (t == nullptr) {
            t = thread_trim_head(&m->middle);
        }
        if (t == nullptr) {
            t = thread_trim_head(&m->low);
        }
        return t;
    }
    // In Quota mode a pending read counts toward the total but has no limit of its own.
    if (t != nullptr) {
        m->q_total++;
        return t;
    }
    struct Quota {
        thread_list *queue;
        uint32_t *used;
        uint32_t limit;
    };
    const Quota quotas[] = {{&m->high, &m->q_high, THREAD_QUOTA_HIGH},
                            {&m->middle, &m->q_middle, THREAD_QUOTA_MIDDLE},
                            {&m->low, &m->q_low, THREAD_QUOTA_LOW}};
    // Once the round's total is exceeded, returning null sends fetch back through a poll, after
    // which the counters are reset.
    if (m->q_total > THREAD_QUOTA_TOTAL) {
        return nullptr;
    }
    // Queues are tried from high to low, each up to its own limit, so a spent high quota lets
    // middle and low work run before more high work in the same round.
    for (const Quota &q : quotas) {
        if (q.queue->head != nullptr && *q.used < q.limit) {
            (*q.used)++;
            m->q_total++;
            return thread_trim_head(q.queue);
        }
    }
    return nullptr;
}

// Loops until a task is ready and returns it copied into rec. It returns null only when ppoll
// fails with something other than EINTR.
thread *fetch(lib_globals *lg, thread *rec, FetchMode mode) {
    thread_master *m = master_of(lg);
    enter_task_vr(lg);
    for (;;) {
        if (thread *t = take_ready(m, mode)) {
            return thread_run(m, t, rec);
        }
        // Every queued event becomes high-priority ready work before timers and descriptors are
        // checked.
        while (thread *t = thread_trim_head(&m->event)) {
            enqueue_ready(m, t, THREAD_PRIORITY_HIGH);
        }
        pal_timeval now = clock_now();
        if (mode == FetchMode::Wheel) {
            wheel_advance(m, now);
        }
        move_due_timers(m, now);

        pal_timeval wait{};
        pal_timeval *waitp = &wait;
        // With work already queued, the wait stays zero and descriptors are only sampled.
        // Otherwise the wait runs until the earliest timer, wheel timers included in Wheel mode.
        if (!any_work(m)) {
            const thread *head = earliest_list_head(m);
            if (mode == FetchMode::Wheel) {
                const thread *w = earliest_wheel_head(m);
                if (w != nullptr && (head == nullptr || expiry_cmp(w, head) < 0)) {
                    head = w;
                }
            }
            waitp = wait_until(head, now, &wait);
        }
        if (poll_descriptors(lg, m, waitp, mode) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return nullptr;
        }
        // Only one low event is promoted per round, so low events trickle in behind all other
        // work.
        if (thread *t = thread_trim_head(&m->event_low)) {
            enqueue_ready(m, t, THREAD_PRIORITY_LOW);
        }
        if (mode == FetchMode::Quota) {
            m->q_total = m->q_high = m->q_middle = m->q_low = 0;
        }
    }
}

void cancel(thread *rec) {
    thread_master *m = rec->master;
    // Each type names the list the record sits on: timers use index and on_wheel, and ready
    // records use their priority.
    switch (rec->type) {
        case THREAD_READ:
            fd_clear_bit(m, &m->readfd, rec->u);
            thread_list_delete(&m->read, rec);
            break;
        case THREAD_READ_HIGH:
            fd_clear_bit(m, &m->readfd, rec->u);
            thread_list_delete(&m->read_high, rec);
            break;
        case THREAD_WRITE:
        case THREAD_WRITE_HIGH:
            // A write task always holds its writefd bit, since add_fd_task refuses a second one.
            pal_assert_unit(kUnit, fd_isset(&m->writefd, rec->u));
            fd_clear_bit(m, &m->writefd, rec->u);
            thread_list_delete(rec->type == THREAD_WRITE ? &m->write : &m->write_high, rec);
            break;
        case THREAD_TIMER:
            if (rec->on_wheel) {
                thread_list_delete(&m->wheel[rec->index], rec);
                m->wheel_count--;
            } else {
                thread_list_delete(&m->timer[rec->index], rec);
            }
            break;
        case THREAD_EVENT:
            thread_list_delete(&m->event, rec);
            break;
        case THREAD_EVENT_LOW:
            thread_list_delete(&m->event_low, rec);
            break;
        case THREAD_READ_PEND:
            thread_list_delete(&m->read_pend, rec);
            break;
        case THREAD_READY:
            thread_list_delete(ready_queue(m, rec->priority), rec);
            break;
        default:
            // Already back on unuse: cancelling it again would link it twice.
            return;
    }
    recycle(m, rec);
}

// Scans the waiting list and also the ready queue of the given priority, because fetch moves
// events there before they run; any ready task in that queue with the same arg is cancelled too.
// Returns how many were cancelled.
int cancel_matching(lib_globals *lg, void *arg, thread_list thread_master::*waiting,
                    uint8_t priority) {
    thread_master *m = master_of(lg);
    int count = 0;
    thread_list *lists[] = {&(m->*waiting), ready_queue(m, priority)};
    for (thread_list *list : lists) {
        thread *next = nullptr;
        for (thread *t = list->head; t != nullptr; t = next) {
            // next is read first because cancel unlinks t.
            next = t->next;
            if (t->arg == arg) {
                cancel(t);
                count++;
            }
        }
    }
    return count;
}

void free_list_records(thread_list *list) {
    while (thread *t = thread_trim_head(list)) {
        pal_mem_free(MTYPE_THREAD, t);
    }
}

}  // namespace

void thread_task_vr_hook_set(thread_task_vr_fn fn) {
    g_task_vr = fn;
}

struct thread_master *thread_master_create(void) {
    return static_cast<thread_master *>(mfh_calloc(MTYPE_THREAD_MASTER, sizeof(thread_master)));
}

// Frees the records of every list, timer list and wheel slot, then the descriptor sets, poll
// arrays and the master itself; no task is run.
void thread_master_finish(struct thread_master *m) {
    if (m == nullptr) {
        return;
    }
    thread_list *lists[] = {&m->high,      &m->middle,    &m->low,   &m->read_pend,
                            &m->read_high, &m->read,      &m->write, &m->write_high,
                            &m->event,     &m->event_low, &m->unuse};
    for (thread_list *list : lists) {
        thread_list_free(m, list);
    }
    for (thread_list &list : m->timer) {
        thread_list_free(m, &list);
    }
    thread_wheel_finish(m);
    fdset_free(&m->readfd);
    fdset_free(&m->writefd);
    fdset_free(&m->ready_read);
    fdset_free(&m->ready_write);
    pal_mem_free(MTYPE_THREAD_MASTER, m->pollfds);
    pal_mem_free(MTYPE_THREAD_MASTER, m->pollfd_slot);
    pal_mem_free(MTYPE_THREAD_MASTER, m->ready_fds);
    pal_mem_free(MTYPE_THREAD_MASTER, m);
}

// Reuses a record from unuse before allocating one; alloc counts records allocated and not yet
// freed. A reused record keeps fields such as u and index from before, so callers set what they
// use.
struct thread *thread_get(struct lib_globals *lg, uint8_t type, thread_func callback, void *arg) {
    thread_master *m = master_of(lg);
    thread *t = thread_trim_head(&m->unuse);
    if (t == nullptr) {
        t = static_cast<thread *>(mfh_calloc(MTYPE_THREAD, sizeof(thread)));
        m->alloc++;
    }
    t->type = type;
    t->master = m;
    t->callback = callback;
    t->arg = arg;
    t->lg = lg;
    return t;
}

void thread_list_add(struct thread_list *list, struct thread *rec) {
    rec->next = nullptr;
    rec->prev = list->tail;
    if (list->tail != nullptr) {
        list->tail->next = rec;
    } else {
        list->head = rec;
    }
    list->tail = rec;
    list->count++;
}

// A null after inserts at the head; if rec ends up last, it becomes the tail.
void thread_list_add_after(struct thread_list *list, struct thread *after, struct thread *rec) {
    rec->prev = after;
    rec->next = after != nullptr ? after->next : list->head;
    if (rec->next != nullptr) {
        rec->next->prev = rec;
    } else {
        list->tail = rec;
    }
    if (after != nullptr) {
        after->next = rec;
    } else {
        list->head = rec;
    }
    list->count++;
}

struct thread *thread_list_delete(struct thread_list *list, struct thread *rec) {
    // A record that is not on the list (a callback's copy, say) would cut
    // the list short.
    pal_assert_unit(kUnit, rec->prev != nullptr || list->head == rec);
    if (rec->next != nullptr) {
        rec->next->prev = rec->prev;
    } else {
        list->tail = rec->prev;
    }
    if (rec->prev != nullptr) {
        rec->prev->next = rec->next;
    } else {
        list->head = rec->next;
    }
    rec->next = rec->prev = nullptr;
    list->count--;
    return rec;
}

struct thread *thread_trim_head(struct thread_list *list) {
    // Returns null on an empty list.
    return list->head != nullptr ? thread_list_delete(list, list->head) : nullptr;
}

void thread_add_unuse(struct thread_master *m, struct thread *rec) {
    pal_assert_unit(kUnit, rec->next == nullptr && rec->prev == nullptr);
    pal_assert_unit(kUnit, rec->type == THREAD_UNUSED);
    thread_list_add(&m->unuse, rec);
}

// The count is read before freeing, since freeing empties the list, and is then taken off alloc.
void thread_list_free(struct thread_master *m, struct thread_list *list) {
    uint32_t n = list->count;
    free_list_records(list);
    m->alloc -= static_cast<int32_t>(n);
}

// Unlike thread_list_free, this keeps the records allocated for reuse.
void thread_list_to_unuse(struct thread_master *m, struct thread_list *list) {
    while (thread *t = thread_trim_head(list)) {
        recycle(m, t);
    }
}

int thread_list_empty(struct thread_list *list) {
    return list->head == nullptr ? 1 : 0;
}

void thread_enqueue_high(struct thread_master *m, struct thread *rec) {
    enqueue_ready(m, rec, THREAD_PRIORITY_HIGH);
}

void thread_enqueue_middle(struct thread_master *m, struct thread *rec) {
    enqueue_ready(m, rec, THREAD_PRIORITY_MIDDLE);
}

void thread_enqueue_low(struct thread_master *m, struct thread *rec) {
    enqueue_ready(m, rec, THREAD_PRIORITY_LOW);
}

struct thread *thread_add_read(struct lib_globals *lg, thread_func callback, void *arg, int fd) {
    return add_fd_task(lg, callback, arg, fd, THREAD_READ);
}

struct thread *thread_add_read_high(struct lib_globals *lg, thread_func callback, void *arg,
                                    int fd) {
    return add_fd_task(lg, callback, arg, fd, THREAD_READ_HIGH);
}

struct thread *thread_add_write(struct lib_globals *lg, thread_func callback, void *arg, int fd) {
    return add_fd_task(lg, callback, arg, fd, THREAD_WRITE);
}

struct thread *thread_add_write_high(struct lib_globals *lg, thread_func callback, void *arg,
                                     int fd) {
    return add_fd_task(lg, callback, arg, fd, THREAD_WRITE_HIGH);
}

struct thread *thread_add_timer(struct lib_globals *lg, thread_func callback, void *arg,
                                uint32_t seconds) {
    // Called only for its assert.
    master_of(lg);
    // Only the wheel module's timers go on the wheel; every other module's go on the sorted lists.
    if (lg->module_id == THREAD_WHEEL_MODULE) {
        return thread_add_timer_extend(lg, callback, arg, seconds);
    }
    pal_timeval now = clock_now();
    // Huge counts clamp at the last second rather than wrap into the past.
    return add_timer_at(lg, callback, arg, clamp_seconds(int64_t{now.sec} + seconds), now.usec);
}

struct thread *thread_add_timer_timeval(struct lib_globals *lg, thread_func callback, void *arg,
                                        int32_t seconds, int32_t usec) {
    master_of(lg);
    pal_timeval now = clock_now();
    int64_t sec = int64_t{now.sec} + seconds;
    int64_t us = int64_t{now.usec} + usec;
    // Microseconds carry either way, so a negative part shortens the wait
    // instead of producing an expiry no clock reaches.
    sec += us / kUsecPerSec;
    // % truncates toward zero, so a negative remainder is adjusted: now 10.100000 with usec
    // -300000 gives us -200000, which becomes 9 s and 800000 us. A positive carry: now 10.900000
    // plus 200000 us gives 11 s and 100000 us.
    us %= kUsecPerSec;
    if (us < 0) {
        us += kUsecPerSec;
        sec--;
    }
    // A negative total is stored as the farthest expiry.
    if (sec < 0) {
        sec = kSecondsMax;
    }
    return add_timer_at(lg, callback, arg, clamp_seconds(sec), static_cast<int32_t>(us));
}

struct thread *thread_add_event(struct lib_globals *lg, thread_func callback, void *arg,
                                int32_t value) {
    return add_value_task(lg, callback, arg, value, THREAD_EVENT, &thread_master::event);
}

struct thread *thread_add_event_low(struct lib_globals *lg, thread_func callback, void *arg,
                                    int32_t value) {
    return add_value_task(lg, callback, arg, value, THREAD_EVENT_LOW, &thread_master::event_low);
}

struct thread *thread_add_read_pend(struct lib_globals *lg, thread_func callback, void *arg,
                                    int32_t value) {
    return add_value_task(lg, callback, arg, value, THREAD_READ_PEND, &thread_master::read_pend);
}

// Timers are spread over THREAD_TIMER_LISTS lists in turn. index records which list cancel must
// use, and insert_sorted keeps each list ordered.
void thread_timer_insert(struct thread_master *m, struct thread *rec) {
    rec->index = static_cast<uint8_t>(m->timer_rr);
    insert_sorted(&m->timer[m->timer_rr], rec);
    m->timer_rr = (m->timer_rr + 1) % THREAD_TIMER_LISTS;
}

int thread_process_fd(struct thread_master *m, struct thread_list *list,
                      const struct thread_fdset *ready, struct thread_fdset *set) {
    return process_fd(m, list, ready, set, THREAD_PRIORITY_MIDDLE);
}

int thread_process_fd_high(struct thread_master *m, struct thread_list *list,
                           const struct thread_fdset *ready, struct thread_fdset *set) {
    return process_fd(m, list, ready, set, THREAD_PRIORITY_HIGH);
}

void thread_cancel(struct thread *rec) {
    if (rec == nullptr) {
        return;
    }
    cancel(rec);
}

// Finds events still waiting and those fetch has already promoted to the high queue.
int thread_cancel_event(struct lib_globals *lg, void *arg) {
    return cancel_matching(lg, arg, &thread_master::event, THREAD_PRIORITY_HIGH);
}

int thread_cancel_event_low(struct lib_globals *lg, void *arg) {
    return cancel_matching(lg, arg, &thread_master::event_low, THREAD_PRIORITY_LOW);
}

int thread_lookup_read_pend(struct lib_globals *lg, void *arg) {
    thread_master *m = master_of(lg);
    if (m->read_pend.head == nullptr) {
        return 0;
    }
    for (thread *t = m->read_pend.head; t != nullptr; t = t->next) {
        if (t->arg == arg) {
            return 0;
        }
    }
    return 1;
}

// Counts whole seconds only, ignoring microseconds, and gives 0 once the expiry has passed.
int32_t thread_timer_remain_second(struct thread *rec) {
    if (rec == nullptr) {
        return 0;
    }
    int64_t d = int64_t{rec->u} - clock_now().sec;
    return d > 0 ? static_cast<int32_t>(d) : 0;
}

// Unlike the seconds form, this goes negative once the expiry has passed.
int64_t thread_timer_remain_msec(struct thread *rec) {
    if (rec == nullptr) {
        return 0;
    }
    pal_timeval now = clock_now();
    return (int64_t{rec->u} - now.sec) * 1000 + (int64_t{rec->expiry_usec} - now.usec) / 1000;
}

// Looks only at the sorted timer lists, not the wheel.
struct pal_timeval *thread_timer_wait(struct thread_master *m, struct pal_timeval *out) {
    return wait_until(earliest_list_head(m), clock_now(), out);
}

struct thread *thread_fetch(struct lib_globals *lg, struct thread *rec) {
    return fetch(lg, rec, FetchMode::Standard);
}

struct thread *thread_fetch_quota(struct lib_globals *lg, struct thread *rec) {
    return fetch(lg, rec, FetchMode::Quota);
}

struct thread *thread_fetch_wheel(struct lib_globals *lg, struct thread *rec) {
    return fetch(lg, rec, FetchMode::Wheel);
}

// The task is handed back as a copy in rec, and the queued record goes straight to unuse. rec must
// therefore not be on any list, and thread_get may reuse the original before the callback runs.
struct thread *thread_run(struct thread_master *m, struct thread *queued, struct thread *rec) {
    *rec = *queued;
    recycle(m, queued);
    return rec;
}

// A null callback counts as returning 0.
int thread_call(struct thread *rec) {
    return rec->callback != nullptr ? rec->callback(rec) : 0;
}

// Runs callback at once on a stack record that sits on no queue; the callback's result is dropped
// and 0 is returned.
int thread_execute(struct lib_globals *lg, thread_func callback, void *arg, int32_t value) {
    thread t{};
    t.type = THREAD_EVENT;
    t.lg = lg;
    t.arg = arg;
    t.u = value;
    t.callback = callback;
    if (lg != nullptr) {
        t.master = lg->master;
        enter_task_vr(lg);
    }
    if (callback != nullptr) {
        callback(&t);
    }
    return 0;
}

// The returned record is already on unuse with type THREAD_UNUSED, so cancelling it does nothing.
struct thread *thread_run_list_head(struct lib_globals *lg, struct thread_list *list) {
    thread *t = thread_trim_head(list);
    if (t == nullptr) {
        return nullptr;
    }
    thread_execute(lg, t->callback, t->arg, t->u);
    recycle(t->master, t);
    return t;
}

// The slot array is allocated once and kept across calls; width is fixed at 1.
void thread_wheel_init(struct thread_master *m) {
    if (m->wheel == nullptr) {
        m->wheel = static_cast<thread_list *>(
            mfh_calloc(MTYPE_THREAD_WHEEL, sizeof(thread_list) * THREAD_WHEEL_SLOTS));
    }
    m->wheel_width = 1;
    m->wheel_count = 0;
}

// Frees every record still on a slot, then the slot array itself.
void thread_wheel_finish(struct thread_master *m) {
    if (m->wheel == nullptr) {
        return;
    }
    for (int i = 0; i < THREAD_WHEEL_SLOTS; i++) {
        thread_list_free(m, &m->wheel[i]);
    }
    pal_mem_free(MTYPE_THREAD_WHEEL, m->wheel);
    m->wheel = nullptr;
    m->wheel_count = 0;
}

struct thread *thread_add_timer_extend(struct lib_globals *lg, thread_func callback, void *arg,
                                       uint32_t seconds) {
    thread_master *m = master_of(lg);
    if (m->wheel == nullptr) {
        thread_wheel_init(m);
    }
    pal_timeval now = clock_now();
    // An empty wheel restarts its reference at now, so elapsed counts from this timer.
    if (m->wheel_count == 0) {
        m->wheel_ref = now;
    }
    int64_t elapsed = whole_seconds_since(now, m->wheel_ref);
    int64_t width = m->wheel_width > 0 ? m->wheel_width : 1;
    // With wheel_slot 5, 2 s elapsed since wheel_ref, 10 s requested and width 1, the timer goes
    // to slot 17 mod THREAD_WHEEL_SLOTS. The exact expiry is kept too, so wheel_advance leaves it
    // in place on earlier turns.
    int slot = static_cast<int>((elapsed + m->wheel_slot + seconds / width) % THREAD_WHEEL_SLOTS);
    thread *t = thread_get(lg, THREAD_TIMER, callback, arg);
    t->u = clamp_seconds(int64_t{now.sec} + seconds);
    t->expiry_usec = now.usec;
    t->index = static_cast<uint8_t>(slot);
    t->on_wheel = 1;
    insert_sorted(&m->wheel[slot], t);
    m->wheel_count++;
    return t;
}

// thread_cancel checks on_wheel, so wheel timers need nothing extra.
void thread_extend_cancel(struct thread *rec) {
    thread_cancel(rec);
}

// Looks only at the wheel, not the sorted timer lists.
struct pal_timeval *thread_timer_next(struct thread_master *m, struct pal_timeval *out) {
    return wait_until(earliest_wheel_head(m), clock_now(), out);
}
