/* The log daemon's administration operations: virtual routers, terminal
 * subscriptions and log files, as the daemon's commands run them. */
#ifndef KORVI_TESKD_TESK_ADMIN_H
#define KORVI_TESKD_TESK_ADMIN_H

#include <stdint.h>
#include <stdio.h>

#include "lib/cli/cli.h"

#ifdef __cplusplus
extern "C" {
#endif

#define TESK_TARGET_ALL "all"

int tesk_add_vr(const char *name, uint32_t id);
int tesk_del_vr(const char *name, uint32_t ignored);
int tesk_add_term_to_vr(uint32_t vr_id, const char *path, const char *target);
int tesk_del_term_from_vr(uint32_t vr_id, const char *path, const char *target);
int tesk_set_log_file(uint32_t vr_id, const char *name);
int tesk_unset_log_file(uint32_t vr_id);
int tesk_get_log_file(uint32_t vr_id, FILE **out);
int tesk_reset_log_file(uint32_t vr_id);

/* Reports: each is printed whole by one call of out(arg, ...); 0, or -1
 * when a row cannot be made. "show tesk all" prints the three in one call,
 * so that front ends that keep only the last output still get all of it. */
int tesk_show_terminals(cli_out_fn out, void *arg);
int tesk_show_vrs(cli_out_fn out, void *arg);
int tesk_show_clients(cli_out_fn out, void *arg);
int tesk_show_all(cli_out_fn out, void *arg);

#ifdef __cplusplus
}
#endif

#endif
