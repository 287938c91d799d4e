// Management line records and the runner of one received command line.
#include "lib/cli/line.h"

#include <cstdarg>
#include <cstring>

#include "lib/cli/cli_exec.h"
#include "lib/cli/cli_parse.h"
#include "lib/cli/omu_confses.h"
#include "lib/core/lib.h"
#include "lib/fmt/zprintf.h"

namespace {

constexpr int kOmuModule = 18;

void put16(uint8_t *p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}

void put32(uint8_t *p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

uint16_t get16(const uint8_t *p) {
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
}

uint32_t get32(const uint8_t *p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[2]) << 8 | p[3];
}

}  // namespace

extern "C" {

char *line_text_area(struct line_record *rec) {
    return reinterpret_cast<char *>(rec->buf + LINE_HEADER_LEN);
}

void line_header_encode(struct line_record *rec) {
    char *area = line_text_area(rec);
    if (rec->text) {
        // The text always goes from the text area, cut to what a record holds.
        if (rec->text != area) {
            size_t n = strnlen(rec->text, LINE_TEXT_MAX - 1);
            memmove(area, rec->text, n);
            area[n] = '\0';
            rec->text = area;
        }
        area[LINE_TEXT_MAX - 1] = '\0';
        rec->length = static_cast<uint16_t>(LINE_HEADER_LEN + strlen(area) + 1);
    } else {
        rec->length = LINE_HEADER_LEN;
    }
    uint8_t *p = rec->buf;
    put16(p, rec->length);
    put16(p + 2, rec->word2);
    for (int i = 0; i < 3; i++) {
        put32(p + 4 + 4 * i, rec->pm.bmap[i]);
    }
    p[16] = rec->code;
    p[17] = 0;
    p[18] = rec->mode;
    p[19] = rec->privilege;
    put32(p + 20, rec->vr_id);
    put32(p + 24, rec->word4);
    put32(p + 28, rec->pid);
}

int line_header_decode(struct line_record *rec) {
    const uint8_t *p = rec->buf;
    rec->length = get16(p);
    rec->word2 = get16(p + 2);
    for (int i = 0; i < 3; i++) {
        rec->pm.bmap[i] = get32(p + 4 + 4 * i);
    }
    rec->code = p[16];
    rec->mode = p[18];
    if (!rec->lg || rec->lg->module_id != kOmuModule) {
        // The record says at which privilege its command runs: never above
        // the highest there is.
        rec->privilege = p[19] > LINE_PRIVILEGE_MAX ? LINE_PRIVILEGE_MAX : p[19];
    }
    rec->vr_id = get32(p + 20);
    rec->word4 = get32(p + 24);
    rec->pid = get32(p + 28);
    rec->text = line_text_area(rec);
    if (rec->length <= LINE_HEADER_LEN) {
        rec->text[0] = '\0';
    }
    return LINE_HEADER_LEN;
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
    auto *ctx = static_cast<struct cli_ctx *>(arg);
    va_list ap;
    va_start(ap, format);
    int n = line_text_vformat(static_cast<struct line_record *>(ctx->owner), format, ap);
    va_end(ap);
    return n;
}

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
