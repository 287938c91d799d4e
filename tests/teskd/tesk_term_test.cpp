// Terminals on pseudo-terminals: banners, skipped columns, a terminal that
// stops reading, one that goes away, refused paths and the expiry after
// the management module leaves.
#include "teskd/tesk_term.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <termios.h>

#include <string>

#include "lib/core/memory.h"
#include "teskd/tesk_admin.h"
#include "teskd/tesk_fanout.h"
#include "teskd/tesk_line.h"
#include "teskd/tesk_vr.h"
#include "tests/teskd/pty_fixture.h"
#include "tests/teskd/tesk_fixture.h"

namespace {

using tesk_test::data;
using tesk_test::send_all;
using tesk_test::untime;

using tesk_test::Pty;

// Fixture over the daemon fixture. lines() reads the running count of lines from the router stats,
// and tests use it as a baseline so each one waits for just the lines it sent. term() finds a
// terminal in the global table by path and returns null when none is registered.
class Terminals : public tesk_test::Daemon {
  protected:
    size_t lines() const { return tesk_vr_stats_get()->lines; }
    tesk_term *term(const std::string &path) {
        return tesk_terms_lookup(tesk_vgb->terms, path.c_str(), nullptr);
    }
};

TEST_F(Terminals, BannersReachEveryTerminalWhole) {
    ASSERT_EQ(tesk_add_vr("blue", 3), 0);
    Pty pvr, vr3;
    ASSERT_EQ(tesk_add_term_to_vr(0, pvr.path.c_str(), nullptr), 0);
    ASSERT_EQ(tesk_add_term_to_vr(3, vr3.path.c_str(), nullptr), 0);
    // A banner goes to the router-0 terminal and the router-3 terminal alike, in signal order.
    // Each banner is wrapped in blank lines with CRLF endings and written in one piece.
    EXPECT_EQ(tesk_signal_process(SIGHUP), 0);
    EXPECT_EQ(tesk_signal_process(SIGUSR1), 0);
    const std::string want =
        "\r\n\r\n#### TESKD: SIGHUP received ####\r\n\r\n"
        "\r\n\r\n#### TESKD: SIGUSR1 received ####\r\n\r\n";
    EXPECT_EQ(pvr.drain(), want);
    EXPECT_EQ(vr3.drain(), want);
}

TEST_F(Terminals, LinesWithAndWithoutTheNameColumn) {
    ASSERT_EQ(tesk_add_vr("blue", 3), 0);
    Pty all, own;
    // TESK_TARGET_ALL from router 0's session binds the terminal to every router that exists, here
    // 0 and 3, so vr_count is 2.
    ASSERT_EQ(tesk_add_term_to_vr(0, all.path.c_str(), TESK_TARGET_ALL), 0);
    ASSERT_EQ(tesk_add_term_to_vr(3, own.path.c_str(), nullptr), 0);
    EXPECT_EQ(term(all.path)->vr_count, 2);
    int fd = tesk_test::connect_collector();
    size_t base = lines();
    ASSERT_TRUE(send_all(fd, data(3, 3, "to blue") + data(0, -1, "to pvr")));
    ASSERT_TRUE(run_until([&] { return lines() >= base + 2; }));
    // The all-routers terminal gets a name column: the padded router name ("blue  :"), or "<pvr>
    // :" for router 0. The terminal of router 3's own session has no column. A -1 in the second
    // field gives a line with no severity word, as the second expected line shows.
    EXPECT_EQ(untime(all.drain()),
              "blue  : T errors: BGP[ 4242]: to blue\r\n<pvr> : T BGP[ 4242]: to pvr\r\n");
    EXPECT_EQ(untime(own.drain()), "T errors: BGP[ 4242]: to blue\r\n");
    close(fd);
}

// One device under many spellings is one terminal and sees each line once;
// any spelling unsubscribes it.
TEST_F(Terminals, SpellingsOfOneDeviceAreOneTerminal) {
    Pty pty;
    // Each spelling keeps the part after "/dev/" and differs only by a doubled slash or an
    // inserted "./".
    ASSERT_EQ(pty.path.rfind("/dev/", 0), 0u);
    const std::string tail = pty.path.substr(5);
    const std::string spellings[] = {pty.path, "/dev//" + tail, "/dev/./" + tail};
    for (const std::string &path : spellings) {
        ASSERT_EQ(tesk_add_term_to_vr(0, path.c_str(), nullptr), 0) << path;
    }
    // Three adds under three spellings leave one terminal with one binding, so the one line is
    // written once.
    EXPECT_EQ(tesk_vgb->terms->list.count, 1);
    EXPECT_EQ(term(pty.path)->vr_count, 1);
    int fd = tesk_test::connect_collector();
    size_t base = lines();
    ASSERT_TRUE(send_all(fd, data(0, 3, "once")));
    ASSERT_TRUE(run_until([&] { return lines() >= base + 1; }));
    EXPECT_EQ(untime(pty.drain()), "<pvr> : T errors: BGP[ 4242]: once\r\n");
    // Deleting under a spelling other than the one first used still removes the terminal.
    EXPECT_EQ(tesk_del_term_from_vr(0, spellings[2].c_str(), nullptr), 0);
    EXPECT_EQ(tesk_vgb->terms->list.count, 0);
    close(fd);
}

TEST_F(Terminals, OnlyTtysUnderDevAreOpened) {
    Pty pty;
    // Paths that must be refused: a regular file, a symlink to a real pty outside /dev, /dev/null,
    // paths that climb out of /dev with "..", the bare directory, a missing device and a relative
    // path. The same pty is accepted afterwards under its own path.
    int fd = open("/tmp/plain", O_CREAT | O_WRONLY, 0600);
    close(fd);
    ASSERT_EQ(symlink(pty.path.c_str(), "/tmp/link"), 0);
    const std::string refused[] = {
        "/tmp/plain", "/tmp/link",        "/dev/null", "/dev/../tmp/plain",
        "/dev/",      "/dev/nonexistent", "relative",  "/dev/pts/../../tmp/plain",
    };
    for (const std::string &path : refused) {
        EXPECT_EQ(tesk_add_term_to_vr(0, path.c_str(), nullptr), -1) << path;
    }
    EXPECT_EQ(tesk_vgb->terms->list.count, 0);
    EXPECT_EQ(tesk_add_term_to_vr(0, pty.path.c_str(), nullptr), 0);
    EXPECT_EQ(tesk_vgb->terms->list.count, 1);
}

TEST_F(Terminals, ASlowTerminalMissesLinesAndStallsNothing) {
    // Gives router 0 its default log file.
    ASSERT_EQ(tesk_set_log_file(0, nullptr), 0);
    Pty slow;
    ASSERT_EQ(tesk_add_term_to_vr(0, slow.path.c_str(), nullptr), 0);
    int fd = tesk_test::connect_collector();
    size_t base = lines();
    // Far more than a pty holds: nobody reads the master.
    const std::string text(500, 's');
    std::string batch;
    for (int i = 0; i < 20; i++) {
        batch += data(0, 6, text);
    }
    for (int i = 0; i < 10; i++) {
        ASSERT_TRUE(send_all(fd, batch));
        ASSERT_TRUE(run_until([&] { return lines() >= base + 20u * (i + 1); }));
    }
    tesk_term *t = term(slow.path);
    ASSERT_NE(t, nullptr);
    // missed counts lines the terminal could not take.
    EXPECT_GT(t->missed, 0u);
    std::string got = slow.drain();
    // Drained, it takes lines again, and every line it showed is whole.
    ASSERT_TRUE(send_all(fd, data(0, 6, "again")));
    // 200 long lines plus the "again" line.
    ASSERT_TRUE(run_until([&] { return lines() >= base + 201; }));
    got = untime(got + slow.drain());
    const std::string whole = "<pvr> : T informational: BGP[ 4242]: " + text + "\r\n";
    const std::string last = "<pvr> : T informational: BGP[ 4242]: again\r\n";
    ASSERT_GE(got.size(), last.size());
    EXPECT_EQ(got.substr(got.size() - last.size()), last);
    std::string body = got.substr(0, got.size() - last.size());
    // What was shown must be a whole number of full lines, so no line was cut.
    EXPECT_EQ(body.size() % whole.size(), 0u);
    for (size_t i = 0; i + whole.size() <= body.size(); i += whole.size()) {
        ASSERT_EQ(body.substr(i, whole.size()), whole) << "at " << i;
    }
    // Every one of the 200 lines was either shown whole or counted as missed, never both.
    EXPECT_EQ(body.size() / whole.size() + t->missed, 200u);
    close(fd);
}

// One flush is one write of whole lines: what the device takes in part is
// finished first next time, what it cannot take at all is missed. A pipe of
// one page stands in for the device, so the cut falls at byte 4096.
TEST_F(Terminals, AFlushLeavesOnlyWholeLines) {
    // line_len includes the CRLF. missed is the number of lines dropped. rest is the number of
    // bytes of a partly written line that are held for the next flush.
    struct Case {
        const char *name;
        uint32_t line_len;
        uint32_t lines;
        uint32_t missed;
        uint32_t rest;
    };
    const Case cases[] = {
        {"all fit", 1000, 4, 0, 0},
        {"cut at a line's end", 1024, 5, 1, 0},
        {"cut inside a line", 1000, 5, 0, 904},
        {"cut inside, more behind", 1000, 7, 2, 904},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        int p[2];
        ASSERT_EQ(pipe2(p, O_NONBLOCK), 0);
        ASSERT_EQ(fcntl(p[1], F_SETPIPE_SZ, 4096), 4096);
        // A terminal built by hand on the pipe's write end, so a flush meets the one-page limit
        // exactly.
        auto *t = static_cast<tesk_term *>(mfh_calloc(MTYPE_TESK_TERM, sizeof(tesk_term)));
        t->kind = TESK_TERM_KIND_TTY;
        t->pvr_session = 1;
        t->fd = p[1];
        std::string want;
        for (uint32_t i = 0; i < c.lines; i++) {
            std::string text(c.line_len - 2, static_cast<char>('a' + i));
            text += "\r\n";
            tesk_line line{0, 0, static_cast<uint16_t>(text.size()), text.data()};
            tesk_term_queue(t, &line);
            // Only lines before the cut are expected. The tail of a cut line arrives later, while
            // lines behind it are missed and never written.
            if (i < c.lines - c.missed) {
                want += text;
            }
        }
        EXPECT_EQ(tesk_term_flush(t), TESK_TERM_WRITE_OK);
        EXPECT_EQ(t->missed, c.missed);
        EXPECT_EQ(t->rest_len, c.rest);
        std::string got(8192, '\0');
        // Reads what the first flush wrote, at most 4096 bytes.
        got.resize(static_cast<size_t>(read(p[0], got.data(), got.size())));
        // The filler makes the pipe full again. The queued "late" line must be missed while the
        // held rest is unchanged. After the filler is drained, the next flush writes the 904-byte
        // rest, completing the cut line in got.
        if (c.rest != 0) {
            // While the rest waits, a full device takes nothing new.
            std::string fill(4096, 'f');
            ASSERT_EQ(write(p[1], fill.data(), fill.size()), static_cast<ssize_t>(fill.size()));
            std::string late = "late\r\n";
            tesk_line line{0, 0, static_cast<uint16_t>(late.size()), late.data()};
            tesk_term_queue(t, &line);
            EXPECT_EQ(tesk_term_flush(t), TESK_TERM_WRITE_OK);
            EXPECT_EQ(t->missed, c.missed + 1);
            EXPECT_EQ(t->rest_len, c.rest);
            char drop[4096];
            ASSERT_EQ(read(p[0], drop, fill.size()), static_cast<ssize_t>(fill.size()));
            EXPECT_EQ(tesk_term_flush(t), TESK_TERM_WRITE_OK);
            EXPECT_EQ(t->rest_len, 0u);
            std::string more(8192, '\0');
            more.resize(static_cast<size_t>(read(p[0], more.data(), more.size())));
            got += more;
        }
        // Plain == keeps a failure message to the two sizes instead of two strings of several
        // kilobytes.
        EXPECT_TRUE(got == want) << got.size() << " bytes, not " << want.size();
        close(p[0]);
        tesk_term_free(t);
    }
}

TEST_F(Terminals, AFailingTerminalIsDropped) {
    ASSERT_EQ(tesk_add_vr("blue", 3), 0);
    Pty gone;
    ASSERT_EQ(tesk_add_term_to_vr(0, gone.path.c_str(), TESK_TARGET_ALL), 0);
    // Both pty ends are closed, so writing to the device fails. A router-3 line reaches this
    // all-routers terminal, and the failure removes it from the global table and from each
    // router's list.
    gone.close_master();
    close(gone.slave);
    gone.slave = -1;
    int fd = tesk_test::connect_collector();
    size_t base = lines();
    ASSERT_TRUE(send_all(fd, data(3, 6, "into the void")));
    ASSERT_TRUE(run_until([&] { return lines() >= base + 1; }));
    EXPECT_EQ(tesk_vgb->terms->list.count, 0);
    EXPECT_EQ(tesk_vrs_lookup_vr(3)->terms->list.count, 0);
    EXPECT_EQ(tesk_vrs_lookup_vr(0)->terms->list.count, 0);
    close(fd);
}

TEST_F(Terminals, BindingsCountAndTheLastUnbindingCloses) {
    ASSERT_EQ(tesk_add_vr("blue", 3), 0);
    ASSERT_EQ(tesk_add_vr("red", 4), 0);
    Pty pty;
    ASSERT_EQ(tesk_add_term_to_vr(0, pty.path.c_str(), TESK_TARGET_ALL), 0);
    // Routers 0, 3 and 4 give three bindings.
    EXPECT_EQ(term(pty.path)->vr_count, 3);
    // A router added later is bound to an all-routers terminal too.
    ASSERT_EQ(tesk_add_vr("green", 5), 0);
    EXPECT_EQ(term(pty.path)->vr_count, 4);
    // Unbinding by router name from router 0's session leaves only router 0's own binding. The
    // final null-target delete removes the terminal.
    ASSERT_EQ(tesk_del_term_from_vr(0, pty.path.c_str(), "blue"), 0);
    ASSERT_EQ(tesk_del_term_from_vr(0, pty.path.c_str(), "red"), 0);
    ASSERT_EQ(tesk_del_term_from_vr(0, pty.path.c_str(), "green"), 0);
    EXPECT_EQ(term(pty.path)->vr_count, 1);
    ASSERT_EQ(tesk_del_term_from_vr(0, pty.path.c_str(), nullptr), 0);
    EXPECT_EQ(term(pty.path), nullptr);
    // A session of another router may not name a target.
    EXPECT_EQ(tesk_add_term_to_vr(3, pty.path.c_str(), TESK_TARGET_ALL), -1);
}

TEST_F(Terminals, ExpiryAfterTheManagementModuleLeaves) {
    Pty stays, goes;
    ASSERT_EQ(tesk_add_term_to_vr(0, stays.path.c_str(), nullptr), 0);
    ASSERT_EQ(tesk_add_term_to_vr(0, goes.path.c_str(), nullptr), 0);
    // Arms one shutdown timer of TESK_TERM_SHUTDOWN_SECONDS and writes the notice to each
    // terminal.
    EXPECT_EQ(tesk_omu_shutdown_cb(lg), 0);
    struct thread *timer = tesk_vgb->shutdown_timer;
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(thread_timer_remain_second(timer), TESK_TERM_SHUTDOWN_SECONDS);
    const std::string notice =
        "\r\n\r\n#### TESKD: OMU shutdown - Terminal will stop in 120 sec. ####\r\n\r\n";
    EXPECT_EQ(goes.drain(), notice);
    EXPECT_EQ(stays.drain(), notice);
    // A second loss marks again but starts no second timer.
    tesk_omu_shutdown_cb(lg);
    EXPECT_EQ(tesk_vgb->shutdown_timer, timer);
    // Re-adding "stays" after the notice keeps it when the timer fires. "goes" is not re-added, so
    // it gets the expiry text and is removed.
    ASSERT_EQ(tesk_add_term_to_vr(0, stays.path.c_str(), nullptr), 0);
    // Cancels the armed timer and calls the handler directly with a thread record carrying lg,
    // instead of waiting out the period.
    thread_cancel(timer);
    struct thread fired {};
    fired.lg = lg;
    tesk_terms_shutdown_timer(&fired);
    EXPECT_EQ(tesk_vgb->shutdown_timer, nullptr);
    EXPECT_EQ(goes.drain(), notice + TESK_TERM_EXPIRE_TEXT);
    EXPECT_EQ(term(goes.path), nullptr);
    EXPECT_NE(term(stays.path), nullptr);
}

}  // namespace
