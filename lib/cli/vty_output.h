/* Output of a terminal session: vty_out, the output function of its
 * commands (text in telnet form into the session's output, up to the
 * session's bound while a command runs), the prompt, monitor lines, and the
 * write task that hands the output to the socket page by page
 * (lib/cli/vty_pager.h) as fast as the peer takes it. */
#ifndef KORVI_LIB_CLI_VTY_OUTPUT_H
#define KORVI_LIB_CLI_VTY_OUTPUT_H

#ifdef __cplusplus
extern "C" {
#endif

struct lib_globals;
struct thread;
struct vty;

/* The text the size of this formats on the stack; longer ones allocate. */
#define VTY_OUT_STACK 1024

/* The cli_out_fn of terminal sessions: the bytes produced, or -1 when the
 * running command's output was cut at the session's bound. */
int vty_out(void *vty, const char *format, ...);
int vty_prompt(struct vty *vty);
int vty_time_print(struct vty *vty, int cr);
int vty_monitor_log(struct lib_globals *lg, const char *prefix, const char *tag, const char *text);
int vty_flush_cb(struct thread *t);

#ifdef __cplusplus
}
#endif

#endif
