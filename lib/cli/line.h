/* Management line records: the one message format between the management
 * module and every daemon (a 32-byte big-endian header and an optional
 * NUL-terminated text), the output functions of line commands, and the
 * runner of one received command line. */
#ifndef KORVI_LIB_CLI_LINE_H
#define KORVI_LIB_CLI_LINE_H

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

#include "lib/cli/cli.h"
#include "lib/core/modbmap.h"

#ifdef __cplusplus
extern "C" {
#endif

struct lib_globals;
struct kva_vr;
struct omu_confses;

#define LINE_HEADER_LEN 32
#define LINE_TEXT_AREA 636
#define LINE_TEXT_MAX 625 /* text with its NUL */
#define LINE_MSG_MAX (LINE_HEADER_LEN + LINE_TEXT_MAX)

/* Codes. */
#define LINE_CODE_SUCCESS 0
#define LINE_CODE_ERROR 1
#define LINE_CODE_COMMAND 2
#define LINE_CODE_HANDLER_3 3
#define LINE_CODE_HANDLER_2 4
#define LINE_CODE_REGISTER 5
#define LINE_CODE_CONFIG_REQUEST 7
#define LINE_CODE_CONFIG_END 8
#define LINE_CODE_SESSION_END 9
#define LINE_CODE_COMMAND_2 11

/* The privilege a record may carry at most. */
#define LINE_PRIVILEGE_MAX 16

struct line_record {
    struct lib_globals *lg;
    uint16_t length;
    uint16_t word2;
    modbmap pm;
    uint8_t code;
    uint8_t mode;
    uint8_t privilege;
    char *text;
    uint8_t buf[LINE_HEADER_LEN + LINE_TEXT_AREA];
    struct cli_ctx ctx;
    uint32_t pid;
    int32_t sock;
    uint32_t vr_id;
    uint32_t word4;
    struct kva_vr *vr;
};

/* The text area of the wire buffer. */
char *line_text_area(struct line_record *rec);

void line_header_encode(struct line_record *rec);
int line_header_decode(struct line_record *rec);
/* Frames a record at the start of len received bytes: its length when it
 * is whole, 0 while bytes are missing, -1 when its length is outside
 * LINE_HEADER_LEN to LINE_MSG_MAX (the connection must go). */
int line_record_get(const uint8_t *buf, size_t len);
/* Formats into the record's text area, at most LINE_TEXT_MAX bytes with the
 * NUL (a longer text is cut), and points text at it: what line_out,
 * line_error_out and the client's error replies share. The whole length. */
int line_text_vformat(struct line_record *rec, const char *format, va_list ap);
int line_out(void *arg, const char *format, ...);
int line_error_out(struct line_record *rec, const char *format, ...);
int line_parser(struct line_record *rec, struct omu_confses *session);
int line_reply_code_get(struct line_record *rec);

#ifdef __cplusplus
}

#include "lib/fmt/zprintf.h"

/* C++ callers get their literal formats checked while compiling, as with
 * zsnprintf; (line_error_out)(...) skips the check. */
namespace line_detail {

template <typename... A>
inline int checked_line_error_out(struct line_record *rec,
                                  zprintf_detail::checked_format<A...> format, A... args) {
    return (::line_error_out)(rec, format.str, args...);
}

}  // namespace line_detail

#define line_error_out(rec, ...) line_detail::checked_line_error_out(rec, __VA_ARGS__)

#endif /* __cplusplus */

#endif
