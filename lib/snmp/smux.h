/* The SMUX sub-agent's association with the host's SNMP agent: a TCP
 * connection to the loopback "smux" port, opened with an Open and the
 * subtrees' registrations, read as the agent sends (smux_pdu.h handles
 * what arrives), retried every SMUX_RETRY_SECONDS while the sub-agent runs
 * and an agent process is present, and the identity and password it
 * presents. Including this header gives a daemon the whole sub-agent:
 * PDUs and requests (smux_pdu.h) and traps (smux_trap.h). */
#ifndef KORVI_LIB_SNMP_SMUX_H
#define KORVI_LIB_SNMP_SMUX_H

#include <stddef.h>
#include <stdint.h>

#include "lib/snmp/smux_pdu.h"
#include "lib/snmp/smux_trap.h"

#ifdef __cplusplus
extern "C" {
#endif

struct lib_globals;
struct thread;
struct cli_ctx;

#define SMUX_RETRY_SECONDS 10
#define SMUX_PORT_DEFAULT 199
#define SMUX_SERVICE "smux"

/* smux_event. */
#define SMUX_SCHEDULE 0
#define SMUX_CONNECT 1
#define SMUX_READ 2
#define SMUX_RESTART 3
#define SMUX_STOP 4

/* Tells whether the host's SNMP agent runs: 1 yes, 0 no. The default looks
 * for a process named "snmpd"; tests install their own. */
typedef int (*smux_agent_probe_fn)(void);
void smux_agent_probe_set(smux_agent_probe_fn probe);
int smux_agent_running(void);

/* SMUX_SCHEDULE connects at once, unless a connect is pending or an
 * association stands. */
void smux_event(struct lib_globals *lg, int event, int fd);
void smux_stop(struct lib_globals *lg);
/* Frees the identity OIDs and the configured password (library teardown). */
void smux_identity_free(struct lib_globals *lg);
/* Closes what stands first; without a password connects to nothing. */
int smux_connect(struct thread *t);
int smux_read(struct thread *t);
/* A connected, non-blocking socket, or -1. */
int smux_socket(struct lib_globals *lg);
int smux_socket_hybrid(struct lib_globals *lg);
int smux_socket_inet(struct lib_globals *lg);

void smux_initialize(struct lib_globals *lg);
int smux_peer_oid_set(struct cli_ctx *ctx, const char *oid_text, const char *password);
void smux_peer_default(struct lib_globals *lg);
void smux_peer_unset(struct lib_globals *lg);

#ifdef __cplusplus
}
#endif

#endif
