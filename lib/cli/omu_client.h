/* The management-module client: registration over the management line,
 * configuration requests, command lines run in per-shell configuration
 * sessions, and the keys of saved commands. */
#ifndef KORVI_LIB_CLI_OMU_CLIENT_H
#define KORVI_LIB_CLI_OMU_CLIENT_H

#include <stdint.h>

#include "lib/cli/line.h"

#ifdef __cplusplus
extern "C" {
#endif

struct lib_globals;
struct thread;
struct message_endpoint;
struct vector;
struct avl_tree;
struct kva_vr;

#define MTYPE_OMU_CLIENT 34
#define MTYPE_OMU_CONFSES 34
#define MTYPE_OMU_SAVE_CMD 34

#define OMU_LINE_PATH "/tmp/.omu_line"
#define OMU_RECONNECT_INTERVAL 5
#define OMU_CONFSES_INITIAL 4

/* Event callback slots. */
#define OMU_EVENT_CONFIG_END 0
#define OMU_EVENT_DISCONNECT 1
#define OMU_EVENT_MAX 2

/* omu_confses_save: another shell edits the same object. */
#define OMU_CONFSES_INTERFERING (-2)

/* Saved-command keys hold at most this many pairs. */
#define OMU_CMD_IDX_MAX 7

typedef int (*omu_event_fn)(struct lib_globals *lg);

/* One management shell's session: kept only while it is in a nested mode. */
struct omu_confses {
    int32_t slot;
    void *index;
    void *index_sub;
    int32_t pid;
    int32_t mode;
    int32_t vr_id;
};

struct omu_cli_cmd_idx {
    int32_t count;
    int32_t values[OMU_CMD_IDX_MAX + 1];
    char *strs[OMU_CMD_IDX_MAX + 1];
};

struct omu_save_cmd {
    struct omu_save_cmd *next;
    uint8_t privilege;
    uint8_t code;
    int32_t mode;
    uint32_t vr_id;
    void *index;
    void *index_sub;
    char *text;
};

struct omu_save_cmd_ctx {
    struct omu_cli_cmd_idx key;
    struct omu_save_cmd *head;
    struct omu_save_cmd *tail;
};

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
};

int omu_client_create(struct lib_globals *lg, int start_now);
int omu_client_delete(struct lib_globals *lg);
int omu_client_start(struct omu_client *oc);
int omu_client_send_config_request(struct kva_vr *vr);
int omu_client_register_event_ntf_cb(struct lib_globals *lg, int index, omu_event_fn cb);
int omu_client_set_error(struct omu_client *oc, const char *format, ...);
int omu_client_send_reply(struct omu_client *oc);

/* Sessions. */
struct vector *omu_confses_db_init(void);
void omu_confses_db_empty(struct vector *sessions);
void omu_confses_db_delete(struct vector *sessions);
struct omu_confses *omu_confses_get(struct vector *sessions, int32_t pid, int32_t vr_id);
int omu_confses_save(struct vector *sessions, struct omu_confses *session, int32_t *other_pid);
void omu_confses_del(struct vector *sessions, int32_t pid);
int32_t omu_confses_check(struct vector *sessions, int32_t pid, int32_t vr_id);

/* Saved commands: lines a handler keeps under a key to run later, each in
 * the mode, virtual router and object pair it came with. */
int omu_save_cmd_add(struct omu_cli_cmd_idx *key, struct cli_ctx *ctx);
int omu_save_cmd_replay(struct omu_client *oc, struct omu_cli_cmd_idx *key);
int omu_save_cmd_discard(struct omu_client *oc, struct omu_cli_cmd_idx *key);
/* Frees a context of the saved-command tree with its key and commands. */
void omu_save_cmd_ctx_free(void *ctx);
int omu_cli_cmd_idx_cmp(void *a, void *b);
const char *omu_cli_cmd_idx_str(struct omu_cli_cmd_idx *key);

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
