// Configuration sessions of the management shells: one per shell process
// that is inside a nested configuration mode.
#include "lib/cli/omu_confses.h"

#include <cstdint>

#include "lib/core/vector.h"
#include "pal/pal_assert.h"
#include "pal/pal_memory.h"

namespace {

// Unit name passed with each assertion below.
constexpr const char *kUnit = "omu_confses";

struct omu_confses *at(struct vector *v, uint32_t i) {
    return static_cast<struct omu_confses *>(vector_lookup_index(v, i));
}

void remove_at(struct vector *v, uint32_t i) {
    // The session is freed before its slot is cleared, so the pointer must not be used afterwards.
    pal_mem_free(MTYPE_OMU_CONFSES, at(v, i));
    vector_unset(v, i);
}

}  // namespace

extern "C" {

struct vector *omu_confses_db_init(void) {
    return vector_init(OMU_CONFSES_INITIAL);
}

void omu_confses_db_empty(struct vector *sessions) {
    if (!sessions) {
        return;
    }
    // Slots up to active are walked and empty ones skipped.
    for (uint32_t i = 0; i < sessions->active; i++) {
        if (at(sessions, i)) {
            remove_at(sessions, i);
        }
    }
}

void omu_confses_db_delete(struct vector *sessions) {
    if (!sessions) {
        return;
    }
    omu_confses_db_empty(sessions);
    vector_free(sessions);
}

struct omu_confses *omu_confses_get(struct vector *sessions, int32_t pid, int32_t vr_id) {
    for (uint32_t i = 0; i < sessions->active; i++) {
        struct omu_confses *s = at(sessions, i);
        // Lookup is by pid alone. vr_id is recorded only when the session is created.
        if (s && s->pid == pid) {
            return s;
        }
    }
    auto *s = static_cast<struct omu_confses *>(
        pal_mem_calloc(MTYPE_OMU_CONFSES, sizeof(struct omu_confses)));
    if (!s) {
        return nullptr;
    }
    s->pid = pid;
    s->vr_id = vr_id;
    // The slot index returned by vector_set is kept; omu_confses_save asserts it still points at
    // this session.
    s->slot = static_cast<int32_t>(vector_set(sessions, s));
    return s;
}

int omu_confses_save(struct vector *sessions, struct omu_confses *session, int32_t *other_pid) {
    pal_assert_unit(kUnit, sessions != nullptr);
    pal_assert_unit(kUnit, session != nullptr);
    pal_assert_unit(kUnit, other_pid != nullptr);
    pal_assert_unit(kUnit,
                    session->slot >= 0 && static_cast<uint32_t>(session->slot) < sessions->active);
    uint32_t slot = static_cast<uint32_t>(session->slot);
    pal_assert_unit(kUnit, at(sessions, slot) == session);
    // A session with no index object is removed, since sessions are kept only while a shell is in
    // a nested mode.
    if (!session->index) {
        remove_at(sessions, slot);
        return 0;
    }
    for (uint32_t i = 0; i < sessions->active; i++) {
        struct omu_confses *o = at(sessions, i);
        // Another session on the same index interferes unless its mode is 16; the saving session
        // is then removed and the other session's pid is reported.
        if (o && o != session && o->index == session->index && o->mode != 16) {
            *other_pid = o->pid;
            remove_at(sessions, slot);
            return OMU_CONFSES_INTERFERING;
        }
    }
    return 0;
}

void omu_confses_del(struct vector *sessions, int32_t pid) {
    for (uint32_t i = 0; i < sessions->active; i++) {
        struct omu_confses *s = at(sessions, i);
        if (s && s->pid == pid) {
            remove_at(sessions, i);
            return;
        }
    }
}

int32_t omu_confses_check(struct vector *sessions, int32_t pid, int32_t vr_id) {
    for (uint32_t i = 0; i < sessions->active; i++) {
        struct omu_confses *s = at(sessions, i);
        // The first other shell on the same router is returned, or 0 when there is none.
        if (s && s->pid != pid && s->vr_id == vr_id) {
            return s->pid;
        }
    }
    return 0;
}

}  // extern "C"
