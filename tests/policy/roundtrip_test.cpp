// Configuration text by round trip: each roundtrip/NAME.cli runs through
// the commands, the written text must equal roundtrip/NAME.conf byte for
// byte, and that text read back into a fresh context must write the same
// text again. roundtrip/README says how to add cases.
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/policy/policy_session.h"
#include "tests/support/sandbox.h"

namespace {

using policy_test::Reply;
using policy_test::Session;

std::string case_dir() {
    return test_source_path("tests/policy/roundtrip");
}

std::vector<std::string> case_names() {
    std::vector<std::string> names;
    DIR *d = opendir(case_dir().c_str());
    if (d == nullptr) {
        return names;
    }
    while (dirent *e = readdir(d)) {
        std::string n = e->d_name;
        if (n.size() > 4 && n.compare(n.size() - 4, 4, ".cli") == 0) {
            names.push_back(n.substr(0, n.size() - 4));
        }
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

std::string read_file(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

std::vector<std::string> lines_of(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// Runs a case file: "#" lines and empty lines are notes; "- LINE" must be
// refused by its handler; every other line must be taken.
void run_case(Session &s, const std::string &text) {
    int n = 0;
    for (const std::string &raw : lines_of(text)) {
        n++;
        if (raw.empty() || raw[0] == '#') {
            continue;
        }
        bool refused = raw.rfind("- ", 0) == 0;
        std::string line = refused ? raw.substr(2) : raw;
        Reply r = s.run(line);
        ASSERT_EQ(r.parse, CLI_PARSE_SUCCESS) << "line " << n << ": " << line;
        if (refused) {
            EXPECT_NE(r.code, 0) << "line " << n << " was taken: " << line;
        } else {
            EXPECT_EQ(r.code, 0) << "line " << n << ": " << line << "\n" << r.out;
        }
    }
}

// Reads written text back as the configuration reader does: every line
// must be a comment or a command that its handler takes.
void read_back(Session &s, const std::string &text) {
    for (const std::string &line : lines_of(text)) {
        Reply r = s.run(line);
        if (r.parse == CLI_PARSE_COMMENT || r.parse == CLI_PARSE_EMPTY_LINE) {
            continue;
        }
        ASSERT_EQ(r.parse, CLI_PARSE_SUCCESS) << "does not read back: " << line;
        EXPECT_EQ(r.code, 0) << "refused on reading back: " << line << "\n" << r.out;
    }
}

class RoundTrip : public ::testing::TestWithParam<std::string> {};

TEST_P(RoundTrip, WritesTheExpectedTextAndReadsItBack) {
    TEST_REQUIRE_SANDBOX();
    const std::string base = case_dir() + "/" + GetParam();
    const std::string expected = read_file(base + ".conf");
    std::string written;
    {
        Session s;
        ASSERT_NO_FATAL_FAILURE(run_case(s, read_file(base + ".cli")));
        written = s.config();
    }
    EXPECT_EQ(written, expected);
    Session fresh;
    ASSERT_NO_FATAL_FAILURE(read_back(fresh, written));
    EXPECT_EQ(fresh.config(), written);
}

TEST(RoundTripCases, EveryCaseHasItsText) {
    std::vector<std::string> names = case_names();
    EXPECT_FALSE(names.empty());
    for (const std::string &n : names) {
        std::ifstream f(case_dir() + "/" + n + ".conf");
        EXPECT_TRUE(f.good()) << n << ".cli has no " << n << ".conf";
    }
}

INSTANTIATE_TEST_SUITE_P(Policy, RoundTrip, ::testing::ValuesIn(case_names()),
                         [](const ::testing::TestParamInfo<std::string> &param) {
                             std::string name = param.param;
                             std::replace_if(
                                 name.begin(), name.end(),
                                 [](char c) {
                                     return !std::isalnum(static_cast<unsigned char>(c));
                                 },
                                 '_');
                             return name;
                         });

}  // namespace
