// <assert.h> declares glibc's __assert_fail only without NDEBUG; the
// library's assertion calls it in every build.
#undef NDEBUG
#include "pal/pal_assert.h"

// glibc prints "prog: unit:line: function: Assertion `expr' failed." and aborts.
void pal_assert_fail(const char *expr, const char *unit, unsigned int line, const char *func) {
    __assert_fail(expr, unit, line, func);
}
