// Turning a library context's event loop from a test: tasks run until a
// condition holds, a short ticker lets the condition be looked at again while
// nothing else happens, and a guard ends a test that would otherwise hang.
#pragma once

#include <functional>

#include "lib/core/lib.h"
#include "lib/core/thread.h"

// Runs lg's tasks until done() holds or guard_seconds pass; returns done().
inline bool loop_until(lib_globals *lg, const std::function<bool()> &done, int guard_seconds) {
    struct State {
        bool expired = false;
        thread *guard = nullptr;
        thread *tick = nullptr;
        static int on_guard(thread *t) {
            auto *s = static_cast<State *>(THREAD_ARG(t));
            s->guard = nullptr;
            s->expired = true;
            return 0;
        }
        static int on_tick(thread *t) {
            auto *s = static_cast<State *>(THREAD_ARG(t));
            s->tick = thread_add_timer_timeval(THREAD_LG(t), on_tick, s, 0, 5000);
            return 0;
        }
    } state;
    state.guard = thread_add_timer(lg, State::on_guard, &state, guard_seconds);
    state.tick = thread_add_timer_timeval(lg, State::on_tick, &state, 0, 5000);
    while (!done() && !state.expired) {
        thread rec;
        if (thread_fetch(lg, &rec) == nullptr) {
            break;
        }
        thread_call(&rec);
    }
    if (state.guard != nullptr) {
        thread_cancel(state.guard);
    }
    thread_cancel(state.tick);
    return done();
}
