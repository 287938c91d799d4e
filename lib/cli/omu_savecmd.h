/* Saved commands of the management-module client: lines a handler keeps
 * under a key to run later, each in the mode, virtual router and object pair
 * it came with. */
#ifndef KORVI_LIB_CLI_OMU_SAVECMD_H
#define KORVI_LIB_CLI_OMU_SAVECMD_H

#include <stdint.h>

#include "lib/core/memory_types.h"

#ifdef __cplusplus
extern "C" {
#endif

struct cli_ctx;
struct omu_client;

/* Saved-command keys hold at most this many pairs. */
#define OMU_CMD_IDX_MAX 7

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

int omu_save_cmd_add(struct omu_cli_cmd_idx *key, struct cli_ctx *ctx);
int omu_save_cmd_replay(struct omu_client *oc, struct omu_cli_cmd_idx *key);
int omu_save_cmd_discard(struct omu_client *oc, struct omu_cli_cmd_idx *key);
/* Frees a context of the saved-command tree with its key and commands. */
void omu_save_cmd_ctx_free(void *ctx);
int omu_cli_cmd_idx_cmp(void *a, void *b);
const char *omu_cli_cmd_idx_str(struct omu_cli_cmd_idx *key);

#ifdef __cplusplus
}
#endif

#endif
