// Stand-in until the clock unit lands: only the delay.
#include <time.h>

#include "pal/pal_time.h"

void pal_delay(uint32_t usec) {
    timespec ts{};
    if (usec == 0) {
        ts.tv_nsec = 1000;
    } else if (usec > 1000000) {
        ts.tv_sec = usec / 1000000;
    } else {
        ts.tv_sec = usec / 1000000;
        ts.tv_nsec = static_cast<long>(usec % 1000000) * 1000;
    }
    nanosleep(&ts, nullptr);
}
