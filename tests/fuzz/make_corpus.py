#!/usr/bin/env python3
"""Writes the checked-in corpus of every fuzz target under corpus/<target>/.

Run by hand after changing an input format or this script, then commit the
result; the tests replay whatever is checked in. Each target gets the
interesting valid shapes of its format and truncated, oversized and garbage
inputs. Files named crash-* are inputs that once crashed a target: the script
keeps them and removes every other file it did not write.

    python3 tests/fuzz/make_corpus.py
"""

import os
import random
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, "corpus")

def garbage(label, n):
    """Random bytes, the same on every run, so the corpus changes only when
    this script does."""
    return random.Random(label).randbytes(n)


# Collector records (lib/log/tesk_msg.h): a 24-byte header in the sender's
# byte order (little-endian here) and the text. The target's first byte
# picks the size of the arrivals the stream is cut into (1 + b % 64).

TESK_REGISTER = 1
TESK_DATA = 2


def tesk(text=b"", type_=TESK_DATA, module=5, pid=4242, priority=3, vr_id=0, length=None):
    if length is None:
        length = len(text)
    hdr = struct.pack("<IHHIIb3xI", vr_id, type_, 0, module, pid, priority, length)
    return hdr + text


def tesk_stream(chunk, *records):
    return bytes([(chunk - 1) % 64]) + b"".join(records)


def tesk_corpus():
    reg = tesk(type_=TESK_REGISTER, length=0)
    hello = tesk(b"BGP peer 10.0.0.1 Up")
    return {
        "register": tesk_stream(64, reg),
        "register_then_data": tesk_stream(64, reg, hello),
        "register_with_length": tesk_stream(64, tesk(type_=TESK_REGISTER, length=500), hello),
        "data_empty": tesk_stream(64, reg, tesk(b"")),
        "data_no_priority": tesk_stream(64, reg, tesk(b"no level", priority=-1)),
        "data_priority_7": tesk_stream(64, reg, tesk(b"debugging", priority=7)),
        "data_control_chars": tesk_stream(
            64, reg, tesk(b"a\x1b[31mred\x1b[0m\r\nforged line\x07\x7f\tend")),
        "data_nul_inside": tesk_stream(64, reg, tesk(b"before\0after")),
        "data_format_chars": tesk_stream(64, reg, tesk(b"%s%n%d%%%p %R %O")),
        "data_high_bytes": tesk_stream(64, reg, tesk(bytes(range(0x80, 0x100)))),
        "data_text_max": tesk_stream(64, reg, tesk(b"x" * 1023)),
        "data_text_max_controls": tesk_stream(64, reg, tesk(b"\x01" * 1023)),
        "data_text_over_max": tesk_stream(64, reg, tesk(b"y" * 1024)),
        "data_length_huge": tesk_stream(64, reg, tesk(b"short", length=0xFFFFFFFF)),
        "module_0": tesk_stream(64, tesk(b"who", module=0)),
        "module_66": tesk_stream(64, tesk(type_=TESK_REGISTER, module=66), tesk(b"m", module=66)),
        "module_67": tesk_stream(64, tesk(b"m", module=67)),
        "module_high_bit": tesk_stream(64, tesk(b"m", module=0x80000001)),
        "type_0": tesk_stream(64, tesk(b"t", type_=0)),
        "type_3": tesk_stream(64, reg, tesk(b"t", type_=3)),
        "vr_and_pid_max": tesk_stream(64, tesk(b"v", vr_id=0xFFFFFFFF, pid=0xFFFFFFFF)),
        "many_records_bytewise": tesk_stream(
            1, reg, *[tesk(b"line %d" % i, priority=i % 8 - 1) for i in range(12)]),
        "many_records_chunk_7": tesk_stream(
            7, reg, *[tesk(b"z" * (i * 37)) for i in range(12)]),
        "bad_after_good": tesk_stream(64, reg, hello, tesk(b"bad", module=0), hello),
        "vr3_and_unknown_vr": tesk_stream(
            64, reg, tesk(b"to blue\x1b[1m", vr_id=3), tesk(b"nobody", vr_id=7),
            tesk(b"to pvr", vr_id=0, priority=-1), tesk(b"blue again", vr_id=3)),
        "controls_at_block_edges": tesk_stream(
            64, reg,
            *[tesk(b"b" * at + b"\x1b" + b"b" * (47 - at)) for at in (0, 15, 16, 31, 32, 47)]),
        "heads_that_change": tesk_stream(
            64, reg, hello, hello, tesk(b"pid", pid=1), tesk(b"prio", pid=1, priority=5),
            tesk(b"module", pid=1, priority=5, module=7), tesk(b"vr", vr_id=3, pid=1), hello),
        "truncated_header": tesk_stream(64, reg, tesk(b"cut")[:13]),
        "truncated_text": tesk_stream(64, reg, tesk(b"cut in the text")[:30]),
        "header_only_bytewise": tesk_stream(1, tesk(b"")[:24]),
        "chunk_byte_only": b"\x05",
        "garbage_short": b"\x3f" + garbage("tesk/23", 23),
        "garbage": b"\x10" + garbage("tesk/300", 300),
        "zeros": b"\x00" * 100,
        "ones": b"\xff" * 100,
    }


# Management line records (lib/cli/line.h): a 32-byte big-endian header
# (length, word2, three bitmap words, code, pad, mode, privilege, VR,
# word4, pid) and a NUL-terminated text. The buffer holds 668 bytes.

LINE_HEADER_LEN = 32
LINE_MSG_MAX = 32 + 625
LINE_BUF = 32 + 636


def line(text=b"", length=None, code=2, mode=4, privilege=1, vr_id=0, pid=77, pm=(1, 0, 0)):
    body = text + b"\0" if text is not None else b""
    if length is None:
        length = LINE_HEADER_LEN + len(body)
    hdr = struct.pack(">HHIIIBBBBIII", length & 0xFFFF, 0, pm[0], pm[1], pm[2], code, 0, mode,
                      privilege, vr_id, 0, pid)
    return hdr + body


def line_corpus():
    return {
        "header_only": line(None),
        "command": line(b"show running-config"),
        "register": line(None, code=5),
        "config_request": line(None, code=7, vr_id=1),
        "config_end": line(None, code=8),
        "session_end": line(None, code=9),
        "command_2": line(b"interface eth0", code=11, mode=5),
        "success_reply": line(b"ok", code=0),
        "error_reply": line(b"% Unknown command.", code=1),
        "privilege_15": line(b"write memory", privilege=15),
        "privilege_16": line(b"p", privilege=16),
        "privilege_17": line(b"p", privilege=17),
        "privilege_255": line(b"p", privilege=255),
        "text_max": line(b"t" * 624),
        "text_over_max": line(b"t" * 625),
        "text_fills_buffer": line(b"u" * (LINE_BUF - 33)),
        "text_without_nul": line(b"v" * 100)[:-1],
        "nul_early": line(b"ab\0cdef"),
        "length_0": line(b"zero", length=0),
        "length_31": line(b"short", length=31),
        "length_32_with_text": line(b"ignored", length=32),
        "length_33": line(b"x", length=33),
        "length_msg_max": line(b"w" * 10, length=LINE_MSG_MAX),
        "length_msg_max_plus_1": line(b"w" * 10, length=LINE_MSG_MAX + 1),
        "length_ffff": line(b"w", length=0xFFFF),
        "bitmap_all": line(b"b", pm=(0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF)),
        "vr_pid_max": line(b"m", vr_id=0xFFFFFFFF, pid=0xFFFFFFFF, mode=255),
        "truncated_header": line(b"cut")[:31],
        "oversized": line(b"o" * 1000, length=0xFFFF),
        "garbage": garbage("line/200", 200),
        "garbage_header": garbage("line/32", 32),
        "ones": b"\xff" * LINE_BUF,
    }


# 14-byte message records: two 6-byte fields and a 16-bit value, back to
# back; a tail shorter than a record is refused. The target caps the length
# at 65535 bytes.


def message14_corpus():
    rec = bytes(range(1, 13)) + b"\x12\x34"
    return {
        "empty": b"",
        "one_byte": b"\x01",
        "short_13": rec[:13],
        "one_record": rec,
        "one_record_and_tail": rec + b"\xaa",
        "two_records_minus_1": (rec * 2)[:-1],
        "two_records": rec * 2,
        "ten_records": rec * 10,
        "zeros": b"\0" * 14,
        "ones": b"\xff" * 28,
        "garbage": garbage("message14/101", 101),
        "over_16_bit_length": rec * 4682 + b"\x55" * 3,
    }


# Prefix texts: the first byte picks the parser (b % 8) and whether the mask
# text is given (0x10); the rest is the address text, a NUL and the mask text.

(P_STR2PREFIX, P_AM4, P_AM6, P_IPV4_MASK, P_STRMASK, P_HEXSTR, P_STR_CHECK) = range(7)
WITH_MASK = 0x10


def prefix(parser, text, mask=None):
    if mask is None:
        return bytes([parser]) + text
    return bytes([parser | WITH_MASK]) + text + b"\0" + mask


def prefix_corpus():
    cases = {
        "v4_prefix": prefix(P_STR2PREFIX, b"10.0.0.0/8"),
        "v4_host": prefix(P_STR2PREFIX, b"1.2.3.4/32"),
        "v4_len_33": prefix(P_STR2PREFIX, b"1.2.3.4/33"),
        "v4_len_264": prefix(P_STR2PREFIX, b"1.2.3.4/264"),
        "v4_len_minus_1": prefix(P_STR2PREFIX, b"10.0.0.0/-1"),
        "v4_len_huge": prefix(P_STR2PREFIX, b"10.0.0.0/99999999999999999999"),
        "v4_classful": prefix(P_STR2PREFIX, b"172.16.5.4"),
        "v4_default": prefix(P_STR2PREFIX, b"0.0.0.0/0"),
        "v4_no_len": prefix(P_STR2PREFIX, b"10.0.0.0/"),
        "v4_short": prefix(P_STR2PREFIX, b"1.2.3/24"),
        "v4_octet_256": prefix(P_STR2PREFIX, b"256.1.1.1/8"),
        "v6_prefix": prefix(P_STR2PREFIX, b"2001:db8::/32"),
        "v6_zeros_inside": prefix(P_STR2PREFIX, b"2001:0:0:1::/64"),
        "v6_mapped": prefix(P_STR2PREFIX, b"::ffff:1.2.3.4/128"),
        "v6_default": prefix(P_STR2PREFIX, b"::/0"),
        "v6_two_zero_runs": prefix(P_STR2PREFIX, b"1:0:2::1:0:2:0/112"),
        "v6_zero_run_last": prefix(P_STR2PREFIX, b"1:8:2:2:2::/80"),
        "v6_runs_equal": prefix(P_STR2PREFIX, b"2001:db8:0:0:1:0:0:1"),
        "v6_mapped_short": prefix(P_STR2PREFIX, b"::ff:1.2.3.4/128"),
        "len_leading_zeros": prefix(P_STR2PREFIX, b"::/0000000000000022"),
        "len_blank": prefix(P_STR2PREFIX, b"10.0.0.0/ \t\n"),
        "len_sign": prefix(P_STR2PREFIX, b"10.0.0.0/+8"),
        "v6_len_129": prefix(P_STR2PREFIX, b"fe80::1/129"),
        "v6_scoped": prefix(P_STR2PREFIX, b"fe80::1%eth0/64"),
        "text_empty": prefix(P_STR2PREFIX, b""),
        "text_long": prefix(P_STR2PREFIX, b"1" * 300 + b"/" + b"2" * 300),
        "am4_wildcard": prefix(P_AM4, b"10.0.0.0", b"0.0.255.255"),
        "am4_netmask": prefix(P_AM4, b"10.0.0.0", b"255.255.0.0"),
        "am4_gappy_mask": prefix(P_AM4, b"1.2.3.4", b"0.255.0.255"),
        "am4_slash": prefix(P_AM4, b"10.0.0.0/8"),
        "am4_bad_mask": prefix(P_AM4, b"10.0.0.0", b"mask"),
        "am4_empty_mask": prefix(P_AM4, b"10.0.0.0", b""),
        "am6_wildcard": prefix(P_AM6, b"2001:db8::", b"::ffff:ffff"),
        "am6_slash": prefix(P_AM6, b"2001:db8::/32"),
        "am6_bad": prefix(P_AM6, b"2001:db8:::1", b"::"),
        "am6_gappy_mask": prefix(P_AM6, b"2001:db8::", b"ff00::ff"),
        "am6_len_129": prefix(P_AM6, b"::/129"),
        "ipv4_mask": prefix(P_IPV4_MASK, b"10.1.0.0", b"255.255.0.0"),
        "ipv4_mask_none": prefix(P_IPV4_MASK, b"10.1.0.0"),
        "ipv4_mask_gappy": prefix(P_IPV4_MASK, b"10.1.0.0", b"255.0.255.0"),
        "strmask": prefix(P_STRMASK, b"10.1.2.3", b"255.255.255.0"),
        "strmask_long_addr": prefix(P_STRMASK, b"a" * 200, b"255.0.0.0"),
        "strmask_bad_mask": prefix(P_STRMASK, b"10.1.2.3", b"24"),
        "hexstr_32": prefix(P_HEXSTR, b"20010db8000000000000000000000001"),
        "hexstr_31": prefix(P_HEXSTR, b"20010db800000000000000000000000"),
        "hexstr_33": prefix(P_HEXSTR, b"20010db80000000000000000000000012"),
        "hexstr_upper": prefix(P_HEXSTR, b"FE80000000000000021122FFFE334455"),
        "hexstr_bad_digit": prefix(P_HEXSTR, b"2001zdb8000000000000000000000001"),
        "hexstr_empty": prefix(P_HEXSTR, b""),
        "str_check": prefix(P_STR_CHECK, b"1.2.3.4"),
        "str_check_256": prefix(P_STR_CHECK, b"1.2.3.256"),
        "str_check_dash": prefix(P_STR_CHECK, b"-1.2.3.4"),
        "str_check_no_dot": prefix(P_STR_CHECK, b"16909060"),
        "str_check_five": prefix(P_STR_CHECK, b"1.2.3.4.5"),
        "selector_only": b"\x00",
        "garbage": garbage("prefix/120", 120),
    }
    return cases


# Command lines: the first byte picks the tree (0x80: installation order,
# else sorted), the mode (bit 0: Configure, else Exec), the privilege
# (bit 1: 15, else 1) and the help width ((b >> 2 & 0x1f) * 4 - 8).


def cli(text, configure=False, privileged=False, width=80, unsorted=False):
    ctl = (0x80 if unsorted else 0) | (1 if configure else 0) | (2 if privileged else 0)
    ctl |= ((width + 8) // 4 & 0x1F) << 2
    return bytes([ctl]) + text


def cli_corpus():
    return {
        "show_running": cli(b"show running-config"),
        "abbreviated": cli(b"sh ip ro 10.0.0.0/8"),
        "ambiguous": cli(b"s"),
        "help_all": cli(b"?"),
        "help_word": cli(b"show ?"),
        "help_partial": cli(b"show ip r?"),
        "help_narrow": cli(b"show ip route ", width=4),
        "help_width_negative": cli(b"show ", width=-8),
        "help_width_widest": cli(b"clear ", width=116),
        "ipv4_partial": cli(b"show ip route 10.1."),
        "newline_inside": cli(b"show\nclock"),
        "ipv6_route": cli(b"show ipv6 route 2001:db8::/32"),
        "pipe_include": cli(b"show running-config | include ^ip"),
        "pipe_redirect": cli(b"show clock > /tmp/clock"),
        "pipe_two": cli(b"show clock | include a | exclude b"),
        "privileged": cli(b"write memory", privileged=True),
        "not_privileged": cli(b"write memory"),
        "hidden": cli(b"debug secret"),
        "hidden_partial": cli(b"debug sec"),
        "repeated_words": cli(b"test-args " + b"w " * 40),
        "clock_bad": cli(b"clock set 25:61:99"),
        "unsorted_tree": cli(b"show interface eth0", unsorted=True),
        "conf_hostname": cli(b"hostname router1", configure=True),
        "conf_range_edge": cli(b"service terminal-length 512", configure=True),
        "conf_range_over": cli(b"service terminal-length 513", configure=True),
        "conf_metric_max": cli(b"set metric 4294967295", configure=True),
        "conf_metric_over": cli(b"set metric 4294967296", configure=True),
        "conf_metric_signed": cli(b"set metric -12", configure=True),
        "conf_mac_colons": cli(b"mac-address 00:11:22:33:44:55", configure=True),
        "conf_mac_dots": cli(b"mac-address 0011.2233.4455", configure=True),
        "conf_vlan": cli(b"vlan 2-10,20,4094", configure=True),
        "conf_vlan_reversed": cli(b"vlan 10-2,0", configure=True),
        "conf_vlan_over": cli(b"vlan 1-4095,", configure=True),
        "conf_mac_short": cli(b"mac-address 00:11:22:33:44", configure=True),
        "conf_mac_mixed": cli(b"mac-address 00-11:22-33:44-55", configure=True),
        "conf_metric_sign_only": cli(b"set metric +", configure=True),
        "conf_quoted": cli(b'description "quoted words" and "unclosed', configure=True),
        "conf_braces": cli(b"match community additive exact-match", configure=True),
        "conf_repeat_range": cli(b"set as-path prepend 1 2 65535 65536", configure=True),
        "conf_brackets": cli(b"set tag 3 weight 4", configure=True),
        "conf_backquote": cli(b"route-tag 1 0", configure=True),
        "conf_alternatives": cli(b"bandwidth 10g", configure=True, unsorted=True),
        "conf_description": cli(b"description  two  spaces\tand a tab", configure=True),
        "conf_ipv6_address": cli(b"ipv6 address fe80::1/64", configure=True),
        "conf_busy_hidden": cli(b"hid debu", configure=True),
        "conf_busy_line": cli(b"opt a9 more words", configure=True),
        "conf_no": cli(b"no service terminal-length", configure=True, privileged=True),
        "comment": cli(b"! a comment"),
        "hash_comment": cli(b"# another"),
        "empty": cli(b""),
        "blanks": cli(b" \t  "),
        "nul_inside": cli(b"show\0clock"),
        "control_bytes": cli(b"show\x01\x1b[A\x7f clock"),
        "high_bytes": cli(bytes(range(0xA0, 0x100))),
        "long_word": cli(b"hostname " + b"h" * 3000, configure=True),
        "many_words": cli(b"a " * 600),
        "ctl_only": b"\x58",
        "garbage": garbage("cli/200", 200),
    }


# Route dump answers (netlink): the first byte picks the family (bit 0:
# IPv6, else IPv4); the rest is datagrams, each led by a big-endian 2-byte
# length. Netlink headers are in host byte order (little-endian here).

AF_INET = 2
AF_INET6 = 10
NLMSG_NOOP, NLMSG_ERROR, NLMSG_DONE = 1, 2, 3
RTM_NEWROUTE = 24
RTA_DST, RTA_OIF, RTA_GATEWAY, RTA_PRIORITY, RTA_CACHEINFO, RTA_TABLE = 1, 4, 5, 6, 12, 15


def align4(b):
    return b + b"\0" * (-len(b) % 4)


def rta(type_, payload):
    return align4(struct.pack("<HH", 4 + len(payload), type_) + payload)


def nlmsg(type_, payload, length=None, flags=2):
    if length is None:
        length = 16 + len(payload)
    return align4(struct.pack("<IHHII", length, type_, flags, 1, 0) + payload)


def route(family=AF_INET, dst_len=0, attrs=()):
    rtm = struct.pack("<BBBBBBBBI", family, dst_len, 0, 0, 254, 3, 0, 1, 0)
    return nlmsg(RTM_NEWROUTE, rtm + b"".join(attrs))


def v4_default(gateway=b"\xc0\xa8\x01\x01", ifindex=2):
    return route(AF_INET, 0, [rta(RTA_TABLE, struct.pack("<I", 254)),
                              rta(RTA_GATEWAY, gateway), rta(RTA_OIF, struct.pack("<I", ifindex))])


def v6_default(expires=0, ifindex=3):
    gw = bytes.fromhex("fe800000000000000000000000000001")
    cache = struct.pack("<8I", 0, 0, expires, 0, 0, 0, 0, 0)
    return route(AF_INET6, 0, [rta(RTA_GATEWAY, gw), rta(RTA_OIF, struct.pack("<I", ifindex)),
                               rta(RTA_PRIORITY, struct.pack("<I", 1024)),
                               rta(RTA_CACHEINFO, cache)])


def done():
    return nlmsg(NLMSG_DONE, struct.pack("<i", 0))


def error(code):
    return nlmsg(NLMSG_ERROR, struct.pack("<i", code) + struct.pack("<IHHII", 20, 26, 0x301, 1, 0))


def dump(v6, *datagrams):
    out = bytes([1 if v6 else 0])
    for d in datagrams:
        out += struct.pack(">H", len(d)) + d
    return out


def gateway_corpus():
    d4, d6 = v4_default(), v6_default()
    return {
        "v4_one": dump(False, d4, done()),
        "v4_one_same_datagram": dump(False, d4 + done()),
        "v4_not_default": dump(False, route(AF_INET, 24, [rta(RTA_DST, b"\x0a\0\0\0"),
                                                          rta(RTA_GATEWAY, b"\x0a\0\0\x01"),
                                                          rta(RTA_OIF, b"\x02\0\0\0")]), done()),
        "v4_no_gateway": dump(False, route(AF_INET, 0, [rta(RTA_OIF, b"\x02\0\0\0")]), done()),
        "v4_no_oif": dump(False, route(AF_INET, 0, [rta(RTA_GATEWAY, b"\x0a\0\0\x01")]), done()),
        "v4_short_gateway": dump(False, route(AF_INET, 0, [rta(RTA_GATEWAY, b"\x0a\0"),
                                                           rta(RTA_OIF, b"\x02\0\0\0")]), done()),
        "v4_attr_type_high": dump(False, route(AF_INET, 0, [rta(30, b"\0" * 8)]) + d4, done()),
        "v4_family_v6_asked": dump(True, d4, done()),
        "v4_many_grow": dump(False, b"".join(v4_default(ifindex=i) for i in range(25)), done()),
        "v4_many_datagrams": dump(False, *[v4_default(ifindex=i) for i in range(12)], done()),
        "v4_no_done": dump(False, d4),
        "v6_one": dump(True, d6, done()),
        "v6_expires": dump(True, v6_default(expires=180000), done()),
        "v6_short_cacheinfo": dump(True, route(AF_INET6, 0, [
            rta(RTA_GATEWAY, b"\xfe\x80" + b"\0" * 13 + b"\x01"), rta(RTA_OIF, b"\x03\0\0\0"),
            rta(RTA_CACHEINFO, b"\1" * 12)]), done()),
        "v6_short_gateway": dump(True, route(AF_INET6, 0, [rta(RTA_GATEWAY, b"\xfe\x80\0\0"),
                                                           rta(RTA_OIF, b"\x03\0\0\0")]), done()),
        "ack": dump(False, d4, error(0)),
        "error_eperm": dump(False, error(-1)),
        "error_short": dump(False, nlmsg(NLMSG_ERROR, b"\0\0")),
        "noop_ends": dump(False, nlmsg(NLMSG_NOOP, b""), d4, done()),
        "nlmsg_len_short": dump(False, nlmsg(RTM_NEWROUTE, b"\0" * 12, length=8), d4, done()),
        "nlmsg_len_over": dump(False, nlmsg(RTM_NEWROUTE, b"\0" * 12, length=4000), done()),
        "rtmsg_truncated": dump(False, nlmsg(RTM_NEWROUTE, b"\x02\0\0"), d4, done()),
        "rta_len_zero": dump(False, route(AF_INET, 0, [struct.pack("<HH", 0, RTA_OIF) + b"\0" * 8]),
                             done()),
        "rta_len_over": dump(False, route(AF_INET, 0, [struct.pack("<HH", 200, RTA_GATEWAY)
                                                       + b"\x0a\0\0\x01"]), done()),
        "datagram_tiny": dump(False, b"\x01\x02\x03", d4, done()),
        "datagram_length_over_input": b"\x00\xff\xff" + d4,
        "empty_datagrams": dump(False, b"", b"", d4, b"", done()),
        "family_only": b"\x01",
        "garbage": b"\x00" + garbage("gateway/300", 300),
        "garbage_v6": b"\x01" + garbage("gateway/v6", 300),
    }

# Terminal input (lib/cli/vty_input.h): the first byte holds the editor's
# state (0x01 the login dialogue, 0x02 a password is typed, 0x04 a page
# waits for a key, 0x80 the history off), the second the read size (1 + b);
# the rest is what the telnet client sends.

VTY_EXEC = VTY_CONFIG = 0x00
VTY_LOGIN = 0x01
VTY_PASSWORD = VTY_ENABLE = 0x03
VTY_PAUSED = 0x04
IAC, SB, SE, WILL, WONT, DO, DONT = 255, 250, 240, 251, 252, 253, 254


def vty(mode, chunk, *parts):
    return bytes([mode, (chunk - 1) % 256]) + b"".join(parts)


def naws(width, height):
    body = struct.pack(">BHH", 31, width, height).replace(b"\xff", b"\xff\xff")
    return bytes([IAC, SB]) + body + bytes([IAC, SE])


def vty_corpus():
    opening = bytes([IAC, DO, 1, IAC, DO, 3, IAC, WILL, 31]) + naws(300, 40)
    return {
        "client_opening": vty(VTY_EXEC, 256, opening, b"show list\r\0"),
        "resize_with_keys": vty(VTY_EXEC, 256, naws(120, 50), b"ab?c\x7f\r\0"),
        "naws_255": vty(VTY_EXEC, 256, naws(255, 255)),
        "naws_short": vty(VTY_EXEC, 256, bytes([IAC, SB, 31, 0, 80, IAC, SE])),
        "sb_without_se": vty(VTY_EXEC, 256, bytes([IAC, SB, 24]), b"x" * 500),
        "sb_oversized": vty(VTY_EXEC, 64, bytes([IAC, SB, 31]), b"\x01" * 5000,
                            bytes([IAC, SE]), b"ok"),
        "iac_iac": vty(VTY_EXEC, 256, b"a", bytes([IAC, IAC]), b"b\r"),
        "option_split": vty(VTY_EXEC, 1, bytes([IAC, WILL, 1]), b"ab"),
        "commands_without_option": vty(VTY_EXEC, 256, bytes([IAC, 246, IAC, 241, IAC, 249]),
                                       b"abc"),
        "trailing_iac": vty(VTY_EXEC, 256, b"ab", bytes([IAC])),
        "trailing_will": vty(VTY_EXEC, 256, b"ab", bytes([IAC, WILL])),
        "crlf_one_read": vty(VTY_EXEC, 256, b"help\r\nshow list\n\r"),
        "crlf_split": vty(VTY_EXEC, 1, b"help\r\n"),
        "editing_keys": vty(VTY_EXEC, 256, b"show lst\x02\x02i\x01\x05\x14\x14\x0b"
                            b"\x15abc def\x17\x1bb\x1bf\x1bd\x1b\x7f\x04\x08"),
        "arrows": vty(VTY_EXEC, 256, b"help\rshow list\r\x1b[A\x1b[A\x1b[B\x1b[C\x1b[D"
                      b"\x10\x0e\x1b[Z\x1b"),
        "escape_split": vty(VTY_EXEC, 1, b"abc\x1b[D\x1b[Dx"),
        "history_wrap": vty(VTY_EXEC, 256, b"".join(b"c%d\r" % i for i in range(25)),
                            b"\x10" * 30, b"\x0e" * 30),
        "history_off": vty(VTY_EXEC | 0x80, 256, b"help\r\x10\x10"),
        "tab": vty(VTY_EXEC, 256, b"sh\t\tl\t\r", b"\t", b"x\t"),
        "question": vty(VTY_EXEC, 256, b"?sh?show ?\x15"),
        "config_leave": vty(VTY_CONFIG, 256, b"abc\x03abc\x1a\x04\x04"),
        "ctrl_d_everywhere": vty(VTY_CONFIG, 256, b"\x04\x04\x04"),
        "login_ctrl_d": vty(VTY_LOGIN, 256, b"\x04\x04?\tuser\r"),
        "password_keys": vty(VTY_PASSWORD, 256, b"se?cr\tet\x08\x04\x1bb\r"),
        "enable_password": vty(VTY_ENABLE, 256, b"?\t\x10\x0e\x03"),
        "login_line_cap": vty(VTY_LOGIN, 256, b"u" * 20000, b"\x01", b"v" * 300),
        "exec_line_cap": vty(VTY_EXEC, 256, b"x" * 70000, b"\x01\x06\x06y"),
        "insert_at_start": vty(VTY_EXEC, 256, b"x" * 40000, b"\x01", b"y" * 2000),
        "delete_long_words": vty(VTY_EXEC, 256, b"x" * 30000, b" tail\x1bb\x02\x17",
                                 b"y" * 30000, b"\x01\x1bd", b"z" * 30000, b"\x1b\x7f"),
        "paused_keys": vty(VTY_PAUSED, 256, b"x \r\n\x1b[Aq", b"Q\x03", bytes([IAC, IAC])),
        "all_bytes": vty(VTY_EXEC, 256, bytes(range(256))),
        "garbage": vty(VTY_EXEC, 256, garbage("vty/exec", 4000)),
        "garbage_login": vty(VTY_LOGIN, 17, garbage("vty/login", 4000)),
        "garbage_password": vty(VTY_PASSWORD, 3, garbage("vty/password", 4000)),
    }


# CPM messages (lib/clients/cpm_client.h): a 16-byte big-endian header
# {VR id, VRF id, type, length with the header, message id} and the body.
# The target reads a stream of them as the server does; type 1 makes the
# parser fail.


def cpm(type_=0, body=b"", length=None, msg_id=1, vr_id=0, vrf_id=0):
    if length is None:
        length = 16 + len(body)
    return struct.pack(">IIHHI", vr_id, vrf_id, type_, length & 0xFFFF, msg_id) + body


def cpm_corpus():
    return {
        "empty": b"",
        "short_header": cpm(body=b"")[:15],
        "header_only": cpm(),
        "one_byte_body": cpm(body=b"x"),
        "full_body": cpm(body=b"b" * 4096),
        "over_full_body": cpm(body=b"b" * 4097),
        "length_15": cpm(length=15),
        "length_0": cpm(length=0),
        "length_max": cpm(length=0xFFFF, body=b"z" * 64),
        "truncated_body": cpm(body=b"abcdef")[:19],
        "parser_fails": cpm(type_=1, body=b"fail") + cpm(body=b"never"),
        "no_parser_type": cpm(type_=2, body=b"x") + cpm(type_=0xFFFF, body=b"y") + cpm(),
        "run": b"".join(cpm(body=bytes([i]) * i, msg_id=i) for i in range(40)),
        "garbage": garbage("cpm", 300),
    }


# BFD bodies (lib/clients/bfd_msg.h): the first byte picks the parser (b % 3:
# service, session, session manage); the rest is the body.

BFD_SERVICE, BFD_SESSION, BFD_MANAGE = 0, 1, 2


def bfd_session(afi=1, flags=0, ifindex=7, addr_len=None):
    if addr_len is None:
        addr_len = 4 if afi == 1 else 16
    return struct.pack(">BBHI", flags, afi & 0xFF, afi, ifindex) + bytes(range(1, 2 * addr_len + 1))


def bfd_corpus():
    fixed = struct.pack(">HHII", 1, 0, 4, 3)
    restart = struct.pack(">HHHHI", 0, 12, 2, 0, 120)
    return {
        "service": bytes([BFD_SERVICE]) + fixed,
        "service_restart": bytes([BFD_SERVICE]) + fixed + restart,
        "service_other_tlv": bytes([BFD_SERVICE]) + fixed + struct.pack(">HH", 9, 6) + b"ab",
        "service_tlv_len_0": bytes([BFD_SERVICE]) + fixed + struct.pack(">HH", 9, 0),
        "service_tlv_past_end": bytes([BFD_SERVICE]) + fixed + struct.pack(">HH", 0, 40),
        "service_short": bytes([BFD_SERVICE]) + fixed[:11],
        "session_v4": bytes([BFD_SESSION]) + bfd_session(),
        "session_v6": bytes([BFD_SESSION]) + bfd_session(afi=2, flags=8),
        "session_run": bytes([BFD_SESSION]) + b"".join(bfd_session(afi=1 + i % 2) for i in range(20)),
        "session_afi_3": bytes([BFD_SESSION]) + bfd_session(afi=3, addr_len=4),
        "session_v6_short": bytes([BFD_SESSION]) + bfd_session(afi=2)[:39],
        "session_tail": bytes([BFD_SESSION]) + bfd_session() + b"\x01\x02",
        "manage": bytes([BFD_MANAGE]) + struct.pack(">HHI", 0, 8, 300),
        "manage_other_then_restart": bytes([BFD_MANAGE]) + struct.pack(">HHBHHI", 5, 5, 0, 0, 8, 9),
        "manage_tlv_len_2": bytes([BFD_MANAGE]) + struct.pack(">HH", 0, 2),
        "manage_half_header": bytes([BFD_MANAGE]) + b"\0\0\0",
        "garbage": garbage("bfd", 300),
    }


# RIB message bodies (lib/clients/rib_msg.h): the first byte picks the kind
# (its value modulo 9: service, redistribute, IPv4 routes, IPv6 routes, IPv4
# lookup, IPv6 lookup, route manage, tracking, status), the rest is the
# body. TLVs are {type, length with the header, value}, big-endian.


def rib_tlv(type_, value=b"", length=None):
    if length is None:
        length = 4 + len(value)
    return struct.pack(">HH", type_, length & 0xFFFF) + value


def rib_route4(tlvs=b"", length=None, prefix=b"\x0a\x01\x02\x00"):
    fixed = struct.pack(">BBBBIB", 2, 24, 110, 0, 20, 0) + prefix
    if length is None:
        length = 4 + len(fixed) + len(tlvs)
    return struct.pack(">HH", 1, length & 0xFFFF) + fixed + tlvs


def rib_route6(tlvs=b"", length=None):
    fixed = struct.pack(">BBBBIB", 3, 64, 120, 0, 2, 0) + b"\x20\x01\x0d\xb8" + bytes(12)
    if length is None:
        length = 4 + len(fixed) + len(tlvs)
    return struct.pack(">HH", 0, length & 0xFFFF) + fixed + tlvs


def rib_nexthops4(n):
    return b"".join(rib_tlv(0, struct.pack(">I", i) + bytes([192, 0, 2, i & 0xFF]))
                    for i in range(n))


def rib_corpus():
    service = struct.pack(">HHIIIB", 1, 0, 4, 7, 3, 0)
    return {
        "service_plain": b"\x00" + service,
        "service_full": b"\x00" + service + rib_tlv(0, b"\x00\x01\x01\x01\x00\x02\x05\x01")
        + rib_tlv(1, b"\x00\x00\x00\x78") + rib_tlv(2, b"opts"),
        "service_bad_family": b"\x00" + service + rib_tlv(0, b"\x00\x07\x09\x01\xff\xff\xff\xff"),
        "service_tlv_length_0": b"\x00" + service + rib_tlv(9, length=0),
        "service_tlv_past_end": b"\x00" + service + rib_tlv(1, b"\x00\x00", length=40),
        "redistribute_flag": b"\x01" + b"\x07" + rib_tlv(6, length=8) + b"\x00\x02\x01",
        "redistribute_value": b"\x01" + b"\x07" + rib_tlv(4, b"\x00\x00\xab\xcd") + b"\x00\x02\x01",
        "route4_every_tlv": b"\x02" + rib_route4(rib_nexthops4(2) + rib_tlv(2, b"\x00\x00\x00\x05")
                                                + rib_tlv(3, b"\x00\x00\x00\x09")
                                                + rib_tlv(4, b"A" * 14) + rib_tlv(5, b"WXYZ")),
        "route4_run": b"\x02" + b"".join(rib_route4() for _ in range(20)),
        "route4_65_nexthops": b"\x02" + rib_route4(rib_nexthops4(65)),
        "route4_256_nexthops": b"\x02" + rib_route4(rib_nexthops4(256)),
        "route4_length_short": b"\x02" + rib_route4(length=16),
        "route4_length_past_body": b"\x02" + rib_route4(length=200),
        "route4_tlv_length_0": b"\x02" + rib_route4(rib_tlv(2, length=0)),
        "route4_tlv_past_record": b"\x02" + rib_route4(rib_tlv(0, b"\x00" * 8, length=30)),
        "route4_tlv5_alone": b"\x02" + rib_route4(rib_tlv(5, b"WXYZ")),
        "route4_cut": b"\x02" + rib_route4(rib_nexthops4(3))[:-5],
        "route6_tag_and_nexthops": b"\x03" + rib_route6(
            b"".join(rib_tlv(0, struct.pack(">I", i) + bytes(16)) for i in range(6))
            + rib_tlv(3, b"\x00\x00\x00\x4d") + rib_tlv(4, b"\x0a\x0b\x0c\x0d")),
        "route6_cut": b"\x03" + rib_route6()[:20],
        "lookup4_every_tlv": b"\x04" + b"\x0a\x00\x00\x01" + rib_tlv(0, b"\x20") + rib_tlv(1)
        + rib_tlv(2),
        "lookup4_short_prefixlen": b"\x04" + b"\x0a\x00\x00\x01" + rib_tlv(0),
        "lookup6": b"\x05" + bytes(15) + b"\x01" + rib_tlv(0, b"\x80") + rib_tlv(2, b"xx"),
        "manage_every_tlv": b"\x06" + rib_tlv(0, b"\x00\x00\x00\x3c")
        + rib_tlv(1, b"\x00\x01\x02\x00") + rib_tlv(2, b"ab") + rib_tlv(3, b"\x00\x00\x00\x2a")
        + rib_tlv(6, length=8),
        "manage_preserve_flag": b"\x06" + rib_tlv(6, length=8),
        "manage_tlv_short": b"\x06" + rib_tlv(0, b"\x00\x00"),
        "tracking": b"\x07\x03",
        "status_shutdown": b"\x08\x01",
        "status_empty": b"\x08",
        "garbage_routes": b"\x02" + garbage("rib/routes", 600),
        "garbage_service": b"\x00" + garbage("rib/service", 300),
        "garbage_manage": b"\x06" + garbage("rib/manage", 300),
    }


# SMUX (lib/snmp): BER items and streams from the agent. The first byte
# picks the decoder: even, the BER readers; odd, a stream fed to the
# association in arrivals of 1 + (b / 2) % 64 bytes.

def ber_len(n):
    if n < 0x80:
        return bytes([n])
    if n < 0x100:
        return bytes([0x81, n])
    return bytes([0x82, n >> 8, n & 0xff])


def ber(tag, content):
    return bytes([tag]) + ber_len(len(content)) + content


def ber_seq(tag, content):
    """The two-octet length form the agent and the sub-agent use for
    SEQUENCEs and requests."""
    return bytes([tag, 0x82, len(content) >> 8, len(content) & 0xff]) + content


def ber_int(v):
    n = 1
    while not -(1 << (8 * n - 1)) <= v < (1 << (8 * n - 1)):
        n += 1
    return ber(0x02, v.to_bytes(n, "big", signed=True))


def subid(v):
    out = [v & 0x7f]
    v >>= 7
    while v:
        out.append(0x80 | (v & 0x7f))
        v >>= 7
    return bytes(reversed(out))


def ber_oid(arcs):
    return ber(0x06, subid(40 * arcs[0] + arcs[1]) + b"".join(subid(a) for a in arcs[2:]))


SMUX_TREE = [1, 3, 6, 1, 4, 1, 99999, 2]


def smux_request(tag, reqid, oids, value=b"\x05\x00"):
    binds = b"".join(ber_seq(0x30, ber_oid(o) + value) for o in oids)
    return ber_seq(tag, ber_int(reqid) + ber_int(0) + ber_int(0) + ber_seq(0x30, binds))


def smux_stream(cut, *pdus):
    return bytes([(2 * (cut - 1)) % 128 + 1]) + b"".join(pdus)


def smux_corpus():
    get = smux_request(0xa0, 1, [SMUX_TREE + [1, 0]])
    nxt = smux_request(0xa1, 2, [SMUX_TREE + [4]])
    set3 = smux_request(0xa3, 3, [SMUX_TREE + [3, 0]], ber_int(7))
    commit, rollback = b"\x44\x01\x00", b"\x44\x01\x01"
    long_set = smux_request(0xa3, 4, [SMUX_TREE + [2, 0]], ber(0x04, b"s" * 1400))
    return {
        "ber_int_127": b"\x00" + ber_int(127),
        "ber_int_128": b"\x00" + ber_int(128),
        "ber_int_minus_129": b"\x00" + ber_int(-129),
        "ber_int_empty": b"\x00\x02\x00",
        "ber_int_five_octets": b"\x00\x02\x05\x00\x80\x00\x00\x00",
        "ber_oid_enterprises": b"\x00" + ber_oid([1, 3, 6, 1, 4, 1]),
        "ber_oid_second_top_arc": b"\x00" + ber_oid([2, 100, 3]),
        "ber_oid_128_arcs": b"\x00" + ber_oid([1, 3] + [1] * 126),
        "ber_oid_129_arcs": b"\x00" + ber_oid([1, 3] + [1] * 127),
        "ber_oid_subid_cut": b"\x00\x06\x02\x2b\x82",
        "ber_oid_subid_33_bits": b"\x00\x06\x06\x2b\x90\x80\x80\x80\x00",
        "ber_length_indefinite": b"\x00\x04\x80",
        "ber_length_four_octets": b"\x00\x04\x84\x00\x00\x00\x02ab",
        "ber_length_five_octets": b"\x00\x04\x85\x00\x00\x00\x00\x01a",
        "ber_tag_multi_octet": b"\x00\x1f\x01\x00",
        "ber_varbind": b"\x00" + ber_seq(0x30, ber_oid(SMUX_TREE + [1, 0]) + ber_int(5)),
        "ber_varbind_no_value": b"\x00" + ber_seq(0x30, ber_oid(SMUX_TREE)),
        "stream_get": smux_stream(64, get),
        "stream_get_bytewise": smux_stream(1, get, nxt),
        "stream_getnext_walk": smux_stream(7, nxt, smux_request(0xa1, 5, [SMUX_TREE + [4, 3]]),
                                           smux_request(0xa1, 6, [[1, 3, 6, 1, 4, 1, 99999]])),
        "stream_get_many": smux_stream(64, smux_request(
            0xa0, 7, [SMUX_TREE + [i, 0] for i in range(1, 9)] + [SMUX_TREE + [4, 2]])),
        "stream_get_empty_list": smux_stream(64, smux_request(0xa0, 8, [])),
        "stream_set_commit": smux_stream(5, set3, commit),
        "stream_sets_rollback": smux_stream(64, set3, set3, rollback, rollback),
        "stream_sout_alone": smux_stream(64, commit),
        "stream_set_oid_value": smux_stream(
            64, smux_request(0xa3, 9, [SMUX_TREE + [8, 0]], ber_oid([1, 3, 6, 1]))),
        "stream_set_longest": smux_stream(33, long_set, rollback),
        "stream_rrsp": smux_stream(64, b"\x43\x04\x00\x00\x00\x00", get),
        "stream_close": smux_stream(64, b"\x41\x01\x00", get),
        "stream_open_from_agent": smux_stream(64, ber(0x60, ber_int(0))),
        "stream_unknown_pdu": smux_stream(64, b"\x7e\x00", get),
        "stream_too_long": smux_stream(64, b"\xa0\x82\x05\xdd"),
        "stream_oid_129_arcs": smux_stream(64, smux_request(0xa0, 10, [[1, 3] + [1] * 127])),
        "garbage_ber": b"\x00" + garbage("smux/ber", 200),
        "garbage_stream": b"\x11" + garbage("smux/stream", 600),
    }


# Show-server requests (lib/cli/show_server.h): a big-endian virtual-router
# id, then one command that ends at its first NUL, after 256 bytes, or with
# the bytes received.


def show(command, vr_id=0):
    return struct.pack(">I", vr_id) + command


def show_corpus():
    return {
        "command": show(b"show running-config"),
        "command_nul": show(b"show tesk all\0"),
        "nul_then_more": show(b"show vr\0show other\0"),
        "vr_max": show(b"show x", vr_id=0xFFFFFFFF),
        "id_only": show(b""),
        "id_cut": show(b"")[:3],
        "empty_command": show(b"\0show"),
        "command_256": show(b"c" * 256),
        "command_over_256": show(b"c" * 300),
        "high_bytes": show(bytes(range(1, 256))),
        "garbage": garbage("show/100", 100),
    }


# The rtnetlink receive loop and the kernel-event parsers
# (tests/fuzz/netlink_fuzz.cpp): a mode byte (bit 0 a dump waits, bit 1 a
# request waits, bit 7 each message straight to every parser), then frames
# of [length: 2 bytes, little-endian][how][datagram]; how: 1 truncated,
# 2 foreign sender, 4 odd address size, 8 ENOBUFS, 16 EBADF. The daemon
# knows lo (1), eth0 (2), ppp0 (4) and eth3 (6, fib 3).

NL_PID = 77
RTM_NEWLINK, RTM_DELLINK, RTM_NEWADDR, RTM_DELADDR = 16, 17, 20, 21
RTM_DELROUTE, RTM_NEWNEIGH, RTM_DELNEIGH = 25, 28, 29
IFLA_ADDRESS, IFLA_IFNAME, IFLA_MTU = 1, 3, 4
IFA_ADDRESS, IFA_LOCAL, IFA_BROADCAST = 1, 2, 4
NDA_DST, NDA_LLADDR = 1, 2
RTA_MULTIPATH = 9
NLM_F_MULTI = 2


def nl(type_, body, flags=0, seq=0, pid=0, length=None):
    if length is None:
        length = 16 + len(body)
    return align4(struct.pack("<IHHII", length, type_, flags, seq, pid) + body)


def nl_route(type_=RTM_NEWROUTE, family=AF_INET, dst_len=24, table=254, proto=3, rtype=1,
             attrs=(), **kw):
    rtm = struct.pack("<BBBBBBBBI", family, dst_len, 0, 0, table, proto, 0, rtype, 0)
    return nl(type_, rtm + b"".join(attrs), **kw)


def nl_link(type_=RTM_NEWLINK, index=2, arphrd=1, attrs=(), **kw):
    return nl(type_, struct.pack("<BBHiII", 0, 0, arphrd, index, 0, 0) + b"".join(attrs), **kw)


def nl_addr(type_=RTM_NEWADDR, family=AF_INET, plen=24, index=2, attrs=(), **kw):
    return nl(type_, struct.pack("<BBBBI", family, plen, 0, 0, index) + b"".join(attrs), **kw)


def nl_neigh(type_=RTM_DELNEIGH, family=AF_INET, index=2, state=0x80, attrs=(), **kw):
    return nl(type_, struct.pack("<BBHiHBB", family, 0, 0, index, state, 0, 0) + b"".join(attrs),
              **kw)


def nl_ack(seq, code=0, flags=0, length=None):
    return nl(NLMSG_ERROR, struct.pack("<i", code) + struct.pack("<IHHII", 16, 24, 5, seq, NL_PID),
              flags=flags, seq=seq, pid=NL_PID, length=length)


def nl_done(seq):
    return nl(NLMSG_DONE, struct.pack("<i", 0), flags=NLM_F_MULTI, seq=seq, pid=NL_PID)


def ip4(text):
    return bytes(int(x) for x in text.split("."))


def u32(v):
    return struct.pack("<I", v)


def frames(mode, *datagrams):
    out = bytes([mode])
    for d in datagrams:
        how = 0
        if isinstance(d, tuple):
            d, how = d
        out += struct.pack("<HB", len(d), how) + d
    return out


def netlink_corpus():
    gw = rta(RTA_GATEWAY, ip4("10.0.0.2"))
    oif = rta(RTA_OIF, u32(2))
    dst = rta(RTA_DST, ip4("10.1.0.0"))
    v6dst = rta(RTA_DST, bytes.fromhex("20010db8000000000000000000000000"))
    route = nl_route(attrs=[dst, oif, gw])
    part = nl_route(attrs=[dst, oif, gw], flags=NLM_F_MULTI, seq=1, pid=NL_PID)
    multipath = rta(RTA_MULTIPATH, struct.pack("<HBBi", 16, 0, 0, 2) + gw +
                    struct.pack("<HBBi", 16, 0, 0, 4) + rta(RTA_GATEWAY, ip4("10.0.0.3")))
    link = nl_link(attrs=[rta(IFLA_IFNAME, b"eth0\0"), rta(IFLA_ADDRESS, b"\x02" * 6),
                          rta(IFLA_MTU, u32(1500))])
    addr = nl_addr(attrs=[rta(IFA_LOCAL, ip4("10.0.0.1")), rta(IFA_ADDRESS, ip4("10.0.0.1")),
                          rta(IFA_BROADCAST, ip4("10.0.0.255"))])
    p2p = nl_addr(index=4, attrs=[rta(IFA_LOCAL, ip4("10.0.0.1")), rta(IFA_ADDRESS, ip4("10.0.0.2"))])
    neigh = nl_neigh(attrs=[rta(NDA_DST, ip4("10.0.0.9")), rta(NDA_LLADDR, b"\x02" * 6)])
    neigh6 = nl_neigh(RTM_NEWNEIGH, AF_INET6, attrs=[
        rta(NDA_DST, bytes.fromhex("fe800000000000000000000000000009")), rta(NDA_LLADDR, b"\x02" * 6)])
    return {
        "events": frames(0, route + link + addr + neigh, nl_link(RTM_DELLINK, attrs=[rta(IFLA_IFNAME, b"eth0\0")])),
        "events_each": frames(0x80, route + link + addr + p2p + neigh + neigh6),
        "route_v6": frames(0x80, nl_route(family=AF_INET6, dst_len=32, attrs=[v6dst, oif])),
        "route_multipath": frames(0x80, nl_route(attrs=[dst, multipath])),
        "route_tables": frames(0x80, nl_route(table=3, attrs=[dst, gw]), nl_route(table=255, attrs=[dst, gw]),
                               nl_route(RTM_DELROUTE, proto=11, attrs=[dst, gw])),
        "dump": frames(1, part + part, part + nl_done(1)),
        "dump_leftovers": frames(1, nl_route(table=7, proto=11, attrs=[dst, gw], flags=NLM_F_MULTI,
                                             seq=1, pid=NL_PID) + nl_done(1)),
        "dump_foreign_truncated": frames(1, (part, 2), (part + part[:10], 1), nl_done(1)),
        "dump_errors": frames(1, (b"", 8), part, nl_ack(1, -17)),
        "dump_ebadf": frames(1, (b"", 16)),
        "dump_odd_address": frames(1, (part, 4)),
        "ack_multi": frames(1, part + nl_ack(1, 0, NLM_F_MULTI) + nl_done(1)),
        "talk_events_then_ack": frames(2, route + nl_ack(1)),
        "talk_stale_ack": frames(2, nl_ack(5, -22) + nl_ack(1, -17)),
        "talk_short_error": frames(2, nl_ack(1, -17, length=20)[:20]),
        "talk_lost": frames(2, route),
        "header_short": frames(0, nl(RTM_NEWROUTE, b"", length=8)),
        "header_past_end": frames(0, nl(RTM_NEWROUTE, b"\0" * 12, length=400)),
        "tail_bytes": frames(0, route + b"\0" * 7),
        "attr_len_0": frames(0x80, nl_route(attrs=[struct.pack("<HH", 0, 1) + b"\0" * 4, gw])),
        "attr_len_3": frames(0x80, nl_link(attrs=[struct.pack("<HH", 3, 3) + b"eth0"])),
        "attr_past_end": frames(0x80, nl_addr(attrs=[struct.pack("<HH", 200, 2) + ip4("10.0.0.1")])),
        "attr_short_payloads": frames(0x80, nl_route(attrs=[rta(RTA_DST, b"\x0a"), rta(RTA_OIF, b"\1"),
                                                            rta(RTA_GATEWAY, b"")])),
        "name_unterminated": frames(0x80, nl_link(attrs=[rta(IFLA_IFNAME, b"x" * 40)])),
        "hw_too_long": frames(0x80, nl_link(attrs=[rta(IFLA_IFNAME, b"eth0\0"), rta(IFLA_ADDRESS, b"\1" * 32)])),
        "prefixlen_too_long": frames(0x80, nl_route(dst_len=200, attrs=[dst, gw]),
                                     nl_addr(plen=99, attrs=[rta(IFA_ADDRESS, ip4("10.0.0.1"))])),
        "garbage_events": frames(0, garbage("netlink/events", 700)),
        "garbage_each": bytes([0x80]) + garbage("netlink/each", 900),
        "garbage_dump": bytes([1]) + garbage("netlink/dump", 500),
    }


# The /proc text parsers of the neighbour code (tests/fuzz/proc_text_fuzz.cpp):
# the first byte picks the parser (0 /proc/net/arp lines, 1 the IPv6
# neighbour text, 2 a MAC text), the rest is the text.

ARP_HEADER = b"IP address       HW type     Flags       HW address            Mask     Device\n"


def arp_line(addr=b"10.0.0.2", hw_type=b"0x1", flags=b"0x2", hw=b"02:00:00:00:00:02", mask=b"*",
             dev=b"eth0"):
    return b" ".join([addr, hw_type, flags, hw, mask, dev]) + b"\n"


def nbr6(addr=b"fe800000000000000000000000000001", n1=b"2", mac=b"00:11:22:33:44:55",
         dev=b"eth0", last=b"1"):
    return b" ".join([addr, n1, b"80", mac, dev, last])


def proc_text_corpus():
    b = b"20010db8000000000000000000000002"
    return {
        "arp_table": b"\0" + ARP_HEADER + arp_line() + arp_line(b"10.0.0.3", flags=b"0x6")
                     + arp_line(b"10.0.0.4", flags=b"0x0", hw=b"00:00:00:00:00:00"),
        "arp_no_newline": b"\0" + arp_line().rstrip(b"\n"),
        "arp_long_hw": b"\0" + arp_line(hw=b"80:00:00:48:fe:80:00:00:00:00:00:00:00:02:c9:03:00:0d:6d:91"),
        "arp_long_fields": b"\0" + arp_line(addr=b"1" * 40, mask=b"m" * 40, dev=b"d" * 40),
        "arp_bad_numbers": b"\0" + arp_line(hw_type=b"1") + arp_line(flags=b"0x") + arp_line(flags=b"0x123456789"),
        "arp_short_long": b"\0" + b"10.0.0.2 0x1 0x2 02:00:00:00:00:02 *\n" + arp_line().rstrip(b"\n") + b" more\n",
        "arp_blanks": b"\0" + b" \t\r\v\f\n\n" + arp_line().replace(b" ", b"\t"),
        "arp_garbage": b"\0" + garbage("proc_text/arp", 600),
        "nbr6_one": b"\1" + nbr6() + b"\n",
        "nbr6_run_on": b"\1" + nbr6(last=b"1f" + b) + b" " + nbr6(addr=b"", last=b"0")[1:],
        "nbr6_exact_32": b"\1" + nbr6(last=b) + b" 3 80 00:11:22:33:44:66 eth1 0",
        "nbr6_missing_field": b"\1" + nbr6() + b" " + b + b" 3 80",
        "nbr6_misfits": b"\1" + b" ".join([nbr6(mac=b"00:11"), nbr6(dev=b"d" * 20), nbr6(n1=b"123456789"),
                                            nbr6(addr=b"fe80::1"), nbr6(addr=b"g" * 32), nbr6()]),
        "nbr6_many": b"\1" + b" ".join([nbr6()] * 40),
        "nbr6_empty": b"\1",
        "nbr6_nul_inside": b"\1" + nbr6() + b"\0" + nbr6(),
        "nbr6_garbage": b"\1" + garbage("proc_text/nbr6", 600),
        "mac_ok": b"\2" + b"00:1a:2b:3c:4d:5e",
        "mac_dashes": b"\2" + b"00-1a-2b-3c-4d-5e",
        "mac_short": b"\2" + b"00:1a:2",
        "mac_empty": b"\2",
    }


TARGETS = {
    "tesk_record": tesk_corpus,
    "line_record": line_corpus,
    "message_record14": message14_corpus,
    "prefix": prefix_corpus,
    "cli_parse": cli_corpus,
    "gateway_dump": gateway_corpus,
    "vty_input": vty_corpus,
    "cpm_msg": cpm_corpus,
    "bfd_msg": bfd_corpus,
    "rib_msg": rib_corpus,
    "smux": smux_corpus,
    "show_request": show_corpus,
    "netlink": netlink_corpus,
    "proc_text": proc_text_corpus,
}


def main():
    for target, make in TARGETS.items():
        folder = os.path.join(CORPUS, target)
        os.makedirs(folder, exist_ok=True)
        cases = make()
        for name in os.listdir(folder):
            if name not in cases and not name.startswith("crash-"):
                os.remove(os.path.join(folder, name))
        for name, data in cases.items():
            with open(os.path.join(folder, name), "wb") as f:
                f.write(data)
        print(f"{target}: {len(cases)} inputs")


if __name__ == "__main__":
    main()
