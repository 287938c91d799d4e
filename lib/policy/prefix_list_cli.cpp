/*
 * Defines the IPv4 and IPv6 prefix-list commands and installs them into a command tree, either in
 * a daemon that holds the lists or in the management module. Each command record pairs a syntax
 * string with a handler and a help array; entry handlers are template instances whose parameters
 * give the argv position of each variable word, and they all meet in vty_prefix_list_entry_modify,
 * which reads numbers and the deny or permit kind and calls prefix_list_entry_set or
 * prefix_list_entry_unset. Description, sequence-number, show and clear handlers pass their words
 * on directly. Per family, a Family record sorts the records into install groups that init_family
 * or init_family_omu walk with each group's mode and privilege.
 */
#include "lib/policy/prefix_list_cli.h"

#include <array>

#include "lib/cli/cli_parse.h"
#include "lib/core/lib.h"
#include "lib/core/memory.h"
#include "lib/core/modbmap.h"
#include "lib/fmt/prefix_types.h"
#include "lib/policy/policy_result.h"
#include "lib/policy/prefix_list.h"
#include "lib/policy/prefix_list_api.h"
#include "lib/policy/prefix_list_conf.h"
#include "lib/policy/prefix_list_show.h"
#include "pal/pal_assert.h"

namespace {

// Unit name that tree_of gives to pal_assert_unit.
constexpr const char *kUnit = "plist_cli";

// An argument by position; NULL when the command has no word there.
const char *arg(int argc, char **argv, int pos) {
    // Negative or past-the-end positions give NULL, which is how the template value -1 marks a
    // word the command does not have.
    return pos >= 0 && pos < argc ? argv[pos] : nullptr;
}

// Missing text and text cmd_str2int rejects both give 0, the value the configuration calls read as
// not given, so an unreadable seq or ge acts as if absent.
uint32_t read_number(const char *text) {
    if (text == nullptr) {
        return 0;
    }
    int error = 0;
    uint32_t v = cmd_str2int(text, &error);
    return error == 0 ? v : 0;
}

// Entry commands: the list name is always the first word; the other words
// stand where the template says (-1: not in this command).
template <uint16_t Afi, int Set, int Seq, int Type, int Prefix, int Ge, int Le, int Eq>
int entry_handler(cli_ctx *ctx, int argc, char **argv) {
    return lib_vty_return(
        ctx, vty_prefix_list_entry_modify(ctx, Afi, arg(argc, argv, 0), arg(argc, argv, Seq),
                                          arg(argc, argv, Type), arg(argc, argv, Prefix),
                                          arg(argc, argv, Ge), arg(argc, argv, Le),
                                          arg(argc, argv, Eq), Set));
}

template <uint16_t Afi>
int list_delete(cli_ctx *ctx, int argc, char **argv) {
    // With every position -1 only the name is non-NULL, which vty_prefix_list_entry_modify, with
    // Set 0, turns into deleting the whole list.
    return entry_handler<Afi, 0, -1, -1, -1, -1, -1, -1>(ctx, argc, argv);
}

template <uint16_t Afi>
int description_set(cli_ctx *ctx, int argc, char **argv) {
    // argv[0] is the name and argv[1] the first text word; fewer than two words cannot form a
    // description.
    if (argc < 2) {
        return lib_vty_return(ctx, POLICY_ERR_INVALID_COMMAND);
    }
    // The free text may come as several words.
    char *joined = argc > 2 ? argv_concat(argv, argc, 1) : nullptr;
    // joined is NULL for a one-word text, and argv[1] is then passed as it stands.
    int rc = prefix_list_description_set(ctx->vr, Afi, argv[0], joined ? joined : argv[1]);
    // Released right after the call; prefix_list_description_set copies the text into its own
    // buffer, so nothing keeps pointing at it.
    pal_mem_free(MTYPE_CLI_ARG, joined);
    return lib_vty_return(ctx, rc);
}

template <uint16_t Afi>
int description_unset(cli_ctx *ctx, int argc, char **argv) {
    // Only the name is used; the "no ... description LINE" form also lands here and its text is
    // ignored.
    return lib_vty_return(ctx, prefix_list_description_unset(ctx->vr, Afi, arg(argc, argv, 0)));
}

template <uint16_t Afi>
int seqnum_set(cli_ctx *ctx, int, char **) {
    // The command has no variable words, so argc and argv go unused.
    return lib_vty_return(ctx, prefix_list_sequence_number_set(ctx->vr, Afi));
}

template <uint16_t Afi>
int seqnum_unset(cli_ctx *ctx, int, char **) {
    // Clears the same per-family flag that seqnum_set raises.
    return lib_vty_return(ctx, prefix_list_sequence_number_unset(ctx->vr, Afi));
}

template <uint16_t Afi, int Name, int Seq, int View>
int show_list(cli_ctx *ctx, int argc, char **argv) {
    // Name and Seq are -1 in forms without those words; View is each form's constant: 1 in the
    // summary forms, 2 in detail, 3 in the seq form, 0 otherwise.
    return vty_show_prefix_list(ctx, Afi, arg(argc, argv, Name), arg(argc, argv, Seq), View);
}

template <uint16_t Afi, int View>
int show_prefix(cli_ctx *ctx, int argc, char **argv) {
    // Name and prefix are always argv[0] and argv[1]; the plain, longer and first-match forms
    // differ only in View (0, 4, 5).
    return vty_show_prefix_list_prefix(ctx, Afi, arg(argc, argv, 0), arg(argc, argv, 1), View);
}

template <uint16_t Afi, int Name, int Prefix>
int clear_list(cli_ctx *ctx, int argc, char **argv) {
    // The three clear forms pass NULL for whichever of name and prefix they lack.
    return vty_clear_prefix_list(ctx, Afi, arg(argc, argv, Name), arg(argc, argv, Prefix));
}

// Help strings, one per word; a word has the same help in every record.
#define H_NO "Negate a command or set its defaults"
// The arrays below pick these strings word by word, so a change here reaches every record that
// uses the word.
#define H_SHOW "Show running system information"
#define H_CLEAR "Reset functions"
#define H_IP "Internet Protocol (IP)"
#define H_IPV6 "Internet Protocol version 6 (IPv6)"
#define H_PLIST "Build a prefix list"
#define H_PLIST_CLEAR "Clear a prefix list"
#define H_WORD "Name of a prefix list"
#define H_SEQ "Sequence number of an entry"
#define H_SEQNUM "Sequence number"
#define H_DENY "Specify packets to reject"
#define H_PERMIT "Specify packets to forward"
#define H_P4 "IP prefix <network>/<length>, e.g., 35.0.0.0/8"
#define H_P6 "IPv6 prefix <network>/<length>, e.g., 3ffe::/16"
#define H_ANY4 "Any prefix match. Same as \"0.0.0.0/0 le 32\""
#define H_ANY4_NO "Any prefix match.  Same as \"0.0.0.0/0 le 32\""
#define H_ANY6 "Any prefix match.  Same as \"::0/0 le 128\""
#define H_GE "Minimum prefix length to be matched"
#define H_LE "Maximum prefix length to be matched"
#define H_EQ "Exact prefix length to be matched"
// The _LEN strings describe the number after ge, le or eq; H_GE, H_LE and H_EQ describe the
// keyword itself.
#define H_GE_LEN "Minimum prefix length"
#define H_LE_LEN "Maximum prefix length"
#define H_EQ_LEN "Exact prefix length"
#define H_DESC "Prefix-list specific description"
// The stored length is bounded by PREFIX_LIST_DESC_MAX in prefix_list_description_set, not by this
// text.
#define H_LINE "Up to 80 characters describing this prefix-list"
// Help for the commands that raise or clear the per-family seqnum flag on the master.
#define H_SEQNUMBER "Include/exclude sequence numbers in NVGEN"
#define H_SUMMARY "Summary of prefix lists"
#define H_DETAIL "Detail of prefix lists"
// Keywords that follow the prefix in the two lookup variants of show.
#define H_LONGER "Lookup longer prefix"
#define H_FIRST_MATCH "First matched prefix"

// clang-format off
const char *kHelp_ip_prefix_list_cli[] = {H_IP, H_PLIST, H_WORD, H_DENY, H_PERMIT, H_P4, H_ANY4, nullptr};
// One slot per keyword, variable word or alternative, in syntax order, ended by nullptr: "ip
// prefix-list WORD (deny|permit) A.B.C.D/M ge <0-32>" has eight slots: ip, prefix-list, WORD,
// deny, permit, the prefix, ge and its number.
const char *kHelp_ip_prefix_list_ge_cli[] = {H_IP, H_PLIST, H_WORD, H_DENY, H_PERMIT, H_P4, H_GE, H_GE_LEN, nullptr};
const char *kHelp_ip_prefix_list_ge_le_cli[] = {H_IP, H_PLIST, H_WORD, H_DENY, H_PERMIT, H_P4, H_GE, H_GE_LEN, H_LE, H_LE_LEN, nullptr};
const char *kHelp_ip_prefix_list_le_cli[] = {H_IP, H_PLIST, H_WORD, H_DENY, H_PERMIT, H_P4, H_LE, H_LE_LEN, nullptr};
// The le-then-ge arrays follow their own syntax order, so they differ from the ge-then-le ones
// only in the order of the last four strings.
const char *kHelp_ip_prefix_list_le_ge_cli[] = {H_IP, H_PLIST, H_WORD, H_DENY, H_PERMIT, H_P4, H_LE, H_LE_LEN, H_GE, H_GE_LEN, nullptr};
// seq adds two slots right after WORD, the keyword and its number.
const char *kHelp_ip_prefix_list_seq_cli[] = {H_IP, H_PLIST, H_WORD, H_SEQ, H_SEQNUM, H_DENY, H_PERMIT, H_P4, H_ANY4, nullptr};
const char *kHelp_ip_prefix_list_seq_ge_cli[] = {H_IP, H_PLIST, H_WORD, H_SEQ, H_SEQNUM, H_DENY, H_PERMIT, H_P4, H_GE, H_GE_LEN, nullptr};
const char *kHelp_ip_prefix_list_seq_ge_le_cli[] = {H_IP, H_PLIST, H_WORD, H_SEQ, H_SEQNUM, H_DENY, H_PERMIT, H_P4, H_GE, H_GE_LEN, H_LE, H_LE_LEN, nullptr};
const char *kHelp_ip_prefix_list_seq_le_cli[] = {H_IP, H_PLIST, H_WORD, H_SEQ, H_SEQNUM, H_DENY, H_PERMIT, H_P4, H_LE, H_LE_LEN, nullptr};
const char *kHelp_ip_prefix_list_seq_le_ge_cli[] = {H_IP, H_PLIST, H_WORD, H_SEQ, H_SEQNUM, H_DENY, H_PERMIT, H_P4, H_LE, H_LE_LEN, H_GE, H_GE_LEN, nullptr};
// The whole-list delete needs four slots: no, ip, prefix-list and the name.
const char *kHelp_no_ip_prefix_list_cli[] = {H_NO, H_IP, H_PLIST, H_WORD, nullptr};
// The any alternative takes its own slot after the prefix, as in the set form.
const char *kHelp_no_ip_prefix_list_prefix_cli[] = {H_NO, H_IP, H_PLIST, H_WORD, H_DENY, H_PERMIT, H_P4, H_ANY4_NO, nullptr};
const char *kHelp_no_ip_prefix_list_ge_cli[] = {H_NO, H_IP, H_PLIST, H_WORD, H_DENY, H_PERMIT, H_P4, H_GE, H_GE_LEN, nullptr};
const char *kHelp_no_ip_prefix_list_ge_le_cli[] = {H_NO, H_IP, H_PLIST, H_WORD, H_DENY, H_PERMIT, H_P4, H_GE, H_GE_LEN, H_LE, H_LE_LEN, nullptr};
const char *kHelp_no_ip_prefix_list_le_cli[] = {H_NO, H_IP, H_PLIST, H_WORD, H_DENY, H_PERMIT, H_P4, H_LE, H_LE_LEN, nullptr};
const char *kHelp_no_ip_prefix_list_le_ge_cli[] = {H_NO, H_IP, H_PLIST, H_WORD, H_DENY, H_PERMIT, H_P4, H_LE, H_LE_LEN, H_GE, H_GE_LEN, nullptr};
const char *kHelp_no_ip_prefix_list_seq_cli[] = {H_NO, H_IP, H_PLIST, H_WORD, H_SEQ, H_SEQNUM, H_DENY, H_PERMIT, H_P4, H_ANY4_NO, nullptr};
const char *kHelp_no_ip_prefix_list_seq_ge_cli[] = {H_NO, H_IP, H_PLIST, H_WORD, H_SEQ, H_SEQNUM, H_DENY, H_PERMIT, H_P4, H_GE, H_GE_LEN, nullptr};
const char *kHelp_no_ip_prefix_list_seq_ge_le_cli[] = {H_NO, H_IP, H_PLIST, H_WORD, H_SEQ, H_SEQNUM, H_DENY, H_PERMIT, H_P4, H_GE, H_GE_LEN, H_LE, H_LE_LEN, nullptr};
const char *kHelp_no_ip_prefix_list_seq_le_cli[] = {H_NO, H_IP, H_PLIST, H_WORD, H_SEQ, H_SEQNUM, H_DENY, H_PERMIT, H_P4, H_LE, H_LE_LEN, nullptr};
const char *kHelp_no_ip_prefix_list_seq_le_ge_cli[] = {H_NO, H_IP, H_PLIST, H_WORD, H_SEQ, H_SEQNUM, H_DENY, H_PERMIT, H_P4, H_LE, H_LE_LEN, H_GE, H_GE_LEN, nullptr};
// description LINE takes two slots; LINE is the free text that description_set may receive as
// several words.
const char *kHelp_ip_prefix_list_description_cli[] = {H_IP, H_PLIST, H_WORD, H_DESC, H_LINE, nullptr};
const char *kHelp_no_ip_prefix_list_description_cli[] = {H_NO, H_IP, H_PLIST, H_WORD, H_DESC, nullptr};
const char *kHelp_no_ip_prefix_list_description_arg_cli[] = {H_NO, H_IP, H_PLIST, H_WORD, H_DESC, H_LINE, nullptr};
// No list name: the setting belongs to the family, not to a list.
const char *kHelp_ip_prefix_list_sequence_number_cli[] = {H_IP, H_PLIST, H_SEQNUMBER, nullptr};
const char *kHelp_no_ip_prefix_list_sequence_number_cli[] = {H_NO, H_IP, H_PLIST, H_SEQNUMBER, nullptr};
const char *kHelp_show_ip_prefix_list_cli[] = {H_SHOW, H_IP, H_PLIST, nullptr};
// A named show adds H_WORD; the seq variant adds the keyword and its number after it.
const char *kHelp_show_ip_prefix_list_name_cli[] = {H_SHOW, H_IP, H_PLIST, H_WORD, nullptr};
const char *kHelp_show_ip_prefix_list_name_seq_cli[] = {H_SHOW, H_IP, H_PLIST, H_WORD, H_SEQ, H_SEQNUM, nullptr};
const char *kHelp_show_ip_prefix_list_prefix_cli[] = {H_SHOW, H_IP, H_PLIST, H_WORD, H_P4, nullptr};
const char *kHelp_show_ip_prefix_list_prefix_longer_cli[] = {H_SHOW, H_IP, H_PLIST, H_WORD, H_P4, H_LONGER, nullptr};
const char *kHelp_show_ip_prefix_list_prefix_first_match_cli[] = {H_SHOW, H_IP, H_PLIST, H_WORD, H_P4, H_FIRST_MATCH, nullptr};
// summary and detail come before the optional name, so their slot precedes H_WORD.
const char *kHelp_show_ip_prefix_list_summary_cli[] = {H_SHOW, H_IP, H_PLIST, H_SUMMARY, nullptr};
const char *kHelp_show_ip_prefix_list_summary_name_cli[] = {H_SHOW, H_IP, H_PLIST, H_SUMMARY, H_WORD, nullptr};
const char *kHelp_show_ip_prefix_list_detail_cli[] = {H_SHOW, H_IP, H_PLIST, H_DETAIL, nullptr};
const char *kHelp_show_ip_prefix_list_detail_name_cli[] = {H_SHOW, H_IP, H_PLIST, H_DETAIL, H_WORD, nullptr};
// The IPv4 clear arrays use H_PLIST_CLEAR for the prefix-list keyword.
const char *kHelp_clear_ip_prefix_list_cli[] = {H_CLEAR, H_IP, H_PLIST_CLEAR, nullptr};
const char *kHelp_clear_ip_prefix_list_name_cli[] = {H_CLEAR, H_IP, H_PLIST_CLEAR, H_WORD, nullptr};
const char *kHelp_clear_ip_prefix_list_name_prefix_cli[] = {H_CLEAR, H_IP, H_PLIST_CLEAR, H_WORD, H_P4, nullptr};
// IPv6 arrays follow the IPv4 ones slot for slot, with H_IPV6, H_P6 and H_ANY6 for the IPv4
// strings.
const char *kHelp_ipv6_prefix_list_cli[] = {H_IPV6, H_PLIST, H_WORD, H_DENY, H_PERMIT, H_P6, H_ANY6, nullptr};
const char *kHelp_ipv6_prefix_list_ge_cli[] = {H_IPV6, H_PLIST, H_WORD, H_DENY, H_PERMIT, H_P6, H_GE, H_GE_LEN, nullptr};
const char *kHelp_ipv6_prefix_list_ge_le_cli[] = {H_IPV6, H_PLIST, H_WORD, H_DENY, H_PERMIT, H_P6, H_GE, H_GE_LEN, H_LE, H_LE_LEN, nullptr};
const char *kHelp_ipv6_prefix_list_le_cli[] = {H_IPV6, H_PLIST, H_WORD, H_DENY, H_PERMIT, H_P6, H_LE, H_LE_LEN, nullptr};
const char *kHelp_ipv6_prefix_list_le_ge_cli[] = {H_IPV6, H_PLIST, H_WORD, H_DENY, H_PERMIT, H_P6, H_LE, H_LE_LEN, H_GE, H_GE_LEN, nullptr};
const char *kHelp_ipv6_prefix_list_seq_cli[] = {H_IPV6, H_PLIST, H_WORD, H_SEQ, H_SEQNUM, H_DENY, H_PERMIT, H_P6, H_ANY6, nullptr};
const char *kHelp_ipv6_prefix_list_seq_ge_cli[] = {H_IPV6, H_PLIST, H_WORD, H_SEQ, H_SEQNUM, H_DENY, H_PERMIT, H_P6, H_GE, H_GE_LEN, nullptr};
const char *kHelp_ipv6_prefix_list_seq_ge_le_cli[] = {H_IPV6, H_PLIST, H_WORD, H_SEQ, H_SEQNUM, H_DENY, H_PERMIT, H_P6, H_GE, H_GE_LEN, H_LE, H_LE_LEN, nullptr};
const char *kHelp_ipv6_prefix_list_seq_le_cli[] = {H_IPV6, H_PLIST, H_WORD, H_SEQ, H_SEQNUM, H_DENY, H_PERMIT, H_P6, H_LE, H_LE_LEN, nullptr};
const char *kHelp_ipv6_prefix_list_seq_le_ge_cli[] = {H_IPV6, H_PLIST, H_WORD, H_SEQ, H_SEQNUM, H_DENY, H_PERMIT, H_P6, H_LE, H_LE_LEN, H_GE, H_GE_LEN, nullptr};
const char *kHelp_no_ipv6_prefix_list_cli[] = {H_NO, H_IPV6, H_PLIST, H_WORD, nullptr};
const char *kHelp_no_ipv6_prefix_list_prefix_cli[] = {H_NO, H_IPV6, H_PLIST, H_WORD, H_DENY, H_PERMIT, H_P6, H_ANY6, nullptr};
const char *kHelp_no_ipv6_prefix_list_ge_cli[] = {H_NO, H_IPV6, H_PLIST, H_WORD, H_DENY, H_PERMIT, H_P6, H_GE, H_GE_LEN, nullptr};
const char *kHelp_no_ipv6_prefix_list_ge_le_cli[] = {H_NO, H_IPV6, H_PLIST, H_WORD, H_DENY, H_PERMIT, H_P6, H_GE, H_GE_LEN, H_LE, H_LE_LEN, nullptr};
const char *kHelp_no_ipv6_prefix_list_le_cli[] = {H_NO, H_IPV6, H_PLIST, H_WORD, H_DENY, H_PERMIT, H_P6, H_LE, H_LE_LEN, nullptr};
const char *kHelp_no_ipv6_prefix_list_le_ge_cli[] = {H_NO, H_IPV6, H_PLIST, H_WORD, H_DENY, H_PERMIT, H_P6, H_LE, H_LE_LEN, H_GE, H_GE_LEN, nullptr};
const char *kHelp_no_ipv6_prefix_list_seq_cli[] = {H_NO, H_IPV6, H_PLIST, H_WORD, H_SEQ, H_SEQNUM, H_DENY, H_PERMIT, H_P6, H_ANY6, nullptr};
const char *kHelp_no_ipv6_prefix_list_seq_ge_cli[] = {H_NO, H_IPV6, H_PLIST, H_WORD, H_SEQ, H_SEQNUM, H_DENY, H_PERMIT, H_P6, H_GE, H_GE_LEN, nullptr};
const char *kHelp_no_ipv6_prefix_list_seq_ge_le_cli[] = {H_NO, H_IPV6, H_PLIST, H_WORD, H_SEQ, H_SEQNUM, H_DENY, H_PERMIT, H_P6, H_GE, H_GE_LEN, H_LE, H_LE_LEN, nullptr};
const char *kHelp_no_ipv6_prefix_list_seq_le_cli[] = {H_NO, H_IPV6, H_PLIST, H_WORD, H_SEQ, H_SEQNUM, H_DENY, H_PERMIT, H_P6, H_LE, H_LE_LEN, nullptr};
const char *kHelp_no_ipv6_prefix_list_seq_le_ge_cli[] = {H_NO, H_IPV6, H_PLIST, H_WORD, H_SEQ, H_SEQNUM, H_DENY, H_PERMIT, H_P6, H_LE, H_LE_LEN, H_GE, H_GE_LEN, nullptr};
// IPv6 description and sequence-number help differ from the IPv4 arrays only in the family word.
const char *kHelp_ipv6_prefix_list_description_cli[] = {H_IPV6, H_PLIST, H_WORD, H_DESC, H_LINE, nullptr};
const char *kHelp_no_ipv6_prefix_list_description_cli[] = {H_NO, H_IPV6, H_PLIST, H_WORD, H_DESC, nullptr};
const char *kHelp_no_ipv6_prefix_list_description_arg_cli[] = {H_NO, H_IPV6, H_PLIST, H_WORD, H_DESC, H_LINE, nullptr};
const char *kHelp_ipv6_prefix_list_sequence_number_cli[] = {H_IPV6, H_PLIST, H_SEQNUMBER, nullptr};
const char *kHelp_no_ipv6_prefix_list_sequence_number_cli[] = {H_NO, H_IPV6, H_PLIST, H_SEQNUMBER, nullptr};
const char *kHelp_show_ipv6_prefix_list_cli[] = {H_SHOW, H_IPV6, H_PLIST, nullptr};
const char *kHelp_show_ipv6_prefix_list_name_cli[] = {H_SHOW, H_IPV6, H_PLIST, H_WORD, nullptr};
const char *kHelp_show_ipv6_prefix_list_name_seq_cli[] = {H_SHOW, H_IPV6, H_PLIST, H_WORD, H_SEQ, H_SEQNUM, nullptr};
const char *kHelp_show_ipv6_prefix_list_prefix_cli[] = {H_SHOW, H_IPV6, H_PLIST, H_WORD, H_P6, nullptr};
const char *kHelp_show_ipv6_prefix_list_prefix_longer_cli[] = {H_SHOW, H_IPV6, H_PLIST, H_WORD, H_P6, H_LONGER, nullptr};
const char *kHelp_show_ipv6_prefix_list_prefix_first_match_cli[] = {H_SHOW, H_IPV6, H_PLIST, H_WORD, H_P6, H_FIRST_MATCH, nullptr};
const char *kHelp_show_ipv6_prefix_list_summary_cli[] = {H_SHOW, H_IPV6, H_PLIST, H_SUMMARY, nullptr};
const char *kHelp_show_ipv6_prefix_list_summary_name_cli[] = {H_SHOW, H_IPV6, H_PLIST, H_SUMMARY, H_WORD, nullptr};
const char *kHelp_show_ipv6_prefix_list_detail_cli[] = {H_SHOW, H_IPV6, H_PLIST, H_DETAIL, nullptr};
const char *kHelp_show_ipv6_prefix_list_detail_name_cli[] = {H_SHOW, H_IPV6, H_PLIST, H_DETAIL, H_WORD, nullptr};
const char *kHelp_clear_ipv6_prefix_list_cli[] = {H_CLEAR, H_IPV6, H_PLIST, nullptr};
const char *kHelp_clear_ipv6_prefix_list_name_cli[] = {H_CLEAR, H_IPV6, H_PLIST, H_WORD, nullptr};
const char *kHelp_clear_ipv6_prefix_list_name_prefix_cli[] = {H_CLEAR, H_IPV6, H_PLIST, H_WORD, H_P6, nullptr};
// Help for the eq records kept outside extern "C" further down.
const char *kHelp_ip_prefix_list_seq_eq_cli[] = {H_IP, H_PLIST, H_WORD, H_SEQ, H_SEQNUM, H_DENY, H_PERMIT, H_P4, H_EQ, H_EQ_LEN, nullptr};
const char *kHelp_ip_prefix_list_eq_cli[] = {H_IP, H_PLIST, H_WORD, H_DENY, H_PERMIT, H_P4, H_EQ, H_EQ_LEN, nullptr};
const char *kHelp_no_ip_prefix_list_seq_eq_cli[] = {H_NO, H_IP, H_PLIST, H_WORD, H_SEQ, H_SEQNUM, H_DENY, H_PERMIT, H_P4, H_EQ, H_EQ_LEN, nullptr};
const char *kHelp_no_ip_prefix_list_eq_cli[] = {H_NO, H_IP, H_PLIST, H_WORD, H_DENY, H_PERMIT, H_P4, H_EQ, H_EQ_LEN, nullptr};
// clang-format on

}  // namespace

extern "C" {

// clang-format off
struct cli_element ip_prefix_list_cli = CLI_ELEMENT("ip prefix-list WORD (deny|permit) (A.B.C.D/M|any)", (entry_handler<AFI_IP, 1, -1, 1, 2, -1, -1, -1>), kHelp_ip_prefix_list_cli);
// ge form: argv is name, type, prefix, ge number, so Ge 3 and the absent seq, le and eq are -1.
struct cli_element ip_prefix_list_ge_cli = CLI_ELEMENT("ip prefix-list WORD (deny|permit) A.B.C.D/M ge <0-32> ", (entry_handler<AFI_IP, 1, -1, 1, 2, 3, -1, -1>), kHelp_ip_prefix_list_ge_cli);
// Both bounds: ge number at 3, le number at 4.
struct cli_element ip_prefix_list_ge_le_cli = CLI_ELEMENT("ip prefix-list WORD (deny|permit) A.B.C.D/M ge <0-32> le <0-32> ", (entry_handler<AFI_IP, 1, -1, 1, 2, 3, 4, -1>), kHelp_ip_prefix_list_ge_le_cli);
struct cli_element ip_prefix_list_le_cli = CLI_ELEMENT("ip prefix-list WORD (deny|permit) A.B.C.D/M le <0-32> ", (entry_handler<AFI_IP, 1, -1, 1, 2, -1, 3, -1>), kHelp_ip_prefix_list_le_cli);
// Same words as the ge-le form in the other order, so Ge and Le swap to 4 and 3; both forms reach
// prefix_list_entry_set with the same numbers.
struct cli_element ip_prefix_list_le_ge_cli = CLI_ELEMENT("ip prefix-list WORD (deny|permit) A.B.C.D/M le <0-32> ge <0-32> ", (entry_handler<AFI_IP, 1, -1, 1, 2, 4, 3, -1>), kHelp_ip_prefix_list_le_ge_cli);
// With seq the number takes argv[1] and every later word moves one place, type to 2 and prefix to
// 3; the syntax range starts at 1, leaving 0 free to mean not given.
struct cli_element ip_prefix_list_seq_cli = CLI_ELEMENT("ip prefix-list WORD seq <1-4294967295> (deny|permit) (A.B.C.D/M|any)", (entry_handler<AFI_IP, 1, 1, 2, 3, -1, -1, -1>), kHelp_ip_prefix_list_seq_cli);
// seq plus ge: Ge moves to 4, one past the plain ge form.
struct cli_element ip_prefix_list_seq_ge_cli = CLI_ELEMENT("ip prefix-list WORD seq <1-4294967295> (deny|permit) A.B.C.D/M ge <0-32> ", (entry_handler<AFI_IP, 1, 1, 2, 3, 4, -1, -1>), kHelp_ip_prefix_list_seq_ge_cli);
struct cli_element ip_prefix_list_seq_ge_le_cli = CLI_ELEMENT("ip prefix-list WORD seq <1-4294967295> (deny|permit) A.B.C.D/M ge <0-32> le <0-32> ", (entry_handler<AFI_IP, 1, 1, 2, 3, 4, 5, -1>), kHelp_ip_prefix_list_seq_ge_le_cli);
struct cli_element ip_prefix_list_seq_le_cli = CLI_ELEMENT("ip prefix-list WORD seq <1-4294967295> (deny|permit) A.B.C.D/M le <0-32> ", (entry_handler<AFI_IP, 1, 1, 2, 3, -1, 4, -1>), kHelp_ip_prefix_list_seq_le_cli);
// seq with le then ge: le number at 4, ge number at 5, hence Ge 5 and Le 4.
struct cli_element ip_prefix_list_seq_le_ge_cli = CLI_ELEMENT("ip prefix-list WORD seq <1-4294967295> (deny|permit) A.B.C.D/M le <0-32> ge <0-32> ", (entry_handler<AFI_IP, 1, 1, 2, 3, 5, 4, -1>), kHelp_ip_prefix_list_seq_le_ge_cli);
// Whole-list delete through list_delete, an entry handler that passes nothing but the name.
struct cli_element no_ip_prefix_list_cli = CLI_ELEMENT("no ip prefix-list WORD", (list_delete<AFI_IP>), kHelp_no_ip_prefix_list_cli);
// Set 0 sends the same words to prefix_list_entry_unset; with a prefix present this removes one
// entry, not the list.
struct cli_element no_ip_prefix_list_prefix_cli = CLI_ELEMENT("no ip prefix-list WORD (deny|permit) (A.B.C.D/M|any)", (entry_handler<AFI_IP, 0, -1, 1, 2, -1, -1, -1>), kHelp_no_ip_prefix_list_prefix_cli);
struct cli_element no_ip_prefix_list_ge_cli = CLI_ELEMENT("no ip prefix-list WORD (deny|permit) A.B.C.D/M ge <0-32> ", (entry_handler<AFI_IP, 0, -1, 1, 2, 3, -1, -1>), kHelp_no_ip_prefix_list_ge_cli);
struct cli_element no_ip_prefix_list_ge_le_cli = CLI_ELEMENT("no ip prefix-list WORD (deny|permit) A.B.C.D/M ge <0-32> le <0-32> ", (entry_handler<AFI_IP, 0, -1, 1, 2, 3, 4, -1>), kHelp_no_ip_prefix_list_ge_le_cli);
struct cli_element no_ip_prefix_list_le_cli = CLI_ELEMENT("no ip prefix-list WORD (deny|permit) A.B.C.D/M le <0-32> ", (entry_handler<AFI_IP, 0, -1, 1, 2, -1, 3, -1>), kHelp_no_ip_prefix_list_le_cli);
// Removal mirrors the set form's positions: Ge 4, Le 3.
struct cli_element no_ip_prefix_list_le_ge_cli = CLI_ELEMENT("no ip prefix-list WORD (deny|permit) A.B.C.D/M le <0-32> ge <0-32> ", (entry_handler<AFI_IP, 0, -1, 1, 2, 4, 3, -1>), kHelp_no_ip_prefix_list_le_ge_cli);
struct cli_element no_ip_prefix_list_seq_cli = CLI_ELEMENT("no ip prefix-list WORD seq <1-4294967295> (deny|permit) (A.B.C.D/M|any)", (entry_handler<AFI_IP, 0, 1, 2, 3, -1, -1, -1>), kHelp_no_ip_prefix_list_seq_cli);
struct cli_element no_ip_prefix_list_seq_ge_cli = CLI_ELEMENT("no ip prefix-list WORD seq <1-4294967295> (deny|permit) A.B.C.D/M ge <0-32> ", (entry_handler<AFI_IP, 0, 1, 2, 3, 4, -1, -1>), kHelp_no_ip_prefix_list_seq_ge_cli);
struct cli_element no_ip_prefix_list_seq_ge_le_cli = CLI_ELEMENT("no ip prefix-list WORD seq <1-4294967295> (deny|permit) A.B.C.D/M ge <0-32> le <0-32> ", (entry_handler<AFI_IP, 0, 1, 2, 3, 4, 5, -1>), kHelp_no_ip_prefix_list_seq_ge_le_cli);
struct cli_element no_ip_prefix_list_seq_le_cli = CLI_ELEMENT("no ip prefix-list WORD seq <1-4294967295> (deny|permit) A.B.C.D/M le <0-32> ", (entry_handler<AFI_IP, 0, 1, 2, 3, -1, 4, -1>), kHelp_no_ip_prefix_list_seq_le_cli);
struct cli_element no_ip_prefix_list_seq_le_ge_cli = CLI_ELEMENT("no ip prefix-list WORD seq <1-4294967295> (deny|permit) A.B.C.D/M le <0-32> ge <0-32> ", (entry_handler<AFI_IP, 0, 1, 2, 3, 5, 4, -1>), kHelp_no_ip_prefix_list_seq_le_ge_cli);
// Reads argv itself instead of by template position, because LINE may span several argv entries.
struct cli_element ip_prefix_list_description_cli = CLI_ELEMENT("ip prefix-list WORD description LINE", (description_set<AFI_IP>), kHelp_ip_prefix_list_description_cli);
// Removes the description and, when the list has no entries, the list too.
struct cli_element no_ip_prefix_list_description_cli = CLI_ELEMENT("no ip prefix-list WORD description", (description_unset<AFI_IP>), kHelp_no_ip_prefix_list_description_cli);
// Same handler as the form without LINE; the given text is not compared with the stored one.
struct cli_element no_ip_prefix_list_description_arg_cli = CLI_ELEMENT("no ip prefix-list WORD description LINE", (description_unset<AFI_IP>), kHelp_no_ip_prefix_list_description_arg_cli);
// Per family, not per list: no WORD, and the handler ignores its arguments.
struct cli_element ip_prefix_list_sequence_number_cli = CLI_ELEMENT("ip prefix-list sequence-number", (seqnum_set<AFI_IP>), kHelp_ip_prefix_list_sequence_number_cli);
// Clears the IPv4 flag only; the IPv6 flag is separate.
struct cli_element no_ip_prefix_list_sequence_number_cli = CLI_ELEMENT("no ip prefix-list sequence-number", (seqnum_unset<AFI_IP>), kHelp_no_ip_prefix_list_sequence_number_cli);
// No name: Name and Seq are -1, so vty_show_prefix_list gets NULL for both.
struct cli_element show_ip_prefix_list_cli = CLI_ELEMENT("show ip prefix-list", (show_list<AFI_IP, -1, -1, 0>), kHelp_show_ip_prefix_list_cli);
struct cli_element show_ip_prefix_list_name_cli = CLI_ELEMENT("show ip prefix-list WORD", (show_list<AFI_IP, 0, -1, 0>), kHelp_show_ip_prefix_list_name_cli);
// Name at argv[0], seq number at argv[1], View 3.
struct cli_element show_ip_prefix_list_name_seq_cli = CLI_ELEMENT("show ip prefix-list WORD seq <1-4294967295>", (show_list<AFI_IP, 0, 1, 3>), kHelp_show_ip_prefix_list_name_seq_cli);
// Plain prefix lookup; the longer and first-match forms below share its positions and change only
// View.
struct cli_element show_ip_prefix_list_prefix_cli = CLI_ELEMENT("show ip prefix-list WORD A.B.C.D/M", (show_prefix<AFI_IP, 0>), kHelp_show_ip_prefix_list_prefix_cli);
struct cli_element show_ip_prefix_list_prefix_longer_cli = CLI_ELEMENT("show ip prefix-list WORD A.B.C.D/M longer", (show_prefix<AFI_IP, 4>), kHelp_show_ip_prefix_list_prefix_longer_cli);
struct cli_element show_ip_prefix_list_prefix_first_match_cli = CLI_ELEMENT("show ip prefix-list WORD A.B.C.D/M first-match", (show_prefix<AFI_IP, 5>), kHelp_show_ip_prefix_list_prefix_first_match_cli);
struct cli_element show_ip_prefix_list_summary_cli = CLI_ELEMENT("show ip prefix-list summary", (show_list<AFI_IP, -1, -1, 1>), kHelp_show_ip_prefix_list_summary_cli);
// summary is a keyword and takes no argv slot, so the name is still argv[0].
struct cli_element show_ip_prefix_list_summary_name_cli = CLI_ELEMENT("show ip prefix-list summary WORD", (show_list<AFI_IP, 0, -1, 1>), kHelp_show_ip_prefix_list_summary_name_cli);
// detail passes View 2, with or without a name.
struct cli_element show_ip_prefix_list_detail_cli = CLI_ELEMENT("show ip prefix-list detail", (show_list<AFI_IP, -1, -1, 2>), kHelp_show_ip_prefix_list_detail_cli);
struct cli_element show_ip_prefix_list_detail_name_cli = CLI_ELEMENT("show ip prefix-list detail WORD", (show_list<AFI_IP, 0, -1, 2>), kHelp_show_ip_prefix_list_detail_name_cli);
// No words: vty_clear_prefix_list gets NULL name and prefix.
struct cli_element clear_ip_prefix_list_cli = CLI_ELEMENT("clear ip prefix-list", (clear_list<AFI_IP, -1, -1>), kHelp_clear_ip_prefix_list_cli);
struct cli_element clear_ip_prefix_list_name_cli = CLI_ELEMENT("clear ip prefix-list WORD", (clear_list<AFI_IP, 0, -1>), kHelp_clear_ip_prefix_list_name_cli);
// Name at argv[0], prefix at argv[1].
struct cli_element clear_ip_prefix_list_name_prefix_cli = CLI_ELEMENT("clear ip prefix-list WORD A.B.C.D/M", (clear_list<AFI_IP, 0, 1>), kHelp_clear_ip_prefix_list_name_prefix_cli);
// IPv6 records reuse the same templates and argv positions with AFI_IP6; only the address syntax
// and the 0-128 length range differ.
struct cli_element ipv6_prefix_list_cli = CLI_ELEMENT("ipv6 prefix-list WORD (deny|permit) (X:X::X:X/M|any)", (entry_handler<AFI_IP6, 1, -1, 1, 2, -1, -1, -1>), kHelp_ipv6_prefix_list_cli);
// IPv6 ge form: Ge 3, as in IPv4.
struct cli_element ipv6_prefix_list_ge_cli = CLI_ELEMENT("ipv6 prefix-list WORD (deny|permit) X:X::X:X/M ge <0-128>", (entry_handler<AFI_IP6, 1, -1, 1, 2, 3, -1, -1>), kHelp_ipv6_prefix_list_ge_cli);
struct cli_element ipv6_prefix_list_ge_le_cli = CLI_ELEMENT("ipv6 prefix-list WORD (deny|permit) X:X::X:X/M ge <0-128> le <0-128>", (entry_handler<AFI_IP6, 1, -1, 1, 2, 3, 4, -1>), kHelp_ipv6_prefix_list_ge_le_cli);
struct cli_element ipv6_prefix_list_le_cli = CLI_ELEMENT("ipv6 prefix-list WORD (deny|permit) X:X::X:X/M le <0-128>", (entry_handler<AFI_IP6, 1, -1, 1, 2, -1, 3, -1>), kHelp_ipv6_prefix_list_le_cli);
struct cli_element ipv6_prefix_list_le_ge_cli = CLI_ELEMENT("ipv6 prefix-list WORD (deny|permit) X:X::X:X/M le <0-128> ge <0-128>", (entry_handler<AFI_IP6, 1, -1, 1, 2, 4, 3, -1>), kHelp_ipv6_prefix_list_le_ge_cli);
// IPv6 seq form: seq 1, type 2, prefix 3, as in IPv4.
struct cli_element ipv6_prefix_list_seq_cli = CLI_ELEMENT("ipv6 prefix-list WORD seq <1-4294967295> (deny|permit) (X:X::X:X/M|any)", (entry_handler<AFI_IP6, 1, 1, 2, 3, -1, -1, -1>), kHelp_ipv6_prefix_list_seq_cli);
struct cli_element ipv6_prefix_list_seq_ge_cli = CLI_ELEMENT("ipv6 prefix-list WORD seq <1-4294967295> (deny|permit) X:X::X:X/M ge <0-128>", (entry_handler<AFI_IP6, 1, 1, 2, 3, 4, -1, -1>), kHelp_ipv6_prefix_list_seq_ge_cli);
struct cli_element ipv6_prefix_list_seq_ge_le_cli = CLI_ELEMENT("ipv6 prefix-list WORD seq <1-4294967295> (deny|permit) X:X::X:X/M ge <0-128> le <0-128>", (entry_handler<AFI_IP6, 1, 1, 2, 3, 4, 5, -1>), kHelp_ipv6_prefix_list_seq_ge_le_cli);
struct cli_element ipv6_prefix_list_seq_le_cli = CLI_ELEMENT("ipv6 prefix-list WORD seq <1-4294967295> (deny|permit) X:X::X:X/M le <0-128>", (entry_handler<AFI_IP6, 1, 1, 2, 3, -1, 4, -1>), kHelp_ipv6_prefix_list_seq_le_cli);
// le before ge with seq: Ge 5, Le 4.
struct cli_element ipv6_prefix_list_seq_le_ge_cli = CLI_ELEMENT("ipv6 prefix-list WORD seq <1-4294967295> (deny|permit) X:X::X:X/M le <0-128> ge <0-128>", (entry_handler<AFI_IP6, 1, 1, 2, 3, 5, 4, -1>), kHelp_ipv6_prefix_list_seq_le_ge_cli);
// IPv6 whole-list delete, same path as the IPv4 one.
struct cli_element no_ipv6_prefix_list_cli = CLI_ELEMENT("no ipv6 prefix-list WORD", (list_delete<AFI_IP6>), kHelp_no_ipv6_prefix_list_cli);
// IPv6 single-entry removal with Set 0.
struct cli_element no_ipv6_prefix_list_prefix_cli = CLI_ELEMENT("no ipv6 prefix-list WORD (deny|permit) (X:X::X:X/M|any)", (entry_handler<AFI_IP6, 0, -1, 1, 2, -1, -1, -1>), kHelp_no_ipv6_prefix_list_prefix_cli);
struct cli_element no_ipv6_prefix_list_ge_cli = CLI_ELEMENT("no ipv6 prefix-list WORD (deny|permit) X:X::X:X/M ge <0-128>", (entry_handler<AFI_IP6, 0, -1, 1, 2, 3, -1, -1>), kHelp_no_ipv6_prefix_list_ge_cli);
struct cli_element no_ipv6_prefix_list_ge_le_cli = CLI_ELEMENT("no ipv6 prefix-list WORD (deny|permit) X:X::X:X/M ge <0-128> le <0-128>", (entry_handler<AFI_IP6, 0, -1, 1, 2, 3, 4, -1>), kHelp_no_ipv6_prefix_list_ge_le_cli);
struct cli_element no_ipv6_prefix_list_le_cli = CLI_ELEMENT("no ipv6 prefix-list WORD (deny|permit) X:X::X:X/M le <0-128>", (entry_handler<AFI_IP6, 0, -1, 1, 2, -1, 3, -1>), kHelp_no_ipv6_prefix_list_le_cli);
struct cli_element no_ipv6_prefix_list_le_ge_cli = CLI_ELEMENT("no ipv6 prefix-list WORD (deny|permit) X:X::X:X/M le <0-128> ge <0-128>", (entry_handler<AFI_IP6, 0, -1, 1, 2, 4, 3, -1>), kHelp_no_ipv6_prefix_list_le_ge_cli);
struct cli_element no_ipv6_prefix_list_seq_cli = CLI_ELEMENT("no ipv6 prefix-list WORD seq <1-4294967295> (deny|permit) (X:X::X:X/M|any)", (entry_handler<AFI_IP6, 0, 1, 2, 3, -1, -1, -1>), kHelp_no_ipv6_prefix_list_seq_cli);
struct cli_element no_ipv6_prefix_list_seq_ge_cli = CLI_ELEMENT("no ipv6 prefix-list WORD seq <1-4294967295> (deny|permit) X:X::X:X/M ge <0-128>", (entry_handler<AFI_IP6, 0, 1, 2, 3, 4, -1, -1>), kHelp_no_ipv6_prefix_list_seq_ge_cli);
struct cli_element no_ipv6_prefix_list_seq_ge_le_cli = CLI_ELEMENT("no ipv6 prefix-list WORD seq <1-4294967295> (deny|permit) X:X::X:X/M ge <0-128> le <0-128>", (entry_handler<AFI_IP6, 0, 1, 2, 3, 4, 5, -1>), kHelp_no_ipv6_prefix_list_seq_ge_le_cli);
struct cli_element no_ipv6_prefix_list_seq_le_cli = CLI_ELEMENT("no ipv6 prefix-list WORD seq <1-4294967295> (deny|permit) X:X::X:X/M le <0-128>", (entry_handler<AFI_IP6, 0, 1, 2, 3, -1, 4, -1>), kHelp_no_ipv6_prefix_list_seq_le_cli);
struct cli_element no_ipv6_prefix_list_seq_le_ge_cli = CLI_ELEMENT("no ipv6 prefix-list WORD seq <1-4294967295> (deny|permit) X:X::X:X/M le <0-128> ge <0-128>", (entry_handler<AFI_IP6, 0, 1, 2, 3, 5, 4, -1>), kHelp_no_ipv6_prefix_list_seq_le_ge_cli);
// IPv6 description forms reuse description_set and description_unset with AFI_IP6.
struct cli_element ipv6_prefix_list_description_cli = CLI_ELEMENT("ipv6 prefix-list WORD description LINE", (description_set<AFI_IP6>), kHelp_ipv6_prefix_list_description_cli);
struct cli_element no_ipv6_prefix_list_description_cli = CLI_ELEMENT("no ipv6 prefix-list WORD description", (description_unset<AFI_IP6>), kHelp_no_ipv6_prefix_list_description_cli);
struct cli_element no_ipv6_prefix_list_description_arg_cli = CLI_ELEMENT("no ipv6 prefix-list WORD description LINE", (description_unset<AFI_IP6>), kHelp_no_ipv6_prefix_list_description_arg_cli);
// Raises only the IPv6 master's flag.
struct cli_element ipv6_prefix_list_sequence_number_cli = CLI_ELEMENT("ipv6 prefix-list sequence-number", (seqnum_set<AFI_IP6>), kHelp_ipv6_prefix_list_sequence_number_cli);
struct cli_element no_ipv6_prefix_list_sequence_number_cli = CLI_ELEMENT("no ipv6 prefix-list sequence-number", (seqnum_unset<AFI_IP6>), kHelp_no_ipv6_prefix_list_sequence_number_cli);
// Each IPv6 show record mirrors an IPv4 one with AFI_IP6 and the same View values.
struct cli_element show_ipv6_prefix_list_cli = CLI_ELEMENT("show ipv6 prefix-list", (show_list<AFI_IP6, -1, -1, 0>), kHelp_show_ipv6_prefix_list_cli);
struct cli_element show_ipv6_prefix_list_name_cli = CLI_ELEMENT("show ipv6 prefix-list WORD", (show_list<AFI_IP6, 0, -1, 0>), kHelp_show_ipv6_prefix_list_name_cli);
// Named list with a seq number, View 3.
struct cli_element show_ipv6_prefix_list_name_seq_cli = CLI_ELEMENT("show ipv6 prefix-list WORD seq <1-4294967295>", (show_list<AFI_IP6, 0, 1, 3>), kHelp_show_ipv6_prefix_list_name_seq_cli);
struct cli_element show_ipv6_prefix_list_prefix_cli = CLI_ELEMENT("show ipv6 prefix-list WORD X:X::X:X/M", (show_prefix<AFI_IP6, 0>), kHelp_show_ipv6_prefix_list_prefix_cli);
struct cli_element show_ipv6_prefix_list_prefix_longer_cli = CLI_ELEMENT("show ipv6 prefix-list WORD X:X::X:X/M longer", (show_prefix<AFI_IP6, 4>), kHelp_show_ipv6_prefix_list_prefix_longer_cli);
struct cli_element show_ipv6_prefix_list_prefix_first_match_cli = CLI_ELEMENT("show ipv6 prefix-list WORD X:X::X:X/M first-match", (show_prefix<AFI_IP6, 5>), kHelp_show_ipv6_prefix_list_prefix_first_match_cli);
struct cli_element show_ipv6_prefix_list_summary_cli = CLI_ELEMENT("show ipv6 prefix-list summary", (show_list<AFI_IP6, -1, -1, 1>), kHelp_show_ipv6_prefix_list_summary_cli);
// Named summary: name still at argv[0], View 1.
struct cli_element show_ipv6_prefix_list_summary_name_cli = CLI_ELEMENT("show ipv6 prefix-list summary WORD", (show_list<AFI_IP6, 0, -1, 1>), kHelp_show_ipv6_prefix_list_summary_name_cli);
struct cli_element show_ipv6_prefix_list_detail_cli = CLI_ELEMENT("show ipv6 prefix-list detail", (show_list<AFI_IP6, -1, -1, 2>), kHelp_show_ipv6_prefix_list_detail_cli);
struct cli_element show_ipv6_prefix_list_detail_name_cli = CLI_ELEMENT("show ipv6 prefix-list detail WORD", (show_list<AFI_IP6, 0, -1, 2>), kHelp_show_ipv6_prefix_list_detail_name_cli);
// IPv6 clears, installed in both the daemon and the management module like the IPv4 ones.
struct cli_element clear_ipv6_prefix_list_cli = CLI_ELEMENT("clear ipv6 prefix-list", (clear_list<AFI_IP6, -1, -1>), kHelp_clear_ipv6_prefix_list_cli);
struct cli_element clear_ipv6_prefix_list_name_cli = CLI_ELEMENT("clear ipv6 prefix-list WORD", (clear_list<AFI_IP6, 0, -1>), kHelp_clear_ipv6_prefix_list_name_cli);
struct cli_element clear_ipv6_prefix_list_name_prefix_cli = CLI_ELEMENT("clear ipv6 prefix-list WORD X:X::X:X/M", (clear_list<AFI_IP6, 0, 1>), kHelp_clear_ipv6_prefix_list_name_prefix_cli);
// clang-format on

}  // extern "C"

namespace {

// The eq forms: kept with their handlers, installed by no installer (the
// configuration text never needs them: it leaves out an eq that only
// repeats the prefix length).
// clang-format off
[[maybe_unused]] cli_element ip_prefix_list_seq_eq_cli = CLI_ELEMENT("ip prefix-list WORD seq <1-4294967295> (deny|permit) A.B.C.D/M eq <0-32> ", (entry_handler<AFI_IP, 1, 1, 2, 3, -1, -1, 4>), kHelp_ip_prefix_list_seq_eq_cli);
// eq number at argv[3], or argv[4] when seq is present; [[maybe_unused]] marks that nothing in
// this file refers to these records.
[[maybe_unused]] cli_element ip_prefix_list_eq_cli = CLI_ELEMENT("ip prefix-list WORD (deny|permit) A.B.C.D/M eq <0-32> ", (entry_handler<AFI_IP, 1, -1, 1, 2, -1, -1, 3>), kHelp_ip_prefix_list_eq_cli);
// The eq removal forms send the same positions to prefix_list_entry_unset.
[[maybe_unused]] cli_element no_ip_prefix_list_seq_eq_cli = CLI_ELEMENT("no ip prefix-list WORD seq <1-4294967295> (deny|permit) A.B.C.D/M eq <0-32> ", (entry_handler<AFI_IP, 0, 1, 2, 3, -1, -1, 4>), kHelp_no_ip_prefix_list_seq_eq_cli);
[[maybe_unused]] cli_element no_ip_prefix_list_eq_cli = CLI_ELEMENT("no ip prefix-list WORD (deny|permit) A.B.C.D/M eq <0-32> ", (entry_handler<AFI_IP, 0, -1, 1, 2, -1, -1, 3>), kHelp_no_ip_prefix_list_eq_cli);
// clang-format on

constexpr size_t kConfigCount = 26;
// kConfigCount counts 10 set forms, 11 no forms, 3 description forms and 2 sequence-number forms;
// each size must match the initialisers in family_ipv4 and family_ipv6, since more fails to
// compile and fewer leaves trailing null pointers that the install loops would pass on.
constexpr size_t kShowCount = 10;
constexpr size_t kClearCount = 3;

// Sorts one family's command records by how they are installed; a record may sit in several
// groups, e.g. set forms in both config and omu_config, and chosen show and clear forms also in
// daemon_exec.
struct Family {
    // AFI_IP or AFI_IP6, matching the handlers' template Afi.
    uint16_t afi;
    // The writer is registered under this slot, and forwarded commands are tagged with it as a
    // uint16_t.
    int slot;
    // Writes the family's configuration text; registered by init_family.
    cli_config_write_fn writer;
    // Every configuration command of the family; both installers put all of them in config mode.
    std::array<cli_element *, kConfigCount> config;
    // Entry-adding forms, description and both sequence-number forms: the
    // management module forwards these as configuration.
    std::array<cli_element *, 13> omu_config;
    // Installed only by init_family_omu, all ten as plain exec commands.
    std::array<cli_element *, kShowCount> show;
    // Installed by init_family_omu through cli_install_omu, and also listed in daemon_exec.
    std::array<cli_element *, kClearCount> clear;
    // Exec commands of a daemon that holds the lists.
    std::array<cli_element *, 7> daemon_exec;
};

// Built once on first call as a function-local static and returned by reference; its pointers are
// to the file-scope records above, so they stay valid for the program's life. daemon_exec takes
// four of the ten show forms (named detail, named seq, prefix, first-match) and all three clears.
const Family &family_ipv4() {
    static const Family f = {
        AFI_IP,
        PREFIX_LIST_CONFIG_SLOT_IPV4,
        config_write_prefix_ipv4,
        {&ip_prefix_list_cli,
         &ip_prefix_list_ge_cli,
         &ip_prefix_list_ge_le_cli,
         &ip_prefix_list_le_cli,
         &ip_prefix_list_le_ge_cli,
         &ip_prefix_list_seq_cli,
         &ip_prefix_list_seq_ge_cli,
         &ip_prefix_list_seq_ge_le_cli,
         &ip_prefix_list_seq_le_cli,
         &ip_prefix_list_seq_le_ge_cli,
         &no_ip_prefix_list_cli,
         &no_ip_prefix_list_prefix_cli,
         &no_ip_prefix_list_ge_cli,
         &no_ip_prefix_list_ge_le_cli,
         &no_ip_prefix_list_le_cli,
         &no_ip_prefix_list_le_ge_cli,
         &no_ip_prefix_list_seq_cli,
         &no_ip_prefix_list_seq_ge_cli,
         &no_ip_prefix_list_seq_ge_le_cli,
         &no_ip_prefix_list_seq_le_cli,
         &no_ip_prefix_list_seq_le_ge_cli,
         &ip_prefix_list_description_cli,
         &no_ip_prefix_list_description_cli,
         &no_ip_prefix_list_description_arg_cli,
         &ip_prefix_list_sequence_number_cli,
         &no_ip_prefix_list_sequence_number_cli},
        {&ip_prefix_list_cli, &ip_prefix_list_ge_cli, &ip_prefix_list_ge_le_cli,
         &ip_prefix_list_le_cli, &ip_prefix_list_le_ge_cli, &ip_prefix_list_seq_cli,
         &ip_prefix_list_seq_ge_cli, &ip_prefix_list_seq_ge_le_cli, &ip_prefix_list_seq_le_cli,
         &ip_prefix_list_seq_le_ge_cli, &ip_prefix_list_description_cli,
         &ip_prefix_list_sequence_number_cli, &no_ip_prefix_list_sequence_number_cli},
        {&show_ip_prefix_list_cli, &show_ip_prefix_list_name_cli, &show_ip_prefix_list_name_seq_cli,
         &show_ip_prefix_list_prefix_cli, &show_ip_prefix_list_prefix_longer_cli,
         &show_ip_prefix_list_prefix_first_match_cli, &show_ip_prefix_list_summary_cli,
         &show_ip_prefix_list_summary_name_cli, &show_ip_prefix_list_detail_cli,
         &show_ip_prefix_list_detail_name_cli},
        {&clear_ip_prefix_list_cli, &clear_ip_prefix_list_name_cli,
         &clear_ip_prefix_list_name_prefix_cli},
        {&show_ip_prefix_list_detail_name_cli, &show_ip_prefix_list_name_seq_cli,
         &show_ip_prefix_list_prefix_cli, &show_ip_prefix_list_prefix_first_match_cli,
         &clear_ip_prefix_list_cli, &clear_ip_prefix_list_name_cli,
         &clear_ip_prefix_list_name_prefix_cli},
    };
    return f;
}

// Same layout as family_ipv4 with the IPv6 records, slot and writer, and the same group sizes.
const Family &family_ipv6() {
    static const Family f = {
        AFI_IP6,
        PREFIX_LIST_CONFIG_SLOT_IPV6,
        config_write_prefix_ipv6,
        {&ipv6_prefix_list_cli,
         &ipv6_prefix_list_ge_cli,
         &ipv6_prefix_list_ge_le_cli,
         &ipv6_prefix_list_le_cli,
         &ipv6_prefix_list_le_ge_cli,
         &ipv6_prefix_list_seq_cli,
         &ipv6_prefix_list_seq_ge_cli,
         &ipv6_prefix_list_seq_ge_le_cli,
         &ipv6_prefix_list_seq_le_cli,
         &ipv6_prefix_list_seq_le_ge_cli,
         &no_ipv6_prefix_list_cli,
         &no_ipv6_prefix_list_prefix_cli,
         &no_ipv6_prefix_list_ge_cli,
         &no_ipv6_prefix_list_ge_le_cli,
         &no_ipv6_prefix_list_le_cli,
         &no_ipv6_prefix_list_le_ge_cli,
         &no_ipv6_prefix_list_seq_cli,
         &no_ipv6_prefix_list_seq_ge_cli,
         &no_ipv6_prefix_list_seq_ge_le_cli,
         &no_ipv6_prefix_list_seq_le_cli,
         &no_ipv6_prefix_list_seq_le_ge_cli,
         &ipv6_prefix_list_description_cli,
         &no_ipv6_prefix_list_description_cli,
         &no_ipv6_prefix_list_description_arg_cli,
         &ipv6_prefix_list_sequence_number_cli,
         &no_ipv6_prefix_list_sequence_number_cli},
        {&ipv6_prefix_list_cli, &ipv6_prefix_list_ge_cli, &ipv6_prefix_list_ge_le_cli,
         &ipv6_prefix_list_le_cli, &ipv6_prefix_list_le_ge_cli, &ipv6_prefix_list_seq_cli,
         &ipv6_prefix_list_seq_ge_cli, &ipv6_prefix_list_seq_ge_le_cli,
         &ipv6_prefix_list_seq_le_cli, &ipv6_prefix_list_seq_le_ge_cli,
         &ipv6_prefix_list_description_cli, &ipv6_prefix_list_sequence_number_cli,
         &no_ipv6_prefix_list_sequence_number_cli},
        {&show_ipv6_prefix_list_cli, &show_ipv6_prefix_list_name_cli,
         &show_ipv6_prefix_list_name_seq_cli, &show_ipv6_prefix_list_prefix_cli,
         &show_ipv6_prefix_list_prefix_longer_cli, &show_ipv6_prefix_list_prefix_first_match_cli,
         &show_ipv6_prefix_list_summary_cli, &show_ipv6_prefix_list_summary_name_cli,
         &show_ipv6_prefix_list_detail_cli, &show_ipv6_prefix_list_detail_name_cli},
        {&clear_ipv6_prefix_list_cli, &clear_ipv6_prefix_list_name_cli,
         &clear_ipv6_prefix_list_name_prefix_cli},
        {&show_ipv6_prefix_list_detail_name_cli, &show_ipv6_prefix_list_name_seq_cli,
         &show_ipv6_prefix_list_prefix_cli, &show_ipv6_prefix_list_prefix_first_match_cli,
         &clear_ipv6_prefix_list_cli, &clear_ipv6_prefix_list_name_cli,
         &clear_ipv6_prefix_list_name_prefix_cli},
    };
    return f;
}

cli_tree *tree_of(lib_globals *lg) {
    // Both installers get the tree here, so a missing globals block or tree is caught by
    // pal_assert_unit under kUnit before it is read.
    pal_assert_unit(kUnit, lg != nullptr && lg->cli_tree != nullptr);
    return lg->cli_tree;
}

// Daemon-side install: registers the config writer, then every config form for users in config
// mode, then the daemon_exec forms for virtual-router admins in exec mode; the other six show
// forms are not installed on this path.
void init_family(lib_globals *lg, const Family &f) {
    cli_tree *tree = tree_of(lg);
    cli_install_config(tree, f.slot, f.writer);
    for (cli_element *cel : f.config) {
        cli_install_gen(tree, CLI_MODE_CONFIG, CLI_PRIV_USER, 0, cel);
    }
    for (cli_element *cel : f.daemon_exec) {
        cli_install_gen(tree, CLI_MODE_EXEC, CLI_PRIV_VR_ADMIN, 0, cel);
    }
}

// Linear scan by pointer identity over the 13 forwarded records, so only the very record object
// listed in omu_config matches, not a copy.
bool forwarded(const Family &f, const cli_element *cel) {
    for (const cli_element *c : f.omu_config) {
        if (c == cel) {
            return true;
        }
    }
    return false;
}

// Management-side install: every config form goes in through cli_install_omu under PM_PREFIX, and
// only forwarded ones also get cli_set_omu_cmd with the slot, so the no forms and description
// removal are installed but not tagged.
void init_family_omu(cli_tree *tree, const Family &f) {
    for (cli_element *cel : f.config) {
        cli_install_omu(tree, CLI_MODE_CONFIG, PM_PREFIX, CLI_PRIV_USER, 0, cel);
        if (forwarded(f, cel)) {
            cli_set_omu_cmd(cel, CLI_MODE_CONFIG, static_cast<uint16_t>(f.slot));
        }
    }
    // All ten show forms go in as plain exec commands, while clears go through cli_install_omu
    // like the config forms.
    for (cli_element *cel : f.show) {
        cli_install_gen(tree, CLI_MODE_EXEC, CLI_PRIV_VR_ADMIN, 0, cel);
    }
    for (cli_element *cel : f.clear) {
        cli_install_omu(tree, CLI_MODE_EXEC, PM_PREFIX, CLI_PRIV_VR_ADMIN, 0, cel);
    }
}

}  // namespace

extern "C" {

// Shared by every entry handler; each word is text or NULL, and set picks prefix_list_entry_set or
// prefix_list_entry_unset.
int vty_prefix_list_entry_modify(struct cli_ctx *ctx, uint16_t afi, const char *name,
                                 const char *seq, const char *type, const char *prefix_str,
                                 const char *ge, const char *le, const char *eq, int set) {
    // Only a name: a set form cannot add an empty entry and gives CLI_RESULT_ERROR, while an unset
    // form removes the whole list.
    if (seq == nullptr && type == nullptr && prefix_str == nullptr && ge == nullptr &&
        le == nullptr && eq == nullptr) {
        return set ? CLI_RESULT_ERROR : prefix_list_unset(ctx->vr, afi, name);
    }
    // Numbers are read before the type check; any missing or unreadable one becomes 0, the
    // not-given value.
    uint32_t seqnum = read_number(seq);
    uint32_t genum = read_number(ge);
    uint32_t lenum = read_number(le);
    uint32_t eqnum = read_number(eq);
    if (type == nullptr) {
        return POLICY_ERR_BAD_TYPE;
    }
    int kind = 0;
    // Only the first letter is read: "p..." gives PREFIX_PERMIT, "d..." PREFIX_DENY, any other
    // text POLICY_ERR_BAD_TYPE.
    if (type[0] == 'p') {
        kind = PREFIX_PERMIT;
    } else if (type[0] == 'd') {
        kind = PREFIX_DENY;
    } else {
        return POLICY_ERR_BAD_TYPE;
    }
    // Policy codes come back as they are; the entry handlers hand them to lib_vty_return.
    if (set) {
        return prefix_list_entry_set(ctx->vr, afi, name, seqnum, kind, prefix_str, genum, lenum,
                                     eqnum);
    }
    return prefix_list_entry_unset(ctx->vr, afi, name, seqnum, kind, prefix_str, genum, lenum,
                                   eqnum);
}

// Prints the rule that prefix_list_entry_set enforces with POLICY_ERR_PREFIX_RANGE, naming the
// list, and always returns CLI_RESULT_ERROR.
int vty_invalid_prefix_range(struct cli_ctx *ctx, const char *name) {
    cli_out(ctx, "%% Invalid prefix range for %s, make sure: len < ge-value <= le-value\n", name);
    return CLI_RESULT_ERROR;
}

// Daemon-side install for IPv4 alone; prefix_list_init calls it before the IPv6 one.
void prefix_list_init_ipv4(struct lib_globals *lg) {
    init_family(lg, family_ipv4());
}

void prefix_list_init_ipv6(struct lib_globals *lg) {
    init_family(lg, family_ipv6());
}

// Both families go into the same tree taken from lg, IPv4 first.
void prefix_list_init(struct lib_globals *lg) {
    prefix_list_init_ipv4(lg);
    prefix_list_init_ipv6(lg);
}

// Management-side counterpart: both families into one tree, with no config writer registered,
// since only init_family calls cli_install_config.
void prefix_list_cli_init_omu(struct lib_globals *lg) {
    cli_tree *tree = tree_of(lg);
    init_family_omu(tree, family_ipv4());
    init_family_omu(tree, family_ipv6());
}

}  // extern "C"
