/* Fault recording. */
#ifndef KORVI_LIB_FM_FM_H
#define KORVI_LIB_FM_FM_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct lib_globals;

int fmFaultRecord(struct lib_globals *lg, uint16_t group, uint32_t id, uint32_t line,
                  const char *file);

#ifdef __cplusplus
}
#endif

#endif
