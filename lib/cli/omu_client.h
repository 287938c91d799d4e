/* The management-module client: registration over the management line,
 * configuration requests, and command lines run in per-shell configuration
 * sessions (lib/cli/omu_confses.h); the lines handlers keep to run later are
 * in lib/cli/omu_savecmd.h. */
#ifndef KORVI_LIB_CLI_OMU_CLIENT_H
#define KORVI_LIB_CLI_OMU_CLIENT_H

#include <stdint.h>

#include "lib/cli/line.h"
#include "lib/core/memory_types.h"

#ifdef __cplusplus
extern "C" {
#endif

struct lib_globals;
struct thread;
struct message_endpoint;
struct vector;
struct avl_tree;
struct kva_vr;

#define OMU_LINE_PATH "/tmp/.omu_line"
#define OMU_RECONNECT_INTERVAL 5
/* Reply bytes queued for a management module that is slow to read; past
 * this the connection is dropped and made again. */
#define OMU_REPLY_QUEUE_MAX (256 * 1024)

/* Event callback slots. */
#define OMU_EVENT_CONFIG_END 0
#define OMU_EVENT_DISCONNECT 1
#define OMU_EVENT_MAX 2

typedef int (*omu_event_fn)(struct lib_globals *lg);

struct omu_client {
    struct message_endpoint *ep;
    struct thread *t_reconnect;
    int32_t reconnect_interval;
    struct line_record rec;
    struct kva_vr *vr_current;
    struct vector *sessions;
    int32_t connected;
    omu_event_fn event_cb[OMU_EVENT_MAX];
    struct avl_tree *save_cmds;
    /* Bytes of the record being received: records arrive in pieces on the
     * stream and are handled only once whole. */
    uint32_t rx_have;
    /* Replies the socket has not taken yet: they leave without blocking the
     * loop, in order, from a write task. */
    uint8_t *tx;
    uint32_t tx_len;
    uint32_t tx_cap;
    struct thread *t_write;
};

int omu_client_create(struct lib_globals *lg, int start_now);
int omu_client_delete(struct lib_globals *lg);
int omu_client_start(struct omu_client *oc);
int omu_client_send_config_request(struct kva_vr *vr);
int omu_client_register_event_ntf_cb(struct lib_globals *lg, int index, omu_event_fn cb);
int omu_client_set_error(struct omu_client *oc, const char *format, ...);
int omu_client_send_reply(struct omu_client *oc);

#ifdef __cplusplus
}

#include "lib/fmt/zprintf.h"

/* C++ callers get their literal formats checked while compiling, as with
 * zsnprintf; (omu_client_set_error)(...) skips the check. */
namespace omu_client_detail {

template <typename... A>
inline int checked_omu_client_set_error(struct omu_client *oc,
                                        zprintf_detail::checked_format<A...> format, A... args) {
    return (::omu_client_set_error)(oc, format.str, args...);
}

}  // namespace omu_client_detail

#define omu_client_set_error(oc, ...) \
    omu_client_detail::checked_omu_client_set_error(oc, __VA_ARGS__)

#endif /* __cplusplus */

#endif
