// Stand-in until the daemon's commands land: nothing is installed.
#include "teskd/tesk_admin.h"

int tesk_cli_init(struct lib_globals *) {
    return 0;
}
