// Stand-in until the management-module client lands: there is never one.
#include "lib/cli/omu_client.h"

int omu_client_delete(struct lib_globals *) {
    return -1;
}
