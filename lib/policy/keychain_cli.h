/* Key-chain commands (modes 12 and 13), the lifetime setters behind them,
 * and their installer. */
#ifndef KORVI_LIB_POLICY_KEYCHAIN_CLI_H
#define KORVI_LIB_POLICY_KEYCHAIN_CLI_H

#include "lib/cli/cli.h"
#include "lib/policy/keychain.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Declared only by name: keychain_cli_init takes it by pointer, so this header needs none of the
   type's members. */
struct lib_globals;

/* Lifetime setters: 0, or 1 after printing a message (the range is then
 * unchanged, but for a malformed duration, which keeps the new start). The
 * texts are changed in place as keychain_key_str2time changes them. */
int keychain_key_lifetime_set(struct cli_ctx *ctx, struct keychain_key_range *range, char *stime,
                              char *sday, char *smonth, char *syear, char *etime, char *eday,
                              char *emonth, char *eyear);
/* Same contract as keychain_key_lifetime_set, with a seconds text in place of the end. Per the
   comment above, a malformed seconds text is the one failure that leaves the new start in the
   range. The writer prints a range with its duration flag as the start, then "duration" and end
   minus start, so start 1000 and end 1600 come out as "duration 600". */
int keychain_key_lifetime_duration_set(struct cli_ctx *ctx, struct keychain_key_range *range,
                                       char *stime, char *sday, char *smonth, char *syear,
                                       char *seconds);
/* Takes only the start texts; the writer prints " infinite" after the start of any range whose end
   equals KEYCHAIN_TIME_INFINITE. */
int keychain_key_lifetime_infinite_set(struct cli_ctx *ctx, struct keychain_key_range *range,
                                       char *stime, char *sday, char *smonth, char *syear);
/* Takes no texts, so nothing here can be malformed; the writer leaves out any range whose start is
   0. */
int keychain_key_lifetime_unset(struct cli_ctx *ctx, struct keychain_key_range *range);

/* Installs the commands and the writer in the context's command tree. */
void keychain_cli_init(struct lib_globals *lg);

/* Command handlers. */
int keychain_key_chain(struct cli_ctx *ctx, int argc, char **argv);
/* Every handler has the command-engine signature, with argc words in argv, and a record of its own
   below, the no_ forms included. */
int no_keychain_key_chain(struct cli_ctx *ctx, int argc, char **argv);
int keychain_key_handler(struct cli_ctx *ctx, int argc, char **argv);
int no_keychain_key(struct cli_ctx *ctx, int argc, char **argv);
int keychain_key_string(struct cli_ctx *ctx, int argc, char **argv);
int no_keychain_key_string(struct cli_ctx *ctx, int argc, char **argv);
/* The four orders pair the start and end times, each written month before day or day before month.
   The writer emits the month-before-day form, so its accept-lifetime lines are read by the
   month_day variants. */
int keychain_accept_lifetime_month_day_month_day(struct cli_ctx *ctx, int argc, char **argv);
int keychain_accept_lifetime_month_day_day_month(struct cli_ctx *ctx, int argc, char **argv);
int keychain_accept_lifetime_day_month_month_day(struct cli_ctx *ctx, int argc, char **argv);
int keychain_accept_lifetime_day_month_day_month(struct cli_ctx *ctx, int argc, char **argv);
int keychain_accept_lifetime_infinite_month_day(struct cli_ctx *ctx, int argc, char **argv);
int keychain_accept_lifetime_infinite_day_month(struct cli_ctx *ctx, int argc, char **argv);
int keychain_accept_lifetime_duration_month_day(struct cli_ctx *ctx, int argc, char **argv);
int keychain_accept_lifetime_duration_day_month(struct cli_ctx *ctx, int argc, char **argv);
int no_keychain_accept_lifetime(struct cli_ctx *ctx, int argc, char **argv);
/* Same eight orders and forms as the accept-lifetime handlers, for the send range that the writer
   puts on its own send-lifetime line. */
int keychain_send_lifetime_month_day_month_day(struct cli_ctx *ctx, int argc, char **argv);
int keychain_send_lifetime_month_day_day_month(struct cli_ctx *ctx, int argc, char **argv);
int keychain_send_lifetime_day_month_month_day(struct cli_ctx *ctx, int argc, char **argv);
int keychain_send_lifetime_day_month_day_month(struct cli_ctx *ctx, int argc, char **argv);
int keychain_send_lifetime_infinite_month_day(struct cli_ctx *ctx, int argc, char **argv);
int keychain_send_lifetime_infinite_day_month(struct cli_ctx *ctx, int argc, char **argv);
int keychain_send_lifetime_duration_month_day(struct cli_ctx *ctx, int argc, char **argv);
int keychain_send_lifetime_duration_day_month(struct cli_ctx *ctx, int argc, char **argv);
int no_keychain_send_lifetime(struct cli_ctx *ctx, int argc, char **argv);

/* Command records. */
extern struct cli_element keychain_key_chain_cli;
/* extern gives one definition for every file that includes this header; keychain_cli_init installs
   these records in the command tree. */
extern struct cli_element no_keychain_key_chain_cli;
extern struct cli_element keychain_key_cli;
extern struct cli_element no_keychain_key_cli;
extern struct cli_element keychain_key_string_cli;
extern struct cli_element no_keychain_key_string_cli;
extern struct cli_element keychain_accept_lifetime_month_day_month_day_cli;
extern struct cli_element keychain_accept_lifetime_month_day_day_month_cli;
extern struct cli_element keychain_accept_lifetime_day_month_month_day_cli;
extern struct cli_element keychain_accept_lifetime_day_month_day_month_cli;
extern struct cli_element keychain_accept_lifetime_infinite_month_day_cli;
extern struct cli_element keychain_accept_lifetime_infinite_day_month_cli;
extern struct cli_element keychain_accept_lifetime_duration_month_day_cli;
extern struct cli_element keychain_accept_lifetime_duration_day_month_cli;
extern struct cli_element no_keychain_accept_lifetime_cli;
extern struct cli_element keychain_send_lifetime_month_day_month_day_cli;
extern struct cli_element keychain_send_lifetime_month_day_day_month_cli;
extern struct cli_element keychain_send_lifetime_day_month_month_day_cli;
extern struct cli_element keychain_send_lifetime_day_month_day_month_cli;
extern struct cli_element keychain_send_lifetime_infinite_month_day_cli;
extern struct cli_element keychain_send_lifetime_infinite_day_month_cli;
extern struct cli_element keychain_send_lifetime_duration_month_day_cli;
extern struct cli_element keychain_send_lifetime_duration_day_month_cli;
extern struct cli_element no_keychain_send_lifetime_cli;

#ifdef __cplusplus
}
#endif

#endif
