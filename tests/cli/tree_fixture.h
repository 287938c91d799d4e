// A small realistic command tree shared by the command-engine tests, the
// fuzz target and the benchmark: Exec and Configure commands with keywords,
// placeholders, ranges, alternatives, groups, repetition and a hidden
// command, plus the output modifiers.
#ifndef KORVI_TESTS_CLI_TREE_FIXTURE_H
#define KORVI_TESTS_CLI_TREE_FIXTURE_H

#include <deque>
#include <string>

#include "lib/cli/cli.h"

namespace cli_fixture {

// Handler for every fixture command: it ignores the context and arguments and always returns 0, so
// tests built on this tree check parsing and installation rather than what a command does.
inline int noop(cli_ctx *, int, char **) {
    return 0;
}

// One row of kCommands, holding what install needs to install one command. Help entries past the
// ones given in an initializer are null, because aggregate initialization zero-fills the rest of
// the array.
struct Command {
    // Mode number passed as is to cli_install_gen; kCommands uses 4, 5 and 80.
    int mode;
    // Privilege passed as is to cli_install_gen; of all the rows, only "write memory" asks for 15.
    uint8_t privilege;
    // When true, install passes CLI_FLAG_HIDDEN instead of 0; only "debug secret" sets it.
    bool hidden;
    const char *str;
    const char *help[12];
};

// Help texts are given per word, in the order the words appear.
inline const Command kCommands[] = {
    {4,
     1,
     false,
     "show running-config",
     {"Show running system information", "Current configuration"}},
    {4,
     1,
     false,
     "show ip route (A.B.C.D|A.B.C.D/M|)",
     {"Show running system information", "Internet Protocol (IP)", "IP routing table",
      "Network in the IP routing table to display",
      "IP prefix <network>/<length>, e.g., 35.0.0.0/8"}},
    {4,
     1,
     false,
     "show ipv6 route (X:X::X:X|X:X::X:X/M|)",
     {"Show running system information", "Internet Protocol version 6 (IPv6)", "IPv6 routing table",
      "IPv6 address", "IPv6 prefix"}},
    {4,
     1,
     false,
     "show interface (IFNAME|)",
     {"Show running system information", "Interface status and configuration", "Interface name"}},
    {4, 1, false, "show clock", {"Show running system information", "Display the system clock"}},
    {4, 1, false, "clear counters", {"Reset functions", "Clear counters of every interface"}},
    {4,
     1,
     false,
     "clear ip prefix-list WORD",
     {"Reset functions", "Internet Protocol (IP)", "Build a prefix list", "Name of a prefix list"}},
    {4, 1, false, "ping WORD", {"Send echo messages", "Destination address or host name"}},
    {4, 1, true, "debug secret", {"Debugging functions", "Hidden switch"}},
    {4,
     1,
     false,
     "configure terminal",
     {"Enter configuration mode", "Configure from the terminal"}},
    {4,
     15,
     false,
     "write memory",
     {"Write running configuration to memory, network, or terminal",
      "Write configuration to the file (same as write file)"}},
    {4, 1, false, "disable", {"Turn off privileged mode command"}},
    {4, 1, false, "test-args .WORD", {"Test argument lists", "Any word"}},
    {4,
     1,
     false,
     "clock set HH:MM:SS",
     {"Manage the system clock", "Set the time and date", "Current time"}},
    {5, 1, false, "hostname WORD", {"Set system's network name", "This system's network name"}},
    {5,
     1,
     false,
     "no hostname (WORD|)",
     {"Negate a command or set its defaults", "Reset system's network name",
      "Host name of this router"}},
    {5,
     1,
     false,
     "service terminal-length <0-512>",
     {"Set up miscellaneous service", "System wide terminal length configuration",
      "Number of lines of VTY (0 means no line control)"}},
    {5,
     1,
     false,
     "no service terminal-length (<0-512>|)",
     {"Negate a command or set its defaults", "Set up miscellaneous service",
      "System wide terminal length configuration",
      "Number of lines of VTY (0 means no line control)"}},
    {5,
     1,
     false,
     "logging console (<0-7>|)",
     {"Logging control", "Set console logging level",
      "0-emerg;1-alert;2-crit;3-err;4-warn;5-notif;6-inform;7-debug"}},
    {5, 1, false, "log file WORD", {"Logging control", "Log to a file", "Path of the file"}},
    {5, 1, false, "interface IFNAME", {"Select an interface to configure", "Interface's name"}},
    {5,
     1,
     false,
     "ip address A.B.C.D/M",
     {"Internet Protocol (IP)", "Set the IP address of an interface",
      "IP address (e.g. 10.0.0.1/8)"}},
    {5,
     1,
     false,
     "ipv6 address X:X::X:X/M",
     {"Internet Protocol version 6 (IPv6)", "Set the IPv6 address of an interface", "IPv6 prefix"}},
    {5,
     1,
     false,
     "bandwidth (10g|<1-10>)",
     {"Set bandwidth informational parameter", "10 gigabits", "Gigabits"}},
    {5,
     1,
     false,
     "set metric <0-4294967295>",
     {"Set values in destination routing protocol", "Metric value for destination routing protocol",
      "Metric value"}},
    {5,
     1,
     false,
     "set metric <+/-metric>",
     {"Set values in destination routing protocol", "Metric value for destination routing protocol",
      "Add or subtract metric"}},
    {5,
     1,
     false,
     "mac-address XX:XX:XX:XX:XX:XX",
     {"Set the hardware address", "Address with colons"}},
    {5,
     1,
     false,
     "mac-address XX-XX-XX-XX-XX-XX",
     {"Set the hardware address", "Address with hyphens"}},
    {5, 1, false, "mac-address XXXX.XXXX.XXXX", {"Set the hardware address", "Address with dots"}},
    {5, 1, false, "vlan VLAN_RANGE", {"Configure VLANs", "VLAN list, e.g. 2-10,20"}},
    {5,
     1,
     false,
     "match community {exact-match|additive}",
     {"Match values from routing table", "Match BGP community list", "Do exact matching",
      "Add to the existing community"}},
    {5,
     1,
     false,
     "set as-path prepend .<1-65535>",
     {"Set values in destination routing protocol", "Transform BGP AS-path attribute",
      "Prepend to the as-path", "AS number"}},
    {5,
     1,
     false,
     "set [tag <1-9>|weight <1-9>]",
     {"Set values in destination routing protocol", "Tag value for routing protocol", "Tag",
      "BGP weight for routing table", "Weight"}},
    {5,
     1,
     false,
     "description LINE",
     {"Interface specific description", "Characters describing this interface"}},
    {5, 1, false, "route-tag `<1-9> <0-9>'", {"Route tag", "First digit", "Second digit"}},
    {80,
     1,
     false,
     "|| include LINE",
     {"Output modifiers", "Begin with the line that matches", "Regular Expression"}},
    {80,
     1,
     false,
     "|| exclude LINE",
     {"Output modifiers", "Exclude lines that match", "Regular Expression"}},
    {80, 1, false, "> WORD", {"Output redirection", "Name of the file"}},
};

// Records live as long as the process (installation writes into them).
inline std::deque<cli_element> &records() {
    // A deque keeps its existing elements in place when push_back appends, so pointers already
    // handed to cli_install_gen stay valid as later records are added.
    static std::deque<cli_element> r;
    return r;
}

// Finds the record for c by its offset in kCommands, so c must be an element of that array. The
// deque grows in array order until it reaches that offset, so r[i] always belongs to kCommands[i].
// For example, a first call for kCommands[3] on an empty deque builds records 0 to 3 and returns
// &r[3]; a later call for kCommands[1] appends nothing. Repeated calls for one command return the
// same record.
inline cli_element *record(const Command &c) {
    auto &r = records();
    size_t i = static_cast<size_t>(&c - kCommands);
    while (r.size() <= i) {
        const Command &src = kCommands[r.size()];
        // src is a const reference, so src.help decays to const char *const *; the cast drops the
        // outer const to match the const char ** that CLI_ELEMENT is given.
        cli_element e = CLI_ELEMENT(src.str, noop, const_cast<const char **>(src.help));
        r.push_back(e);
    }
    return &r[i];
}

// Installs every row in array order through its record. Hidden rows are flagged at installation
// and all others get flags 0.
inline void install(cli_tree *tree) {
    for (const Command &c : kCommands) {
        cli_element *e = record(c);
        if (c.hidden) {
            cli_install_gen(tree, c.mode, c.privilege, CLI_FLAG_HIDDEN, e);
        } else {
            cli_install_gen(tree, c.mode, c.privilege, 0, e);
        }
    }
    // Comes after the loop, once the "show" commands of mode 4 are already installed.
    cli_node_flags_set(tree, 4, "show", CLI_NODE_PIPE);
}

// Busy nodes (enough keywords for the parser's index) whose child order
// matters to the furthest position: a keyword before LINE, and a visible
// keyword before a hidden one that it extends. Installed in mode 5.
inline void install_busy(cli_tree *tree) {
    // Twenty strings, ten under "opt" and ten under "hid". The eight filler keywords under each
    // word make the node busy enough.
    static const char *const strings[] = {
        "opt 10g", "opt LINE", "hid debugging", "hid debug", "opt a1", "opt a2", "opt a3",
        "opt a4",  "opt a5",   "opt a6",        "opt a7",    "opt a8", "hid b1", "hid b2",
        "hid b3",  "hid b4",   "hid b5",        "hid b6",    "hid b7", "hid b8"};
    // Static so the elements outlive the call. Each call appends twenty new elements instead of
    // reusing earlier ones.
    static std::deque<cli_element> busy;
    for (const char *str : strings) {
        busy.push_back(CLI_ELEMENT(str, noop, nullptr));
        // Only "hid debug" becomes hidden, and the flag goes on the element itself. Every element,
        // that one included, is installed with flags 0.
        if (std::string(str) == "hid debug") {
            busy.back().flags = CLI_FLAG_HIDDEN;
        }
        cli_install_gen(tree, 5, 1, 0, &busy.back());
    }
}

}  // namespace cli_fixture

#endif
