#include "pal/pal_assert.h"

// glibc prints "prog: unit:line: function: Assertion `expr' failed." and aborts.
extern "C" void __assert_fail(const char *expr, const char *file, unsigned int line,
                              const char *func) noexcept __attribute__((noreturn));

void pal_assert_fail(const char *expr, const char *unit, unsigned int line, const char *func) {
    __assert_fail(expr, unit, line, func);
}
