/*
 * Formats the library version as major.minor.patch, adding a dot and the release suffix only when
 * that suffix is neither empty nor one of the plain general-availability names.
 */
#include "lib/core/version.h"

#include <strings.h>

#include <cstdio>

#include "lib/fmt/zprintf.h"

namespace {

constexpr const char *kSeparator = ".";
// General-availability builds carry no suffix.
constexpr const char *kPlainReleases[] = {"FCS", "GA"};

bool shows_release(const char *release) {
    if (release == nullptr || release[0] == '\0') {
        return false;
    }
    for (const char *plain : kPlainReleases) {
        // Case-insensitive, so "ga" prints no suffix either, while "beta" would give "1.2.0.beta".
        if (strcasecmp(release, plain) == 0) {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" {

char *korvi_version_release(char *buf, int size, const char *release) {
    // A zero or negative size leaves buf untouched.
    if (size <= 0) {
        return buf;
    }
    bool suffix = shows_release(release);
    zsnprintf(buf, static_cast<size_t>(size), "%s.%s.%s%s%s", KORVI_VERSION_MAJOR,
              KORVI_VERSION_MINOR, KORVI_VERSION_PATCH, suffix ? kSeparator : "",
              suffix ? release : "");
    return buf;
}

char *korvi_version(char *buf, int size) {
    return korvi_version_release(buf, size, KORVI_VERSION_RELEASE);
}

char *version_extra_str(char *buf, int size) {
    if (size > 0) {
        buf[0] = '\0';
    }
    return buf;
}

void print_version(const char *progname) {
    std::printf("%s\n", progname);
}

}  // extern "C"
