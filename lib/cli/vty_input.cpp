// Terminal input: telnet bytes, line editor, history and completion.
#include "lib/cli/vty_input.h"

extern "C" {

int vty_read_cb(struct thread *) {
    return 0;
}
void vty_read_process(struct vty *, const uint8_t *, size_t) {}
void vty_end_config(struct vty *) {}
void vty_echo_write(struct vty *, const char *, size_t) {}
void vty_cursor_left(struct vty *) {}
void vty_cursor_home(struct vty *) {}
void vty_cursor_right(struct vty *) {}
void vty_erase_to_end(struct vty *) {}
void vty_self_insert(struct vty *, char) {}
void vty_overwrite_char(struct vty *, char) {}
void vty_insert_word_overwrite(struct vty *, const char *) {}
void vty_redraw_line(struct vty *) {}
void vty_clear_buf(struct vty *) {}
void vty_erase_char_at_cursor(struct vty *) {}
void vty_erase_char_before_cursor(struct vty *) {}
void vty_erase_word_before_cursor(struct vty *) {}
int vty_backward_pure_word(struct vty *) {
    return 0;
}
int vty_lcd(char **) {
    return 0;
}
void vty_complete_command(struct vty *) {}
void vty_describe_command(struct vty *) {}
void vty_hist_add(struct vty *) {}
void vty_previous_line(struct vty *) {}
void vty_next_line(struct vty *) {}
void vty_history_load(struct vty *) {}

}  // extern "C"
