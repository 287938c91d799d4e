// Stand-in until the show server lands: there is never one to finish.
#include "lib/cli/show_server.h"

int show_server_finish(struct lib_globals *) {
    return 0;
}
