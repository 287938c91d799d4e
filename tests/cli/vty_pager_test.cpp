#include "lib/cli/vty_pager.h"

#include <gtest/gtest.h>

#include <string>

#include "lib/cli/cli.h"
#include "lib/core/buffer.h"
#include "tests/cli/vty_fixture.h"

namespace {

using vty_fixture::take;

// The prompt is followed by a NUL byte, so the length 11 must be given explicitly. kErase backs
// over and blanks the prompt's ten visible characters.
const std::string kMore(" --More-- \0", 11);
const std::string kErase = std::string(10, '\b') + std::string(10, ' ') + std::string(10, '\b');

// Builds lines l<from> to l<to>, each ending in a newline; they serve both as input and as
// expected output.
std::string lines(int from, int to) {
    std::string s;
    for (int i = from; i <= to; i++) {
        s += "l" + std::to_string(i) + "\n";
    }
    return s;
}

// One step of the pager from each state: the status after it, what the
// owner does next, and the bytes handed to the socket's queue.
TEST(VtyPager, StepsBetweenTheStates) {
    // A page holds the terminal length less one line for the prompt: with length 5, "cut" sends
    // four of ten lines. A length of -1 falls back to the window height, and a height of 3 gives
    // two lines. A length of 0, or -1 with no window, sends everything.
    struct {
        const char *name;
        int status;
        int lines;   // terminal length
        int height;  // window height
        int output;  // lines of output waiting
        int cont;
        int next;
        int todo;
        std::string sent;
    } cases[] = {
        {"fits", CLI_STATUS_NORMAL, 5, 0, 3, 0, CLI_STATUS_NORMAL, 0, lines(1, 3)},
        {"cut", CLI_STATUS_NORMAL, 5, 0, 10, 0, CLI_STATUS_MORE, 0, lines(1, 4) + kMore},
        {"next_page", CLI_STATUS_MORE, 5, 0, 6, 0, CLI_STATUS_MORE, 0,
         kErase + lines(1, 4) + kMore},
        {"last_page", CLI_STATUS_MORE, 5, 0, 2, 0, CLI_STATUS_NORMAL, 0, kErase + lines(1, 2)},
        {"continuation_asked", CLI_STATUS_MORE_START, 5, 0, 2, 1, CLI_STATUS_MORE_START,
         VTY_PAGER_CONTINUE, lines(1, 2)},
        {"continuation_done", CLI_STATUS_MORE_START, 5, 0, 2, 0, CLI_STATUS_NORMAL,
         VTY_PAGER_PROMPT, lines(1, 2)},
        {"continuation_cut", CLI_STATUS_MORE_START, 5, 0, 9, 1, CLI_STATUS_MORE_CONT, 0,
         lines(1, 4) + kMore},
        {"continuation_last_page", CLI_STATUS_MORE_CONT, 5, 0, 1, 0, CLI_STATUS_NORMAL,
         VTY_PAGER_PROMPT, kErase + lines(1, 1)},
        {"no_pages", CLI_STATUS_NORMAL, 0, 3, 50, 0, CLI_STATUS_NORMAL, 0, lines(1, 50)},
        {"window_height", CLI_STATUS_NORMAL, -1, 3, 5, 0, CLI_STATUS_MORE, 0, lines(1, 2) + kMore},
        {"no_window", CLI_STATUS_NORMAL, -1, 0, 50, 0, CLI_STATUS_NORMAL, 0, lines(1, 50)},
    };
    for (const auto &c : cases) {
        buffer *out = buffer_new(16);
        buffer *to = buffer_new(16);
        std::string text = lines(1, c.output);
        buffer_write(out, text.data(), text.size());
        vty_pager pager{};
        int todo = -1;
        EXPECT_EQ(vty_pager_step(&pager, c.status, out, to, c.lines, 80, c.height, c.cont, &todo),
                  c.next)
            << c.name;
        EXPECT_EQ(todo, c.todo) << c.name;
        EXPECT_EQ(take(to), c.sent) << c.name;
        buffer_free(out);
        buffer_free(to);
    }
}

// Output that a continuation adds bit by bit is paged as one: the count
// goes on from where the last bit ended, and a new command starts afresh.
TEST(VtyPager, CountingGoesOnAcrossAContinuation) {
    buffer *out = buffer_new(16);
    buffer *to = buffer_new(16);
    vty_pager pager{};
    int todo = 0;
    int status = CLI_STATUS_MORE_START;
    std::string bit = lines(1, 3);
    buffer_write(out, bit.data(), bit.size());
    // Three lines do not fill the four-line page, so the pager asks the owner to continue.
    status = vty_pager_step(&pager, status, out, to, 5, 80, 0, 1, &todo);
    EXPECT_EQ(todo, VTY_PAGER_CONTINUE);
    bit = lines(4, 6);
    buffer_write(out, bit.data(), bit.size());
    status = vty_pager_step(&pager, status, out, to, 5, 80, 0, 1, &todo);
    EXPECT_EQ(status, CLI_STATUS_MORE_CONT);
    // to still holds the first step's three lines. The second step sent just one more before the
    // prompt, because the count went on from 3.
    EXPECT_EQ(take(to), lines(1, 4) + kMore);
    EXPECT_TRUE(vty_pager_waiting(status));
    // Only MORE_CONT waits for a key from the user; MORE_START does not.
    EXPECT_FALSE(vty_pager_waiting(CLI_STATUS_MORE_START));

    vty_pager_reset(&pager);
    buffer_reset(out);
    bit = lines(1, 4);
    buffer_write(out, bit.data(), bit.size());
    // After the reset the count starts afresh: four lines fill a page of length 5 less the prompt
    // line, and the prompt follows.
    EXPECT_EQ(vty_pager_step(&pager, CLI_STATUS_NORMAL, out, to, 5, 80, 0, 0, &todo),
              CLI_STATUS_MORE);
    EXPECT_EQ(take(to), lines(1, 4) + kMore);
    buffer_free(out);
    buffer_free(to);
}

}  // namespace
