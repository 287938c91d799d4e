/* Telnet bytes of a terminal session, both ways: the commands and
 * sub-negotiations stripped from what the client sends (with the window
 * size it reports), and what the server sends: the option requests at the
 * start of a session and text with its line ends and data bytes 255 in
 * telnet form. */
#ifndef KORVI_LIB_CLI_VTY_TELNET_H
#define KORVI_LIB_CLI_VTY_TELNET_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct buffer;
struct vty;

/* Telnet bytes. */
#define VTY_IAC 255
#define VTY_SB 250
#define VTY_SE 240
#define VTY_WILL 251
#define VTY_WONT 252
#define VTY_DO 253
#define VTY_DONT 254
#define VTY_TELOPT_ECHO 1
#define VTY_TELOPT_SGA 3
#define VTY_TELOPT_NAWS 31
#define VTY_TELOPT_LINEMODE 34

/* Bytes of one sub-negotiation that are kept; the rest is dropped. */
#define VTY_SB_MAX 64
/* The `iac` state: nothing pending, an IAC was seen, or an option byte is
 * due after WILL, WONT, DO or DONT (it may come in the next read). */
#define VTY_IAC_NONE 0
#define VTY_IAC_SEEN 1
#define VTY_IAC_OPTION 2

/* What the client's telnet layer has told so far; the state carries over
 * from one read to the next. */
struct vty_telnet {
    uint8_t iac;
    uint8_t in_sb;
    struct buffer *sb_buf; /* the sub-negotiation being collected */
    int32_t width;         /* window size from NAWS: low bytes only */
    int32_t height;
};

/* Results of vty_telnet_in. */
#define VTY_TELNET_TAKEN 0 /* part of a telnet command */
#define VTY_TELNET_DATA 1  /* a key: a byte of data */

/* Starts a session's telnet state (its sub-negotiation buffer included);
 * vty_telnet_clear frees that buffer. */
void vty_telnet_init(struct vty_telnet *t);
void vty_telnet_clear(struct vty_telnet *t);
/* Takes one byte from the client. A doubled IAC outside a sub-negotiation
 * is data (the byte 255); the end of a NAWS report sets the window size. */
int vty_telnet_in(struct vty_telnet *t, uint8_t c);

/* Writes the n bytes of text in telnet form to the end of b: every "\n"
 * becomes CR LF (a "\r\n" stays as it is) and, when `telnet` is set, a data
 * byte 255 is doubled. The text array holds `size` bytes; when that leaves
 * room after the text, the text may be changed there on the way. Returns
 * the bytes written. */
size_t vty_telnet_write(struct buffer *b, char *text, size_t n, size_t size, int telnet);

/* The option requests a session starts with, each as three bytes into the
 * session's output. */
void vty_will_echo(struct vty *vty);
void vty_will_suppress_go_ahead(struct vty *vty);
void vty_dont_linemode(struct vty *vty);
void vty_do_window_size(struct vty *vty);

#ifdef __cplusplus
}
#endif

#endif
