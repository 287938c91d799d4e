#!/bin/sh
# The project's test command: installs what is missing, builds with warnings
# as errors, runs every test, then builds and runs them again under
# AddressSanitizer and UndefinedBehaviorSanitizer. Prints the time of each
# stage and of the whole run.
set -eu
cd "$(dirname "$0")/.."
jobs=$(nproc)

run_start=$(date +%s)
stage_name=""
stage_start=$run_start

# stage NAME: the commands that follow belong to NAME; reports the last one.
stage() {
    now=$(date +%s)
    if [ -n "$stage_name" ]; then
        echo "stage $stage_name: $((now - stage_start)) s"
    fi
    stage_name=$1
    stage_start=$now
}

# On exit, successful or not: the last stage and the total, then the status.
finish() {
    status=$?
    now=$(date +%s)
    if [ "$status" -ne 0 ]; then
        echo "stage $stage_name: $((now - stage_start)) s (failed, exit status $status)"
    elif [ -n "$stage_name" ]; then
        echo "stage $stage_name: $((now - stage_start)) s"
    fi
    echo "total: $((now - run_start)) s"
    exit "$status"
}
trap finish EXIT

stage deps
sh scripts/deps.sh

stage "format check"
sh scripts/format.sh --check

stage build
cmake -S . -B build -G Ninja -DKORVI_WERROR=ON >/dev/null
cmake --build build -j "$jobs"

stage tests
(cd build && ctest -j "$jobs" --output-on-failure --no-tests=error)

stage "sanitizer build"
cmake -S . -B build-asan -G Ninja -DKORVI_WERROR=ON -DKORVI_BENCH=OFF \
    -DKORVI_SANITIZE=address,undefined >/dev/null
cmake --build build-asan -j "$jobs"

stage "sanitizer tests"
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest -j "$jobs" --output-on-failure --no-tests=error)
