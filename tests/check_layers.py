#!/usr/bin/env python3
"""The libraries of src/ are layers: a file may include the headers of its
own library and of the libraries it links, directly or through others, and
nothing above. This check reads the library graph CMake writes at configure
time (kl_layers.txt in the build tree: per library its source files and the
libraries it links) and the #include "..." lines of every file of those
libraries; it fails, naming the file and the include, for every include of a
header of a library that is not the file's own nor below it.

The library that compiles a file is its layer, whatever its folder. Headers
compiled in no library (tests, benches, generated files) are not checked.

--plant FILE:HEADER adds an include of HEADER to FILE (paths below src/)
before checking, and --expect-planted turns the check around: it then
passes only if every planted include is reported and nothing else is
(--plant-allowed FILE:HEADER plants one that must not be reported). The
test suite uses it to show that the check still sees an upward include."""

import argparse
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.MULTILINE)


def read_graph(path):
    """{library: (set of absolute source paths, list of linked kl_ libraries)}"""
    graph = {}
    current = None
    with open(path, encoding="utf-8") as graph_file:
        for line in graph_file:
            key, _, value = line.rstrip("\n").partition(" ")
            items = [item for item in value.split("|") if item]
            if key == "library":
                current = value
                graph[current] = (set(), [])
            elif key == "sources" and current:
                graph[current][0].update(os.path.normpath(item) for item in items)
            elif key == "links" and current:
                graph[current][1].extend(item for item in items if item.startswith("kl_"))
    return graph


def closure(graph, library):
    """The library and every library it links, directly or not."""
    seen = set()
    stack = [library]
    while stack:
        name = stack.pop()
        if name in seen or name not in graph:
            continue
        seen.add(name)
        stack.extend(graph[name][1])
    return seen


def owners(graph):
    """{absolute file path: library compiling it}; a file listed twice is an error."""
    owner = {}
    for library, (sources, _) in graph.items():
        for source in sources:
            if source in owner and owner[source] != library:
                raise SystemExit("check_layers: %s is in both %s and %s"
                                 % (source, owner[source], library))
            owner[source] = library
    return owner


def resolve(include, including_file, source_dir):
    """The file an #include "..." names: beside the including file first,
    then below src/, as the compiler finds it."""
    for base in (os.path.dirname(including_file), source_dir):
        candidate = os.path.normpath(os.path.join(base, include))
        if os.path.isfile(candidate):
            return candidate
    return None


def includes_of(path):
    with open(path, encoding="utf-8", errors="replace") as source:
        return INCLUDE.findall(source.read())


def violations(graph, source_dir, planted):
    owner = owners(graph)
    allowed = {library: closure(graph, library) for library in graph}
    found = []
    for path in sorted(owner):
        if not path.endswith((".h", ".cpp")) or not os.path.isfile(path):
            continue
        relative = os.path.relpath(path, source_dir)
        for include in includes_of(path) + planted.get(relative, []):
            target = resolve(include, path, source_dir)
            if target is None or target not in owner:
                continue
            if owner[target] not in allowed[owner[path]]:
                found.append((relative, include, owner[path], owner[target]))
    return found


def parse_plant(plant):
    file_name, _, header = plant.partition(":")
    return os.path.normpath(file_name), header


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("graph", help="kl_layers.txt written by CMake")
    parser.add_argument("source_dir", help="the src/ folder")
    parser.add_argument("--plant", action="append", default=[], metavar="FILE:HEADER")
    parser.add_argument("--plant-allowed", action="append", default=[], metavar="FILE:HEADER")
    parser.add_argument("--expect-planted", action="store_true")
    args = parser.parse_args()

    source_dir = os.path.normpath(os.path.abspath(args.source_dir))
    graph = read_graph(args.graph)
    if not graph or not any(sources for sources, _ in graph.values()):
        print("check_layers: no library with sources in %s" % args.graph)
        return 2
    expected = {parse_plant(plant) for plant in args.plant}
    planted = {}
    for file_name, header in expected | {parse_plant(p) for p in args.plant_allowed}:
        planted.setdefault(file_name, []).append(header)

    found = violations(graph, source_dir, planted)
    for relative, include, layer, target_layer in found:
        print('%s (%s) includes "%s" of %s, a library it does not link'
              % (relative, layer, include, target_layer))

    if not args.expect_planted:
        if found:
            print("%d include(s) run upward" % len(found))
        return 1 if found else 0
    reported = {(relative, include) for relative, include, _, _ in found}
    for relative, include in sorted(expected - reported):
        print('check_layers: planted include "%s" in %s was not reported' % (include, relative))
    return 0 if expected and reported == expected else 1


if __name__ == "__main__":
    sys.exit(main())
