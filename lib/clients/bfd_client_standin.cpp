// Stand-in until the BFD client lands: there is never one to delete.
#include "lib/clients/bfd_client.h"

int bfd_client_api_client_delete(struct lib_globals *) {
    return 0;
}
