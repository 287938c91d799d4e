#include "pal/pal_crypt.h"

#include <crypt.h>

#include <cstring>

extern "C" char *pal_crypt(const char *key, const char *salt, char *out) {
    // crypt_r: crypt()'s shared result must not come back as the next salt.
    crypt_data data{};
    const char *hash = crypt_r(key, salt, &data);
    // The library reports failure with a text beginning with '*' ("*0",
    // "*1"), which must not pass for a hash.
    if (hash == nullptr || hash[0] == '*') {
        return out;
    }
    size_t len = std::strlen(hash);
    if (len >= PAL_CRYPT_OUT_SIZE) {
        return out;
    }
    std::memcpy(out, hash, len);
    return out;
}
