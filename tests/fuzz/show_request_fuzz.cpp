// Show-server requests from arbitrary bytes: the framing never claims more
// than it was given nor more than one request holds, and the command read
// from a framed request always ends inside its buffer.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include "tests/fuzz/fuzz_target.h"

#include "lib/cli/show_server.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    int n = show_request_get(data, size);
    if (n < 0) {
        return 0;
    }
    if (static_cast<size_t>(n) > size || n > SHOW_REQUEST_MAX ||
        (n > 0 && n <= SHOW_REQUEST_ID_LEN)) {
        __builtin_trap();
    }
    if (n == 0) {
        return 0;
    }
    uint32_t id = 0;
    char command[SHOW_COMMAND_MAX + 2];
    memset(command, 0x7f, sizeof command);
    show_request_decode(data, static_cast<size_t>(n), &id, command);
    if (command[SHOW_COMMAND_MAX + 1] != 0x7f || strnlen(command, SHOW_COMMAND_MAX + 1) == 0 ||
        strnlen(command, SHOW_COMMAND_MAX + 1) > SHOW_COMMAND_MAX) {
        __builtin_trap();
    }
    return 0;
}
