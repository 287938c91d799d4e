/*
 * Checks pal_crypt against two outside oracles, passlib run through python3 and openssl passwd,
 * over one shared table of DES, MD5, SHA-256 and SHA-512 cases. Keys go to the python script as
 * hex, one case per line, and each answer line is matched to its case by position. Two more tests
 * cover refused settings, which must leave the output buffer as it was, and feeding a finished
 * hash back in as the setting.
 */
#include "pal/pal_crypt.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct Case {
    const char *kind;  // des, md5, sha256, sha512
    std::string key;
    const char *salt;  // the crypt setting given to pal_crypt
    const char *bare;  // the salt alone, as the oracles take it
    int rounds;        // 0: the algorithm's default (5000 for SHA)
};

const std::vector<Case> &cases() {
    static const std::vector<Case> c = {
        {"des", "password", "ab", "ab", 0},
        {"des", "", "./", "./", 0},
        {"des", "longer than eight", "Zz", "Zz", 0},
        {"md5", "password", "$1$saltsalt", "saltsalt", 0},
        {"md5", "p\xc3\xa4ssw\xc3\xb6rd", "$1$x", "x", 0},
        {"sha256", "Hello world!", "$5$saltstring", "saltstring", 0},
        {"sha256", "", "$5$abc", "abc", 0},
        {"sha512", "Hello world!", "$6$saltstring", "saltstring", 0},
        {"sha512", "enable secret", "$6$rounds=10000$salt", "salt", 10000},
        {"sha512", std::string(300, 'k'), "$6$0123456789abcdef", "0123456789abcdef", 0},
    };
    return c;
}

// Hex keeps spaces and any byte value inside one whitespace-split field. An empty key becomes "-",
// which the script maps back to "", because split would drop an empty field.
std::string hex(const std::string &s) {
    std::string h;
    char b[3];
    for (unsigned char ch : s) {
        std::snprintf(b, sizeof b, "%02x", ch);
        h += b;
    }
    return h.empty() ? "-" : h;
}

// Runs cmd through the shell and returns its stdout lines with line ends stripped, or an empty
// result when popen fails.
std::vector<std::string> run_lines(const std::string &cmd) {
    std::vector<std::string> out;
    FILE *p = popen(cmd.c_str(), "r");
    if (p == nullptr) {
        return out;
    }
    char line[1024];
    while (std::fgets(line, sizeof line, p) != nullptr) {
        std::string s(line);
        while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) {
            s.pop_back();
        }
        out.push_back(s);
    }
    pclose(p);
    return out;
}

// pal_crypt must return the output buffer itself; the zeroed buffer turns into an empty string if
// nothing is written.
std::string hashed(const std::string &key, const char *salt) {
    char out[PAL_CRYPT_OUT_SIZE] = {};
    EXPECT_EQ(pal_crypt(key.c_str(), salt, out), out);
    return std::string(out);
}

// passlib's own implementations (the builtin DES among them) as the oracle.
TEST(PalCrypt, MatchesPasslib) {
    const char *script = "/tmp/.crypt_oracle.py";
    std::ofstream(script) << R"(import sys
from passlib.hash import des_crypt, md5_crypt, sha256_crypt, sha512_crypt
des_crypt.set_backend("builtin")
algs = {"des": des_crypt, "md5": md5_crypt, "sha256": sha256_crypt, "sha512": sha512_crypt}
for line in sys.stdin:
    kind, key, salt, rounds = line.split()
    key = "" if key == "-" else bytes.fromhex(key).decode()
    opts = {"salt": salt}
    if kind.startswith("sha"):
        opts["rounds"] = int(rounds) or 5000
    print(algs[kind].using(**opts).hash(key))
)";
    std::string input;
    for (const auto &c : cases()) {
        input += std::string(c.kind) + " " + hex(c.key) + " " + c.bare + " " +
                 std::to_string(c.rounds) + "\n";
    }
    std::ofstream("/tmp/.crypt_cases") << input;
    // The script prints one hash per input line, so want[i] belongs to cases()[i].
    auto want = run_lines(std::string("/usr/bin/python3 ") + script + " < /tmp/.crypt_cases");
    ASSERT_EQ(want.size(), cases().size()) << "python3-passlib missing?";
    for (size_t i = 0; i < cases().size(); i++) {
        EXPECT_EQ(hashed(cases()[i].key, cases()[i].salt), want[i]) << cases()[i].salt;
    }
    unlink(script);
    unlink("/tmp/.crypt_cases");
}

TEST(PalCrypt, MatchesOpensslPasswd) {
    const std::pair<const char *, const char *> flags[] = {
        {"md5", "-1"}, {"sha256", "-5"}, {"sha512", "-6"}};
    int checked = 0;
    for (const auto &c : cases()) {
        for (const auto &[kind, flag] : flags) {
            // Only cases that openssl can take on its command line are used: no explicit rounds,
            // no empty key and at most 100 bytes.
            if (std::string(c.kind) != kind || c.rounds != 0 || c.key.empty() ||
                c.key.size() > 100) {
                continue;
            }
            // Salt and key go in single quotes so the shell passes them unchanged.
            std::string cmd =
                std::string("openssl passwd ") + flag + " -salt '" + c.bare + "' '" + c.key + "'";
            auto want = run_lines(cmd);
            ASSERT_EQ(want.size(), 1u) << cmd;
            EXPECT_EQ(hashed(c.key, c.salt), want[0]) << cmd;
            checked++;
        }
    }
    EXPECT_GT(checked, 0);
}

TEST(PalCrypt, FailureLeavesTheBufferAlone) {
    // Settings the library refuses: it answers "*0" or "*1", not a hash.
    for (const char *salt : {"!!", "*0", "", "a", "$9$unknown", "$6$rounds=0x$salt"}) {
        // On failure the buffer keeps its text and the same pointer still comes back.
        char out[PAL_CRYPT_OUT_SIZE] = "untouched";
        EXPECT_EQ(pal_crypt("secret", salt, out), out);
        EXPECT_STREQ(out, "untouched") << "salt \"" << salt << "\"";
    }
}

TEST(PalCrypt, ResultFeedsBackAsSetting) {
    // Checking a password hashes it with the stored hash as salt.
    std::string stored = hashed("enable", "$6$abcdefgh");
    ASSERT_EQ(stored.rfind("$6$abcdefgh$", 0), 0u);
    // A whole stored hash used as the setting reproduces itself for the right password only.
    EXPECT_EQ(hashed("enable", stored.c_str()), stored);
    EXPECT_NE(hashed("enablf", stored.c_str()), stored);
    std::string des = hashed("enable", "xy");
    // A DES result is 13 characters, and all of it is taken back as the setting.
    ASSERT_EQ(des.size(), 13u);
    EXPECT_EQ(hashed("enable", des.c_str()), des);
}

}  // namespace
