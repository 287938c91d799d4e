#!/bin/sh
# The project's test command: installs what is missing, builds with warnings
# as errors, runs every test, then builds and runs them again under
# AddressSanitizer and UndefinedBehaviorSanitizer.
set -eu
cd "$(dirname "$0")/.."
jobs=$(nproc)

sh scripts/deps.sh
sh scripts/format.sh --check

cmake -S . -B build -G Ninja -DKORVI_WERROR=ON >/dev/null
cmake --build build -j "$jobs"
(cd build && ctest -j "$jobs" --output-on-failure --no-tests=error)

cmake -S . -B build-asan -G Ninja -DKORVI_WERROR=ON -DKORVI_BENCH=OFF \
    -DKORVI_SANITIZE=address,undefined >/dev/null
cmake --build build-asan -j "$jobs"
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest -j "$jobs" --output-on-failure --no-tests=error)
