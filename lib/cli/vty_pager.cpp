// Paged output of a terminal session: the status moves between normal,
// waiting at a page, and a continuation's output (started, or waiting at a
// page of it); the pages themselves are cut by the output buffer's window.
#include "lib/cli/vty_pager.h"

#include "lib/cli/cli.h"
#include "lib/core/buffer.h"

extern "C" {

int vty_pager_waiting(int status) {
    return status == CLI_STATUS_MORE || status == CLI_STATUS_MORE_CONT ? 1 : 0;
}

void vty_pager_reset(struct vty_pager *pager) {
    pager->col = 0;
    pager->line = 0;
}

int vty_pager_step(struct vty_pager *pager, int status, struct buffer *out, struct buffer *to,
                   int lines, int width, int height, int cont, int *todo) {
    // Counting goes on from where the last page ended while output is paged
    // or produced bit by bit; the prompt a waiting page showed is wiped.
    buffer_page page{};
    page.more = status == CLI_STATUS_MORE || status == CLI_STATUS_MORE_START ||
                        status == CLI_STATUS_MORE_CONT
                    ? 1
                    : 0;
    page.col = pager->col;
    page.line = pager->line;
    int cut;
    if (lines != 0) {
        cut = buffer_move_window(&page, out, to, width, lines < 0 ? height : lines,
                                 vty_pager_waiting(status), 0);
    } else {
        cut = buffer_move_window(&page, out, to, width, 0, 0, 1);
    }
    pager->col = page.col;
    pager->line = page.line;
    *todo = 0;
    if (!buffer_empty(out) || cut) {
        return status == CLI_STATUS_MORE_START ? CLI_STATUS_MORE_CONT : CLI_STATUS_MORE;
    }
    if (cont) {
        *todo = VTY_PAGER_CONTINUE;
        return status;
    }
    if (status == CLI_STATUS_MORE_START || status == CLI_STATUS_MORE_CONT) {
        *todo = VTY_PAGER_PROMPT;
    }
    return CLI_STATUS_NORMAL;
}

}  // extern "C"
