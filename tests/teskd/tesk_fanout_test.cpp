// The fan-out: the lines of one batch reach every terminal and file at its
// end, one write each, in order and in each reader's form.
#include "teskd/tesk_fanout.h"

#include <gtest/gtest.h>

#include <string>

#include "teskd/tesk_admin.h"
#include "teskd/tesk_term.h"
#include "teskd/tesk_vr.h"
#include "tests/teskd/pty_fixture.h"
#include "tests/teskd/tesk_fixture.h"

namespace {

class FanOut : public tesk_test::Daemon {};

TEST_F(FanOut, ABatchGoesOutWholeAtItsEnd) {
    ASSERT_EQ(tesk_add_vr("blue", 3), 0);
    tesk_test::Pty all, own;
    ASSERT_EQ(tesk_add_term_to_vr(0, all.path.c_str(), TESK_TARGET_ALL), 0);
    ASSERT_EQ(tesk_add_term_to_vr(3, own.path.c_str(), nullptr), 0);
    ASSERT_EQ(tesk_set_log_file(0, nullptr), 0);
    ASSERT_EQ(tesk_set_log_file(3, nullptr), 0);
    const std::string pvr_log = "/var/local/korvi/log/pvr/pvr_log";
    const std::string blue_log = "/var/local/korvi/log/blue/blue-log";

    tesk_fanout_batch_begin();
    tesk_vr_forward_log_msg(tesk_vrs_lookup_vr(3), 44, 7, 3, "one");
    tesk_vr_forward_log_msg(tesk_vrs_lookup_vr(0), 44, 7, -1, "two");
    tesk_vr_forward_log_msg(tesk_vrs_lookup_vr(3), 44, 7, 6, "three");
    // Nothing leaves before the batch ends.
    EXPECT_EQ(all.drain(), "");
    EXPECT_EQ(own.drain(), "");
    EXPECT_EQ(tesk_test::slurp(pvr_log), "");
    tesk_fanout_batch_end();

    EXPECT_EQ(tesk_test::untime(all.drain()),
              "blue  : T errors: BGP[    7]: one\r\n"
              "<pvr> : T BGP[    7]: two\r\n"
              "blue  : T informational: BGP[    7]: three\r\n");
    EXPECT_EQ(tesk_test::untime(own.drain()),
              "T errors: BGP[    7]: one\r\n"
              "T informational: BGP[    7]: three\r\n");
    EXPECT_EQ(tesk_test::untime(tesk_test::slurp(pvr_log)),
              "blue  : T errors: BGP[    7]: one\n"
              "<pvr> : T BGP[    7]: two\n"
              "blue  : T informational: BGP[    7]: three\n");
    EXPECT_EQ(tesk_test::untime(tesk_test::slurp(blue_log)),
              "T errors: BGP[    7]: one\nT informational: BGP[    7]: three\n");
    // Outside a batch each line goes at once.
    tesk_vr_forward_log_msg(tesk_vrs_lookup_vr(0), 44, 7, -1, "now");
    EXPECT_EQ(tesk_test::untime(all.drain()), "<pvr> : T BGP[    7]: now\r\n");
}

// A terminal that fails while lines are gathered is dropped at the end of
// the batch, from every router it was bound to.
TEST_F(FanOut, AFailedTerminalIsDroppedAtTheEndOfTheBatch) {
    ASSERT_EQ(tesk_add_vr("blue", 3), 0);
    tesk_test::Pty gone;
    ASSERT_EQ(tesk_add_term_to_vr(0, gone.path.c_str(), TESK_TARGET_ALL), 0);
    gone.close_master();
    tesk_fanout_batch_begin();
    tesk_vr_forward_log_msg(tesk_vrs_lookup_vr(3), 44, 7, 3, "lost");
    EXPECT_EQ(tesk_vgb->terms->list.count, 1);
    tesk_fanout_batch_end();
    EXPECT_EQ(tesk_vgb->terms->list.count, 0);
    EXPECT_EQ(tesk_vrs_lookup_vr(3)->terms->list.count, 0);
    EXPECT_EQ(tesk_vrs_lookup_vr(0)->terms->list.count, 0);
}

// A file closed or a router deleted while lines are gathered: what was
// gathered for it is written at the close, nothing is written after.
TEST_F(FanOut, FilesClosedWithinABatchKeepWhatTheyTook) {
    ASSERT_EQ(tesk_add_vr("blue", 3), 0);
    ASSERT_EQ(tesk_add_vr("red", 7), 0);
    ASSERT_EQ(tesk_set_log_file(3, nullptr), 0);
    ASSERT_EQ(tesk_set_log_file(7, nullptr), 0);
    const std::string blue_log = "/var/local/korvi/log/blue/blue-log";
    const std::string red_log = "/var/local/korvi/log/red/red-log";

    tesk_fanout_batch_begin();
    tesk_vr_forward_log_msg(tesk_vrs_lookup_vr(3), 44, 7, 6, "before");
    tesk_vr_forward_log_msg(tesk_vrs_lookup_vr(7), 44, 7, 6, "gone with red");
    ASSERT_EQ(tesk_unset_log_file(3), 0);
    ASSERT_EQ(tesk_del_vr("red", 7), 0);
    tesk_vr_forward_log_msg(tesk_vrs_lookup_vr(3), 44, 7, 6, "after");
    tesk_fanout_batch_end();

    EXPECT_EQ(tesk_test::untime(tesk_test::slurp(blue_log)),
              "T informational: BGP[    7]: before\n");
    EXPECT_EQ(tesk_test::untime(tesk_test::slurp(red_log)),
              "T informational: BGP[    7]: gone with red\n");
}

// Records one after the other that differ in one part of the head each: no
// line takes the head of the line before.
TEST_F(FanOut, EachLineHasItsOwnHead) {
    ASSERT_EQ(tesk_add_vr("blue", 3), 0);
    ASSERT_EQ(tesk_set_log_file(0, nullptr), 0);
    auto send = [](uint32_t vr, int prio, uint32_t module, uint32_t pid) {
        tesk_vr_forward_log_msg(tesk_vrs_lookup_vr(vr), module, pid, prio, "x");
    };
    tesk_fanout_batch_begin();
    send(3, 6, 44, 7);
    send(3, 6, 44, 7);
    send(3, 3, 44, 7);
    send(3, -1, 44, 7);
    send(3, -1, 1, 7);
    send(3, -1, 1, 8);
    send(0, -1, 1, 8);
    tesk_fanout_batch_end();
    ASSERT_EQ(tesk_del_vr("blue", 3), 0);
    ASSERT_EQ(tesk_add_vr("green", 3), 0);
    send(3, -1, 1, 8);
    EXPECT_EQ(tesk_test::untime(tesk_test::slurp("/var/local/korvi/log/pvr/pvr_log")),
              "blue  : T informational: BGP[    7]: x\n"
              "blue  : T informational: BGP[    7]: x\n"
              "blue  : T errors: BGP[    7]: x\n"
              "blue  : T BGP[    7]: x\n"
              "blue  : T RAQ[    7]: x\n"
              "blue  : T RAQ[    8]: x\n"
              "<pvr> : T RAQ[    8]: x\n"
              "green : T RAQ[    8]: x\n");
}

}  // namespace
