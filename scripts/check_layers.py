#!/usr/bin/env python3
"""Checks that the includes between source folders follow the layers and
that no header includes lead in a circle.

Each folder of the library is a layer (docs/ARCHITECTURE.md); a file may
include headers of its own folder and of folders below it only. Members of
one layer (lib/if, lib/policy, lib/clients, lib/snmp) may use each other
only where LAYERS below says so. Exits 1 and names every offending include.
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
    for e in errors:
        print(e)
    print(f"layers: {len(graph)} files checked, {len(errors)} offending includes")
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
