// The log daemon's globals.
#include "teskd/tesk_globals.h"

struct tesk_globals *tesk_vgb = nullptr;

struct lib_globals *tesk_globals_lg(void) {
    return tesk_vgb != nullptr ? tesk_vgb->lg : nullptr;
}
