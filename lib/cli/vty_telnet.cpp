// Telnet bytes of a terminal session, both ways. The server never waits for
// answers to its option requests: whatever the client says back is only
// stripped from its input.
#include "lib/cli/vty_telnet.h"

#include <cstring>

#include "lib/cli/vty.h"
#include "lib/core/buffer.h"

namespace {

constexpr uint8_t kWillEcho[] = {VTY_IAC, VTY_WILL, VTY_TELOPT_ECHO};
constexpr uint8_t kWillSga[] = {VTY_IAC, VTY_WILL, VTY_TELOPT_SGA};
constexpr uint8_t kDontLinemode[] = {VTY_IAC, VTY_DONT, VTY_TELOPT_LINEMODE};
constexpr uint8_t kDoNaws[] = {VTY_IAC, VTY_DO, VTY_TELOPT_NAWS};
constexpr char kCrLf[] = {'\r', '\n'};
constexpr uint8_t kDoubleIac[] = {VTY_IAC, VTY_IAC};

void store(vty_telnet *t, uint8_t c) {
    if (t->sb_buf != nullptr && t->sb_buf->total < VTY_SB_MAX) {
        buffer_putc(t->sb_buf, c);
    }
}

// The window size of a NAWS sub-negotiation: option, width (high, low
// byte), height (high, low byte). Only the low bytes count. The height
// feeds a terminal that follows the window (lines -1); a length the
// operator set with "terminal length" stays.
void sub_negotiation_end(vty_telnet *t) {
    t->in_sb = 0;
    buffer_data *d = t->sb_buf != nullptr ? t->sb_buf->head : nullptr;
    if (d == nullptr || d->cp < 5 || d->data[0] != VTY_TELOPT_NAWS) {
        return;
    }
    t->width = d->data[2];
    t->height = d->data[4];
}

// Collects short pieces and hands them to the buffer in one write; a piece
// longer than the stage goes straight.
class Stage {
  public:
    explicit Stage(buffer *b) : b_(b) {}
    void put(const void *bytes, size_t n) {
        if (used_ + n > sizeof stage_) {
            flush();
            if (n > sizeof stage_) {
                buffer_write(b_, bytes, n);
                written_ += n;
                return;
            }
        }
        std::memcpy(stage_ + used_, bytes, n);
        used_ += n;
    }
    size_t done() {
        flush();
        return written_;
    }

  private:
    void flush() {
        buffer_write(b_, stage_, used_);
        written_ += used_;
        used_ = 0;
    }
    buffer *b_;
    char stage_[512];
    size_t used_ = 0;
    size_t written_ = 0;
};

void send(vty *v, const uint8_t (&bytes)[3]) {
    buffer_write(v->obuf, bytes, sizeof bytes);
}

}  // namespace

extern "C" {

void vty_telnet_init(struct vty_telnet *t) {
    t->iac = VTY_IAC_NONE;
    t->in_sb = 0;
    if (t->sb_buf == nullptr) {
        t->sb_buf = buffer_new(VTY_OBUF_BLOCK);
    }
}

void vty_telnet_clear(struct vty_telnet *t) {
    buffer_free(t->sb_buf);
    t->sb_buf = nullptr;
}

int vty_telnet_in(struct vty_telnet *t, uint8_t c) {
    if (t->iac == VTY_IAC_OPTION) {
        t->iac = VTY_IAC_NONE;
        return VTY_TELNET_TAKEN;
    }
    if (t->iac == VTY_IAC_SEEN) {
        t->iac = VTY_IAC_NONE;
        if (c == VTY_IAC) {
            if (!t->in_sb) {
                return VTY_TELNET_DATA;
            }
            store(t, c);
        } else if (c == VTY_SB) {
            if (t->sb_buf != nullptr) {
                buffer_reset(t->sb_buf);
            }
            t->in_sb = 1;
        } else if (c == VTY_SE) {
            if (t->in_sb) {
                sub_negotiation_end(t);
            }
        } else if (c >= VTY_WILL && c <= VTY_DONT) {
            t->iac = VTY_IAC_OPTION;
        }
        return VTY_TELNET_TAKEN;
    }
    if (c == VTY_IAC) {
        t->iac = VTY_IAC_SEEN;
        return VTY_TELNET_TAKEN;
    }
    if (t->in_sb) {
        store(t, c);
        return VTY_TELNET_TAKEN;
    }
    return VTY_TELNET_DATA;
}

size_t vty_telnet_write(struct buffer *b, char *text, size_t n, size_t size, int telnet) {
    // Data bytes 255 are rare: when there is none (or they need no care)
    // only the newlines are looked for.
    const char *iac = telnet ? static_cast<const char *>(std::memchr(text, VTY_IAC, n)) : nullptr;
    const char *nl = static_cast<const char *>(std::memchr(text, '\n', n));
    if (iac == nullptr && nl == text + n - 1 && size > n && (n < 2 || text[n - 2] != '\r')) {
        // The common line: one newline, at its end, mended where it lies.
        text[n - 1] = '\r';
        text[n] = '\n';
        buffer_write(b, text, n + 1);
        return n + 1;
    }
    // Otherwise the text in its new form collects in a stage and goes to
    // the buffer in few pieces.
    Stage out(b);
    size_t i = 0;
    while (i < n) {
        nl = static_cast<const char *>(std::memchr(text + i, '\n', n - i));
        size_t run = nl != nullptr ? static_cast<size_t>(nl - text) : n;
        bool at_iac = iac != nullptr && static_cast<size_t>(iac - text) < run;
        if (at_iac) {
            run = static_cast<size_t>(iac - text);
        }
        out.put(text + i, run - i);
        if (run == n) {
            break;
        }
        if (at_iac) {
            out.put(kDoubleIac, sizeof kDoubleIac);
            iac = static_cast<const char *>(std::memchr(text + run + 1, VTY_IAC, n - run - 1));
        } else if (run == 0 || text[run - 1] != '\r') {
            out.put(kCrLf, sizeof kCrLf);
        } else {
            out.put(kCrLf + 1, 1);
        }
        i = run + 1;
    }
    return out.done();
}

void vty_will_echo(struct vty *v) {
    send(v, kWillEcho);
}

void vty_will_suppress_go_ahead(struct vty *v) {
    send(v, kWillSga);
}

void vty_dont_linemode(struct vty *v) {
    send(v, kDontLinemode);
}

void vty_do_window_size(struct vty *v) {
    send(v, kDoNaws);
}

}  // extern "C"
