/* The SMUX PDUs and what the sub-agent does with them: the MIB records a
 * daemon registers, the framing of what the agent sends, Get, GetNext and
 * the two-phase Set walked through the registered subtrees, the
 * GetResponse, and the Open and registrations the sub-agent sends. What an
 * association keeps between reads (a PDU still arriving, the Sets waiting
 * for their SOut) lives here too, until smux_association_end. */
#ifndef KORVI_LIB_SNMP_SMUX_PDU_H
#define KORVI_LIB_SNMP_SMUX_PDU_H

#include <stddef.h>
#include <stdint.h>

#include "lib/snmp/oid.h"

#ifdef __cplusplus
extern "C" {
#endif

struct lib_globals;

/* The largest PDU either end of an association takes: the agent reads no
 * more than this of any PDU and sends no longer one. */
#define SMUX_PACKET_MAX 1500

/* PDU identifier octets. */
#define SMUX_OPEN 0x60
#define SMUX_CLOSE 0x41
#define SMUX_RREQ 0x62
#define SMUX_RRSP 0x43
#define SMUX_SOUT 0x44
#define SMUX_GET 0xa0
#define SMUX_GETNEXT 0xa1
#define SMUX_GETRSP 0xa2
#define SMUX_SET 0xa3
#define SMUX_TRAP 0xa4

/* Write-method actions. */
#define SMUX_RESERVE1 0
#define SMUX_COMMIT 3
#define SMUX_FREE 4

/* SNMP error statuses the walks give. */
#define SNMP_ERR_NOERROR 0
#define SNMP_ERR_NOSUCHNAME 2
#define SNMP_ERR_NOACCESS 6
#define SNMP_ERR_GENERR 5
#define SMUX_ERR_EMPTY_LIST 8
#define SMUX_SET_ERRINDEX 3

#define SNMP_PROGNAME_SIZE 100

/* The agent description sent in the Open: "korvi-<version>"
 * (snmp_progname_set). */
extern char snmp_progname[SNMP_PROGNAME_SIZE];

struct smux_mib_variable;

/* A writable object's write method: called with SMUX_RESERVE1 when a Set
 * arrives, then SMUX_COMMIT or SMUX_FREE when its SOut does; 0 or an SNMP
 * error status. */
typedef int (*smux_write_method)(int action, uint8_t *value, uint8_t type, size_t length,
                                 uint8_t *current, uint32_t *suffix, size_t suffix_len,
                                 struct smux_mib_variable *v, void *unused);

/* A variable's lookup: gets the OID suffix below the subtree (room for
 * SMUX_OID_MAX sub-identifiers); in non-exact mode rewrites it to the next
 * instance. Returns the value, or NULL when there is no such instance. */
typedef uint8_t *(*smux_lookup_fn)(struct smux_mib_variable *v, uint32_t *suffix,
                                   size_t *suffix_len, int exact, size_t *value_len,
                                   smux_write_method *write);

/* One MIB object, filled by the registering daemon. */
struct smux_mib_variable {
    uint8_t magic;
    uint8_t type;
    smux_lookup_fn findVar;
    uint8_t namelen;
    uint32_t name[SMUX_OID_MAX];
};

struct smux_subtree {
    uint32_t name[SMUX_OID_MAX];
    uint8_t name_len;
    struct smux_mib_variable *variables;
    size_t variables_num;
    size_t variables_width;
    int registered;
};

struct smux_varbind {
    size_t oid_len;
    uint32_t oid[SMUX_OID_MAX];
    uint8_t val_type;
    size_t val_len;
    uint8_t *val;
};

/* The PDU at the front of `n` received bytes: its whole size, 0 while
 * bytes are missing, -1 when it can never be whole (a refused header, or
 * longer than the SMUX_PACKET_MAX the agent sends at most). */
int smux_frame(const uint8_t *bytes, size_t n);
/* Takes bytes received on the association, keeps what does not make a
 * whole PDU yet for the next call, and parses every whole one. 0, or -1
 * when the association must end. */
int smux_input(struct lib_globals *lg, const uint8_t *bytes, size_t n);
/* The Sets of the association waiting for their SOut. */
size_t smux_sets_waiting(struct lib_globals *lg);
/* Drops what the association kept: it has ended. */
void smux_association_end(struct lib_globals *lg);

int smux_parse(struct lib_globals *lg, uint8_t *packet, size_t length);
int smux_parse_get(struct lib_globals *lg, const uint8_t *p, size_t length, int exact);
int smux_parse_set(struct lib_globals *lg, const uint8_t *p, size_t length, int action);
int smux_get(struct lib_globals *lg, uint32_t *oid, size_t *oid_len, int exact, uint8_t *type,
             void **value, size_t *value_len);
int smux_getnext(struct lib_globals *lg, uint32_t *oid, size_t *oid_len, int exact, uint8_t *type,
                 void **value, size_t *value_len);
int smux_set(struct lib_globals *lg, uint32_t *oid, size_t *oid_len, uint8_t type, uint8_t *value,
             size_t value_len, int action);
const uint8_t *smux_parse_get_header(struct lib_globals *lg, const uint8_t *p, size_t *length,
                                     int32_t *reqid);
const uint8_t *smux_var(struct lib_globals *lg, const uint8_t *p, size_t *length, uint32_t *oid,
                        size_t *oid_len, size_t *value_len, uint8_t *type, const uint8_t **value);
const uint8_t *smux_parse_var_op(const uint8_t *p, uint32_t *oid, size_t *oid_len, uint8_t *type,
                                 size_t *value_len, const uint8_t **value, size_t *length);
uint8_t *smux_build_var_op(uint8_t *p, const uint32_t *oid, size_t oid_len, uint8_t type,
                           size_t value_len, const void *value, size_t *room);
/* `value` is a received value's encoding in a buffer of `room` bytes. */
int smux_parse_val(uint8_t *value, uint8_t type, size_t room);
int smux_getresp_send(struct lib_globals *lg, int32_t reqid, int32_t errstat, int32_t errindex,
                      struct smux_varbind **list, size_t count);
void smux_parse_close(struct lib_globals *lg, const uint8_t *p, size_t length);
void smux_parse_rrsp(struct lib_globals *lg, const uint8_t *p, size_t length);
void smux_varbind_del(struct smux_varbind *vb);

int smux_open(struct lib_globals *lg, int sock);
int smux_register(struct lib_globals *lg, int sock);
/* Sends one whole PDU on the association's socket and gives its length.
 * The socket never blocks: a PDU the agent does not take whole would cut
 * the stream, so the association is shut down (its read task then ends it)
 * and -1 comes back. */
int smux_send_pdu(int sock, const uint8_t *pdu, size_t length);
/* Sends the bytes from content to end as the content of one PDU of the
 * identifier octet tag, as smux_send_pdu does; -1 with errno EINVAL when
 * end is NULL (the content did not fit its buffer) or the PDU would be
 * longer than SMUX_PACKET_MAX. */
int smux_send_content(int sock, uint8_t tag, const uint8_t *content, const uint8_t *end);

#ifdef __cplusplus
}
#endif

#endif
