#include "lib/fm/fm.h"

// Fault recording proper lands with its commands; until then a raise records
// nothing.
int fmFaultRecord(struct lib_globals *, uint16_t, uint32_t, uint32_t, const char *) {
    return 0;
}
