/*
 * Backs the C interface of pal_stdlib.h: error text to standard error or to the console device,
 * the start and stop hooks, the port of a socket address, a reboot by shell command, and the
 * domain name, which pal_uname reads into one static record on each call.
 */
#include "pal/pal_stdlib.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lib/fmt/zprintf.h"

namespace {

constexpr size_t kTextMax = 1024;
constexpr const char *kConsole = "/dev/console";
constexpr const char *kRebootCmd = "reboot";

utsname sysname_record;

}  // namespace

extern "C" {

// The parenthesised name keeps the header's function-like pal_system_err macro from expanding, so
// this defines the real function.
void(pal_system_err)(const char *format, ...) {
    char buf[kTextMax];
    va_list ap;
    va_start(ap, format);
    zvsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    std::fprintf(stderr, "%s\n", buf);
}

int pal_console_err(const char *format, ...) {
    // Write-only and never created: with no console device, a regular file
    // must not appear in its place.
    int fd = open(kConsole, O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return 0;
    }
    char buf[kTextMax + 1];
    va_list ap;
    va_start(ap, format);
    int n = std::vsnprintf(buf, kTextMax, format, ap);
    va_end(ap);
    // vsnprintf stores at most 1023 characters and a NUL, so len is at most 1023 and the newline
    // still fits. A 2000-character message goes out as 1023 characters plus the newline. On a
    // formatting error only the newline is written.
    size_t len = n < 0 ? 0 : std::strlen(buf);
    buf[len++] = '\n';
    ssize_t rc = write(fd, buf, len);
    (void)rc;
    close(fd);
    return 0;
}

int pal_stdlib_start(struct lib_globals *) {
    return 1;
}

int pal_stdlib_stop(void) {
    return 0;
}

uint16_t pal_sockaddr_port(const struct sockaddr *sa) {
    if (sa == nullptr) {
        return 0;
    }
    if (sa->sa_family == AF_INET) {
        sockaddr_in sin;
        std::memcpy(&sin, sa, sizeof sin);
        return ntohs(sin.sin_port);
    }
    if (sa->sa_family == AF_INET6) {
        sockaddr_in6 sin6;
        std::memcpy(&sin6, sa, sizeof sin6);
        return ntohs(sin6.sin6_port);
    }
    return 0;
}

int pal_reboot(void) {
    return std::system(kRebootCmd);
}

const char *pal_uname(void) {
    uname(&sysname_record);
    return sysname_record.domainname;
}

}  // extern "C"
