// A pseudo-terminal for the tests: the daemon subscribes its slave side by
// path, the test reads what arrives on the master side.
#pragma once

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <string>

namespace tesk_test {

// A pseudo-terminal in raw mode: what the daemon writes is what we read.
struct Pty {
    int master = -1;
    int slave = -1;
    std::string path;
    Pty() {
        char name[128];
        termios raw{};
        cfmakeraw(&raw);
        if (openpty(&master, &slave, name, &raw, nullptr) == 0) {
            path = name;
            fcntl(master, F_SETFL, O_NONBLOCK);
        }
    }
    Pty(const Pty &) = delete;
    Pty &operator=(const Pty &) = delete;
    ~Pty() {
        close_master();
        if (slave >= 0) {
            close(slave);
        }
    }
    void close_master() {
        if (master >= 0) {
            close(master);
            master = -1;
        }
    }
    std::string drain() {
        std::string out;
        char buf[65536];
        for (;;) {
            ssize_t n = read(master, buf, sizeof buf);
            if (n <= 0) {
                return out;
            }
            out.append(buf, static_cast<size_t>(n));
        }
    }
};

}  // namespace tesk_test
