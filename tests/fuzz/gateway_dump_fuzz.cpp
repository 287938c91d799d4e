// Arbitrary answers to the default-gateway route dump. The first byte picks
// the family; the rest is cut into datagrams, each led by a 2-byte length.
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>
#include "tests/fuzz/fuzz_target.h"

#include <sys/types.h>

#include "pal/pal_inet.h"
#include "pal/pal_inet_dump.h"
#include "pal/pal_memory.h"

namespace {

struct Input {
    const uint8_t *data;
    size_t left;
};

ssize_t next_datagram(void *ctx, std::vector<uint8_t> &buf) {
    auto *in = static_cast<Input *>(ctx);
    if (in->left < 2) {
        errno = EBADF;
        return -1;
    }
    size_t len = static_cast<size_t>(in->data[0]) << 8 | in->data[1];
    in->data += 2;
    in->left -= 2;
    if (len > in->left) {
        len = in->left;
    }
    buf.assign(in->data, in->data + len);
    in->data += len;
    in->left -= len;
    return static_cast<ssize_t>(len);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) {
        return 0;
    }
    int family = (data[0] & 1) ? AF_INET6 : AF_INET;
    Input in{data + 1, size - 1};
    pal_default_gateway *array = nullptr;
    int count = 0;
    int rc = pal_inet_internal::gateway_dump(family, next_datagram, &in, &array, &count);
    if (rc == 0) {
        // Every record must be readable.
        uint32_t sum = 0;
        for (int i = 0; i < count; i++) {
            sum += array[i].ifindex + array[i].lifetime;
        }
        (void)sum;
        pal_mem_free(0, array);
    }
    return 0;
}
