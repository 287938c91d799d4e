/* The library's assertion: a programming error stops the process with a
 * message naming the source unit, the line and the function, as glibc's
 * assert prints it ("prog: unit:line: function: Assertion `expr' failed."). */
#ifndef KORVI_PAL_ASSERT_H
#define KORVI_PAL_ASSERT_H

#include <assert.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Stops the process; never returns. */
void pal_assert_fail(const char *expr, const char *unit, unsigned int line, const char *func)
    __attribute__((noreturn));

#ifdef __cplusplus
}
#endif

/* Each source file names its unit (the short name used in messages). */
#define pal_assert_unit(unit, expr) \
    ((expr) ? (void)0 : pal_assert_fail(#expr, (unit), __LINE__, __func__))

#endif
