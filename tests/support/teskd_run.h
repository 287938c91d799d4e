// teskd run as the suite runs it, for whole-process tests: the stand-in
// management module (tests/peers/omu_peer) listens first, the daemon connects
// to it and registers, and the test sends command lines through the module
// as the management shell does. Both processes end with the run.
#pragma once

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>

#include "tests/support/child.h"
#include "tests/support/files.h"
#include "tests/support/sandbox.h"

namespace teskd_run {

constexpr const char *kPidFile = "/var/run/teskd.pid";
constexpr const char *kCollector = "/tmp/.teskserv";
constexpr const char *kShowSocket = "/tmp/.tesk_show";

// Bounds every wait for the processes: only a broken daemon gets near it.
constexpr child::Clock::duration kWait = std::chrono::seconds(20);

// The session a command line runs in: its mode, privilege and virtual
// router, and the management shell's process.
struct Session {
    unsigned mode;
    unsigned privilege;
    unsigned vr;
    unsigned shell_pid;
};

class TeskdRun {
  public:
    explicit TeskdRun(child::Clock::duration limit = kWait) : limit_(limit) {}
    TeskdRun(const TeskdRun &) = delete;
    TeskdRun &operator=(const TeskdRun &) = delete;
    ~TeskdRun() {
        stop(SIGKILL);
        if (omu_in_ >= 0) {
            close(omu_in_);
        }
        if (omu_out_ >= 0) {
            close(omu_out_);
        }
        if (omu_ > 0) {
            kill(omu_, SIGKILL);
            waitpid(omu_, nullptr, 0);
        }
    }

    // Starts the module, then, once it listens, `daemon` (a program of the
    // build tree); succeeds when the daemon has registered with the module.
    ::testing::AssertionResult start(const std::string &daemon = "teskd") {
        omu_ = child::spawn({test_build_path("tests/omu_peer")}, &omu_in_, &omu_out_);
        if (omu_ <= 0) {
            return ::testing::AssertionFailure() << "omu_peer did not start";
        }
        const std::string first = line();
        if (first != "listening") {
            return ::testing::AssertionFailure() << "omu_peer said \"" << first << "\"";
        }
        teskd_ = child::spawn({test_build_path(daemon)}, nullptr, nullptr);
        if (teskd_ <= 0) {
            return ::testing::AssertionFailure() << daemon << " did not start";
        }
        registration_ = line();
        if (registration_.rfind("register ", 0) != 0) {
            return ::testing::AssertionFailure() << "no registration: \"" << registration_ << "\"";
        }
        return ::testing::AssertionSuccess();
    }

    // Waits until the daemon has written its pid file and opened its
    // collector socket.
    ::testing::AssertionResult ready() const {
        if (!child::wait_until(
                [] { return test_files::exists(kPidFile) && test_files::exists(kCollector); },
                limit_)) {
            return ::testing::AssertionFailure() << "no pid file or collector socket";
        }
        return ::testing::AssertionSuccess();
    }

    // One step of the module's script (see tests/peers/omu_peer.cpp).
    [[nodiscard]] bool say(const std::string &step) {
        const std::string l = step + "\n";
        return write(omu_in_, l.data(), l.size()) == static_cast<ssize_t>(l.size());
    }

    // The module's next line, without its "\n".
    std::string line() { return child::read_line(omu_out_, limit_); }

    // Sends a command line in a session and returns the module's line for
    // the reply ("reply CODE MODE PRIV VR PID LEN TEXT").
    std::string send(const Session &s, const std::string &text) {
        if (!say("send 2 " + std::to_string(s.mode) + " " + std::to_string(s.privilege) + " " +
                 std::to_string(s.vr) + " " + std::to_string(s.shell_pid) + " " + text)) {
            return "(not sent)";
        }
        return line();
    }

    // The same, returning the reply's code (0 is success); -1 without one.
    int command(const Session &s, const std::string &text) {
        std::istringstream reply(send(s, text));
        std::string tag;
        int code = -1;
        reply >> tag >> code;
        return tag == "reply" ? code : -1;
    }

    // Sends sig to the daemon and waits for its end; returns its wait
    // status, -1 when it was not running.
    int stop(int sig) {
        if (teskd_ <= 0) {
            return -1;
        }
        int status = -1;
        kill(teskd_, sig);
        pid_t done = waitpid(teskd_, &status, 0);
        teskd_ = -1;
        return done > 0 ? status : -1;
    }

    // The descriptor under which the daemon holds path; -1 when none.
    int fd_of(const std::string &path) const {
        std::error_code ec;
        const std::string dir = "/proc/" + std::to_string(teskd_) + "/fd";
        for (auto it = std::filesystem::directory_iterator(dir, ec);
             !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
            std::error_code link_ec;
            if (std::filesystem::read_symlink(it->path(), link_ec) == path) {
                return std::stoi(it->path().filename().string());
            }
        }
        return -1;
    }

    pid_t teskd() const { return teskd_; }
    // The module's line for the daemon's registration.
    const std::string &registration() const { return registration_; }

  private:
    child::Clock::duration limit_;
    pid_t omu_ = -1;
    int omu_in_ = -1;
    int omu_out_ = -1;
    pid_t teskd_ = -1;
    std::string registration_;
};

// One show request as the management shell sends it over the show socket:
// the virtual router's id (four bytes, high first) and the command in one
// piece; the answer runs to the end of the connection.
inline std::string show(uint32_t vr, const std::string &command,
                        child::Clock::duration limit = kWait) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    std::snprintf(sa.sun_path, sizeof sa.sun_path, "%s", kShowSocket);
    if (connect(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0) {
        close(fd);
        return "(no show socket)";
    }
    std::string request = {static_cast<char>(vr >> 24), static_cast<char>(vr >> 16),
                           static_cast<char>(vr >> 8), static_cast<char>(vr)};
    request += command;
    if (write(fd, request.data(), request.size()) != static_cast<ssize_t>(request.size())) {
        close(fd);
        return "(request not sent)";
    }
    const int limit_ms =
        static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(limit).count());
    std::string out;
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        char chunk[65536];
        ssize_t n = poll(&p, 1, limit_ms) == 1 ? read(fd, chunk, sizeof chunk) : -1;
        if (n <= 0) {
            break;
        }
        out.append(chunk, static_cast<size_t>(n));
    }
    close(fd);
    return out;
}

}  // namespace teskd_run
