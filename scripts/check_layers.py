#!/usr/bin/env python3
"""Checks that the includes between source folders follow the layers, that
no header includes lead in a circle, and that no two units of one folder
include each other.

Each folder of the library is a layer (docs/ARCHITECTURE.md); a file may
include headers of its own folder and of folders below it only. Members of
one layer (lib/if, lib/policy, lib/clients, lib/snmp) may use each other
only where LAYERS below says so. A unit is a header with its source
(lib/core/thread.h and lib/core/thread.cpp); unit A includes unit B when a
file of A includes B's header. Exits 1 and names every offending include.
"""
import os
import re
import sys

# folder -> (rank, folders of the same rank it may use)
LAYERS = {
    "lib/fmt": (0, ()),
    "pal": (1, ()),
    "lib/core": (2, ()),
    "lib/log": (3, ()),
    "lib/cli": (4, ()),
    "lib/fm": (5, ()),
    "lib/if": (6, ()),
    "lib/policy": (6, ("lib/if",)),
    "lib/clients": (6, ("lib/if",)),
    "lib/snmp": (6, ()),
    "lib/kernel": (7, ()),
    "lib/ctx": (8, ()),
    "teskd": (9, ()),
}

# Pairs of units of one folder that include each other and stay so, with
# why. A pair listed here that no longer includes each other is reported
# too: the list only shrinks.
MUTUAL_ALLOWED = {
    ("lib/cli/host_cli", "lib/cli/vty_serv"): (
        "the host's start-up makes the terminal-server record, and the server, once it "
        "listens, installs the host's password commands"
    ),
    ("lib/cli/vty", "lib/cli/vty_output"): (
        "a session's output: its buffers live in the session record, and output that "
        "finds the peer gone closes the session"
    ),
    ("lib/cli/vty", "lib/cli/vty_serv"): (
        "the server makes and closes the sessions and keeps their login limits; a "
        "session reports its logins to it"
    ),
    ("lib/cli/vty", "lib/cli/vty_telnet"): (
        "the telnet options a session opens with are written into its output"
    ),
    ("lib/cli/omu_client", "lib/cli/omu_savecmd"): (
        "the saved commands are the client's state: its record holds their tree, "
        "which it makes and frees, and their calls take the client"
    ),
    ("lib/if/gmpls_cc", "lib/if/gmpls_if"): (
        "the GMPLS container makes the index trees of its channels and adjacencies "
        "and frees them with itself; they index themselves in it"
    ),
    ("lib/if/gmpls_if", "lib/if/te_link"): (
        "the GMPLS container makes the index trees of its TE and data links and "
        "frees them with itself; the links index themselves in it"
    ),
    ("lib/if/gmpls_cc", "lib/if/te_link"): (
        "an adjacency lists its TE links and a TE link names its adjacency: "
        "each end unlinks the other when it goes"
    ),
    ("lib/if/te_bw", "lib/if/te_link"): (
        "te_bw is the TE link's bandwidth arithmetic: it walks the link's members "
        "and the link runs it when a member changes"
    ),
    ("lib/kernel/kernel_route", "lib/kernel/kernel_route_msg"): (
        "kernel_route_msg is kernel_route's private half, which the route entries share"
    ),
    ("lib/kernel/kernel_event", "lib/kernel/netlink"): (
        "the listen sockets' read task hands every event to the dispatcher, whose "
        "dumps and rescans run on the same receive loop"
    ),
    ("lib/policy/access_list", "lib/policy/access_list_match"): (
        "the matching compiles the model's entries, and the model drops the "
        "compiled form whenever an entry is added or deleted"
    ),
}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    errors = []
    graph = {}
    for folder in LAYERS:
        path = os.path.join(root, folder)
        if not os.path.isdir(path):
            continue
        for name in sorted(os.listdir(path)):
            if not name.endswith((".h", ".cpp", ".c")):
                continue
            rel = f"{folder}/{name}"
            with open(os.path.join(root, rel), encoding="utf-8") as f:
                incs = INCLUDE.findall(f.read())
            graph[rel] = [i for i in incs if os.path.dirname(i) in LAYERS]
            rank, peers = LAYERS[folder]
            for inc in graph[rel]:
                dep = os.path.dirname(inc)
                if dep == folder or dep in peers:
                    continue
                if LAYERS[dep][0] >= rank:
                    errors.append(f"{rel}: includes {inc}, which is not below {folder}")
    # circles among headers
    state = {}

    def visit(node, path):
        state[node] = 1
        for nxt in graph.get(node, ()):
            if not nxt.endswith(".h"):
                continue
            if state.get(nxt) == 1:
                cycle = path[path.index(nxt):] + [nxt] if nxt in path else [node, nxt]
                errors.append("include circle: " + " -> ".join(cycle))
            elif nxt not in state:
                visit(nxt, path + [nxt])
        state[node] = 2

    for node in sorted(graph):
        if node.endswith(".h") and node not in state:
            visit(node, [node])
    errors += mutual_units(graph)
    for e in errors:
        print(e)
    print(f"layers: {len(graph)} files checked, {len(errors)} offending includes")
    return 1 if errors else 0


def unit(path):
    return os.path.splitext(path)[0]


def mutual_units(graph):
    """Pairs of units of one folder that include each other, other than
    those allowed above, and allowed pairs that no longer do."""
    why = {}  # (unit, unit it includes) -> the including file and header
    for rel, incs in sorted(graph.items()):
        for inc in incs:
            if os.path.dirname(inc) == os.path.dirname(rel) and unit(inc) != unit(rel):
                why.setdefault((unit(rel), unit(inc)), f"{rel} includes {inc}")
    mutual = {tuple(sorted(pair)) for pair in why if pair[::-1] in why}
    allowed = {tuple(sorted(pair)) for pair in MUTUAL_ALLOWED}
    errors = [
        f"units that include each other: {why[(a, b)]}, {why[(b, a)]}"
        for a, b in sorted(mutual - allowed)
    ]
    errors += [
        f"{a} and {b} no longer include each other: drop them from MUTUAL_ALLOWED"
        for a, b in sorted(allowed - mutual)
    ]
    return errors


if __name__ == "__main__":
    sys.exit(main())
