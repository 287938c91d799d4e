/*
 * Tests the keyword tables that turn filter words into numbers and back: parsers for protocols,
 * port operators, TCP and UDP ports, precedence, TCP flags, ethertypes and DSCP, and printers for
 * protocols, ports, ICMP types and configuration text. It also tests the port-operator readers
 * over word vectors and the MAC address notations. Most checks walk a table of cases and stream
 * the input word or number into the failure message. Printers take a FILTER_STR_BUF buffer, which
 * they fill with digits when a value has no word.
 */
#include "lib/policy/filter_keywords.h"

#include <gtest/gtest.h>
#include <netdb.h>

#include <set>
#include <string>

namespace {

// One input word and the number its parser should return; -1 marks a word the parser must reject.
struct WordCase {
    const char *text;
    int value;
};

// Digit strings pass through as their value ("255", "8080", "53", "7"), and "any" parses to 256,
// one past the 8-bit protocol range.
TEST(FilterKeywords, Parsers) {
    const WordCase protocols[] = {
        {"tcp", 6},   {"udp", 17},   {"ospf", 89}, {"ip", 4},     {"ipv6", 41},  {"ipcomp", 108},
        {"pcp", 108}, {"eigrp", 88}, {"any", 256}, {"255", 255},  {"gre", 47},   {"igmp", 2},
        {"icmp", 1},  {"pim", 103},  {"rsvp", 46}, {"vrrp", 112}, {"sctp", 132}, {"ahp", 51},
        {"esp", 50},  {"nos", 94},   {"ipx", 4},   {"zzz", -1},
    };
    for (const WordCase &c : protocols) {
        EXPECT_EQ(protocol_type(c.text), c.value) << c.text;
    }
    // Only the listed spellings are operators: "neq" is taken but "ne" and "established" give -1.
    const WordCase operators[] = {{"eq", 1}, {"neq", 2},   {"ne", -1},          {"lt", 3},
                                  {"gt", 4}, {"range", 5}, {"established", -1}, {"log", 3}};
    for (const WordCase &c : operators) {
        EXPECT_EQ(operation_type(c.text), c.value) << c.text;
    }
    const WordCase tcp[] = {{"bgp", 179},    {"ftp-data", 20}, {"ftp", 21},     {"pop3", 110},
                            {"chargen", 19}, {"8080", 8080},   {"nosuch", 119}, {"zz", -1}};
    for (const WordCase &c : tcp) {
        EXPECT_EQ(get_tcp_keyword(c.text), c.value) << c.text;
    }
    const WordCase udp[] = {{"snmptrap", 162}, {"snmp", 161}, {"netbios-ns", 137},
                            {"bootpc", 68},    {"tftp", 69},  {"53", 53}};
    for (const WordCase &c : udp) {
        EXPECT_EQ(get_udp_keyword(c.text), c.value) << c.text;
    }
    const WordCase precedence[] = {{"flash-override", 4}, {"flash", 3},   {"critical", 5},
                                   {"internet", 6},       {"routine", 0}, {"7", 7}};
    for (const WordCase &c : precedence) {
        EXPECT_EQ(get_precedence_keyword(c.text), c.value) << c.text;
    }
    const WordCase flags[] = {{"ack", 16}, {"fin", 1},  {"psh", 8}, {"rst", 4},
                              {"syn", 2},  {"urg", 32}, {"16", -1}};
    for (const WordCase &c : flags) {
        EXPECT_EQ(get_tcp_flag_keyword(c.text), c.value) << c.text;
    }
    // A null word is rejected with -1, the same result as an unknown flag word.
    EXPECT_EQ(get_tcp_flag_keyword(nullptr), -1);
    // Ethertypes read as names, as 0x-prefixed hex or as decimal; "0x800" and "2048" both give
    // 2048.
    const WordCase ether[] = {
        {"ip6", 34525}, {"ip4", 2048}, {"mpls", 34887}, {"0x800", 2048}, {"2048", 2048}};
    for (const WordCase &c : ether) {
        EXPECT_EQ(get_ethertype(c.text), c.value) << c.text;
    }
    // Bad hex digits give some negative value, so only the sign is checked.
    EXPECT_LT(get_ethertype("0xzz"), 0);
    // Unlike the other parsers, get_port_keyword returns 0 on success and writes the port through
    // the pointer; an unknown word returns -1.
    int port = -1;
    EXPECT_EQ(get_port_keyword("www", &port), 0);
    EXPECT_EQ(port, 80);
    EXPECT_EQ(get_port_keyword("nope", &port), -1);
    EXPECT_EQ(get_dscp_keyword("af43"), 38);
    EXPECT_EQ(get_dscp_keyword("ef"), 46);
    EXPECT_EQ(get_dscp_keyword("default"), 0);
}

// Every word a printer writes reads back to its number through the parser
// of the same table, except where the tables differ on purpose.
TEST(FilterKeywords, PrintersReadBack) {
    char buf[FILTER_STR_BUF];
    // The bound is inclusive so that 256, printed as "any", is covered too.
    for (int v = 0; v <= 256; v++) {
        std::string w = filter_prot_str(v, buf);
        // These printer words are left out of the loop; "ip" and "ipv6" are checked directly at 4
        // and 41 just below, and ahp, icmp and igmp get no read-back check here.
        if (w == "ip" || w == "ipv6" || w == "ahp" || w == "icmp" || w == "igmp") {
            continue;  // checked below
        }
        EXPECT_EQ(protocol_type(w.c_str()), v) << w;
    }
    EXPECT_EQ(protocol_type(filter_prot_str(4, buf)), 4);
    EXPECT_EQ(protocol_type(filter_prot_str(41, buf)), 41);
    // Both printers are walked over ports 0 to 4999; every TCP word must read back, while four UDP
    // words are left out.
    for (int v = 0; v < 5000; v++) {
        std::string w = filter_tcp_port_to_str(v, buf);
        EXPECT_EQ(get_tcp_keyword(w.c_str()), v) << w;
        w = filter_udp_port_to_str(v, buf);
        if (w == "pim-auto-rp" || w == "non500-isakmp" || w == "bootps" || w == "nameserver") {
            continue;
        }
        EXPECT_EQ(get_udp_keyword(w.c_str()), v) << w;
    }
    for (int v = 0; v < 64; v++) {
        std::string w = filter_dscp_to_str(v, buf);
        EXPECT_EQ(get_dscp_keyword(w.c_str()), v) << w;
    }
    for (int v = 0; v < 10; v++) {
        std::string w = filter_precedence_to_str(v, buf);
        EXPECT_EQ(get_precedence_keyword(w.c_str()), v) << w;
    }
    // 110 prints as digits even though "pop3" parses to 110, so the printer's table is not the
    // parser's.
    EXPECT_STREQ(filter_tcp_port_to_str(110, buf), "110");
    // With no buffer, a named port still returns its word and an unnamed one returns nullptr; the
    // buffer is needed only for digits.
    EXPECT_STREQ(filter_tcp_port_to_str(25, nullptr), "smt");
    EXPECT_EQ(filter_tcp_port_to_str(26, nullptr), nullptr);
    // The IPv6 printer names 58 "icmp" but prints 1 as digits, the reverse of the IPv4 table.
    EXPECT_STREQ(filter_ipv6_prot_str(58, buf), "icmp");
    EXPECT_STREQ(filter_ipv6_prot_str(1, buf), "1");
    // 256 + 65536 = 65792, whose low 16 bits are 256, so it prints as "any".
    EXPECT_STREQ(filter_prot_str(256 + 65536, buf), "any");  // low 16 bits
    EXPECT_STREQ(get_ether_to_ethertype(0x86DD, buf), "ip6");
    // 0x9000 has no name and prints as its decimal value 36864.
    EXPECT_STREQ(get_ether_to_ethertype(0x9000, buf), "36864");
}

// The port and protocol numbers agree with the system's netbase tables,
// apart from the words this system defines its own way.
TEST(FilterKeywords, NumbersAgreeWithNetbase) {
    // Words this system defines its own way; their netdb numbers may differ, so they are not
    // compared.
    const std::set<std::string> own = {
        "ip",          "ahp",        "smt",           "rip",        "pim-auto-rp", "pim_auto_rp",
        "any",         "dnsix",      "mobile_ip",     "nameserver", "bif",         "who",
        "cmd",         "exec",       "login",         "drip",       "hostname",    "netbios-ss",
        "netbios-dgm", "netbios-ns", "non500-isakmp", "talk",       "time",        "tacacs",
        "isakmp",      "xdmcp",      "snmptrap",      "syslog",     "www",         "pop2",
        "kshell",      "klogin",     "eigrp",         "nos",        "uucp",        "ftp-data",
        "finger",      "gopher",     "whois",         "ipcomp",     "vrrp",        "pim",
        "rsvp",        "ipv6",       "sunrpc",        "discard",    "echo",        "daytime",
        "ident",       "irc",        "nntp"};
    char buf[FILTER_STR_BUF];
    // Stops at 255; the 256 "any" has no netdb entry.
    for (int v = 0; v < 256; v++) {
        std::string w = filter_prot_str(v, buf);
        // getprotobyname returns null for words the system does not list, and those are skipped,
        // so a sparse protocols table still passes.
        protoent *pe = getprotobyname(w.c_str());
        if (own.count(w) == 0 && pe != nullptr) {
            EXPECT_EQ(pe->p_proto, v) << w;
        }
    }
    for (int v = 0; v < 5000; v++) {
        for (const char *proto : {"tcp", "udp"}) {
            // The first letter of the protocol name picks the TCP or the UDP printer.
            std::string w =
                proto[0] == 't' ? filter_tcp_port_to_str(v, buf) : filter_udp_port_to_str(v, buf);
            servent *se = getservbyname(w.c_str(), proto);
            if (own.count(w) == 0 && se != nullptr) {
                // s_port is in network byte order, hence ntohs before comparing with v.
                EXPECT_EQ(ntohs(se->s_port), v) << w << "/" << proto;
            }
        }
    }
}

TEST(FilterKeywords, IcmpPrinters) {
    // The expected texts show a type's name alone, a name for a type and code pair, or "type code"
    // as digits when the pair has no name; for example 8 with code 0 is "echo" but 8 with 65535 is
    // "8".
    struct Case {
        int type, code;
        const char *text;
    } v4[] =
        {
            {3, 65535, "unreachable"},
            {0, 65535, "0"},
            {3, 6, "net-unreachable"},
            {40, 2, "40 2"},
            {5, 3, "host-tos_redirect"},
            {11, 0, "ttl-exceeded"},
            {12, 65535, "parameter-problem"},
            {8, 0, "echo"},
            {8, 65535, "8"},
            {15, 1, "information-request"},
            {15, 0, "15 0"},
            {30, 65535, "traceroute"},
            {30, 0, "30 0"},
        },
      v6[] = {
          {1, -1, "unreachable"},
          {200, 65535, "200"},
          {128, 255, "renum-seq-number"},
          {138, -1, "router-renumbering"},
          {142, 0, "nd-na"},
          {2, 1, "parameter-option"},
          {129, 1, "129 1"},
      };
    char buf[FILTER_STR_BUF];
    for (const Case &c : v4) {
        EXPECT_STREQ(filter_icmp_type_to_str(c.type, c.code, buf), c.text)
            << c.type << "/" << c.code;
    }
    for (const Case &c : v6) {
        EXPECT_STREQ(filter_icmpv6_type_to_str(c.type, c.code, buf), c.text)
            << c.type << "/" << c.code;
    }
    // As with ports, a missing buffer gives nullptr when the value would need digits.
    EXPECT_EQ(filter_icmpv6_type_to_str(200, 65535, nullptr), nullptr);
}

// The words the configuration text writes are those the commands read
// back; anything else is written as a number.
TEST(FilterKeywords, TextWordsAreThoseTheCommandsRead) {
    char buf[FILTER_STR_BUF];
    // With icmp set, protocol 1 prints as "icmp", without it as "1"; 40000 fits the uint16_t field
    // and prints as digits.
    struct Prot {
        uint16_t protocol;
        int icmp;
        const char *text;
    } prots[] = {
        {6, 0, "tcp"}, {256, 0, "any"}, {1, 1, "icmp"},      {1, 0, "1"},
        {50, 1, "50"}, {41, 0, "41"},   {40000, 0, "40000"},
    };
    for (const Prot &p : prots) {
        EXPECT_STREQ(filter_prot_text(p.protocol, p.icmp, buf), p.text) << p.protocol;
    }
    // named = 0 forces digits; named = 1 gives a word only for ports with a command word here (80
    // www, 21 ftp, 69 tftp), and digits for 22, 67 and 25.
    struct Port {
        int protocol;
        uint16_t port;
        int named;
        const char *text;
    } ports[] = {
        {6, 80, 1, "www"},   {6, 80, 0, "80"},  {6, 21, 1, "ftp"}, {6, 22, 1, "22"},
        {17, 69, 1, "tftp"}, {17, 67, 1, "67"}, {6, 25, 1, "25"},
    };
    for (const Port &p : ports) {
        EXPECT_STREQ(filter_port_text(p.protocol, p.port, p.named, buf), p.text) << p.port;
    }
    // Operator 2 prints as "ne" or "neq" by the second argument; operator 0 prints an empty
    // string.
    EXPECT_STREQ(filter_port_op_str(2, 0), "ne");
    EXPECT_STREQ(filter_port_op_str(2, 1), "neq");
    EXPECT_STREQ(filter_port_op_str(5, 1), "range");
    EXPECT_STREQ(filter_port_op_str(0, 0), "");
    // Help text is found by keyword; a word with no entry returns nullptr.
    EXPECT_STREQ(filter_keyword_help("tcp"), "Transmission Control Protocol");
    EXPECT_EQ(filter_keyword_help("access-list"), nullptr);
}

// The port tests take the word vector a daemon passes, ended by NULL, and
// read no word past it; the _n forms stop at their count.
TEST(FilterKeywords, PortTests) {
    // In the two range cases low takes the first number and high the second; the reversed range
    // returns 1 instead of 3. The "gt" case leaves the trailing "any" untaken, and outputs are
    // compared only when rc is positive.
    struct Case {
        std::vector<const char *> words;
        int rc, op, high, low;
    } numbered[] = {
        {{}, 0, 0, 0, 0},
        {{"any"}, 0, 0, 0, 0},
        {{"eq", "www"}, 2, 1, 80, 80},
        {{"eq"}, 2, 1, 0, 0},
        {{"range", "100", "200"}, 3, 5, 200, 100},
        {{"range", "200", "100"}, 1, 5, 100, 200},
        {{"gt", "1024", "any"}, 2, 4, 1024, 1024},
    };
    for (const Case &c : numbered) {
        std::vector<const char *> words = c.words;
        // The NULL terminator is added for the vector form only; the _n form gets the count
        // without it.
        words.push_back(nullptr);
        int op = 0, high = 0, low = 0;
        EXPECT_EQ(get_port_operation(const_cast<char **>(words.data()), &op, &high, &low), c.rc);
        if (c.rc > 0) {
            EXPECT_EQ(op, c.op);
            EXPECT_EQ(high, c.high);
            EXPECT_EQ(low, c.low);
        }
        int nop = 0, nhigh = 0, nlow = 0;
        EXPECT_EQ(get_port_operation_n(static_cast<int>(c.words.size()),
                                       const_cast<char **>(words.data()), &nop, &nhigh, &nlow),
                  c.rc);
        // Both forms must leave the same outputs, including on a zero or negative return.
        EXPECT_EQ(std::vector<int>({op, high, low}), std::vector<int>({nop, nhigh, nlow}));
    }
    // A null vector with null outputs returns 0.
    EXPECT_EQ(get_port_operation(nullptr, nullptr, nullptr, nullptr), 0);

    struct Typed {
        // The TCP and UDP forms resolve service names ("domain" gives 53); an unknown name, a
        // non-number or a missing high end returns -1. Each word list carries its own NULL.
        int (*test)(char **, int *, int *, int *);
        std::vector<const char *> words;
        int rc, low;
    } typed[] = {
        {get_tcp_port_operation, {"eq", "domain", nullptr}, 2, 53},
        {get_udp_port_operation, {"eq", "zz", nullptr}, -1, 0},
        {get_udp_port_operation, {"range", "9", "x", nullptr}, -1, 0},
        {get_udp_port_operation, {"range", "9", nullptr}, -1, 0},
        {get_tcp_port_operation, {"range", "9", "3", nullptr}, 1, 9},
        {get_tcp_port_operation, {nullptr}, 0, 0},
    };
    for (const Typed &t : typed) {
        int op = 0, high = 0, low = 0;
        EXPECT_EQ(t.test(const_cast<char **>(t.words.data()), &op, &high, &low), t.rc)
            << t.words[0];
        if (t.rc > 0) {
            EXPECT_EQ(low, t.low);
        }
    }
    // A count that ends the words early: the range has no high end.
    int op = 0, high = 0, low = 0;
    std::vector<const char *> w = {"range", "9", "3"};
    // A count of 2 hides "3", so the range lacks its high end and gives -1; a count of 3 sees it
    // and returns 1.
    EXPECT_EQ(get_tcp_port_operation_n(2, const_cast<char **>(w.data()), &op, &high, &low), -1);
    EXPECT_EQ(get_udp_port_operation_n(3, const_cast<char **>(w.data()), &op, &high, &low), 1);

    // The korvi form takes whole operator words only.
    struct Korvi {
        // Counted words with no NULL terminator. "e", "log", a non-number after "lt" and a
        // one-number range all give 0; a reversed range returns 1 with high 3 and low 9.
        std::vector<const char *> words;
        int rc, op, high, low;
    } korvi[] = {
        {{"eq", "www"}, 2, 1, 80, 80},
        {{"ne", "23"}, 2, 2, 23, 23},
        {{"log"}, 0, 0, 0, 0},
        {{"lt", "x"}, 0, 0, 0, 0},
        {{"e", "80"}, 0, 0, 0, 0},
        {{"range", "9"}, 0, 0, 0, 0},
        {{"range", "9", "3"}, 1, 5, 3, 9},
        {{"range", "3", "9"}, 3, 5, 9, 3},
    };
    for (const Korvi &c : korvi) {
        int32_t kop = 0, khigh = 0, klow = 0;
        EXPECT_EQ(filter_port_test_words(static_cast<int>(c.words.size()),
                                         const_cast<char **>(c.words.data()), &kop, &khigh, &klow),
                  c.rc)
            << c.words[0];
        if (c.rc > 0) {
            EXPECT_EQ(kop, c.op);
            EXPECT_EQ(khigh, c.high);
            EXPECT_EQ(klow, c.low);
        }
    }
}

TEST(FilterKeywords, MacNotation) {
    // The separator found in the token is written here and reused for the conversion.
    char sep = 0;
    struct Case {
        const char *text;
        int ok;
        char sep;
        const char *out;
    } cases[] = {
        {"aa:bb:cc:dd:ee:ff", 1, ':', "aabb.ccdd.eeff"},
        {"00-11-22-33-44-55", 1, '-', "0011.2233.4455"},
        {"aabb.ccdd.eeff", 1, '.', "aabb.ccdd.eeff"},
        {"aa:bb-cc", 0, 0, nullptr},
        {"aa.bb:cc", 0, 0, nullptr},
        {"aabbccddeeff", 0, 0, nullptr},
    };
    for (const Case &c : cases) {
        sep = 0;
        // Colon, dash and dotted forms are accepted only with one separator kind throughout; mixed
        // separators or none give 0.
        EXPECT_EQ(_get_mac_addr_token(c.text, &sep), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(sep, c.sep);
            char out[MAC_TEXT_MAX] = {};
            // Each accepted form converts to the dotted "xxxx.xxxx.xxxx" form, given the separator
            // found.
            EXPECT_EQ(_convert_mac_address_to_def_format(c.text, out, 0, sep), 1);
            EXPECT_STREQ(out, c.out);
        }
    }
    std::vector<const char *> words = {"host", "0011.2233.4455", "any", nullptr};
    char mac[MAC_TEXT_MAX], mask[MAC_TEXT_MAX];
    // "host" with a MAC takes two words and gives an all-zero mask; "any" takes one word with a
    // zero MAC and all-ones mask; a vector starting at NULL returns 0.
    EXPECT_EQ(_acl_decode_mac_prefix(const_cast<char **>(words.data()), mac, mask), 2);
    EXPECT_STREQ(mac, "0011.2233.4455");
    EXPECT_STREQ(mask, "0000.0000.0000");
    EXPECT_EQ(_acl_decode_mac_prefix(const_cast<char **>(words.data()) + 2, mac, mask), 1);
    EXPECT_STREQ(mac, "0000.0000.0000");
    EXPECT_STREQ(mask, "FFFF.FFFF.FFFF");
    EXPECT_EQ(_acl_decode_mac_prefix(const_cast<char **>(words.data()) + 3, mac, mask), 0);
    words = {"00:11:22:33:44:55", "bogus", nullptr};
    // A bare MAC followed by a word that is no mask still returns 2, leaving the mask empty.
    EXPECT_EQ(_acl_decode_mac_prefix(const_cast<char **>(words.data()), mac, mask), 2);
    EXPECT_STREQ(mac, "0011.2233.4455");
    EXPECT_STREQ(mask, "");
    // host with the vector ended after it, or the count: no MAC word read.
    words = {"host", nullptr};
    // "host" with nothing after it returns 2 and leaves the MAC empty, the same as a count of 1.
    EXPECT_EQ(_acl_decode_mac_prefix(const_cast<char **>(words.data()), mac, mask), 2);
    EXPECT_STREQ(mac, "");
    words = {"host", "0011.2233.4455"};
    EXPECT_EQ(_acl_decode_mac_prefix_n(1, const_cast<char **>(words.data()), mac, mask), 2);
    EXPECT_STREQ(mac, "");
    // The all-ones address compares 0 against 0xff and 1 against 0.
    const uint8_t ones[6] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
    EXPECT_EQ(compare_mac_filter(ones, 0xff), 0);
    EXPECT_EQ(compare_mac_filter(ones, 0), 1);
    // Letters give 1; digit strings, including "0", give 0.
    EXPECT_EQ(filter_str_not_number("abc"), 1);
    EXPECT_EQ(filter_str_not_number("0"), 0);
    EXPECT_EQ(filter_str_not_number("12"), 0);
}

}  // namespace
