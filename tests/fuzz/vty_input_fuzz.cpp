// Telnet and line-editor input into one terminal session. The first byte
// picks the session's mode (login prompts, Exec, configuration) and whether
// it keeps a history, the second the size of the reads the rest is cut
// into; the output buffer is emptied after each read as the write task
// would. After every read the line and the telnet state must be sound.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include "tests/fuzz/fuzz_target.h"

#include "lib/cli/cli_mode.h"
#include "lib/cli/vty.h"
#include "lib/cli/vty_input.h"
#include "lib/core/buffer.h"
#include "lib/core/lib.h"
#include "lib/core/vr.h"
#include "lib/ctx/lib_ctx.h"
#include "lib/ctx/vr_ctx.h"

namespace {

constexpr int kModes[] = {CLI_MODE_LOGIN,        CLI_MODE_AUTH,    CLI_MODE_AUTH_ENABLE,
                          CLI_MODE_EXEC,         CLI_MODE_CONFIG,  CLI_MODE_INTERFACE,
                          CLI_MODE_KEYCHAIN_KEY, CLI_MODE_LINE_VTY};

lib_globals *context() {
    lib_globals *lg = lib_create("korvi");
    if (lg == nullptr || lib_start(lg) != 0) {
        std::abort();
    }
    cli_install_default(lg->cli_tree, CLI_MODE_EXEC);
    cli_install_default(lg->cli_tree, CLI_MODE_CONFIG);
    cli_sort(lg->cli_tree);
    lg->vty_server = vty_server_new(lg->cli_tree);
    return lg;
}

vty *session(lib_globals *lg, int mode, bool history) {
    vty *v = vty_new(lg);
    v->server = lg->vty_server;
    v->type = VTY_TERM;
    v->ctx.vr = kva_vr_get_privileged(lg);
    v->ctx.tree = lg->cli_tree;
    v->ctx.mode = mode;
    v->ctx.privilege = CLI_PRIV_PVR_ADMIN;
    v->sb_buf = buffer_new(VTY_OBUF_BLOCK);
    v->lines = -1;
    v->hist_on = history ? 1 : 0;
    return v;
}

void check(const vty *v) {
    bool sound = v->length >= 0 && v->length < v->line_size && v->line_size <= VTY_LINE_MAX &&
                 v->cursor >= 0 && v->cursor <= v->length && v->line[v->length] == '\0' &&
                 std::strlen(v->line) == static_cast<size_t>(v->length) && v->hist_next >= 0 &&
                 v->hist_next < VTY_MAXHIST && v->hist_browse >= 0 &&
                 v->hist_browse < VTY_MAXHIST && v->iac <= VTY_IAC_OPTION &&
                 v->sb_buf->total <= VTY_SB_MAX && v->width >= 0 && v->width <= 255 &&
                 v->height >= 0 && v->height <= 255;
    if (!sound) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static lib_globals *lg = context();
    if (size < 2) {
        return 0;
    }
    int mode = kModes[data[0] % (sizeof kModes / sizeof kModes[0])];
    vty *v = session(lg, mode, (data[0] & 0x80) == 0);
    size_t chunk = 1 + data[1];
    for (size_t at = 2; at < size && v->ctx.status != CLI_STATUS_CLOSE; at += chunk) {
        size_t n = size - at < chunk ? size - at : chunk;
        // What waits behind a line's output goes once the output is gone.
        for (size_t done = 0; done < n && v->ctx.status != CLI_STATUS_CLOSE;) {
            done += vty_read_process(v, data + at + done, n - done);
            check(v);
            buffer_reset(v->obuf);
        }
    }
    vty_close(v);
    return 0;
}
