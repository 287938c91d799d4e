/*
 * Translates the words of access-list commands to numbers and back. The readers walk fixed Row
 * tables, take the first row whose leading n characters match the text, and most of them fall back
 * to a decimal reading. The printers walk Name tables by value and fall back to a decimal text
 * written into the caller's buffer of FILTER_STR_BUF bytes. The port-test readers take an operator
 * word and one or two ports and report how many words they used. The MAC helpers rewrite colon or
 * hyphen notation into the dotted form. All tables are constant, so calls share no changing state.
 */
#include "lib/policy/filter_keywords.h"

#include <cstdlib>
#include <cstring>
#include <span>

#include "lib/cli/cli.h"
#include "lib/fmt/zprintf.h"

namespace {

// A row matches when the text's first n characters equal those of word, so a short word stands for
// every text that begins with it. The first matching row in a table wins, so a longer word sharing
// a prefix with a shorter one must be listed first.
struct Row {
    const char *word;
    int n;  // characters compared
    int value;
};

// clang-format off
constexpr Row kProtocols[] = {
    {"any", 3, 256}, {"ahp", 3, 51}, {"esp", 3, 50}, {"eig", 3, 88}, {"nos", 3, 94},
    {"ipv6", 4, 41}, {"pcp", 3, 108}, {"sctp", 4, 132}, {"ipc", 3, 108}, {"ip", 2, 4},
    {"gre", 3, 47}, {"icmp", 4, 1}, {"igmp", 4, 2}, {"o", 1, 89}, {"r", 1, 46},
    {"p", 1, 103}, {"u", 1, 17}, {"v", 1, 112}, {"t", 1, 6},
};
// Operator codes are 1 eq, 2 ne, 3 lt, 4 gt and 5 range. Because the rows for 1, 3 and 4 compare
// one letter, "eq", "lt" and "gt" all read.
constexpr Row kOperators[] = {
    {"e", 1, 1}, {"neq", 3, 2}, {"l", 1, 3}, {"g", 1, 4}, {"range", 5, 5},
};
// "bootp" compares only three letters, so any text starting with "boo" reads as 67.
constexpr Row kPorts[] = {
    {"ftp", 3, 21}, {"bootp", 3, 67}, {"tftp", 3, 69}, {"ssh", 3, 22}, {"telnet", 3, 23},
    {"www", 3, 80},
};
// "snmpt" precedes "snmp", so "snmptrap" gives 162 while "snmp" gives 161. The netbios rows
// compare nine characters to tell the three apart.
constexpr Row kUdpPorts[] = {
    {"bif", 3, 512}, {"bootpc", 6, 68}, {"bootps", 6, 67}, {"dis", 3, 9}, {"dns", 3, 195},
    {"dom", 3, 53}, {"e", 1, 7}, {"i", 1, 500}, {"m", 1, 434}, {"nam", 3, 42},
    {"netbios-d", 9, 138}, {"netbios-n", 9, 137}, {"netbios-s", 9, 139}, {"non", 3, 4500},
    {"ntp", 3, 123}, {"p", 1, 496}, {"r", 1, 520}, {"snmpt", 5, 162}, {"snmp", 4, 161},
    {"sun", 3, 111}, {"sys", 3, 514}, {"tac", 3, 49}, {"tal", 3, 517}, {"tft", 3, 69},
    {"tim", 3, 37}, {"w", 1, 513}, {"x", 1, 177},
};
// "ftp-d" precedes "ftp", so "ftp-data" reads 20 while "ftp" reads 21.
constexpr Row kTcpPorts[] = {
    {"b", 1, 179}, {"cha", 3, 19}, {"cmd", 3, 514}, {"day", 3, 13}, {"dis", 3, 9},
    {"dom", 3, 53}, {"dri", 3, 3949}, {"ech", 3, 7}, {"exe", 3, 512}, {"fin", 3, 79},
    {"ftp-d", 5, 20}, {"ftp", 3, 21}, {"g", 1, 70}, {"h", 1, 101}, {"ide", 3, 113},
    {"irc", 3, 194}, {"klo", 3, 543}, {"ksh", 3, 544}, {"log", 3, 513}, {"lpd", 3, 515},
    {"n", 1, 119}, {"pim", 3, 496}, {"pop2", 4, 109}, {"pop3", 4, 110}, {"smt", 3, 25},
    {"sun", 3, 111}, {"tac", 3, 49}, {"tal", 3, 517}, {"tel", 3, 23}, {"tim", 3, 37},
    {"u", 1, 540}, {"who", 3, 43}, {"www", 3, 80},
};
// The one-letter rows take any word starting with that letter, e.g. "default" reads 0 and "ef"
// reads 46.
constexpr Row kDscp[] = {
    {"af11", 4, 10}, {"af12", 4, 12}, {"af13", 4, 14}, {"af21", 4, 18}, {"af22", 4, 20},
    {"af23", 4, 22}, {"af31", 4, 26}, {"af32", 4, 28}, {"af33", 4, 30}, {"af41", 4, 34},
    {"af42", 4, 36}, {"af43", 4, 38}, {"cs1", 3, 8}, {"cs2", 3, 16}, {"cs3", 3, 24},
    {"cs4", 3, 32}, {"cs5", 3, 40}, {"cs6", 3, 48}, {"cs7", 3, 56}, {"d", 1, 0}, {"e", 1, 46},
};
// "flash-" precedes "flash", so "flash-override" gives 4 and plain "flash" gives 3.
constexpr Row kPrecedence[] = {
    {"r", 1, 0}, {"p", 1, 1}, {"imm", 3, 2}, {"flash-", 6, 4}, {"flash", 5, 3}, {"c", 1, 5},
    {"int", 3, 6}, {"n", 1, 7},
};
// Each flag value is a single distinct bit, e.g. syn 2 and ack 16, and there is no numeric
// fallback.
constexpr Row kTcpFlags[] = {
    {"ack", 3, 16}, {"fin", 3, 1}, {"psh", 3, 8}, {"rst", 3, 4}, {"syn", 3, 2}, {"urg", 3, 32},
};

// A printer row matches only on an exact value, and the first match wins.
struct Name {
    int value;
    const char *word;
};

// 256 names any, a value no one-byte protocol number can take, mirroring the reader table's "any"
// row.
constexpr Name kProtoNames[] = {
    {1, "icmp"}, {2, "igmp"}, {4, "ip"}, {6, "tcp"}, {17, "udp"}, {41, "ipv6"}, {46, "rsvp"},
    {47, "gre"}, {50, "esp"}, {51, "ahp"}, {88, "eigrp"}, {89, "ospf"}, {94, "nos"},
    {103, "pim"}, {108, "ipcomp"}, {112, "vrrp"}, {132, "sctp"}, {256, "any"},
};
// The IPv6 table prints 58 as icmp and has no rows for 1, 2, 4, 47, 88, 89, 94 or 103.
constexpr Name kProto6Names[] = {
    {6, "tcp"}, {17, "udp"}, {41, "ipv6"}, {46, "rsvp"}, {50, "esp"}, {51, "ahp"},
    {58, "icmp"}, {108, "ipcomp"}, {112, "vrrp"}, {132, "sctp"}, {256, "any"},
};
constexpr Name kUdpNames[] = {
    {7, "echo"}, {9, "discard"}, {37, "time"}, {42, "nameserver"}, {49, "tacacs"},
    {53, "domain"}, {67, "bootps"}, {69, "tftp"}, {111, "sunrpc"}, {123, "ntp"},
    {137, "netbios-ns"}, {138, "netbios-dgm"}, {139, "netbios-ss"}, {161, "snmp"},
    {162, "snmptrap"}, {177, "xdmcp"}, {195, "dnsix"}, {434, "mobile_ip"}, {496, "pim-auto-rp"},
    {500, "isakmp"}, {512, "bif"}, {513, "who"}, {514, "syslog"}, {517, "talk"}, {520, "rip"},
    {4500, "non500-isakmp"},
};
constexpr Name kTcpNames[] = {
    {7, "echo"}, {9, "discard"}, {13, "daytime"}, {20, "ftp-data"}, {21, "ftp"},
    {23, "telnet"}, {25, "smt"}, {37, "time"}, {43, "whois"}, {49, "tacacs"}, {53, "domain"},
    {70, "gopher"}, {79, "finger"}, {80, "www"}, {101, "hostname"}, {109, "pop2"},
    {111, "sunrpc"}, {113, "ident"}, {119, "nntp"}, {179, "bgp"}, {194, "irc"},
    {496, "pim_auto_rp"}, {512, "exec"}, {513, "login"}, {514, "cmd"}, {515, "lpd"},
    {517, "talk"}, {540, "uucp"}, {543, "klogin"}, {544, "kshell"}, {3949, "drip"},
};
constexpr Name kDscpNames[] = {
    {0, "def"}, {8, "cs1"}, {10, "af11"}, {12, "af12"}, {14, "af13"}, {16, "cs2"},
    {18, "af21"}, {20, "af22"}, {22, "af23"}, {24, "cs3"}, {26, "af31"}, {28, "af32"},
    {30, "af33"}, {32, "cs4"}, {34, "af41"}, {36, "af42"}, {38, "af43"}, {40, "cs5"},
    {46, "ef"}, {48, "cs6"}, {56, "cs7"},
};
constexpr Name kPrecedenceNames[] = {
    {0, "routine"}, {1, "priority"}, {2, "immediate"}, {3, "flash"}, {4, "flash-override"},
    {5, "critical"}, {6, "internet"}, {7, "network"},
};
// clang-format on

const Row *find_row(std::span<const Row> rows, const char *text) {
    // The pointer returned refers to a static table, so it stays valid for the life of the
    // program.
    for (const Row &r : rows) {
        if (std::strncmp(text, r.word, r.n) == 0) {
            return &r;
        }
    }
    return nullptr;
}

// Any error reported by cmd_str2int gives -1; otherwise the value is cast to int.
int decimal(const char *text) {
    int error = 0;
    uint32_t v = cmd_str2int(text, &error);
    return error != 0 ? -1 : static_cast<int>(v);
}

int keyword(std::span<const Row> rows, const char *text) {
    // NULL reads as -1 without touching the table.
    if (text == nullptr) {
        return -1;
    }
    const Row *r = find_row(rows, text);
    return r != nullptr ? r->value : decimal(text);
}

// Writing is bounded by FILTER_STR_BUF. A NULL buffer yields NULL rather than a text.
const char *number(char *buf, int v) {
    if (buf == nullptr) {
        return nullptr;
    }
    zsnprintf(buf, FILTER_STR_BUF, "%d", v);
    return buf;
}

// A table word is a static string, and only a value missing from the table uses buf, e.g. 200
// against kProtoNames prints "200".
const char *name_of(std::span<const Name> names, int v, char *buf) {
    for (const Name &n : names) {
        if (n.value == v) {
            return n.word;
        }
    }
    return number(buf, v);
}

// 65535 means no code: type 42 with code 65535 prints "42", and with code 1 prints "42 1".
const char *type_code(char *buf, int type, int code) {
    if (buf == nullptr) {
        return nullptr;
    }
    if (code == 65535) {
        zsnprintf(buf, FILTER_STR_BUF, "%d", type);
    } else {
        zsnprintf(buf, FILTER_STR_BUF, "%d %d", type, code);
    }
    return buf;
}

// Returns NULL past argc, so the readers treat a missing word like a NULL one.
const char *arg(int argc, char **argv, int i) {
    return i < argc ? argv[i] : nullptr;
}

// How many of the first `most` words a vector ended by NULL holds.
int words_in(char **words, int most) {
    int n = 0;
    // A NULL vector counts as zero words.
    while (words != nullptr && n < most && words[n] != nullptr) {
        n++;
    }
    return n;
}

// Returns 0 when the first word is no operator, with nothing written. Returns -1 when a port word
// is missing or unreadable, 2 for an operator and one port, 3 for a range, and 1 for a range whose
// high end is below its low end. "range 100 20" stores op 5, low 100 and high 20, and returns 1.
// Word is the port-name reader of the protocol.
template <int (*Word)(const char *)>
int port_test(int argc, char **argv, int *op, int *high, int *low) {
    const char *first = arg(argc, argv, 0);
    int code = first != nullptr ? operation_type(first) : -1;
    if (code < 0) {
        return 0;
    }
    *op = code;
    if (code == 5) {
        const char *lo_word = arg(argc, argv, 1);
        const char *hi_word = arg(argc, argv, 2);
        int e1 = 0, e2 = 0;
        if (lo_word == nullptr || hi_word == nullptr) {
            return -1;
        }
        *low = static_cast<int>(cmd_str2int(lo_word, &e1));
        *high = static_cast<int>(cmd_str2int(hi_word, &e2));
        if (e1 != 0 || e2 != 0) {
            return -1;
        }
        return *high < *low ? 1 : 3;
    }
    // A single-port test writes only *low and leaves *high as it was.
    int port = Word(arg(argc, argv, 1));
    if (port < 0) {
        return -1;
    }
    *low = port;
    return 2;
}

int mac_word(const char *text, char *out) {
    // out is emptied first, so a rejected text leaves "" for the caller.
    out[0] = '\0';
    char sep = 0;
    if (text == nullptr || !_get_mac_addr_token(text, &sep)) {
        return 0;
    }
    // Only texts of the notation's length fit the output.
    if (std::strlen(text) > 17) {
        return 0;
    }
    // E.g. "aa:bb:cc:dd:ee:ff" becomes "aabb.ccdd.eeff".
    _convert_mac_address_to_def_format(text, out, 0, sep);
    return 1;
}

// Protocols whose words the commands' grammar reads back.
bool prot_word_readable(uint16_t protocol, bool icmp) {
    // Protocol 1 prints as a word only when the caller sets icmp. A value not listed prints as
    // digits.
    switch (protocol) {
        case 1:
            return icmp;
        case 2:
        case 4:
        case 6:
        case 17:
        case 46:
        case 47:
        case 89:
        case 103:
        case 108:
        case 112:
        case 256:
            return true;
        default:
            return false;
    }
}

// Port words the numbered extended commands take at the destination; the
// source takes numbers only.
bool port_word_readable(const char *word) {
    // The compare is exact, so only these four full words pass.
    for (const char *w : {"ftp", "telnet", "www", "tftp"}) {
        if (std::strcmp(word, w) == 0) {
            return true;
        }
    }
    return false;
}

// Help texts keyed by the exact word offered in command completion, and read through
// filter_keyword_help.
struct Help {
    const char *word;
    const char *help;
};

// clang-format off
constexpr Help kHelp[] = {
    {"ip", "Any Internet Protocol"},
    {"tcp", "Transmission Control Protocol"},
    {"udp", "User Datagram Protocol"},
    {"icmp", "Internet Control Message Protocol"},
    {"gre", "Generic Routing Encapsulation"},
    {"igmp", "Internet Group Management Protocol"},
    {"pim", "Protocol Independent Multicast"},
    {"rsvp", "Resource Reservation Protocol"},
    {"ospf", "Open Shortest Path First"},
    {"vrrp", "Virtual Router Redundancy Protocol"},
    {"ipcomp", "IP Payload Compression Protocol"},
    {"<0-255>", "Protocol number"},
    {"eq", "Match only packets on a given port number"},
    {"neq", "Match only packets not on a given port number"},
    {"ne", "Match only packets not on a given port number"},
    {"lt", "Match only packets with a lower number"},
    {"gt", "Match only packets with a greater number"},
    {"range", "Match only packets in the range of numbers"},
    {"<0-65535>", "Number"},
    {"ftp", "File Transfer Protocol (21)"},
    {"ssh", "Secure Shell (22)"},
    {"telnet", "Telnet (23)"},
    {"www", "World Wide Web (HTTP, 80)"},
    {"tftp", "Trivial File Transfer Protocol (69)"},
    {"bootp", "Bootstrap Protocol (67)"},
    {"icmp-type", "Match an ICMP message type"},
    {"ICMP-TYPE", "ICMP message type"},
    {"ethertype", "Match an ethertype"},
    {"ip4", "IPv4 (0x0800)"},
    {"ip6", "IPv6 (0x86DD)"},
    {"mpls", "MPLS (0x8847)"},
    {"mac", "Match MAC addresses"},
    {"XX-XX-XX-XX-XX-XX", "MAC address or mask"},
    {"XX:XX:XX:XX:XX:XX", "MAC address or mask"},
    {"XXXX.XXXX.XXXX", "MAC address or mask"},
};
// clang-format on

}  // namespace

extern "C" {

// "ipv6" meets its own row before "ip", "ipcomp" stops at "ipc" (108), and "udp" stops at "u"
// (17). A text matching no row, such as "58", reads as the number 58, and an unreadable one gives
// -1.
int protocol_type(const char *text) {
    return keyword(kProtocols, text);
}

int operation_type(const char *text) {
    // "established" is refused first because the one-letter "e" row would otherwise read it as eq
    // (1).
    if (text == nullptr || std::strcmp(text, "established") == 0) {
        return -1;
    }
    // Only the operator table is consulted, with no number fallback, so "1" gives -1.
    const Row *r = find_row(kOperators, text);
    return r != nullptr ? r->value : -1;
}

// *port is written even on failure, with whatever cmd_str2int made of the text. The result is 0
// for a keyword or a clean number and -1 otherwise, e.g. "ssh" gives 22 and 0.
int get_port_keyword(const char *text, int *port) {
    if (text == nullptr) {
        return -1;
    }
    const Row *r = find_row(kPorts, text);
    int error = 0;
    *port = r != nullptr ? r->value : static_cast<int>(cmd_str2int(text, &error));
    return r != nullptr || error == 0 ? 0 : -1;
}

int get_udp_keyword(const char *text) {
    return keyword(kUdpPorts, text);
}

int get_tcp_keyword(const char *text) {
    return keyword(kTcpPorts, text);
}

int get_dscp_keyword(const char *text) {
    return keyword(kDscp, text);
}

int get_precedence_keyword(const char *text) {
    return keyword(kPrecedence, text);
}

int get_tcp_flag_keyword(const char *text) {
    // Unlike the port readers, there is no numeric fallback: an unknown word gives -1.
    if (text == nullptr) {
        return -1;
    }
    const Row *r = find_row(kTcpFlags, text);
    return r != nullptr ? r->value : -1;
}

int get_ethertype(const char *text) {
    if (text == nullptr) {
        return -1;
    }
    // The three keywords are compared on their first three characters only.
    if (std::strncmp(text, "ip4", 3) == 0) {
        return 0x0800;
    }
    if (std::strncmp(text, "ip6", 3) == 0) {
        return 0x86DD;
    }
    if (std::strncmp(text, "mpls", 3) == 0) {
        return 0x8847;
    }
    int error = 0;
    // A text containing an 'x', such as "0x8100", is read as hex and any other as decimal. A
    // negative error code from either reader is returned as it stands, and any other error becomes
    // -1.
    uint32_t v = std::strchr(text, 'x') != nullptr ? cmd_hexstr2int(text, &error)
                                                   : cmd_str2int(text, &error);
    return error != 0 ? (error < 0 ? error : -1) : static_cast<int>(v);
}

// "range ftp 23" gives op 5, *low 21 and *port 23, and returns 3. For a range, *port ends as the
// high end, and a missing port word reads as 0.
int get_port_operation_n(int argc, char **argv, int *op, int *port, int *low) {
    const char *first = arg(argc, argv, 0);
    int code = first != nullptr ? operation_type(first) : -1;
    if (code < 0) {
        return 0;
    }
    *op = code;
    // The success of the port reader is not looked at: an unreadable word
    // leaves what the number reader made of it.
    const char *w = arg(argc, argv, 1);
    *port = 0;
    if (w != nullptr) {
        get_port_keyword(w, port);
    }
    *low = *port;
    if (code != 5) {
        return 2;
    }
    const char *hi = arg(argc, argv, 2);
    *port = 0;
    if (hi != nullptr) {
        get_port_keyword(hi, port);
    }
    return *port < *low ? 1 : 3;
}

int get_udp_port_operation_n(int argc, char **argv, int *op, int *high, int *low) {
    return port_test<get_udp_keyword>(argc, argv, op, high, low);
}

int get_tcp_port_operation_n(int argc, char **argv, int *op, int *high, int *low) {
    return port_test<get_tcp_keyword>(argc, argv, op, high, low);
}

// A test reads the operator and at most two ports.
int get_port_operation(char **words, int *op, int *port, int *low) {
    // words_in caps the count at three, which is the operator plus at most two ports.
    return get_port_operation_n(words_in(words, 3), words, op, port, low);
}

int get_udp_port_operation(char **words, int *op, int *high, int *low) {
    return get_udp_port_operation_n(words_in(words, 3), words, op, high, low);
}

int get_tcp_port_operation(char **words, int *op, int *high, int *low) {
    return get_tcp_port_operation_n(words_in(words, 3), words, op, high, low);
}

// Matches exact words only, unlike operation_type. "ne" and "neq" both give 2, and an unknown word
// gives 0.
int filter_port_op_word(const char *word) {
    static constexpr Name kWords[] = {{1, "eq"}, {2, "ne"}, {2, "neq"},
                                      {3, "lt"}, {4, "gt"}, {5, "range"}};
    for (const Name &n : kWords) {
        if (std::strcmp(word, n.word) == 0) {
            return n.value;
        }
    }
    return 0;
}

// left is the number of words remaining. Outputs are written only once the operator and first port
// read, and a single port sets both ends. "eq www" gives op 1, low and high 80, and returns 2.
int filter_port_test_words(int left, char **words, int32_t *op, int32_t *high, int32_t *low) {
    if (left < 2) {
        return 0;
    }
    int code = filter_port_op_word(words[0]);
    if (code == 0 || (code == 5 && left < 3)) {
        return 0;
    }
    int lo = 0;
    if (get_port_keyword(words[1], &lo) < 0) {
        return 0;
    }
    *op = code;
    *low = lo;
    *high = lo;
    if (code != 5) {
        return 2;
    }
    int hi = 0;
    if (get_port_keyword(words[2], &hi) < 0) {
        return 0;
    }
    *high = hi;
    return hi < lo ? 1 : 3;
}

const char *filter_prot_str(int protocol, char *buf) {
    // The value is narrowed to int16_t before lookup, which leaves 256 intact, so it still finds
    // "any".
    return name_of(kProtoNames, static_cast<int16_t>(protocol), buf);
}

const char *filter_ipv6_prot_str(int protocol, char *buf) {
    return name_of(kProto6Names, static_cast<int16_t>(protocol), buf);
}

const char *filter_udp_port_to_str(int port, char *buf) {
    return name_of(kUdpNames, port, buf);
}

const char *filter_tcp_port_to_str(int port, char *buf) {
    return name_of(kTcpNames, port, buf);
}

const char *filter_dscp_to_str(int dscp, char *buf) {
    return name_of(kDscpNames, dscp, buf);
}

const char *filter_precedence_to_str(int precedence, char *buf) {
    return name_of(kPrecedenceNames, precedence, buf);
}

// The codes specific to a type are tried first. A code outside the names of its type drops to the
// shared tables and then to digits, e.g. type 3 code 20 prints "3 20".
const char *filter_icmp_type_to_str(int type, int code, char *buf) {
    constexpr int kNone = 65535;
    // clang-format off
    static constexpr const char *kUnreach[] = {
        "net-unreachable", "host-unreachable", "protocol-unreachable", "port-unreachable",
        "packet-too-big", "source-route-failed", "net-unreachable", "host-unknown",
        "host-isolated", "dod-net-prohibited", "dod-host-prohibited", "net-tos-unreachable",
        "host-tos-unreachable", "administratively-prohibited", "host-precedence-unreachable",
        "precedence-unreachable",
    };
    static constexpr const char *kRedirect[] = {
        "net-redirect", "host-redirect", "net-tos-redirect", "host-tos_redirect",
    };
    // clang-format on
    switch (type) {
        case 3:
            if (code == kNone) {
                return "unreachable";
            }
            if (code >= 0 && code <= 15) {
                return kUnreach[code];
            }
            break;
        case 5:
            if (code == kNone) {
                return "redirect";
            }
            if (code >= 0 && code <= 3) {
                return kRedirect[code];
            }
            break;
        case 11:
            if (code == kNone) {
                return "time-exceeded";
            }
            if (code == 0) {
                return "ttl-exceeded";
            }
            if (code == 1) {
                return "reassembly-timeout";
            }
            break;
        case 12:
            if (code == kNone) {
                return "parameter-problem";
            }
            if (code == 0) {
                return "no-room-for-option";
            }
            if (code == 1) {
                return "option-missing";
            }
            break;
        case 15:
            if (code == 1) {
                return "information-request";
            }
            break;
        default:
            break;
    }
    // The code-0 names cover types without a case above, e.g. type 8 code 0 prints echo.
    if (code == 0) {
        static constexpr Name kCodeZero[] = {
            {0, "echo-reply"},           {4, "source-quench"},        {8, "echo"},
            {9, "router-advertisement"}, {10, "router-solicitation"}, {13, "timestamp-request"},
            {14, "timestamp-reply"},     {16, "information-reply"},   {17, "mask-request"},
            {18, "mask-reply"},
        };
        for (const Name &n : kCodeZero) {
            if (n.value == type) {
                return n.word;
            }
        }
    }
    // These types print a word only when no code is given.
    if (code == kNone) {
        static constexpr Name kNoCode[] = {
            {6, "alternate-address"},
            {30, "traceroute"},
            {31, "conversion-error"},
            {32, "mobile-redirect"},
        };
        for (const Name &n : kNoCode) {
            if (n.value == type) {
                return n.word;
            }
        }
    }
    return type_code(buf, type, code);
}

// Each row pairs a type with one code. A row with code -1 holds the general word of its type and
// matches only a caller passing -1, not 65535. An unlisted pair prints as digits through
// type_code.
const char *filter_icmpv6_type_to_str(int type, int code, char *buf) {
    struct Word {
        int type;
        int code;
        const char *word;
    };
    // clang-format off
    static constexpr Word kWords[] = {
        {1, 0, "no-route"}, {1, 1, "no-admin"}, {1, 2, "beyond-scope"},
        {1, 3, "destination-unreachable"}, {1, 4, "port-unreachable"}, {1, -1, "unreachable"},
        {2, 0, "packet-too-big"}, {2, 1, "parameter-option"},
        {3, 0, "hop-limit"}, {3, 1, "reassembly-timeout"}, {3, -1, "time-exceeded"},
        {4, 0, "header"}, {4, 1, "next-header"}, {4, 2, "parameter-option"},
        {4, -1, "parameter-problem"},
        {128, 0, "echo-request"}, {128, 255, "renum-seq-number"},
        {138, 0, "renum-command"}, {138, 1, "renum-result"}, {138, -1, "router-renumbering"},
        {129, 0, "echo-reply"}, {130, 0, "mld-query"}, {131, 0, "mld-report"},
        {132, 0, "mld-reduction"}, {133, 0, "router-solicitation"},
        {134, 0, "router-advertisement"}, {137, 0, "redirect"}, {141, 0, "nd-ns"},
        {142, 0, "nd-na"},
    };
    // clang-format on
    for (const Word &w : kWords) {
        if (w.type == type && w.code == code) {
            return w.word;
        }
    }
    return type_code(buf, type, code);
}

// Reverses get_ethertype for its three keywords and prints any other value in decimal.
const char *get_ether_to_ethertype(uint32_t ethertype, char *buf) {
    switch (ethertype) {
        case 0x0800:
            return "ip4";
        case 0x86DD:
            return "ip6";
        case 0x8847:
            return "mpls";
        default:
            return number(buf, static_cast<int>(ethertype));
    }
}

// E.g. 6 prints "tcp", while 50 prints "50" because prot_word_readable does not list it.
const char *filter_prot_text(uint16_t protocol, int icmp, char *buf) {
    if (prot_word_readable(protocol, icmp != 0)) {
        return filter_prot_str(protocol, buf);
    }
    return number(buf, protocol);
}

// A set neq flag picks the three-letter spelling of op 2. A value outside 1 to 5 gives "".
const char *filter_port_op_str(int op, int neq) {
    static constexpr const char *kWords[] = {"", "eq", "ne", "lt", "gt", "range"};
    if (op == 2 && neq) {
        return "neq";
    }
    return op > 0 && op <= 5 ? kWords[op] : "";
}

// Protocol 6 takes TCP names and any other protocol takes UDP names. A name is kept only when
// named is set and it is one of the four readable words: TCP 80 prints "www", while UDP 53
// (domain) prints "53".
const char *filter_port_text(int protocol, uint16_t port, int named, char *buf) {
    const char *word =
        protocol == 6 ? filter_tcp_port_to_str(port, buf) : filter_udp_port_to_str(port, buf);
    if (named && port_word_readable(word)) {
        return word;
    }
    return number(buf, port);
}

const char *filter_keyword_help(const char *word) {
    for (const Help &h : kHelp) {
        // The compare is exact, and an unknown word gives NULL.
        if (std::strcmp(word, h.word) == 0) {
            return h.help;
        }
    }
    return nullptr;
}

int filter_str_not_number(const char *text) {
    // Gives 1 for a text whose decimal reading is 0 yet does not start with '0': "abc" gives 1,
    // while "0" and "12" give 0.
    return std::strtol(text, nullptr, 10) == 0 && text[0] != '0' ? 1 : 0;
}

int compare_mac_filter(const uint8_t mac[6], uint8_t value) {
    // Gives 0 only when all six bytes equal value, and 1 at the first byte that differs.
    for (int i = 0; i < 6; i++) {
        if (mac[i] != value) {
            return 1;
        }
    }
    return 0;
}

int _get_mac_addr_token(const char *text, char *sep) {
    bool point = std::strchr(text, '.') != nullptr;
    bool colon = std::strchr(text, ':') != nullptr;
    bool hyphen = std::strchr(text, '-') != nullptr;
    // A separator is chosen only when exactly one of '.', ':' and '-' occurs. None or a mix gives
    // 0 and leaves *sep unwritten.
    if (point && !colon && !hyphen) {
        *sep = '.';
    } else if (colon && !hyphen && !point) {
        *sep = ':';
    } else if (hyphen && !colon && !point) {
        *sep = '-';
    } else {
        return 0;
    }
    return 1;
}

int _convert_mac_address_to_def_format(const char *text, char *out, int, char sep) {
    // Dotted text is copied as it stands. For ':' or '-', the separators at indexes 2, 8 and 14
    // are dropped and those at 5 and 11 become dots, which fits the XX:XX:XX:XX:XX:XX layout. Any
    // other separator writes nothing.
    if (sep == '.') {
        std::strcpy(out, text);
    } else if (sep == ':' || sep == '-') {
        size_t o = 0;
        for (size_t i = 0; text[i] != '\0'; i++) {
            if (i == 2 || i == 8 || i == 14) {
                continue;
            }
            out[o++] = (i == 5 || i == 11) ? '.' : text[i];
        }
        out[o] = '\0';
    }
    return 1;
}

// Returns the number of words used. "any" uses 1 and gives address 0000.0000.0000 with mask
// FFFF.FFFF.FFFF. "host" uses 2 and pairs its address with mask 0000.0000.0000. An address
// followed by a mask uses 2. mac_word leaves an unreadable word as "".
int _acl_decode_mac_prefix_n(int argc, char **argv, char *mac, char *mask) {
    const char *first = arg(argc, argv, 0);
    mac[0] = mask[0] = '\0';
    if (first == nullptr) {
        return 0;
    }
    if (std::strncmp(first, "any", 3) == 0) {
        std::strcpy(mac, "0000.0000.0000");
        std::strcpy(mask, "FFFF.FFFF.FFFF");
        return 1;
    }
    if (std::strncmp(first, "host", 4) == 0) {
        mac_word(arg(argc, argv, 1), mac);
        std::strcpy(mask, "0000.0000.0000");
        return 2;
    }
    mac_word(first, mac);
    mac_word(arg(argc, argv, 1), mask);
    return 2;
}

int _acl_decode_mac_prefix(char **words, char *mac, char *mask) {
    // words_in caps the count at two, an address and a mask.
    return _acl_decode_mac_prefix_n(words_in(words, 2), words, mac, mask);
}

}  // extern "C"
