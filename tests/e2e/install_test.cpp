// The library as the suite's other daemons take it: installed into a fresh
// prefix with "cmake --install", a small C daemon (tests/e2e/consumer) built
// outside the tree against that prefix alone, once with pkg-config and plain
// cc, once with a CMake project using find_package(korvi), and run against
// the real teskd, whose privileged log file must show the daemon's record.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/child.h"
#include "tests/support/files.h"
#include "tests/support/sandbox.h"
#include "tests/support/teskd_run.h"
#include "tests/support/text.h"

namespace {

constexpr const char *kPrefix = "/tmp/korvi";
constexpr const char *kConsumerSrc = "/tmp/consumer";
constexpr const char *kPvrLog = "/var/local/korvi/log/pvr/pvr_log";

using test_files::exists;
using test_files::slurp;

struct Result {
    int status = -1;
    std::string output;  // standard output and error together
};

// Runs a shell command line to its end.
Result sh(const std::string &line) {
    const std::string log = "/tmp/sh.log";
    unlink(log.c_str());
    pid_t pid = child::spawn({"/bin/sh", "-c", line}, nullptr, nullptr, log.c_str());
    Result r;
    int status = -1;
    if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
        r.status = WEXITSTATUS(status);
    }
    r.output = slurp(log);
    return r;
}

// The files under dir, as paths relative to it, sorted.
std::set<std::string> files_under(const std::string &dir) {
    std::set<std::string> out;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_regular_file()) {
            out.insert(std::filesystem::relative(it->path(), dir).string());
        }
    }
    return out;
}

// True for the kinds of file the package holds: the daemon, headers in one
// folder per layer, static libraries, the pkg-config and CMake files.
bool packaged(const std::string &file) {
    const std::filesystem::path path(file);
    const std::string dir = path.parent_path().string();
    const std::string name = path.filename().string();
    if (file == "sbin/teskd" || file == "lib/pkgconfig/korvi.pc" ||
        file == "share/man/man8/teskd.8" || file == "lib/systemd/system/teskd.service") {
        return true;
    }
    if (dir == "lib") {
        return name.starts_with("libkorvi_") && name.ends_with(".a");
    }
    if (dir == "lib/cmake/korvi") {
        return name.starts_with("korvi") && name.ends_with(".cmake");
    }
    const std::string lib_layer = "include/korvi/lib/";
    bool layer =
        dir == "include/korvi/pal" ||
        (dir.starts_with(lib_layer) && dir.find('/', lib_layer.size()) == std::string::npos);
    return layer && name.ends_with(".h");
}

// The time field of a log line, the one part that changes from run to run.
std::string mask_time(const std::string &text) {
    return test_text::mask(text, test_text::kLogTime, "YYYY/MM/DD hh:mm:ss");
}

// Covers the source and build trees with empty read-only directories while
// it lives (in this test's own mount namespace): what is built meanwhile can
// use nothing but the prefix.
class HiddenTrees {
  public:
    HiddenTrees() {
        for (const char *dir : {KORVI_BUILD_DIR, KORVI_SOURCE_DIR}) {
            if (!exists(dir)) {
                continue;  // inside a tree covered already
            }
            if (mount("tmpfs", dir, "tmpfs", MS_RDONLY, nullptr) != 0) {
                ok_ = false;
                return;
            }
            covered_.push_back(dir);
        }
    }
    ~HiddenTrees() {
        for (auto it = covered_.rbegin(); it != covered_.rend(); ++it) {
            umount2(it->c_str(), MNT_DETACH);
        }
    }
    HiddenTrees(const HiddenTrees &) = delete;
    HiddenTrees &operator=(const HiddenTrees &) = delete;
    bool ok() const { return ok_; }

  private:
    std::vector<std::string> covered_;
    bool ok_ = true;
};

// Every test starts from the library installed into kPrefix.
class Install : public ::testing::Test {
  protected:
    void SetUp() override {
        TEST_REQUIRE_SANDBOX();
        Result r = sh(std::string("cmake --install '") + KORVI_BUILD_DIR + "' --prefix " + kPrefix);
        ASSERT_EQ(r.status, 0) << r.output;
    }
};

TEST_F(Install, PrefixHoldsTheDaemonAndTheLibraryOnly) {
    const std::set<std::string> files = files_under(kPrefix);
    // No test, benchmark or stand-in program, no daemon's own library.
    for (const std::string &f : files) {
        EXPECT_TRUE(packaged(f)) << f;
    }
    EXPECT_TRUE(files.contains("sbin/teskd"));
    EXPECT_TRUE(files.contains("lib/cmake/korvi/korviConfig.cmake"));
    EXPECT_TRUE(files.contains("lib/cmake/korvi/korviConfigVersion.cmake"));
    EXPECT_FALSE(files.contains("lib/libkorvi_teskd.a"));
    // Headers that serve only the tree's own sources stay out.
    EXPECT_FALSE(files.contains("include/korvi/pal/pal_inet_dump.h"));
    EXPECT_FALSE(files.contains("include/korvi/lib/core/wire.h"));
    // The terminal server is the library's: daemons open it.
    EXPECT_TRUE(files.contains("include/korvi/lib/cli/vty.h"));
    // The manual page, and a unit that starts the daemon where it went.
    EXPECT_TRUE(files.contains("share/man/man8/teskd.8"));
    EXPECT_NE(slurp(std::string(kPrefix) + "/lib/systemd/system/teskd.service")
                  .find(std::string("\nExecStart=") + kPrefix + "/sbin/teskd\n"),
              std::string::npos);

    // One include folder per layer, each with its layer's library: the
    // formatter at the bottom up to the library context at the top.
    std::set<std::string> layers;
    for (const std::string &f : files) {
        if (f.rfind("include/korvi/", 0) == 0) {
            layers.insert(std::filesystem::path(f).parent_path().filename().string());
        }
    }
    EXPECT_TRUE(layers.contains("fmt") && layers.contains("pal") && layers.contains("ctx"));
    for (const std::string &layer : layers) {
        EXPECT_TRUE(files.contains("lib/libkorvi_" + layer + ".a")) << layer;
    }

    // The package files lead to the prefix, never back into the tree.
    for (const std::string &f : files) {
        if (f.ends_with(".pc") || f.ends_with(".cmake")) {
            const std::string text = slurp(std::string(kPrefix) + "/" + f);
            EXPECT_EQ(text.find(KORVI_BUILD_DIR), std::string::npos) << f;
            EXPECT_EQ(text.find(KORVI_SOURCE_DIR), std::string::npos) << f;
        }
    }
}

TEST_F(Install, PublicHeadersCompileAsCFromThePrefixAlone) {
    // Every installed header in one C translation unit, found through the
    // one include folder.
    const std::string inc = std::string(kPrefix) + "/include/korvi";
    std::string unit;
    for (const std::string &h : files_under(inc)) {
        unit += "#include \"" + h + "\"\n";
    }
    unit += "int every_header_compiles_as_c;\n";
    std::ofstream("/tmp/all_headers.c") << unit;

    const std::string cc = "cc -std=c11 -I" + inc + " /tmp/all_headers.c";
    Result r = sh(cc + " -Wall -Wextra -Wstrict-prototypes -pedantic -Werror -fsyntax-only");
    EXPECT_EQ(r.status, 0) << r.output;

    // What the compile reads: headers of the prefix and C system headers,
    // no C++ standard header.
    r = sh(cc + " -M");
    ASSERT_EQ(r.status, 0) << r.output;
    std::istringstream deps(r.output);
    std::string dep;
    int from_prefix = 0;
    while (deps >> dep) {
        if (dep == "\\" || dep.ends_with(":") || dep == "/tmp/all_headers.c") {
            continue;
        }
        EXPECT_EQ(dep.find("c++"), std::string::npos) << dep;
        if (dep.rfind(inc + "/", 0) == 0) {
            from_prefix++;
        } else {
            EXPECT_EQ(dep.rfind("/usr/", 0), 0u) << dep;
        }
    }
    EXPECT_EQ(from_prefix, static_cast<int>(files_under(inc).size()));
}

TEST_F(Install, DestdirStagesTheSameTree) {
    const std::string final_prefix = "/tmp/final";
    const std::string stage = "/tmp/stage";
    Result r = sh("DESTDIR=" + stage + " cmake --install '" + KORVI_BUILD_DIR + "' --prefix " +
                  final_prefix);
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_FALSE(exists(final_prefix));
    EXPECT_EQ(files_under(stage + final_prefix), files_under(kPrefix));
    // The pkg-config file follows the tree wherever it is unpacked.
    r = sh("PKG_CONFIG_PATH=" + stage + final_prefix +
           "/lib/pkgconfig pkg-config --variable=includedir korvi");
    ASSERT_EQ(r.status, 0) << r.output;
    while (!r.output.empty() && std::isspace(static_cast<unsigned char>(r.output.back()))) {
        r.output.pop_back();
    }
    EXPECT_EQ(std::filesystem::canonical(r.output), stage + final_prefix + "/include/korvi");
}

// One way a daemon's build takes the library: a shell line that builds
// kConsumerSrc/log_daemon.c against kPrefix (the commands of the README), and
// the program it makes.
struct ConsumerBuild {
    std::string name;
    std::string command;
    std::string program;
};

// The consumer sources leave the tree; the tree goes out of sight while
// `command` builds them against the prefix alone.
void build_consumers(const std::string &command) {
    std::filesystem::create_directories(kConsumerSrc);
    for (const char *f : {"log_daemon.c", "vty_daemon.cpp", "CMakeLists.txt"}) {
        std::filesystem::copy_file(test_source_path(std::string("tests/e2e/consumer/") + f),
                                   std::string(kConsumerSrc) + "/" + f,
                                   std::filesystem::copy_options::overwrite_existing);
    }
    HiddenTrees hidden;
    ASSERT_TRUE(hidden.ok());
    Result r = sh(command);
    ASSERT_EQ(r.status, 0) << r.output;
}

const ConsumerBuild kBuilds[] = {
    {"PkgConfig",
     std::string("export PKG_CONFIG_PATH=") + kPrefix + "/lib/pkgconfig && cc -std=c11 -o " +
         kConsumerSrc + "/log_daemon " + kConsumerSrc +
         "/log_daemon.c $(pkg-config --cflags --libs korvi)",
     std::string(kConsumerSrc) + "/log_daemon"},
    {"CMakePackage",
     std::string("cmake -S ") + kConsumerSrc + " -B " + kConsumerSrc + "/build -G Ninja " +
         "-DCMAKE_PREFIX_PATH=" + kPrefix + " && cmake --build " + kConsumerSrc + "/build",
     std::string(kConsumerSrc) + "/build/log_daemon"},
};

// Test names show the build by its name.
void PrintTo(const ConsumerBuild &build, std::ostream *os) {
    *os << build.name;
}

// teskd runs as on a router, its privileged router's log file configured by
// the stand-in management module.
class InstalledDaemon : public Install, public ::testing::WithParamInterface<ConsumerBuild> {
  protected:
    void SetUp() override {
        Install::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        unlink(kPvrLog);
        ASSERT_TRUE(run_.start());
        ASSERT_TRUE(run_.ready());
        // "log file" in Configure mode (5) at privilege 16 for virtual
        // router 0, from management shell 1.
        ASSERT_EQ(run_.command({5, 16, 0, 1}, "log file"), 0);
    }

    teskd_run::TeskdRun run_;
};

TEST_P(InstalledDaemon, LogsThroughTeskd) {
    const ConsumerBuild &build = GetParam();
    build_consumers(build.command);
    if (HasFatalFailure()) {
        return;
    }

    const std::string text = "built with " + build.name;
    pid_t pid = child::spawn({build.program, text}, nullptr, nullptr, "/tmp/log_daemon.log");
    ASSERT_GT(pid, 0);
    int status = -1;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << slurp("/tmp/log_daemon.log");

    // The line of the privileged router's file; the daemon is module 4.
    char want[256];
    std::snprintf(want, sizeof want, "<pvr> : YYYY/MM/DD hh:mm:ss OSPF[%5d]: %s\n",
                  static_cast<int>(pid), text.c_str());
    std::string seen;
    EXPECT_TRUE(child::wait_until(
        [&] {
            seen = slurp(kPvrLog);
            return !seen.empty() && seen.back() == '\n';
        },
        teskd_run::kWait));
    EXPECT_EQ(mask_time(seen), want);
}

INSTANTIATE_TEST_SUITE_P(Builds, InstalledDaemon, ::testing::ValuesIn(kBuilds),
                         [](const auto &test) { return test.param.name; });

// A C++ daemon built with the CMake package alone (no standard of its own:
// the package brings C++20) opens the terminal server, and operators log in
// over telnet: first from loopback to set a line password, then with it.
TEST_F(Install, CxxDaemonServesTelnetOperators) {
    if (sh("command -v telnet && command -v expect").status != 0) {
        GTEST_SKIP() << "telnet or expect is missing";
    }
    build_consumers(kBuilds[1].command);
    if (HasFatalFailure()) {
        return;
    }
    ASSERT_EQ(test_sandbox_net(), 0);
    const std::string out = "/tmp/vty_daemon.out";
    pid_t pid = child::spawn({std::string(kConsumerSrc) + "/build/vty_daemon", "2611"}, nullptr,
                             nullptr, out.c_str());
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(child::wait_until(
        [&] { return slurp(out).find("listening 2611\n") != std::string::npos; }, teskd_run::kWait))
        << slurp(out);

    std::ofstream("/tmp/login.exp") << R"(set timeout 10
expect_after { timeout { exit 1 } eof { exit 2 } }
spawn telnet 127.0.0.1 2611
expect "router#"
send "configure terminal\r"
expect "router(config)#"
send "password secret\r"
expect "router(config)#"
send "line vty\r"
expect "router(config-line)#"
send "login\r"
expect "router(config-line)#"
send "end\r"
expect "router#"
send "exit\r"
expect eof
spawn telnet 127.0.0.1 2611
expect "Password:"
send "secret\r"
expect "router>"
send "show privilege\r"
expect "Current privilege level is 1"
expect "router>"
send "exit\r"
expect eof
exit 0
)";
    Result r = sh("expect -f /tmp/login.exp");
    EXPECT_EQ(r.status, 0) << r.output;
    kill(pid, SIGTERM);
    int status = -1;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
