/* Signal set-up shared by every daemon of the suite. */
#ifndef KORVI_PAL_SIGNAL_H
#define KORVI_PAL_SIGNAL_H

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*pal_sighandler_t)(int);

/* Installs handler for sig with an empty mask; interrupted system calls
 * restart. Returns the previous handler, or (pal_sighandler_t)-1 (SIG_ERR)
 * when the installation fails. */
pal_sighandler_t pal_signal_set(int sig, pal_sighandler_t handler);

/* Ignores SIGHUP, SIGUSR1, SIGUSR2, SIGPIPE, SIGTSTP, SIGTTIN and SIGTTOU;
 * SIGXCPU and SIGXFSZ get the handlers below. Daemons add their own after. */
void pal_signal_init(void);

/* Write "CPU limit exceeded" or "File size limit exceeded" to the console,
 * then ignore their signal from then on. */
void pal_sigxcpu(int sig);
void pal_sigxfsz(int sig);

#ifdef __cplusplus
}
#endif

#endif
