/*
 * Tests the event loop. Tasks are registered on a master's queues as events, low events, pending
 * reads, timers, and read or write waits on descriptors. Each fetch copies the next task into the
 * caller's thread record, which the test then calls. The Loop fixture makes a master on lg for
 * each test, captures log lines into logged and drives time with FakeClock, while record notes
 * each task's argument in ran so tests can compare run order. Other tests cover timer lists and
 * the timer wheel, the quota fetch, cancellation, the recycling of records onto the unuse list,
 * and descriptor errors.
 */
#include "lib/core/thread.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "lib/core/core_log.h"
#include "lib/core/lib.h"
#include "lib/core/vector.h"
#include "lib/core/vr.h"
#include "tests/support/fake_clock.h"

namespace {

// Hold the arguments of the tasks run, in order, and the log lines captured; SetUp clears both.
std::vector<std::string> ran;
std::vector<std::string> logged;

// Every task registered here carries a C string as its argument.
int record(struct thread *t) {
    ran.emplace_back(static_cast<const char *>(t->arg));
    return 0;
}

// A connected pair of stream sockets, closed at the end of the test.
struct Pair {
    int fd[2] = {-1, -1};
    Pair() { EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fd), 0); }
    // Skips -1, so a test may close one end itself and mark it -1.
    ~Pair() {
        for (int f : fd) {
            if (f >= 0) {
                close(f);
            }
        }
    }
    // Makes fd[0] readable.
    void feed() const { ASSERT_EQ(write(fd[1], "x", 1), 1); }
};

class Loop : public ::testing::Test {
  protected:
    void SetUp() override {
        ran.clear();
        logged.clear();
        lg.master = thread_master_create();
        // A lambda without captures converts to the hook's function pointer, and it reaches logged
        // because logged is a global.
        core_log_hook_set([](lib_globals *, int, const char *text) { logged.emplace_back(text); });
    }
    void TearDown() override {
        core_log_hook_set(nullptr);
        thread_master_finish(lg.master);
    }
    // Fetches and runs n tasks.
    void run(int n) {
        for (int i = 0; i < n; i++) {
            thread t{};
            // The fetch fills the caller's record and returns it; a NULL result stops the test
            // here.
            ASSERT_EQ(thread_fetch(&lg, &t), &t);
            thread_call(&t);
        }
    }
    // Does the same with the quota fetch.
    void run_quota(int n) {
        for (int i = 0; i < n; i++) {
            thread t{};
            ASSERT_EQ(thread_fetch_quota(&lg, &t), &t);
            thread_call(&t);
        }
    }
    // Does the same with the wheel fetch.
    void run_wheel(int n) {
        for (int i = 0; i < n; i++) {
            thread t{};
            ASSERT_EQ(thread_fetch_wheel(&lg, &t), &t);
            thread_call(&t);
        }
    }
    thread_master *m() { return lg.master; }

    // Drives the time the loop reads; tests move it with advance and advance_usec.
    FakeClock clock;
    lib_globals lg{};
};

// Task arguments whose text record stores.
char kA[] = "A", kB[] = "B", kC[] = "C", kD[] = "D", kE[] = "E";

// rh and r are fed so their sockets are readable, wh and w are writable with empty buffers, and a
// timer of 0 seconds is already due. The loop serves pending reads, events, due timers, high
// reads, high writes, reads, writes and then low events, each in registration order.
TEST_F(Loop, OrderOfService) {
    Pair rh, wh, r, w;
    rh.feed();
    r.feed();
    thread_add_event_low(&lg, record, const_cast<char *>("low1"), 0);
    thread_add_event_low(&lg, record, const_cast<char *>("low2"), 0);
    thread_add_write(&lg, record, const_cast<char *>("write"), w.fd[0]);
    thread_add_read(&lg, record, const_cast<char *>("read"), r.fd[0]);
    thread_add_write_high(&lg, record, const_cast<char *>("write-high"), wh.fd[0]);
    thread_add_read_high(&lg, record, const_cast<char *>("read-high"), rh.fd[0]);
    thread_add_timer(&lg, record, const_cast<char *>("timer"), 0);
    thread_add_event(&lg, record, const_cast<char *>("event"), 0);
    thread_add_read_pend(&lg, record, const_cast<char *>("pend"), 0);
    run(9);
    std::vector<std::string> want = {"pend", "event", "timer", "read-high", "write-high",
                                     "read", "write", "low1",  "low2"};
    EXPECT_EQ(ran, want);
}

// Registers a pending read from inside a running task.
int add_pend(struct thread *t) {
    record(t);
    thread_add_read_pend(t->lg, record, const_cast<char *>("pend"), 0);
    return 0;
}

// The pending read added by A runs before B, which was queued earlier.
TEST_F(Loop, ReadPendingRunsBeforeTheHighQueue) {
    thread_add_event(&lg, add_pend, kA, 0);
    thread_add_event(&lg, record, kB, 0);
    run(3);
    EXPECT_EQ(ran, (std::vector<std::string>{"A", "pend", "B"}));
}

TEST_F(Loop, TimersGoToTheListsInTurnAndFireListByList) {
    // Lists 0..3 take 9, 1, 1, 1, then 2, 1, 1, 1; list 0 sorts 2 before 9.
    uint32_t secs[] = {9, 1, 1, 1, 2, 1, 1, 1};
    const char *names[] = {"t0", "t1", "t2", "t3", "t4", "t5", "t6", "t7"};
    for (int i = 0; i < 8; i++) {
        // index is the list number, i % 4.
        thread *t = thread_add_timer(&lg, record, const_cast<char *>(names[i]), secs[i]);
        EXPECT_EQ(t->index, i % 4);
    }
    // List 0 is sorted by expiry: t4 at 2 s heads it and t0 at 9 s ends it.
    EXPECT_EQ(m()->timer[0].head->arg, names[4]);
    EXPECT_EQ(m()->timer[0].tail->arg, names[0]);

    clock.advance(9);
    run(8);
    // List by list, each in expiry order, equal expiries in registration order.
    std::vector<std::string> want = {"t4", "t0", "t1", "t5", "t2", "t6", "t3", "t7"};
    EXPECT_EQ(ran, want);
}

// With no timer the wait is NULL. A is due at 5.25 s and B at 3.35 s, so at 0.35 s the wait is to
// B, exactly 3 s. After 4 more seconds B is overdue and the wait is 10 microseconds rather than
// zero.
TEST_F(Loop, TimerWait) {
    pal_timeval out{};
    EXPECT_EQ(thread_timer_wait(m(), &out), nullptr);
    clock.advance_usec(250000);
    thread_add_timer(&lg, record, kA, 5);
    clock.advance_usec(100000);
    thread_add_timer(&lg, record, kB, 3);
    ASSERT_EQ(thread_timer_wait(m(), &out), &out);
    EXPECT_EQ(out.sec, 3);
    EXPECT_EQ(out.usec, 0);
    clock.advance(4);
    ASSERT_EQ(thread_timer_wait(m(), &out), &out);
    EXPECT_EQ(out.sec, 0);  // past: 10 microseconds
    EXPECT_EQ(out.usec, 10);
}

// A 10 s timer after 2.25 s has 8 whole seconds and 7750 milliseconds left. Once it is overdue by
// 1.25 s, the seconds stop at 0 while the milliseconds go negative; NULL gives 0.
TEST_F(Loop, TimerRemainingTime) {
    thread *t = thread_add_timer(&lg, record, kA, 10);
    clock.advance_usec(2250000);
    EXPECT_EQ(thread_timer_remain_second(t), 8);
    EXPECT_EQ(thread_timer_remain_msec(t), 7750);
    clock.advance(9);
    EXPECT_EQ(thread_timer_remain_second(t), 0);
    EXPECT_EQ(thread_timer_remain_msec(t), -1250);
    EXPECT_EQ(thread_timer_remain_second(nullptr), 0);
    EXPECT_EQ(thread_timer_remain_msec(nullptr), 0);
}

// u holds the expiry second. UINT32_MAX seconds, INT32_MAX seconds plus 999999 µs, and INT32_MIN
// seconds all store INT32_MAX, and none of those three fires below.
TEST_F(Loop, HugeTimerCountsClampInsteadOfWrapping) {
    thread *never = thread_add_timer(&lg, record, kA, UINT32_MAX);
    EXPECT_EQ(never->u, INT32_MAX);
    thread *also = thread_add_timer_timeval(&lg, record, kB, INT32_MAX, 999999);
    EXPECT_EQ(also->u, INT32_MAX);
    thread *past = thread_add_timer_timeval(&lg, record, kC, INT32_MIN, 0);
    EXPECT_EQ(past->u, INT32_MAX);
    EXPECT_GT(thread_timer_remain_second(never), 2000000000);
    // A negative microsecond part shortens the wait.
    pal_timeval now{};
    pal_time_tzcurrent(&now, nullptr);
    // With the clock on a whole second, 1 s minus 1.5 s is half a second back: one second less,
    // with 500000 µs.
    thread *half = thread_add_timer_timeval(&lg, record, kD, 1, -1500000);
    EXPECT_EQ(half->u, now.sec - 1);
    EXPECT_EQ(half->expiry_usec, 500000);
    // 2.5 s given in microseconds carries 2 s into the seconds.
    thread *carry = thread_add_timer_timeval(&lg, record, kE, 0, 2500000);
    EXPECT_EQ(carry->u, now.sec + 2);
    EXPECT_EQ(carry->expiry_usec, 500000);
    clock.advance(3);
    run(2);
    EXPECT_EQ(ran, (std::vector<std::string>{"E", "D"}));  // lists 0 and 3
}

TEST_F(Loop, ReadyWorkMeansNoWait) {
    thread_add_timer(&lg, record, kA, 100);
    thread_add_event(&lg, record, kB, 0);
    run(1);  // with a fake clock a real wait for the timer would never end
    EXPECT_EQ(ran, (std::vector<std::string>{"B"}));
}

// With no timer the wait has no bound; it returns when the writer feeds the socket after 20 ms.
TEST_F(Loop, WithoutTimersTheWaitLastsUntilADescriptorIsReady) {
    Pair p;
    thread_add_read(&lg, record, kA, p.fd[0]);
    std::thread writer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        p.feed();
    });
    run(1);
    writer.join();
    EXPECT_EQ(ran, (std::vector<std::string>{"A"}));
}

// SIGALRM keeps interrupting the wait, and the fetch must retry it until the socket becomes
// readable.
TEST_F(Loop, InterruptedWaitIsRetried) {
    struct sigaction sa {};
    sa.sa_handler = [](int) {};  // no SA_RESTART: the wait fails with EINTR
    sigaction(SIGALRM, &sa, nullptr);
    itimerval every{{0, 2000}, {0, 2000}};
    // The timer fires first after 2 ms and then every 2 ms.
    setitimer(ITIMER_REAL, &every, nullptr);
    Pair p;
    thread_add_read(&lg, record, kA, p.fd[0]);
    // The writer starts with the signal blocked, so it interrupts this thread.
    sigset_t alrm;
    sigemptyset(&alrm);
    sigaddset(&alrm, SIGALRM);
    pthread_sigmask(SIG_BLOCK, &alrm, nullptr);
    std::thread writer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        p.feed();
    });
    // Only this thread now takes SIGALRM.
    pthread_sigmask(SIG_UNBLOCK, &alrm, nullptr);
    run(1);
    writer.join();
    // Stops the interval timer so that later tests are not interrupted.
    itimerval off{};
    setitimer(ITIMER_REAL, &off, nullptr);
    EXPECT_EQ(ran, (std::vector<std::string>{"A"}));
}

// There are twenty reads on descriptors 100 to 119 against a limit of 16, so the wait fails, the
// fetch returns NULL and nothing runs.
TEST_F(Loop, AFailingWaitEndsTheLoop) {
    // More descriptors to wait on than the process may hold: EINVAL.
    rlimit lim{16, 16};
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lim), 0);
    for (int fd = 100; fd < 120; fd++) {
        thread_add_read(&lg, record, kA, fd);
    }
    thread t{};
    EXPECT_EQ(thread_fetch(&lg, &t), nullptr);
    EXPECT_TRUE(ran.empty());
}

// A read registration is served once and then dropped, so the second feed of a runs nothing. With
// every registration served, no descriptor is left to poll.
TEST_F(Loop, ReadRegistrationFiresOnce) {
    Pair a, b;
    a.feed();
    thread_add_read(&lg, record, kA, a.fd[0]);
    run(1);
    a.feed();  // still readable, but nobody registered again
    b.feed();
    thread_add_read(&lg, record, kB, b.fd[0]);
    run(1);
    thread_add_event(&lg, record, kC, 0);
    run(1);
    EXPECT_EQ(ran, (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_EQ(m()->pollfd_count, 0);
}

// Every add refuses descriptor -1, and max_fd follows the highest descriptor registered.
TEST_F(Loop, RegistrationRefusals) {
    Pair p;
    EXPECT_EQ(thread_add_read(&lg, record, kA, -1), nullptr);
    EXPECT_EQ(thread_add_read_high(&lg, record, kA, -1), nullptr);
    EXPECT_EQ(thread_add_write(&lg, record, kA, -1), nullptr);
    EXPECT_EQ(thread_add_write_high(&lg, record, kA, -1), nullptr);
    // One writer per descriptor across both write queues; readers are free.
    ASSERT_NE(thread_add_write(&lg, record, kA, p.fd[0]), nullptr);
    EXPECT_EQ(thread_add_write(&lg, record, kB, p.fd[0]), nullptr);
    EXPECT_EQ(thread_add_write_high(&lg, record, kB, p.fd[0]), nullptr);
    EXPECT_NE(thread_add_read(&lg, record, kC, p.fd[0]), nullptr);
    EXPECT_NE(thread_add_read(&lg, record, kD, p.fd[0]), nullptr);
    thread *wh = thread_add_write_high(&lg, record, kE, p.fd[1]);
    ASSERT_NE(wh, nullptr);
    EXPECT_EQ(thread_add_write(&lg, record, kA, p.fd[1]), nullptr);
    EXPECT_EQ(m()->max_fd, p.fd[1] > p.fd[0] ? p.fd[1] : p.fd[0]);
}

// The record that thread_add_event returned, kept for check_copy to compare.
thread *registered;
int check_copy(struct thread *t) {
    // The callback holds a copy; the queued record is already recycled.
    EXPECT_NE(t, registered);
    EXPECT_EQ(registered->type, THREAD_UNUSED);
    EXPECT_EQ(t->master->unuse.tail, registered);
    // Registering again takes the recycled record.
    EXPECT_EQ(thread_add_event(t->lg, record, kB, 7), registered);
    return 0;
}

// Only one record is ever allocated: A's is recycled before its callback runs and is reused for B.
TEST_F(Loop, CallbacksGetACopy) {
    registered = thread_add_event(&lg, check_copy, kA, 0);
    run(2);
    EXPECT_EQ(ran, (std::vector<std::string>{"B"}));
    EXPECT_EQ(m()->alloc, 1);
}

// Cancel works on every kind of queued task. Each record becomes THREAD_UNUSED and joins the unuse
// list, nine in all, and the descriptors leave the poll set.
TEST_F(Loop, CancelEveryKind) {
    Pair p, q;
    p.feed();
    q.feed();
    thread *tasks[] = {
        thread_add_read(&lg, record, kA, p.fd[0]),  thread_add_read_high(&lg, record, kA, q.fd[0]),
        thread_add_write(&lg, record, kA, p.fd[0]), thread_add_write_high(&lg, record, kA, q.fd[0]),
        thread_add_timer(&lg, record, kA, 0),       thread_add_timer_timeval(&lg, record, kA, 0, 0),
        thread_add_event(&lg, record, kA, 0),       thread_add_event_low(&lg, record, kA, 0),
        thread_add_read_pend(&lg, record, kA, 0),
    };
    for (thread *t : tasks) {
        thread_cancel(t);
        EXPECT_EQ(t->type, THREAD_UNUSED);
    }
    // Cancelling a recycled record again changes nothing.
    thread_cancel(tasks[0]);
    thread_cancel(nullptr);
    EXPECT_EQ(m()->unuse.count, 9u);
    EXPECT_EQ(m()->pollfd_count, 0);

    // A READY task leaves its ready queue.
    thread *ready = thread_get(&lg, THREAD_EVENT, record, kB);
    thread_enqueue_low(m(), ready);
    thread_cancel(ready);
    EXPECT_EQ(m()->low.count, 0u);

    thread_add_event(&lg, record, kC, 0);
    run(1);
    EXPECT_EQ(ran, (std::vector<std::string>{"C"}));
}

// Events with argument A sit twice on the event queue, once each on the high and middle ready
// queues, and once on the low queue. cancel_event counts 3 of the four outside the low queue and
// leaves the low ones; cancel_event_low then takes both A records on the low queue. What runs is
// one A and the two B events.
TEST_F(Loop, CancelEventByArgument) {
    thread_add_event(&lg, record, kA, 0);
    thread_add_event(&lg, record, kB, 0);
    thread_add_event(&lg, record, kA, 0);
    thread_enqueue_high(m(), thread_get(&lg, THREAD_EVENT, record, kA));
    thread_enqueue_middle(m(), thread_get(&lg, THREAD_EVENT, record, kA));
    thread_add_event_low(&lg, record, kA, 0);
    EXPECT_EQ(thread_cancel_event(&lg, kA), 3);
    thread_add_event_low(&lg, record, kB, 0);
    thread_enqueue_low(m(), thread_get(&lg, THREAD_EVENT, record, kA));
    EXPECT_EQ(thread_cancel_event_low(&lg, kA), 2);
    run(3);
    EXPECT_EQ(ran, (std::vector<std::string>{"A", "B", "B"}));
}

TEST_F(Loop, LookupReadPending) {
    EXPECT_EQ(thread_lookup_read_pend(&lg, kA), 0);
    thread_add_read_pend(&lg, record, kB, 0);
    EXPECT_EQ(thread_lookup_read_pend(&lg, kA), 1);
    thread_add_read_pend(&lg, record, kA, 0);
    EXPECT_EQ(thread_lookup_read_pend(&lg, kA), 0);
}

// Leaves the loop pointing at another router, the address held in arg.
int change_vr(struct thread *t) {
    t->lg->vr_current = reinterpret_cast<kva_vr *>(t->arg);
    return 0;
}

// After a task changes vr_current, the next fetch and thread_execute both set it back to the
// privileged router.
TEST_F(Loop, EveryFetchStartsInThePrivilegedRouter) {
    char elsewhere;
    thread_add_event(&lg, change_vr, &elsewhere, 0);
    thread_add_event(&lg, change_vr, &elsewhere, 0);
    run(1);
    EXPECT_EQ(lg.vr_current, reinterpret_cast<kva_vr *>(&elsewhere));
    thread t{};
    ASSERT_NE(thread_fetch(&lg, &t), nullptr);
    EXPECT_EQ(lg.vr_current, kva_vr_get_privileged(&lg));

    lg.vr_current = reinterpret_cast<kva_vr *>(&elsewhere);
    thread_execute(&lg, record, kA, 0);
    EXPECT_EQ(lg.vr_current, kva_vr_get_privileged(&lg));
}

// The routers install the lookup with their first record.
TEST_F(Loop, TasksStartInThePrivilegedRouterOnceOneExists) {
    // With pvr at index 0 of vr_vec, the fetch and the execute both set vr_current to pvr.
    lg.vr_vec = vector_init(1);
    kva_vr *pvr = kva_vr_new();
    vector_set_index(lg.vr_vec, 0, pvr);
    char elsewhere;
    lg.vr_current = reinterpret_cast<kva_vr *>(&elsewhere);
    thread_add_event(&lg, record, kA, 0);
    run(1);
    EXPECT_EQ(lg.vr_current, pvr);
    lg.vr_current = reinterpret_cast<kva_vr *>(&elsewhere);
    thread_execute(&lg, record, kA, 0);
    EXPECT_EQ(lg.vr_current, pvr);
    vector_free(lg.vr_vec);
    kva_vr_free(pvr);
}

// Copies of the u and type of the record that note_value was called with.
int32_t seen_value;
int32_t seen_type;
int note_value(struct thread *t) {
    seen_value = t->u;
    seen_type = t->type;
    return record(t);
}

// thread_execute runs the function at once as an event whose u is its last argument.
// thread_run_list_head returns NULL on an empty list; otherwise it takes off the head, runs it,
// recycles it and returns the record.
TEST_F(Loop, ExecuteAndRunListHead) {
    EXPECT_EQ(thread_execute(&lg, note_value, kA, 42), 0);
    EXPECT_EQ(seen_value, 42);
    EXPECT_EQ(seen_type, THREAD_EVENT);
    thread_list list{};
    EXPECT_EQ(thread_run_list_head(&lg, &list), nullptr);
    thread *t = thread_get(&lg, THREAD_EVENT, note_value, kB);
    t->u = 7;
    thread_list_add(&list, t);
    EXPECT_EQ(thread_run_list_head(&lg, &list), t);
    EXPECT_EQ(seen_value, 7);
    EXPECT_EQ(t->type, THREAD_UNUSED);
    EXPECT_EQ(list.count, 0u);
    EXPECT_EQ(ran, (std::vector<std::string>{"A", "B"}));
}

// add appends, add_after with NULL puts a record first, and delete and trim_head hand back what
// they unlink. list_to_unuse recycles records as THREAD_UNUSED, while list_free frees them, so
// alloc drops from 3 to 2.
TEST_F(Loop, ListOperations) {
    thread_list list{};
    EXPECT_EQ(thread_list_empty(&list), 1);
    thread *a = thread_get(&lg, THREAD_EVENT, record, kA);
    thread *b = thread_get(&lg, THREAD_EVENT, record, kB);
    thread *c = thread_get(&lg, THREAD_EVENT, record, kC);
    thread_list_add(&list, b);
    thread_list_add_after(&list, nullptr, a);
    thread_list_add_after(&list, b, c);
    EXPECT_EQ(list.head, a);
    EXPECT_EQ(list.tail, c);
    EXPECT_EQ(list.count, 3u);
    EXPECT_EQ(thread_list_delete(&list, b), b);
    EXPECT_EQ(a->next, c);
    EXPECT_EQ(thread_trim_head(&list), a);
    thread_list_add(&list, a);
    thread_list_to_unuse(m(), &list);
    EXPECT_EQ(m()->unuse.count, 2u);
    EXPECT_EQ(c->type, THREAD_UNUSED);
    thread_list_add(&list, b);
    thread_list_free(m(), &list);
    EXPECT_EQ(m()->alloc, 2);
}

// Adding to lg without a master asserts.
TEST(LoopDeathTest, ProgrammingErrorsStop) {
    lib_globals lg{};
    EXPECT_DEATH(thread_add_event(&lg, record, kA, 0), "thread:[0-9]+: .*Assertion");
    lg.master = thread_master_create();
    thread *w = thread_add_write(&lg, record, kA, 1);
    ASSERT_NE(w, nullptr);
    thread_cancel(w);
    // Forged back into the write queue with its bit gone.
    w->type = THREAD_WRITE;
    EXPECT_DEATH(thread_cancel(w), "thread:[0-9]+: .*Assertion");
    thread_master_finish(lg.master);
}

// dup2 copies the socket to 1100 and 4000. One feed makes 4000 readable and 1100 is writable, so A
// and B run while C waits on a socket that is never fed. max_fd reaches 4000.
TEST_F(Loop, DescriptorsAbove1024) {
    Pair p;
    int high[] = {1100, 4000};
    for (int fd : high) {
        ASSERT_EQ(dup2(p.fd[0], fd), fd);
    }
    Pair low;
    thread_add_read(&lg, record, kA, high[1]);
    thread_add_write(&lg, record, kB, high[0]);
    thread_add_read(&lg, record, kC, low.fd[0]);
    p.feed();
    run(2);
    EXPECT_EQ(ran, (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(m()->max_fd, 4000);
    for (int fd : high) {
        close(fd);
    }
}

// Three registrations sit on a descriptor closed under them. One fetch drops them all with a
// single log line giving the count, runs B, and leaves no queue or poll entry behind.
TEST_F(Loop, ClosedDescriptorDropsItsTasksAndTheLoopGoesOn) {
    Pair gone, live;
    int fd = gone.fd[0];
    thread_add_read(&lg, record, kA, fd);
    thread_add_read_high(&lg, record, kA, fd);
    thread_add_write(&lg, record, kA, fd);
    close(gone.fd[0]);
    gone.fd[0] = -1;
    live.feed();
    thread_add_read(&lg, record, kB, live.fd[0]);
    run(1);
    EXPECT_EQ(ran, (std::vector<std::string>{"B"}));
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0], "Event loop: descriptor " + std::to_string(fd) +
                             " was closed while registered, 3 task(s) dropped");
    EXPECT_EQ(m()->read.count + m()->read_high.count + m()->write.count, 0u);
    EXPECT_EQ(m()->pollfd_count, 0);
    // The number can be registered again once it is open.
    thread_add_write(&lg, record, kC, live.fd[1]);
    run(1);
    EXPECT_EQ(ran, (std::vector<std::string>{"B", "C"}));
}

// Between polls the quota fetch serves at most 30 high, 10 middle and 1 low, so 35 H, 15 M and 2 L
// run as 30, 10, 1 and then 5, 5, 1.
TEST_F(Loop, QuotaFetchBoundsEachQueueBetweenPolls) {
    std::vector<std::string> names;
    // The reserve keeps names from moving, so the data() pointers passed as arguments stay valid.
    names.reserve(60);
    auto queue = [&](void (*enqueue)(thread_master *, thread *), const char *prefix, int n) {
        for (int i = 0; i < n; i++) {
            names.push_back(prefix);
            thread *t = thread_get(&lg, THREAD_EVENT, record, names.back().data());
            enqueue(m(), t);
        }
    };
    queue(thread_enqueue_high, "H", 35);
    queue(thread_enqueue_middle, "M", 15);
    queue(thread_enqueue_low, "L", 2);
    run_quota(52);
    std::vector<std::string> want;
    want.insert(want.end(), 30, "H");
    want.insert(want.end(), 10, "M");
    want.insert(want.end(), 1, "L");
    want.insert(want.end(), 5, "H");
    want.insert(want.end(), 5, "M");
    want.insert(want.end(), 1, "L");
    EXPECT_EQ(ran, want);
}

TEST_F(Loop, QuotaFetchServesHighDescriptorsOnTheHighQueue) {
    // Sized up front so that each name's data() stays put.
    std::vector<std::string> names(11);
    for (int i = 0; i < 11; i++) {
        names[i] = "M" + std::to_string(i);
        thread_enqueue_middle(m(), thread_get(&lg, THREAD_EVENT, record, names[i].data()));
    }
    Pair p;
    p.feed();
    thread_add_read_high(&lg, record, kA, p.fd[0]);
    thread_add_read_pend(&lg, record, kB, 0);
    // B, the pending read, runs first, then the middle quota of M0 to M9.
    run_quota(13);
    ASSERT_EQ(ran.size(), 13u);
    EXPECT_EQ(ran[0], "B");
    EXPECT_EQ(ran[10], "M9");
    EXPECT_EQ(ran[11], "A");  // polled after the middle quota, run from the high queue
    EXPECT_EQ(ran[12], "M10");
}

class Wheel : public Loop {
  protected:
    // THREAD_WHEEL_MODULE sends thread_add_timer onto the wheel.
    void SetUp() override {
        Loop::SetUp();
        lg.module_id = THREAD_WHEEL_MODULE;
    }
};

// At 0.3 s, A due in 2 s goes to slot 2, while B due in 61 s and C due in 1 s share slot 1. The
// next wait is to C, 1 s, and cancelling C takes it off the wheel. At 2.3 s A fires, and B waits a
// lap until 61.3 s.
TEST_F(Wheel, TimersLandInSlotsAndFire) {
    clock.advance_usec(300000);
    thread *a = thread_add_timer(&lg, record, kA, 2);
    thread *b = thread_add_timer(&lg, record, kB, 61);
    thread *c = thread_add_timer(&lg, record, kC, 1);
    EXPECT_EQ(a->on_wheel, 1);
    EXPECT_EQ(a->index, 2);
    EXPECT_EQ(b->index, 1);
    EXPECT_EQ(c->index, 1);
    EXPECT_EQ(m()->wheel_count, 3);
    pal_timeval out{};
    ASSERT_EQ(thread_timer_next(m(), &out), &out);
    EXPECT_EQ(out.sec, 1);
    EXPECT_EQ(out.usec, 0);
    thread_cancel(c);
    EXPECT_EQ(m()->wheel_count, 2);
    clock.advance(2);
    run_wheel(1);
    // b shares a slot but waits for its lap.
    clock.advance(59);
    run_wheel(1);
    EXPECT_EQ(ran, (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(m()->wheel_count, 0);
    EXPECT_EQ(thread_timer_next(m(), &out), nullptr);
}

// Due inside the second after the wheel's reference: found at once, with no
// wait for the second to end.
TEST_F(Wheel, TimerDueInsideASecondFiresWithoutSpinning) {
    thread_add_timer(&lg, record, kA, 5);  // reference: now
    clock.advance_usec(300000);
    thread_add_timer(&lg, record, kB, 1);  // due 1.3 s after the reference
    // Now 1.3 s after the reference, exactly B's due time.
    clock.advance_usec(1000000);
    run_wheel(1);
    EXPECT_EQ(ran, (std::vector<std::string>{"B"}));
}

// The wheel's reference keeps the fraction of a second across advances.
TEST_F(Wheel, AdvancesKeepTheFractionOfASecond) {
    clock.advance_usec(500000);
    thread_add_timer(&lg, record, kA, 5);
    // At 1.7 s the fetch runs the ready read B and moves the wheel on one second, from 0.5 to 1.5.
    // At 5.6 s A, due at 5.5 s, fires.
    clock.advance_usec(1200000);
    Pair p;
    p.feed();
    thread_add_read(&lg, record, kB, p.fd[0]);
    run_wheel(1);  // advances the wheel by one second
    clock.advance_usec(3900000);
    run_wheel(1);
    EXPECT_EQ(ran, (std::vector<std::string>{"B", "A"}));
}

// The wheel fetch still serves a list timer from thread_add_timer_timeval and a high write.
// thread_extend_cancel takes a list timer off its list.
TEST_F(Wheel, ServesListTimersAndHighWrites) {
    Pair p;
    thread_add_timer_timeval(&lg, record, kA, 0, 0);
    thread_add_write_high(&lg, record, kB, p.fd[0]);
    run_wheel(2);
    EXPECT_EQ(ran, (std::vector<std::string>{"A", "B"}));
    thread *t = thread_add_timer_timeval(&lg, record, kC, 5, 0);
    thread_extend_cancel(t);
    EXPECT_EQ(m()->timer[t->index].count, 0u);
}

}  // namespace
