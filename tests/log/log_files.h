// Helpers of the logging tests: reading files back and waiting for a peer.
#pragma once

#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/files.h"

namespace logtest {

using test_files::exists;
using test_files::slurp;

inline std::vector<std::string> lines_of(const std::string &text) {
    std::vector<std::string> out;
    std::stringstream ss(text);
    for (std::string l; std::getline(ss, l);) {
        out.push_back(l);
    }
    return out;
}

// Waits for a peer to get somewhere (ten seconds at most); a readiness
// wait, not a measure of speed.
template <typename Pred>
bool wait_for(Pred pred) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) {
            return pred();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// The timestamp of file and console lines, whole seconds.
inline const std::string kTime = R"(\d{4} [A-Z][a-z]{2} \d{2} \d{2}:\d{2}:\d{2})";

}  // namespace logtest
