/* The running configuration: configuration writers by slot, the commands
 * that show and save the configuration, the host record's own configuration
 * lines, and the configuration file (path, saving, reading it back). */
#ifndef KORVI_LIB_CLI_HOST_CONFIG_H
#define KORVI_LIB_CLI_HOST_CONFIG_H

#include "lib/cli/cli.h"
#include "lib/core/memory_types.h"

#ifdef __cplusplus
extern "C" {
#endif

struct host;
struct host_user;
struct kva_vr;
struct cfg_vect;
struct thread;

/* Writer slots of the host record, and the slots the commands single out. */
#define HOST_CONFIG_SLOT_SERVICE 3
#define HOST_CONFIG_SLOT_HOST 5
#define HOST_CONFIG_SLOT_INTERFACE 16
#define HOST_CONFIG_SLOT_LINE_VTY 76

/* Longest line "show startup-config" prints in one piece. */
#define HOST_CONFIG_LINE_MAX 8192

int host_running_config_init(struct cli_tree *tree);

/* Command handlers. */
int host_show_running_config(struct cli_ctx *ctx, int argc, char **argv);
int host_show_running_config_pm(struct cli_ctx *ctx, int argc, char **argv);
int host_show_running_config_instance(struct cli_ctx *ctx, int argc, char **argv);
int host_show_running_config_interface(struct cli_ctx *ctx, int argc, char **argv);
int host_show_startup_config(struct cli_ctx *ctx, int argc, char **argv);
int host_write(struct cli_ctx *ctx, int argc, char **argv);

/* Writes the configuration file of the virtual router: 0, or -1 when the
 * file could not be written whole (the previous file is then unchanged). */
int host_config_write_file(struct cli_ctx *ctx, struct kva_vr *vr);
/* Output function of a context whose argument is a stdio stream. */
int host_config_out(void *file, const char *format, ...);

/* Writers (slots 3 and 5) and encoders of the host record. The encoders
 * return the number of lines they added. */
int host_service_write(struct cli_ctx *ctx);
int host_service_encode(struct host *host, struct cfg_vect *lines);
int host_config_write(struct cli_ctx *ctx);
int host_config_encode(struct host *host, struct cfg_vect *lines);
int host_config_encode_user(struct host_user *user, struct cfg_vect *lines);
int host_config_encode_user_all(struct host *host, struct cfg_vect *lines);
int host_config_encode_user_all_vr(struct host *host, struct cfg_vect *lines);
int host_config_write_user(struct cli_ctx *ctx, struct host_user *user);
int host_config_write_user_all(struct cli_ctx *ctx, struct host *host);
int host_config_write_user_all_vr(struct cli_ctx *ctx, struct host *host);

/* Configuration path and reading, for daemons that read their own file.
 * Each returns 0, or -1 on failure. */
int host_config_file_default_set(struct kva_vr *vr);
int host_config_file_set(struct kva_vr *vr, const char *name);
int host_config_read_file(struct kva_vr *vr);

/* The configuration-read timer callback of a virtual router. */
int host_config_read_event(struct thread *t);

#ifdef __cplusplus
}

#include "lib/fmt/zprintf.h"

/* C++ callers get their literal formats checked while compiling, as with
 * zsnprintf; (host_config_out)(...) skips the check. */
namespace host_config_detail {

template <typename... A>
inline int checked_host_config_out(void *file, zprintf_detail::checked_format<A...> format,
                                   A... args) {
    return (::host_config_out)(file, format.str, args...);
}

}  // namespace host_config_detail

#define host_config_out(file, ...) host_config_detail::checked_host_config_out(file, __VA_ARGS__)

#endif /* __cplusplus */

#endif
