#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The layer check: which folder may include which.

Folders sit in layers, lowest first.  Code may include its own layer and the
layers below it; an include that runs up fails the check unless it is listed
in RUNS_UP with its reason.  Tests of a folder may include the test fixtures
and layers they need, except that tests of core/ and storage/ stay within
core/ and storage/ (their programs link those two libraries only).

Prints, per folder, how many includes it makes of each other folder (code,
then tests), then any include that runs up.  Exit status 1 when one does.

With --libs BUILD_DIR it also reads the built libraries (nm): no library
may call a function that only a library of a higher layer defines.  The one
kind of call allowed is into the platform interface (core/os*.h), which the
program's backend (shell/gtk or shell/headless) implements.

Usage: scripts/check-layers.py [--libs BUILD_DIR] [ROOT]
"""
import glob
import os
import re
import subprocess
import sys

# Lowest first: (layer, folders, what the layer holds).
LAYERS = [
    (0, ["core"], "status values, reporters, memory, options, Unicode, time, paths, the platform interface"),
    (1, ["storage"], "the B-tree index engine, tree files, the data-file header, records"),
    (2, ["textmodel", "dict", "strokes"], "texts and the data readers: dictionaries, tables, character descriptions"),
    (3, ["windows"], "windows, events, drawing, fonts, dialogs, line layout, editing"),
    (4, ["lookup", "documents", "strokebox", "extras"], "pages and tools built on windows"),
    (5, ["shell"], "the program: start-up, command dispatch, the platform backends"),
    (6, ["builder", "tools", "bench", "fuzz"], "build-time code, tools, benchmarks and fuzz targets"),
]

# Includes that still run up: (including file, included header, reason).
RUNS_UP = [
]

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"/]+)/([^"]+)"')


def layer_of():
    table = {}
    for number, folders, _ in LAYERS:
        for folder in folders:
            table[folder] = number
    return table


def scan(root, layers):
    """Yields (folder, is_test, file, included folder, included path)."""
    for folder in layers:
        top = os.path.join(root, folder)
        for dirpath, _, files in os.walk(top):
            rel_dir = os.path.relpath(dirpath, root)
            if rel_dir.split(os.sep)[0:2] == ["build"]:
                continue
            is_test = "tests" in rel_dir.split(os.sep)
            for name in sorted(files):
                if not name.endswith((".cpp", ".h", ".c", ".inc")):
                    continue
                path = os.path.join(dirpath, name)
                rel = os.path.relpath(path, root)
                with open(path, encoding="utf-8", errors="replace") as f:
                    for line in f:
                        m = INCLUDE.match(line)
                        if m and m.group(1) in layers:
                            yield folder, is_test, rel, m.group(1), m.group(1) + "/" + m.group(2)


def print_counts(title, counts, layers):
    print(title)
    order = sorted(layers, key=lambda f: (layers[f], f))
    for folder in order:
        row = counts.get(folder, {})
        parts = ["%s %d" % (other, row[other]) for other in order if other in row]
        print("  %-10s (%d) -> %s" % (folder, layers[folder], ", ".join(parts) if parts else "nothing"))


def library_symbols(path, defined):
    args = ["nm", "-C", "-g", "--defined-only" if defined else "--undefined-only", path]
    out = subprocess.run(args, capture_output=True, text=True, check=True).stdout
    names = set()
    for line in out.splitlines():
        parts = line.split(" ", 2)
        if defined and len(parts) == 3 and parts[1] in "TDBR":
            names.add(parts[2])
        elif not defined and line.strip().startswith("U "):
            names.add(line.strip()[2:])
    return names


def check_libraries(build, root, layers):
    """Prints each library's calls into the others; returns the failures."""
    libraries = {}
    for folder in layers:
        path = os.path.join(build, "libkv_%s.a" % folder)
        if os.path.exists(path):
            libraries[folder] = path
    for path in glob.glob(os.path.join(build, "shell", "libkv_shell_*.a")):
        libraries[os.path.basename(path)[len("libkv_"):-2]] = path
    level = dict(layers)
    for name in libraries:
        if name.startswith("shell_"):
            level[name] = layers["shell"]
    defined_by, own = {}, {}
    for name, path in sorted(libraries.items(), key=lambda item: (level[item[0]], item[0])):
        own[name] = library_symbols(path, True)
        for symbol in own[name]:
            defined_by.setdefault(symbol, name)
    platform = ""
    for header in glob.glob(os.path.join(root, "core", "os*.h")):
        with open(header, encoding="utf-8") as f:
            platform += f.read()
    failures = []
    print("Calls of other libraries (functions and data each uses that another defines):")
    for name in sorted(libraries, key=lambda n: (level[n], n)):
        counts = {}
        for symbol in library_symbols(libraries[name], False):
            owner = defined_by.get(symbol)
            if not owner or owner == name or symbol in own[name]:
                continue
            counts[owner] = counts.get(owner, 0) + 1
            if level[owner] <= level[name]:
                continue
            plain = symbol.split("(")[0]
            if owner.startswith("shell_") and re.search(r"\b%s\b" % re.escape(plain), platform):
                continue
            failures.append("kv_%s calls %s, defined by kv_%s (layer %d calls layer %d)"
                            % (name, plain, owner, level[name], level[owner]))
        parts = ["%s %d" % (other, counts[other]) for other in sorted(counts, key=lambda n: (level[n], n))]
        print("  kv_%-14s (%d) -> %s" % (name, level[name], ", ".join(parts) if parts else "nothing"))
    return failures


def main():
    argv = sys.argv[1:]
    build = None
    if argv[:1] == ["--libs"]:
        build, argv = argv[1], argv[2:]
    root = argv[0] if argv else os.path.join(os.path.dirname(__file__), "..")
    layers = layer_of()
    allowed = {(f, h) for f, h, _ in RUNS_UP}
    used = set()
    code, tests = {}, {}
    failures = []
    for folder, is_test, rel, target, header in scan(root, layers):
        if target == folder:
            continue
        counts = tests if is_test else code
        counts.setdefault(folder, {}).setdefault(target, 0)
        counts[folder][target] += 1
        if is_test:
            runs_up = layers[folder] <= 1 and layers[target] > 1
        else:
            runs_up = layers[target] > layers[folder]
        if not runs_up:
            continue
        if (rel, header) in allowed:
            used.add((rel, header))
            continue
        failures.append("%s includes %s (layer %d includes layer %d)"
                        % (rel, header, layers[folder], layers[target]))

    print("Layers, lowest first:")
    for number, folders, what in LAYERS:
        print("  %d  %-40s %s" % (number, " ".join(f + "/" for f in folders), what))
    print_counts("Includes of other folders, code:", code, layers)
    print_counts("Includes of other folders, tests:", tests, layers)
    print("Includes that run up, as listed: %d" % len(used))
    for f, h, why in RUNS_UP:
        if (f, h) in used:
            print("  %s -> %s: %s" % (f, h, why))
    stale = [(f, h) for f, h, _ in RUNS_UP if (f, h) not in used]
    for f, h in stale:
        failures.append("listed include no longer made (remove it from RUNS_UP): %s -> %s" % (f, h))
    if build:
        failures += check_libraries(build, root, layers)
    if failures:
        print("Layer check FAILED:")
        for line in failures:
            print("  " + line)
        return 1
    print("Layer check passed.")
    return 0


if __name__ == "__main__":
    sys.exit(main())
