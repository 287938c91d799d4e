// teskd killed without warning: every record it counted as taken is in its
// log file as one whole line, and nothing else is.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "lib/log/tesk_msg.h"
#include "tests/support/child.h"
#include "tests/support/sandbox.h"

namespace {

constexpr const char *kPidFile = "/var/run/teskd.pid";
constexpr const char *kPvrLog = "/var/local/korvi/log/pvr/pvr_log";
constexpr auto kWait = std::chrono::seconds(20);
constexpr uint32_t kModule = 44;
constexpr int kRecords = 20000;

// True when stat succeeds on the path, whatever kind of file it is.
bool exists(const char *path) {
    struct stat st {};
    return stat(path, &st) == 0;
}

// snprintf cuts a path longer than sun_path; on a failed connect the socket is closed and -1 is
// returned.
int connect_to(const char *path) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    std::snprintf(sa.sun_path, sizeof sa.sun_path, "%s", path);
    if (connect(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// The header bytes are copied raw and followed by the text, with length set to the text's size; an
// empty text gives a record that is just the header.
std::string record(uint16_t type, const std::string &text) {
    tesk_msg_hdr h{};
    h.type = type;
    h.module = kModule;
    h.pid = 777;
    h.priority = 6;
    h.length = static_cast<uint32_t>(text.size());
    return std::string(reinterpret_cast<const char *>(&h), sizeof h) + text;
}

// The request is four zero bytes followed by the command; the answer is read until teskd closes
// the connection. When the connect fails the result is "", and counted then returns -1.
std::string show(const std::string &cmd) {
    int fd = connect_to("/tmp/.tesk_show");
    if (fd < 0) {
        return "";
    }
    std::string req(4, '\0');
    req += cmd;
    std::string out;
    if (write(fd, req.data(), req.size()) == static_cast<ssize_t>(req.size())) {
        char buf[4096];
        ssize_t n;
        while ((n = read(fd, buf, sizeof buf)) > 0) {
            out.append(buf, static_cast<size_t>(n));
        }
    }
    close(fd);
    return out;
}

// The record count "show tesk clients" gives for the sending module.
long counted() {
    std::istringstream rows(show("show tesk clients"));
    std::string row;
    while (std::getline(rows, row)) {
        std::istringstream cells(row);
        std::string name;
        long id = -1;
        long count = -1;
        if (cells >> name >> id >> count && id == static_cast<long>(kModule)) {
            return count;
        }
    }
    return -1;
}

TEST(TeskdKill, EveryCountedRecordIsOneWholeLine) {
    TEST_REQUIRE_SANDBOX();
    int omu_in = -1;
    int omu_out = -1;
    pid_t omu = child::spawn({test_build_path("tests/omu_peer")}, &omu_in, &omu_out);
    ASSERT_GT(omu, 0);
    // The peer must print "listening" before teskd starts, since teskd registers with it at
    // start-up.
    ASSERT_EQ(child::read_line(omu_out, kWait), "listening");
    pid_t teskd = child::spawn({test_build_path("teskd")}, nullptr, nullptr);
    ASSERT_GT(teskd, 0);
    ASSERT_EQ(child::read_line(omu_out, kWait).rfind("register ", 0), 0u);
    ASSERT_TRUE(child::wait_until([] { return exists(kPidFile); }, kWait));
    const std::string step = "send 2 5 16 0 4242 log file\n";
    ASSERT_EQ(write(omu_in, step.data(), step.size()), static_cast<ssize_t>(step.size()));
    // The "log file" command must be answered with code 0 before any record is sent, so that
    // records are written to kPvrLog.
    ASSERT_EQ(child::read_line(omu_out, kWait).rfind("reply 0", 0), 0u);

    int fd = connect_to(TESK_SERVER_PATH);
    ASSERT_GE(fd, 0);
    std::string bytes = record(TESK_MSG_TYPE_REGISTER, "");
    for (int i = 0; i < kRecords; i++) {
        char text[64];
        // Each text is 7 + 6 + 1 + 40 = 54 bytes, inside the 64-byte buffer; for i = 7 it is
        // "record 000007 " followed by 40 'x'.
        std::snprintf(text, sizeof text, "record %06d %s", i, std::string(40, 'x').c_str());
        bytes += record(TESK_MSG_TYPE_DATA, text);
    }
    size_t off = 0;
    // Partial writes advance off until every byte of the register record and all data records has
    // been written.
    while (off < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + off, bytes.size() - off);
        ASSERT_GT(n, 0);
        off += static_cast<size_t>(n);
    }
    // The register record counts too.
    ASSERT_TRUE(child::wait_until([] { return counted() == kRecords + 1; }, kWait));
    // SIGKILL leaves teskd no chance to flush or clean up, so the file holds only what was already
    // written.
    kill(teskd, SIGKILL);
    waitpid(teskd, nullptr, 0);

    std::ifstream in(kPvrLog, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string content = ss.str();
    ASSERT_FALSE(content.empty());
    // A last line cut short by the kill would leave the file without a final newline.
    EXPECT_EQ(content.back(), '\n');
    std::istringstream lines(content);
    std::string line;
    int i = 0;
    while (std::getline(lines, line)) {
        char want[32];
        std::snprintf(want, sizeof want, "]: record %06d ", i);
        ASSERT_NE(line.find(want), std::string::npos) << line;
        // From the "]: record NNNNNN " mark (17 bytes) exactly 40 bytes must follow, so each line
        // is whole and holds no other text; the numbers must also run in order from 0.
        ASSERT_EQ(line.size() - line.find(want), std::strlen(want) + 40) << line;
        i++;
    }
    // The register record is counted but adds no line, so the file holds exactly kRecords lines.
    EXPECT_EQ(i, kRecords);

    close(fd);
    close(omu_in);
    close(omu_out);
    kill(omu, SIGKILL);
    waitpid(omu, nullptr, 0);
}

}  // namespace
