// Stand-in for the management module: listens on /tmp/.omu_line, takes one
// daemon's registration and then follows a script read from standard input,
// one step per line:
//   send CODE MODE PRIV VR PID [TEXT...]  send a record; for codes other
//                                         than 8 and 9, print the reply
//   raw HEX                               send bytes as they are
//   recv                                  print the next record received
//   drop                                  close the connection and exit
//   requests                              from now on, configuration requests
//                                         (code 7) that come while a reply is
//                                         awaited are printed as records and
//                                         the wait goes on
// Received records are printed as "record CODE MODE PRIV VR PID LEN TEXT",
// the registration first as "register HEX" of its 32 bytes.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr const char *kPath = "/tmp/.omu_line";

bool read_all(int fd, uint8_t *p, size_t n) {
    while (n > 0) {
        ssize_t r = read(fd, p, n);
        if (r <= 0) {
            return false;
        }
        p += r;
        n -= static_cast<size_t>(r);
    }
    return true;
}

bool write_all(int fd, const uint8_t *p, size_t n) {
    while (n > 0) {
        ssize_t r = write(fd, p, n);
        if (r <= 0) {
            return false;
        }
        p += r;
        n -= static_cast<size_t>(r);
    }
    return true;
}

uint32_t get32(const uint8_t *p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[2]) << 8 | p[3];
}

void put32(uint8_t *p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

constexpr uint8_t kConfigRequest = 7;

// Set by "requests": configuration requests are not replies.
bool g_requests_apart = false;

// Reads one record; prints it; false when the connection ended.
bool print_record(int fd, const char *tag, std::vector<uint8_t> *raw = nullptr) {
    uint8_t buf[1024];
    if (!read_all(fd, buf, 32)) {
        std::printf("closed\n");
        return false;
    }
    unsigned len = static_cast<unsigned>(buf[0] << 8 | buf[1]);
    if (len < 32 || len > sizeof buf || !read_all(fd, buf + 32, len - 32)) {
        std::printf("closed\n");
        return false;
    }
    if (raw) {
        raw->assign(buf, buf + len);
        return true;
    }
    std::string text(len > 32 ? reinterpret_cast<char *>(buf + 32) : "");
    std::string shown;
    for (char c : text) {
        if (c == '\n') {
            shown += "\\n";
        } else {
            shown += c;
        }
    }
    bool request = g_requests_apart && buf[16] == kConfigRequest && std::strcmp(tag, "reply") == 0;
    std::printf("%s %u %u %u %u %u %u %s\n", request ? "record" : tag, buf[16], buf[18], buf[19],
                get32(buf + 20), get32(buf + 28), len, shown.c_str());
    return request ? print_record(fd, tag, raw) : true;
}

}  // namespace

int main() {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    int ls = socket(AF_UNIX, SOCK_STREAM, 0);
    struct sockaddr_un sun = {};
    sun.sun_family = AF_UNIX;
    std::strcpy(sun.sun_path, kPath);
    unlink(kPath);
    if (bind(ls, reinterpret_cast<sockaddr *>(&sun), sizeof sun) != 0 || chmod(kPath, 0600) != 0 ||
        listen(ls, 5) != 0) {
        std::perror("omu_peer listen");
        return 1;
    }
    std::printf("listening\n");
    int fd = accept(ls, nullptr, nullptr);
    if (fd < 0) {
        return 1;
    }
    std::vector<uint8_t> reg;
    if (!print_record(fd, "register", &reg)) {
        return 1;
    }
    std::printf("register");
    for (uint8_t b : reg) {
        std::printf(" %02x", b);
    }
    std::printf("\n");
    uint32_t pm[3] = {get32(reg.data() + 4), get32(reg.data() + 8), get32(reg.data() + 12)};

    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string op;
        in >> op;
        if (op == "send") {
            unsigned code, mode, priv, vr, pid;
            in >> code >> mode >> priv >> vr >> pid;
            std::string text;
            std::getline(in, text);
            if (!text.empty() && text[0] == ' ') {
                text.erase(0, 1);
            }
            std::vector<uint8_t> rec(32, 0);
            for (int i = 0; i < 3; i++) {
                put32(rec.data() + 4 + 4 * i, pm[i]);
            }
            rec[16] = static_cast<uint8_t>(code);
            rec[18] = static_cast<uint8_t>(mode);
            rec[19] = static_cast<uint8_t>(priv);
            put32(rec.data() + 20, vr);
            put32(rec.data() + 28, pid);
            if (!text.empty()) {
                rec.insert(rec.end(), text.begin(), text.end());
                rec.push_back(0);
            }
            rec[0] = static_cast<uint8_t>(rec.size() >> 8);
            rec[1] = static_cast<uint8_t>(rec.size());
            if (!write_all(fd, rec.data(), rec.size())) {
                std::printf("closed\n");
                return 0;
            }
            if (code != 8 && code != 9 && !print_record(fd, "reply")) {
                return 0;
            }
        } else if (op == "raw") {
            std::vector<uint8_t> bytes;
            unsigned b;
            while (in >> std::hex >> b) {
                bytes.push_back(static_cast<uint8_t>(b));
            }
            write_all(fd, bytes.data(), bytes.size());
        } else if (op == "recv") {
            if (!print_record(fd, "record")) {
                return 0;
            }
        } else if (op == "requests") {
            g_requests_apart = true;
        } else if (op == "drop") {
            break;
        }
    }
    close(fd);
    close(ls);
    std::printf("dropped\n");
    return 0;
}
