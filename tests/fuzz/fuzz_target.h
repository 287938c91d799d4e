/* The entry every fuzz target defines: libFuzzer calls it, and so does the
 * replay program that every build links with each target. */
#ifndef KORVI_TESTS_FUZZ_FUZZ_TARGET_H
#define KORVI_TESTS_FUZZ_FUZZ_TARGET_H

#include <stddef.h>
#include <stdint.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

#endif
