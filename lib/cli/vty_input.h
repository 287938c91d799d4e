/* Terminal input: the read task of a terminal session, the telnet byte
 * layer (IAC handling, sub-negotiation, the NAWS window size), the
 * Emacs-style line editor with its echo, the command history, word
 * completion and '?' help. A completed line goes to vty_execute. */
#ifndef KORVI_LIB_CLI_VTY_INPUT_H
#define KORVI_LIB_CLI_VTY_INPUT_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct thread;
struct vty;

/* Bytes taken from the socket in one read. */
#define VTY_READ_BUFSIZ 8192
/* Longest edit line before login (the login modes 0 to 2) and after it;
 * keys past the cap are dropped. */
#define VTY_LINE_MAX_LOGIN 8192
#define VTY_LINE_MAX 65536
/* Bytes of one telnet sub-negotiation that are kept; the rest is dropped. */
#define VTY_SB_MAX 64
/* The session's `iac` state: nothing pending, an IAC was seen, or an
 * option byte is due after WILL, WONT, DO or DONT (it may come in the
 * next read). */
#define VTY_IAC_NONE 0
#define VTY_IAC_SEEN 1
#define VTY_IAC_OPTION 2

/* The read task: reads one chunk, processes it, then closes the session
 * when its status is 1 or registers the write and read tasks again. */
int vty_read_cb(struct thread *task);
/* Processes `n` bytes as if they had been read in one chunk: telnet layer,
 * paging keys, escape sequences and editing keys. Stops early once the
 * session's status is 1 (it is closing), dropping the rest, and after a
 * line whose output keeps the input waiting (vty_input_waits). Returns
 * the bytes taken; neither closes nor registers. */
size_t vty_read_process(struct vty *vty, const uint8_t *bytes, size_t n);

/* Ctrl-C and Ctrl-Z: leaves a configuration mode for Exec, clears the
 * line and prints the prompt. */
void vty_end_config(struct vty *vty);

/* Line-editing helpers; each echoes into the output buffer except while a
 * password is typed (modes 1 and 2). */
void vty_echo_write(struct vty *vty, const char *bytes, size_t n);
void vty_cursor_left(struct vty *vty);
void vty_cursor_home(struct vty *vty);
void vty_cursor_right(struct vty *vty);
void vty_erase_to_end(struct vty *vty);
void vty_self_insert(struct vty *vty, char c);
void vty_overwrite_char(struct vty *vty, char c);
void vty_insert_word_overwrite(struct vty *vty, const char *word);
void vty_redraw_line(struct vty *vty);
void vty_clear_buf(struct vty *vty);
void vty_erase_char_at_cursor(struct vty *vty);
void vty_erase_char_before_cursor(struct vty *vty);
void vty_erase_word_before_cursor(struct vty *vty);
/* Moves left while the character before the cursor is not a blank; how
 * far it moved. */
int vty_backward_pure_word(struct vty *vty);
/* Length of the longest common prefix of a NULL-ended list; 0 for fewer
 * than two strings. */
int vty_lcd(char **candidates);

/* Tab and '?' on the current line. */
void vty_complete_command(struct vty *vty);
void vty_describe_command(struct vty *vty);

/* History: records the line, steps back and forth, loads the entry at
 * hist_browse into the line. */
void vty_hist_add(struct vty *vty);
void vty_previous_line(struct vty *vty);
void vty_next_line(struct vty *vty);
void vty_history_load(struct vty *vty);

#ifdef __cplusplus
}
#endif

#endif
