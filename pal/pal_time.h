/* Clock and time values (stand-in: only the delay). */
#ifndef KORVI_PAL_TIME_H
#define KORVI_PAL_TIME_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* 0 waits 1 microsecond; above a second, whole seconds only. */
void pal_delay(uint32_t usec);

#ifdef __cplusplus
}
#endif

#endif
