/* One log line of the log daemon, built once per record and written to the
 * terminals and files that take it. */
#ifndef KORVI_TESKD_TESK_LINE_H
#define KORVI_TESKD_TESK_LINE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Room for the longest line: the name column, the time, priority and module
 * names, and a 1023-byte text whose every byte is escaped to two. */
#define TESK_LINE_SIZE 4096
/* "YYYY/MM/DD HH:MM:SS" and its terminator. */
#define TESK_LINE_TIME_SIZE 20
#define TESK_LINE_PVR_NAME "<pvr>"

struct tesk_line {
    uint16_t vr_id;
    /* Leading characters that terminals of non-privileged sessions and the
     * files of non-privileged virtual routers leave out: the name column. */
    uint16_t skip;
    uint16_t len; /* with the final "\r\n" */
    char *text;
};

/* Builds "%-6s: %s %s: %s[%5d]: %s\r\n" (name, time, priority, module, pid,
 * text) into buf, or the same without "%s: " of the priority when priority
 * is NULL. Control characters of the text (below 0x20 but TAB, and 0x7f)
 * are written visibly as '^' and a letter; the text ends at its first zero
 * byte or after text_len bytes. Returns line->len. */
int tesk_line_format(struct tesk_line *line, char *buf, uint32_t size, uint16_t vr_id,
                     const char *vr_name, const char *time, const char *priority,
                     const char *module, uint32_t pid, const char *text, uint32_t text_len);

/* The two halves of tesk_line_format, for a caller that keeps the head of
 * the line before in buf when only the text changes. tesk_line_head writes
 * the head ("%-6s: %s %s: %s[%5d]: ", or without the priority) at the start
 * of buf, returns its length (at most size - 2) and sets *skip;
 * tesk_line_finish appends the text, escaped, and "\r\n" behind a head of
 * head_len bytes and fills line. Returns line->len. */
uint32_t tesk_line_head(char *buf, uint32_t size, const char *vr_name, const char *time,
                        const char *priority, const char *module, uint32_t pid, uint16_t *skip);
int tesk_line_finish(struct tesk_line *line, char *buf, uint32_t size, uint32_t head_len,
                     uint16_t skip, uint16_t vr_id, const char *text, uint32_t text_len);

/* Appends text to buf from len on, escaped as above, within size; returns
 * the new length. */
uint32_t tesk_line_escape(char *buf, uint32_t len, uint32_t size, const char *text,
                          uint32_t text_len);

#ifdef __cplusplus
}
#endif

#endif
