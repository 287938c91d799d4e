// Management line records and the runner of one received command line.
#include "lib/cli/line.h"

#include <cstdarg>
#include <cstring>

#include "lib/cli/cli_exec.h"
#include "lib/cli/cli_parse.h"
#include "lib/cli/omu_confses.h"
#include "lib/core/lib.h"
#include "lib/core/modbmap.h"
#include "lib/core/wire.h"
#include "lib/fmt/zprintf.h"

extern "C" {

char *line_text_area(struct line_record *rec) {
    return reinterpret_cast<char *>(rec->buf + LINE_HEADER_LEN);
}

// Copies any text held elsewhere into the text area, at most LINE_TEXT_MAX - 1 bytes plus a NUL,
// then sets length and writes the header; e.g. text "show" gives length 32 + 4 + 1 = 37.
void line_header_encode(struct line_record *rec) {
    char *area = line_text_area(rec);
    if (rec->text) {
        // The text always goes from the text area, cut to what a record holds.
        if (rec->text != area) {
            size_t n = strnlen(rec->text, LINE_TEXT_MAX - 1);
            // memmove, since the source text may overlap the text area.
            memmove(area, rec->text, n);
            area[n] = '\0';
            rec->text = area;
        }
        // Text already in the area is never copied, so this NUL keeps strlen within LINE_TEXT_MAX
        // bytes.
        area[LINE_TEXT_MAX - 1] = '\0';
        rec->length = static_cast<uint16_t>(LINE_HEADER_LEN + strlen(area) + 1);
    } else {
        rec->length = LINE_HEADER_LEN;
    }
    // The field order here must match line_header_decode byte for byte.
    wire::Writer w(rec->buf, LINE_HEADER_LEN);
    w.w(rec->length);
    w.w(rec->word2);
    for (uint32_t word : rec->pm.bmap) {
        w.l(word);
    }
    w.c(rec->code);
    // A pad byte, written as 0 here and skipped in decode.
    w.c(0);
    w.c(rec->mode);
    w.c(rec->privilege);
    w.l(rec->vr_id);
    w.l(rec->word4);
    w.l(rec->pid);
}

// Reads the header in the same order as line_header_encode and points text at the text area. It
// always returns LINE_HEADER_LEN, the bytes consumed.
int line_header_decode(struct line_record *rec) {
    wire::Reader r(rec->buf, LINE_HEADER_LEN);
    rec->length = r.w();
    rec->word2 = r.w();
    for (uint32_t &word : rec->pm.bmap) {
        word = r.l();
    }
    rec->code = r.c();
    r.skip(1);
    rec->mode = r.c();
    uint8_t privilege = r.c();
    // When the module is the management module, the privilege already set on the record is kept
    // and the received one is dropped; elsewhere it is clamped, e.g. 20 becomes 16.
    if (!rec->lg || rec->lg->module_id != MODULE_ID_OMU) {
        // The record says at which privilege its command runs: never above
        // the highest there is.
        rec->privilege = privilege > LINE_PRIVILEGE_MAX ? LINE_PRIVILEGE_MAX : privilege;
    }
    rec->vr_id = r.l();
    rec->word4 = r.l();
    rec->pid = r.l();
    rec->text = line_text_area(rec);
    // A header-only record carries no text, so leftover bytes from a previous record must not be
    // read as a command.
    if (rec->length <= LINE_HEADER_LEN) {
        rec->text[0] = '\0';
    }
    return LINE_HEADER_LEN;
}

int line_record_get(const uint8_t *buf, size_t len) {
    if (len < LINE_HEADER_LEN) {
        return 0;
    }
    // Example: with 40 bytes received and a length of 37, this returns 37; with 20 bytes it
    // returns 0; a length of 700 exceeds 657 and returns -1.
    uint16_t length = wire::Reader(buf, len).w();
    if (length < LINE_HEADER_LEN || length > LINE_MSG_MAX) {
        return -1;
    }
    return len < length ? 0 : length;
}

int line_text_vformat(struct line_record *rec, const char *format, va_list ap) {
    // The record's bound is the channel's: a longer text goes cut.
    struct ztext text;
    char *area = line_text_area(rec);
    int n = zformat_whole(&text, area, LINE_TEXT_MAX, nullptr, format, ap);
    rec->text = area;
    return n;
}

int line_out(void *arg, const char *format, ...) {
    // ctx->owner must be the line_record, as line_parser sets it; each call overwrites the text of
    // the call before.
    auto *ctx = static_cast<struct cli_ctx *>(arg);
    va_list ap;
    va_start(ap, format);
    int n = line_text_vformat(static_cast<struct line_record *>(ctx->owner), format, ap);
    va_end(ap);
    return n;
}

// The parentheses keep the checking macro from line.h off this definition.
int(line_error_out)(struct line_record *rec, const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    int n = line_text_vformat(rec, format, ap);
    va_end(ap);
    return n;
}

int line_reply_code_get(struct line_record *rec) {
    return rec ? rec->code : LINE_CODE_ERROR;
}

// Binds the record's context to the record and the session, then runs rec->text, which must
// already be decoded. It always returns 0; the result goes back in rec->code and rec->text.
int line_parser(struct line_record *rec, struct omu_confses *session) {
    struct cli_ctx *ctx = &rec->ctx;
    ctx->vr = rec->vr;
    ctx->lg = rec->lg;
    ctx->owner = rec;
    ctx->out = line_out;
    ctx->out_arg = ctx;
    ctx->tree = rec->lg->cli_tree;
    ctx->index = session->index;
    ctx->index_sub = session->index_sub;
    int outcome = CLI_EXEC_RAN;
    int r = cli_execute(ctx, rec->text, rec->mode, rec->privilege, nullptr, &outcome);
    if (outcome != CLI_EXEC_RAN) {
        // An unknown command says so; any other failure sends the line back.
        if (r == CLI_PARSE_NO_MATCH) {
            line_error_out(rec, "%% No such command\n");
        } else {
            rec->code = LINE_CODE_ERROR;
        }
    } else if (r == CLI_RESULT_OK) {
        rec->code = LINE_CODE_SUCCESS;
        // The session takes the new index and mode only on success, so a failed command leaves its
        // position unchanged.
        session->index = ctx->index;
        session->index_sub = ctx->index_sub;
        session->mode = ctx->mode;
    } else if (r == 2) {
        rec->code = LINE_CODE_HANDLER_2;
    } else if (r == 3) {
        rec->code = LINE_CODE_HANDLER_3;
    } else {
        rec->code = LINE_CODE_ERROR;
    }
    return 0;
}

}  // extern "C"
