// Test isolation: every test process runs in a private mount namespace with
// fresh tmpfs on /tmp, /run (with /run/netns) and /var/local/korvi, so tests
// use the system's fixed paths without touching the host or each other.
#pragma once

#include <string>

// Enters the private mount namespace. Called once by the tests' main before
// any thread exists. Returns 0, or -1 when namespaces are not available (then
// test_sandboxed() is false and tests that need fixed paths skip).
int test_sandbox_enter();

// True once test_sandbox_enter succeeded.
bool test_sandboxed();

// Moves the calling process into a new network namespace with lo up.
// Call it from a test body (each test runs in its own process under ctest).
// Returns 0 or -1.
int test_sandbox_net();

// Covers /dev with a fresh tmpfs in this process's mount namespace: null,
// zero, random, urandom, full and tty are bound back from the real /dev
// (reachable at /tmp/realdev), and /dev/console is the file /tmp/console.
// A test may then bind /dev/log or watch the console without touching the
// machine's. Returns 0 or -1.
int test_sandbox_dev();

// Path of a file in the build tree (a program built by the project).
std::string test_build_path(const std::string &rel);

// Path of a file in the source tree.
std::string test_source_path(const std::string &rel);

// Skips the current test unless the sandbox is in place.
#define TEST_REQUIRE_SANDBOX()                 \
    do {                                       \
        if (!test_sandboxed())                 \
            GTEST_SKIP() << "no sandbox here"; \
    } while (0)
