/* Module numbers and module bitmaps. */
#ifndef KORVI_LIB_CORE_MODBMAP_H
#define KORVI_LIB_CORE_MODBMAP_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Module n is bit n % 32 of word n / 32; modules 0 to 95. */
typedef struct modbmap {
    uint32_t bmap[3];
} modbmap;

#ifdef __cplusplus
}
#endif

#endif
