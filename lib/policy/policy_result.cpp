/*
 * Turns the result codes of policy handlers into the one-line messages shown to the user. Two
 * tables hold the texts, one for the prefix-list and route-map handlers and one for the
 * access-list handlers, each with its own fallback for codes it lacks. A code of 0 maps to no
 * text. lib_vty_return and _filter_cmd_ret print the text found, if any, and turn its presence
 * into the command result.
 */
#include "lib/policy/policy_result.h"

#include <array>

#include "lib/cli/cli.h"

namespace {

// One table row: a result code and the fixed text shown for it.
struct CodeText {
    int code;
    const char *text;
};

// Texts of the prefix-list and route-map handlers.
constexpr std::array kVtyTexts = {
    CodeText{POLICY_ERR_INVALID_COMMAND, "Invalid command"},
    CodeText{POLICY_ERR_INVALID_VALUE, "Invalid argument value"},
    CodeText{POLICY_ERR_MALFORMED_ADDRESS, "Malformed address"},
    CodeText{POLICY_ERR_NOT_FOUND, "This object doesn't exist"},
    CodeText{POLICY_ERR_EXISTS, "This object already exist"},
    CodeText{POLICY_ERR_BAD_TYPE, "Type must be permit/deny"},
    CodeText{POLICY_ERR_DUPLICATE, "Duplicate policy -- Insertion failed"},
    CodeText{POLICY_ERR_PREFIX_RANGE,
             "Invalid prefix range -- make sure: len < ge-value <= le-value, len < eq-value"},
    CodeText{POLICY_ERR_NO_RULE, "Can't find rule"},
    CodeText{POLICY_ERR_BAD_ARGUMENT, "Error: Argument is malformed"},
    CodeText{POLICY_ERR_NAME_EXISTS, "An Access list with this name already exists"},
    CodeText{POLICY_ERR_NO_MEMORY, "Out-of-memory"},
    CodeText{POLICY_ERR_LIMIT, "Limit exceeded"},
    CodeText{POLICY_ERR_PBR_ONLY, "Secondary nexthop configuration effects only when PBR enabled"},
    CodeText{POLICY_ERR_PREPEND_LIMIT,
             "Cannot add - exceeding maximum limit of 32 entries per command"},
    CodeText{POLICY_ERR_STRING_LENGTH, "String exceeded max length of (63)"},
    CodeText{POLICY_ERR_ENTRY_LIMIT,
             "Cannot add - exceeding maximum limit of 32 entries per command"},
};
// Text for any nonzero code missing from kVtyTexts; an access-list-only code such as
// POLICY_ERR_KERNEL_RULE gets this one from policy_result_str.
constexpr const char *kVtyDefault = "Unspecified error";

// Texts of the access-list handlers.
constexpr std::array kFilterTexts = {
    CodeText{POLICY_ERR_INVALID_COMMAND, "Invalid command"},
    CodeText{POLICY_ERR_INVALID_VALUE, "Invalid argument value"},
    CodeText{POLICY_ERR_MALFORMED_ADDRESS, "Malformed address"},
    CodeText{POLICY_ERR_NOT_FOUND, "This object doesn't exist"},
    CodeText{POLICY_ERR_EXISTS, "This object already exist"},
    CodeText{POLICY_ERR_BAD_TYPE, "Type must be permit/deny"},
    CodeText{POLICY_ERR_PREFIX_RANGE,
             "Invalid prefix range -- make sure: len < ge-value <= le-value"},
    CodeText{POLICY_ERR_NAME_EXISTS, "An Access list with this name already exists"},
    CodeText{POLICY_ERR_NO_MEMORY, "Out-of-memory"},
    CodeText{POLICY_ERR_LIMIT, "Limit exceeded"},
    CodeText{POLICY_ERR_EXT_NAME_EXISTS,
             "Duplicate name: extended korvi access list with this name already exists"},
    CodeText{POLICY_ERR_PROCESSING, "Error during procesing of command"},
    CodeText{POLICY_ERR_CREATE, "Can't create access-list"},
    CodeText{POLICY_ERR_STD_NAME_EXISTS,
             "Duplicate name: standard korvi access list with this name already exists"},
    CodeText{POLICY_ERR_LIST_NOT_FOUND, "Access-list not found"},
    CodeText{POLICY_ERR_FILTER_NOT_FOUND, "Access-list filter not found"},
    CodeText{POLICY_ERR_TYPE_CONFLICT, "A list with the same name but different type exists"},
    CodeText{POLICY_ERR_OPPOSITE_EXISTS, "Same filter but with the opposity access type exists"},
    CodeText{POLICY_ERR_KERNEL_RULE, "Failure to install kernel rule"},
    CodeText{POLICY_ERR_IGNORED_BITS, "IP address contains ignored bits"},
    CodeText{POLICY_ERR_ATTACHED,
             "Modification of ACL is not permitted when it is attached to Interface"},
    CodeText{POLICY_ERR_DUPLICATE_SEQ, "ERROR: Duplicate sequence number"},
    CodeText{POLICY_ERR_ACL_TYPE, "An Access list with different acl_type"},
    CodeText{POLICY_ERR_SEQ_EXCEEDED, "ERROR: Exceeded maximum sequence number"},
    CodeText{POLICY_ERR_NO_SEQ_ENTRY, "ERROR: No entry present with given sequence number"},
    CodeText{POLICY_ERR_HW_UNSUPPORTED, "parameters are not supported in hardware "},
    CodeText{POLICY_ERR_HW_RESOURCES, "No hardware resources for operation"},
    CodeText{POLICY_ERR_HW_FAILURE, "Hardware Eroor"},
};
// Fallback of the access-list table; POLICY_ERR_DUPLICATE, which is only in kVtyTexts, gets this
// text from policy_filter_result_str.
constexpr const char *kFilterDefault = "Unspecified error type";

// A linear search over a fixed table. The size parameter lets both arrays, which differ in length,
// share one function.
template <size_t N>
const char *find_text(const std::array<CodeText, N> &table, int code, const char *fallback) {
    // 0 means success and yields null before any row is read, which print_result turns into no
    // output.
    if (code == 0) {
        return nullptr;
    }
    // The first row with the code wins; different codes may share a text, as the two 32-entry
    // limits do in kVtyTexts.
    for (const CodeText &row : table) {
        if (row.code == code) {
            return row.text;
        }
    }
    return fallback;
}

// A null text means success: nothing is printed and the result is CLI_RESULT_OK. Any text is
// printed on one line after "% " and gives CLI_RESULT_ERROR.
int print_result(cli_ctx *ctx, const char *text) {
    if (text == nullptr) {
        return CLI_RESULT_OK;
    }
    // The text goes in as an argument, so a percent sign inside it is printed, not read as a
    // format; "%%" gives the single leading "%".
    cli_out(ctx, "%% %s\n", text);
    return CLI_RESULT_ERROR;
}

}  // namespace

extern "C" {

// Returns a string literal, which the caller must not free, or null for 0.
const char *policy_result_str(int code) {
    return find_text(kVtyTexts, code, kVtyDefault);
}

const char *policy_filter_result_str(int code) {
    return find_text(kFilterTexts, code, kFilterDefault);
}

// For example, code 0 returns CLI_RESULT_OK with no output, and an unknown nonzero code prints "%
// Unspecified error" and returns CLI_RESULT_ERROR.
int lib_vty_return(struct cli_ctx *ctx, int code) {
    return print_result(ctx, policy_result_str(code));
}

int _filter_cmd_ret(struct cli_ctx *ctx, int code) {
    return print_result(ctx, policy_filter_result_str(code));
}

}  // extern "C"
