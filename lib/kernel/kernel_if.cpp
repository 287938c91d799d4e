#include "lib/kernel/kernel_if.h"

#include <net/if.h>

#include <cstring>

extern "C" {

int kernel_ifname_valid(const char *name) {
    if (name == nullptr || name[0] == '\0' || strnlen(name, IFNAMSIZ) >= IFNAMSIZ ||
        std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) {
        return 0;
    }
    for (const char *p = name; *p != '\0'; p++) {
        // The kernel's own test: isspace in the C locale.
        if (*p == '/' || *p == ':' || *p == ' ' || (*p >= '\t' && *p <= '\r')) {
            return 0;
        }
    }
    return 1;
}

}  // extern "C"
