// What the SNMP tests share: the record of a write method's calls, and the
// log a piece of code writes.
#ifndef KORVI_TESTS_SNMP_FIXTURE_H
#define KORVI_TESTS_SNMP_FIXTURE_H

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>

namespace smux_test {

// The SNMP error status a test's write method gives a value it refuses.
constexpr int32_t kBadValue = 3;

// One call of a write method: the variable's id, the action, the value.
struct WriteCall {
    int id;
    int action;
    int32_t value;
    bool operator==(const WriteCall &o) const {
        return id == o.id && action == o.action && value == o.value;
    }
};

inline std::ostream &operator<<(std::ostream &os, const WriteCall &c) {
    return os << "{" << c.id << ", " << c.action << ", " << c.value << "}";
}

// Runs `body` with the error output in a file (where the log goes without a
// log handle) and returns what was written there.
template <typename Body>
std::string stderr_of(Body body) {
    std::fflush(stderr);
    FILE *f = std::tmpfile();
    int saved = dup(2);
    dup2(fileno(f), 2);
    body();
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    std::rewind(f);
    std::string text;
    char buf[512];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
        text.append(buf, n);
    }
    std::fclose(f);
    return text;
}

}  // namespace smux_test

#endif
