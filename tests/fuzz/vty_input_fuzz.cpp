// Telnet and line-editor input with no session: the first byte picks the
// editor's state (login dialogue, password, paused output, history on),
// the second the size of the reads the rest is cut into. After every feed
// the line and the telnet state must be sound; the owner's part is played
// as simply as can be (a line that runs is recorded and cleared, help and
// completion show the line again, the echo is taken away).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include "tests/fuzz/fuzz_target.h"

#include "lib/cli/vty_input.h"
#include "lib/cli/vty_telnet.h"
#include "lib/core/buffer.h"

namespace {

void check(const vty_telnet &t, const vty_edit &ed) {
    bool sound = ed.length >= 0 && ed.length < ed.line_size && ed.line_size <= VTY_LINE_MAX &&
                 ed.cursor >= 0 && ed.cursor <= ed.length && ed.line[ed.length] == '\0' &&
                 std::strlen(ed.line) == static_cast<size_t>(ed.length) && ed.hist_next >= 0 &&
                 ed.hist_next < VTY_MAXHIST && ed.hist_browse >= 0 &&
                 ed.hist_browse < VTY_MAXHIST && t.iac <= VTY_IAC_OPTION &&
                 t.sb_buf->total <= VTY_SB_MAX && t.width >= 0 && t.width <= 255 && t.height >= 0 &&
                 t.height <= 255;
    if (!sound) {
        std::abort();
    }
}

void owner(vty_edit *ed, int action) {
    switch (action) {
        case VTY_INPUT_EXECUTE:
            vty_hist_add(ed);
            vty_clear_buf(ed);
            break;
        case VTY_INPUT_HELP:
            vty_redraw_line(ed);
            break;
        case VTY_INPUT_COMPLETE:
            vty_backward_pure_word(ed);
            vty_insert_word_overwrite(ed, "completion");
            vty_self_insert(ed, ' ');
            break;
        case VTY_INPUT_END_CONFIG:
        case VTY_INPUT_EXIT_MODE:
            vty_clear_buf(ed);
            break;
        default:
            break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2) {
        return 0;
    }
    buffer *out = buffer_new(1024);
    vty_telnet telnet{};
    vty_telnet_init(&telnet);
    vty_edit ed{};
    vty_edit_init(&ed, out);
    ed.login = (data[0] & 0x01) != 0;
    ed.secret = (data[0] & 0x02) != 0;
    ed.paused = (data[0] & 0x04) != 0;
    ed.hist_on = (data[0] & 0x80) == 0 ? 1 : 0;
    ed.out_max = 1 << 20;
    size_t chunk = 1 + data[1];
    bool closed = false;
    for (size_t at = 2; at < size && !closed; at += chunk) {
        size_t n = size - at < chunk ? size - at : chunk;
        for (size_t done = 0; done < n && !closed;) {
            size_t taken = 0;
            int action = vty_input_feed(&telnet, &ed, data + at + done, n - done, &taken);
            done += taken;
            owner(&ed, action);
            closed = action == VTY_INPUT_CLOSE;
            check(telnet, ed);
        }
        buffer_reset(out);
    }
    vty_edit_free(&ed);
    vty_telnet_clear(&telnet);
    buffer_free(out);
    return 0;
}
