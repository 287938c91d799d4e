// Output that tests compare whole, with the parts that change from run to
// run (times, clocks) masked first.
#pragma once

#include <cctype>
#include <string>

namespace test_text {

// The time field of a log line ("2026/12/17 08:49:41").
inline constexpr const char *kLogTime = "9999/99/99 99:99:99";
// The clock of the clients report ("Thu Dec-17 07:53:41").
inline constexpr const char *kReportClock = "Aaa Aaa-99 99:99:99";

// Replaces every run of text shaped like `shape` ('9' a digit, 'A' an upper-
// and 'a' a lower-case letter, anything else itself) with `with`.
inline std::string mask(const std::string &text, const std::string &shape,
                        const std::string &with) {
    auto fits = [&](size_t at) {
        for (size_t i = 0; i < shape.size(); i++) {
            unsigned char c = static_cast<unsigned char>(text[at + i]);
            bool ok = shape[i] == '9'   ? std::isdigit(c) != 0
                      : shape[i] == 'A' ? std::isupper(c) != 0
                      : shape[i] == 'a' ? std::islower(c) != 0
                                        : text[at + i] == shape[i];
            if (!ok) {
                return false;
            }
        }
        return true;
    };
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
        if (i + shape.size() <= text.size() && fits(i)) {
            out += with;
            i += shape.size();
        } else {
            out += text[i++];
        }
    }
    return out;
}

}  // namespace test_text
