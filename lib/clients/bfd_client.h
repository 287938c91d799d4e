/* The BFD client. */
#ifndef KORVI_LIB_CLIENTS_BFD_CLIENT_H
#define KORVI_LIB_CLIENTS_BFD_CLIENT_H

#ifdef __cplusplus
extern "C" {
#endif

struct lib_globals;

int bfd_client_api_client_delete(struct lib_globals *lg);

#ifdef __cplusplus
}
#endif

#endif
