/*
 * Checks two result printers against one table. For every code, lib_vty_return and _filter_cmd_ret
 * each print their own message into the captured output. Both return CLI_RESULT_OK for 0 and
 * CLI_RESULT_ERROR for any other code, including the unlisted codes 1 and -1.
 */
#include "lib/policy/policy_result.h"

#include <gtest/gtest.h>

#include <string>

#include "lib/cli/cli.h"
#include "tests/support/capture.h"

namespace {

struct ResultRow {
    int code;
    const char *vty;     // what lib_vty_return prints, "" for nothing
    const char *filter;  // what _filter_cmd_ret prints
};

// For each code, the message each printer gives. Where a printer has no text of its own for a
// code, it prints its generic line.
const ResultRow kRows[] = {
    {0, "", ""},
    {POLICY_ERR_INVALID_VALUE, "% Invalid argument value\n", "% Invalid argument value\n"},
    {POLICY_ERR_NOT_FOUND, "% This object doesn't exist\n", "% This object doesn't exist\n"},
    {POLICY_ERR_DUPLICATE, "% Duplicate policy -- Insertion failed\n",
     "% Unspecified error type\n"},
    {POLICY_ERR_PREFIX_RANGE,
     "% Invalid prefix range -- make sure: len < ge-value <= le-value, len < eq-value\n",
     "% Invalid prefix range -- make sure: len < ge-value <= le-value\n"},
    {POLICY_ERR_NO_MAP, "% Unspecified error\n", "% Unspecified error type\n"},
    {POLICY_ERR_NO_INDEX, "% Unspecified error\n", "% Unspecified error type\n"},
    {POLICY_ERR_EXT_NAME_EXISTS, "% Unspecified error\n",
     "% Duplicate name: extended korvi access list with this name already exists\n"},
    {POLICY_ERR_OPPOSITE_EXISTS, "% Unspecified error\n",
     "% Same filter but with the opposity access type exists\n"},
    {POLICY_ERR_PREPEND_LIMIT, "% Cannot add - exceeding maximum limit of 32 entries per command\n",
     "% Unspecified error type\n"},
    {POLICY_ERR_ENTRY_LIMIT, "% Cannot add - exceeding maximum limit of 32 entries per command\n",
     "% Unspecified error type\n"},
    {POLICY_ERR_STRING_LENGTH, "% String exceeded max length of (63)\n",
     "% Unspecified error type\n"},
    {POLICY_ERR_HW_UNSUPPORTED, "% Unspecified error\n",
     "% parameters are not supported in hardware \n"},
    {POLICY_ERR_HW_FAILURE, "% Unspecified error\n", "% Hardware Eroor\n"},
    {1, "% Unspecified error\n", "% Unspecified error type\n"},
    {-1, "% Unspecified error\n", "% Unspecified error type\n"},
};

TEST(PolicyResult, EachPrinterPrintsItsOwnTextAndGivesTheHandlerResult) {
    for (const ResultRow &r : kRows) {
        std::string out;
        // A fresh context per row sends the printed text into out through capture.
        cli_ctx ctx{};
        ctx.out = capture;
        ctx.out_arg = &out;
        int expected = r.code == 0 ? CLI_RESULT_OK : CLI_RESULT_ERROR;
        EXPECT_EQ(lib_vty_return(&ctx, r.code), expected) << r.code;
        EXPECT_EQ(out, r.vty) << r.code;
        // Clearing between the two printers keeps each comparison to one printer's text.
        out.clear();
        EXPECT_EQ(_filter_cmd_ret(&ctx, r.code), expected) << r.code;
        EXPECT_EQ(out, r.filter) << r.code;
    }
}

}  // namespace
