#!/usr/bin/env python3
"""Checks the include layers of the source tree.

Every `#include "..."` of app/, serial/, ini/ and support/ is checked against
the layers: support/ (with the platform interface platform.h) includes
nothing above it; serial/ and ini/ include support/ and not each other;
app/ includes all of them. The platform's implementations
(support/platform/dos/, support/platform/host/) include support/ and their
own folder only, never serial/, ini/ or app/; the portable core reaches them
only through platform.h (which on DOS inlines the port access of dos/).

Then the modules (a .h and its .cpp are one) are searched for include
circles; the one allowed is the interrupt routing's call back into the port
(serial/irq_routing <-> serial/serial_port). Prints what it found; exit code
1 on a breach.
"""
import os
import re
import sys

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
FOLDERS = ("app", "serial", "ini", "support")
ALLOWED_CIRCLES = [{"serial/irq_routing", "serial/serial_port"}]
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def layer(path):
    if path.startswith("support/platform/host/"):
        return "host"
    if path.startswith("support/platform/dos/"):
        return "dos"
    return path.split("/", 1)[0]


RANK = {"support": 0, "serial": 1, "ini": 1, "app": 2}


def breach(source, target):
    """The reason source may not include target, or None."""
    a, b = layer(source), layer(target)
    if a in ("host", "dos"):
        if b in (a, "support"):
            return None
        return "a platform implementation includes %s/" % b
    if b in ("host", "dos"):
        if source == "support/platform/platform.h" and b == "dos":
            return None
        return "the portable core includes a platform implementation"
    if b not in RANK:
        return "an include outside the source tree"
    if RANK[b] > RANK[a]:
        return "a lower layer includes a higher one"
    if RANK[b] == RANK[a] and a != b:
        return "%s/ and %s/ are siblings" % (a, b)
    return None


def sources():
    for folder in FOLDERS:
        for root, _, files in os.walk(os.path.join(TOP, folder)):
            for name in sorted(files):
                if name.endswith((".h", ".cpp")):
                    yield os.path.relpath(os.path.join(root, name), TOP)


def strongly_connected(graph):
    index, low, stack, on_stack, found = {}, {}, [], set(), []

    def visit(node):
        index[node] = low[node] = len(index)
        stack.append(node)
        on_stack.add(node)
        for nxt in graph.get(node, ()):
            if nxt not in index:
                visit(nxt)
                low[node] = min(low[node], low[nxt])
            elif nxt in on_stack:
                low[node] = min(low[node], index[nxt])
        if low[node] == index[node]:
            component = set()
            while True:
                member = stack.pop()
                on_stack.discard(member)
                component.add(member)
                if member == node:
                    break
            if len(component) > 1:
                found.append(component)

    sys.setrecursionlimit(10000)
    for node in sorted(graph):
        if node not in index:
            visit(node)
    return found


def main():
    breaches, graph, count = [], {}, 0
    for source in sources():
        module = os.path.splitext(source)[0]
        with open(os.path.join(TOP, source), encoding="utf-8", errors="replace") as f:
            for number, line in enumerate(f, 1):
                m = INCLUDE.match(line)
                if not m:
                    continue
                target = m.group(1)
                count += 1
                why = breach(source, target)
                if why:
                    breaches.append("%s:%d: %s: %s" % (source, number, target, why))
                target_module = os.path.splitext(target)[0]
                if target_module != module:
                    graph.setdefault(module, set()).add(target_module)
    circles = strongly_connected(graph)
    unexpected = [c for c in circles if c not in ALLOWED_CIRCLES]
    print("include-check: %d includes in %s/" % (count, "/, ".join(FOLDERS)))
    for line in breaches:
        print("  layer breach: " + line)
    for circle in circles:
        kind = "allowed circle" if circle in ALLOWED_CIRCLES else "circle"
        print("  %s: %s" % (kind, " <-> ".join(sorted(circle))))
    if breaches or unexpected:
        return 1
    print("include-check: no layer breach; no circle but the allowed one")
    return 0


if __name__ == "__main__":
    sys.exit(main())
