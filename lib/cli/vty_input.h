/* Terminal input: the bytes a terminal session reads, turned into keys
 * (after the telnet layer, lib/cli/vty_telnet.h) that drive an Emacs-style
 * line editor with its echo and a command history. The editor needs no
 * session: keys it cannot handle alone (Enter, help, completion, leaving a
 * mode, stopping paged output) end a feed with an action for its owner. */
#ifndef KORVI_LIB_CLI_VTY_INPUT_H
#define KORVI_LIB_CLI_VTY_INPUT_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct buffer;
struct vty_telnet;

/* Bytes taken from the socket in one read. */
#define VTY_READ_BUFSIZ 8192
/* First size of the edit line. */
#define VTY_BUFSIZ 8192
/* Longest edit line at the login dialogue and after it; keys past the cap
 * are dropped. */
#define VTY_LINE_MAX_LOGIN 8192
#define VTY_LINE_MAX 65536
/* Entries of the history ring. */
#define VTY_MAXHIST 20

/* A line being edited, and the lines entered before it. */
struct vty_edit {
    char *line; /* always ends with a zero byte */
    int32_t cursor;
    int32_t length;
    int32_t line_size;
    char *history[VTY_MAXHIST];
    int32_t hist_browse; /* the entry shown */
    int32_t hist_next;   /* the slot written next */
    uint8_t esc_state;   /* 0, after ESC, after ESC '[' */
    uint8_t hist_on;     /* lines are recorded */

    /* What the owner tells before each feed. */
    uint8_t login;      /* the login dialogue: '?' is a character, Tab and
                           leaving the mode do nothing, the line is shorter */
    uint8_t secret;     /* a password: nothing typed is shown */
    uint8_t paused;     /* output waits at a page: keys turn pages */
    struct buffer *out; /* the echo goes here */
    /* Bytes waiting in `out` when the last line ran; when the keys of a
     * feed make them more than out_max beyond that, the feed stops. */
    uint32_t out_base;
    uint32_t out_max;
};

/* How a feed ends: every byte was taken, or the key just taken needs the
 * owner. */
#define VTY_INPUT_MORE 0
#define VTY_INPUT_EXECUTE 1    /* Enter: the line is complete */
#define VTY_INPUT_HELP 2       /* '?': what may follow */
#define VTY_INPUT_COMPLETE 3   /* Tab */
#define VTY_INPUT_END_CONFIG 4 /* Ctrl-C or Ctrl-Z: back to Exec */
#define VTY_INPUT_EXIT_MODE 5  /* Ctrl-D on an empty line */
#define VTY_INPUT_STOP 6       /* 'q', 'Q' or Ctrl-C at a paused page */
#define VTY_INPUT_CLOSE 7      /* the echo of the keys passed out_max */

/* A new line of VTY_BUFSIZ bytes and an empty history, echo into out. */
void vty_edit_init(struct vty_edit *ed, struct buffer *out);
/* Frees the line and the history. */
void vty_edit_free(struct vty_edit *ed);
/* Takes bytes through the telnet layer as keys, up to the first that needs
 * the owner; `taken` gets how many (all of them, or up to that key). A CR
 * LF or LF CR pair within the bytes is one Enter. */
int vty_input_feed(struct vty_telnet *telnet, struct vty_edit *ed, const uint8_t *bytes, size_t n,
                   size_t *taken);
/* 1 when the output since the last line passed out_max. */
int vty_edit_overrun(const struct vty_edit *ed);

/* Line-editing helpers; each echoes into `out` unless a password is typed. */
void vty_echo_write(struct vty_edit *ed, const char *bytes, size_t n);
void vty_cursor_left(struct vty_edit *ed);
void vty_cursor_home(struct vty_edit *ed);
void vty_cursor_right(struct vty_edit *ed);
void vty_erase_to_end(struct vty_edit *ed);
void vty_self_insert(struct vty_edit *ed, char c);
void vty_overwrite_char(struct vty_edit *ed, char c);
void vty_insert_word_overwrite(struct vty_edit *ed, const char *word);
void vty_redraw_line(struct vty_edit *ed);
void vty_clear_buf(struct vty_edit *ed);
/* Removes the character under the cursor (nothing at the end). */
void vty_erase_char_at_cursor(struct vty_edit *ed);
void vty_erase_char_before_cursor(struct vty_edit *ed);
void vty_erase_word_before_cursor(struct vty_edit *ed);
/* Moves left while the character before the cursor is not a blank; how
 * far it moved. */
int vty_backward_pure_word(struct vty_edit *ed);
/* Length of the longest common prefix of a NULL-ended list; 0 for fewer
 * than two strings. */
int vty_lcd(char **candidates);

/* History: records the line, steps back and forth, loads the entry at
 * hist_browse into the line. */
void vty_hist_add(struct vty_edit *ed);
void vty_previous_line(struct vty_edit *ed);
void vty_next_line(struct vty_edit *ed);
void vty_history_load(struct vty_edit *ed);

#ifdef __cplusplus
}
#endif

#endif
