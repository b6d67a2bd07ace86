#!/usr/bin/env python3
"""Include cycles between the units (a class's .h, .cpp and _part.cpp files) of source folders.

Reads the `#include "..."` lines of every .h and .cpp under the given folders (default: shared/src),
resolves each by file name among those folders, and prints the groups of units that reach each
other through their includes (strongly connected components with more than one unit).

    scripts/include-cycles.py [--max N] [folder ...]

Exit status 1 when more than N groups (default: no limit) are found, so CI can hold a count.
"""

import argparse
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)


def unit_of(filename):
    stem = os.path.splitext(os.path.basename(filename))[0]
    return stem.split('_', 1)[0]


def read_units(folders):
    files = {}
    for folder in folders:
        for root, _, names in os.walk(folder):
            for name in names:
                if name.endswith(('.h', '.cpp')):
                    files[name] = os.path.join(root, name)
    edges = {}
    for name, path in files.items():
        unit = unit_of(name)
        edges.setdefault(unit, set())
        with open(path, encoding='utf-8', errors='replace') as f:
            text = f.read()
        for included in INCLUDE.findall(text):
            target = os.path.basename(included)
            if target in files and unit_of(target) != unit:
                edges[unit].add(unit_of(target))
    return edges


def strong_components(edges):
    index = {}
    low = {}
    stack = []
    on_stack = set()
    components = []
    counter = [0]

    def visit(root):
        # Iterative Tarjan: a frame is (unit, iterator over its successors).
        work = [(root, iter(sorted(edges[root])))]
        index[root] = low[root] = counter[0]
        counter[0] += 1
        stack.append(root)
        on_stack.add(root)
        while work:
            unit, successors = work[-1]
            advanced = False
            for nxt in successors:
                if nxt not in index:
                    index[nxt] = low[nxt] = counter[0]
                    counter[0] += 1
                    stack.append(nxt)
                    on_stack.add(nxt)
                    work.append((nxt, iter(sorted(edges[nxt]))))
                    advanced = True
                    break
                if nxt in on_stack:
                    low[unit] = min(low[unit], index[nxt])
            if advanced:
                continue
            work.pop()
            if work:
                parent = work[-1][0]
                low[parent] = min(low[parent], low[unit])
            if low[unit] == index[unit]:
                component = []
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    component.append(member)
                    if member == unit:
                        break
                components.append(sorted(component))

    for unit in sorted(edges):
        if unit not in index:
            visit(unit)
    return components


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('folders', nargs='*', default=['shared/src'])
    parser.add_argument('--max', type=int, default=None,
                        help='fail when more than this many cycles are found')
    args = parser.parse_args()
    edges = read_units(args.folders)
    cycles = [c for c in strong_components(edges) if len(c) > 1]
    for cycle in sorted(cycles, key=len, reverse=True):
        print(f'{len(cycle)} units: {" ".join(cycle)}')
    units = sum(len(c) for c in cycles)
    print(f'{len(cycles)} cycles, {units} units in cycles, {len(edges)} units')
    if args.max is not None and len(cycles) > args.max:
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main())
