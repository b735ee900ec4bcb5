#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Checks that ARCHITECTURE.md names functions where the code defines them.

    check-architecture.py [--root FOLDER] [--map FILE]

The map names a file for functions in one of these ways, and each such
function must be defined in that file:
  - a file in parentheses, or after "in", right after a function or a chain
    of functions joined by "→" or "and":
        `A` → `B` (`x/y.cpp`)        `A` and `B` in `x/y.cpp`
  - a parenthesised list of functions and one file, or several such lists
    joined by "→" inside one pair of parentheses:
        (`x/y.cpp`, `A`)             (`A`, `B`, `x/y.cpp`)
        (`A`, `x/y.cpp`, → `B`, `z/w.cpp`)
  - "(all in `x/y.cpp`)" after functions: every function named before it in
    the same sentence, back to the last file named:
        `A` gives up (`B`); `C` and `D` (all in `x/y.cpp`)
Every other name in backticks that looks like one of the program's functions
(a capitalised identifier, or a call written with its arguments) must be
defined somewhere in the code as a function, a type, a macro or a constant.
Each fault is printed as "ARCHITECTURE.md:LINE: ..."; the status is 1 when
there is one.
"""
import argparse
import os
import re
import sys

SOURCE_FOLDERS = ["core", "storage", "textmodel", "dict", "strokes", "windows", "lookup", "documents",
                  "strokebox", "extras", "shell", "builder", "tools"]
SOURCE_SUFFIXES = (".cpp", ".h", ".c", ".inc")

TOKEN = re.compile(r"`([^`]+)`")
IDENTIFIER = re.compile(r"^([A-Za-z_][A-Za-z0-9_]*)(\(.*\))?$")
CHAIN_SEPARATOR = re.compile(r"^\s*(→|and)\s*$")
# Between two names of one parenthesised list: a comma, an arrow, or both.
LIST_SEPARATOR = re.compile(r"^\s*(,\s*(→\s*)?|→\s*)$")
# The start of a sentence, a list item or a paragraph in the text before a name.
SENTENCE_START = re.compile(r"[.!?:]\s|\n\s*\n|\n\s*(\d+\.|[-*])\s")


def is_file(token):
    return "/" in token and re.search(r"\.(cpp|h|c|py|sh|cmake)$", token) is not None


def function_name(token):
    """The name of a function the token names, or None when it names none of ours."""
    m = IDENTIFIER.match(token)
    if not m:
        return None
    name = m.group(1)
    # Library calls (gtk_…, rename, fsync) and constants are not the program's functions.
    if not name[0].isupper() or name.isupper() or "_" in name:
        return None
    return name


def strip_comments(text):
    text = re.sub(r"/\*.*?\*/", lambda m: "\n" * m.group(0).count("\n"), text, flags=re.S)
    return re.sub(r"//[^\n]*", "", text)


def defines_function(text, name):
    """True when the text defines the function at the top level of a file (not a declaration)."""
    for m in re.finditer(r"^(?:[A-Za-z_][^;{}()=#\n]*?[\s*&:])?" + re.escape(name) + r"\s*\(", text, re.M):
        line = m.group(0)
        if line.startswith(("return ", "else ", "case ")):
            continue
        depth, i = 1, m.end()
        while i < len(text) and depth:
            depth += {"(": 1, ")": -1}.get(text[i], 0)
            i += 1
        rest = text[i:i + 200]
        if re.match(r"\s*(const\s*)?(noexcept\s*)?(override\s*)?(->\s*[^{;]+)?\{", rest):
            return True
    return False


def defines_other(text, name):
    """True when the text defines the name as a type, a macro, a constant or a name it spells out."""
    n = re.escape(name)
    return re.search(r"(^#define\s+" + n + r"\b)|(\b(struct|class|enum|union)\s+(class\s+)?" + n + r"\b)|"
                     r"(\btypedef\b[^;]*\b" + n + r"\s*;)|(^\}\s*" + n + r"\s*;)|(\busing\s+" + n + r"\s*=)|"
                     r"(\b(constexpr|const)\b[^;(]*\b" + n + r"\s*(\[[^\]]*\])*\s*=)|"
                     r"(^\s*" + n + r"\s*(=\s*[^,]+)?,)|(\"" + n + r"\")", text, re.M) is not None


def attributions(markdown):
    """(line, function, file) for every function the map gives a file, and (line, name) for the rest."""
    placed, named = [], []
    tokens = [(m.start(), m.end(), m.group(1)) for m in TOKEN.finditer(markdown)]
    line_of = lambda pos: markdown.count("\n", 0, pos) + 1
    between = lambda j: markdown[tokens[j - 1][1]:tokens[j][0]] if j > 0 else markdown[:tokens[0][0]]
    attributed = set()
    for k, (start, end, token) in enumerate(tokens):
        if not is_file(token):
            continue
        chain = []
        # A parenthesised list of names and this file: (`A`, `B`, `file`),
        # (`file`, `A`); lists joined by arrows in one pair of parentheses,
        # (`A`, `file`, → `B`, `file`), each give their own file.
        first = k
        while first > 0 and LIST_SEPARATOR.match(between(first)):
            first -= 1
        last = k
        while last + 1 < len(tokens) and LIST_SEPARATOR.match(between(last + 1)):
            last += 1
        opens = between(first).rstrip().endswith("(")
        closes = markdown[tokens[last][1]:tokens[last][1] + 1] == ")"
        if first != last and opens and closes:
            # This file's own list: between the arrows around it.
            lo = k
            while lo > first and "→" not in between(lo):
                lo -= 1
            hi = k
            while hi < last and "→" not in between(hi + 1):
                hi += 1
            chain = [j for j in range(lo, hi + 1) if j != k and not is_file(tokens[j][2])]
        elif k > 0 and re.match(r"^\s*\(all in\s*$", between(k)):
            # (all in `file`): the names before it in its sentence.
            j = k - 1
            while j >= 0 and not is_file(tokens[j][2]):
                chain.append(j)
                if SENTENCE_START.search(between(j)):
                    break
                j -= 1
        elif k > 0 and (re.match(r"^\s*(\(|in)\s*$", between(k)) and not is_file(tokens[k - 1][2])):
            # `A` → `B` (`file`), `A` and `B` in `file`: the chain before it.
            chain = [k - 1]
            while chain[-1] > 0 and CHAIN_SEPARATOR.match(between(chain[-1])) and \
                    not is_file(tokens[chain[-1] - 1][2]):
                chain.append(chain[-1] - 1)
        for j in chain:
            name = function_name(tokens[j][2])
            if name:
                placed.append((line_of(tokens[j][0]), name, token))
                attributed.add(j)
    for k, (start, end, token) in enumerate(tokens):
        name = function_name(token)
        if name and k not in attributed:
            named.append((line_of(start), name))
    return placed, named


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    here = os.path.dirname(os.path.abspath(__file__))
    parser.add_argument("--root", default=os.path.dirname(here))
    parser.add_argument("--map", default=None)
    args = parser.parse_args()
    map_path = args.map or os.path.join(args.root, "ARCHITECTURE.md")
    with open(map_path, encoding="utf-8") as f:
        markdown = f.read()

    sources = {}
    for folder in SOURCE_FOLDERS:
        for base, _, files in os.walk(os.path.join(args.root, folder)):
            if os.sep + "tests" in base[len(args.root):]:
                continue
            for name in files:
                if name.endswith(SOURCE_SUFFIXES):
                    path = os.path.join(base, name)
                    with open(path, encoding="utf-8", errors="replace") as f:
                        sources[os.path.relpath(path, args.root)] = strip_comments(f.read())

    placed, named = attributions(markdown)
    faults = []
    for line, name, path in placed:
        text = sources.get(path)
        if text is None:
            faults.append(f"{line}: `{path}` (named for `{name}`) is not a source file")
        elif not defines_function(text, name):
            where = [p for p, t in sorted(sources.items()) if name in t and defines_function(t, name)]
            faults.append(f"{line}: `{name}` is not defined in `{path}`" +
                          (f" but in `{'`, `'.join(where)}`" if where else " nor anywhere else"))
    for line, name in named:
        if not any(name in t and (defines_function(t, name) or defines_other(t, name)) for t in sources.values()):
            faults.append(f"{line}: `{name}` is defined nowhere in the code")
    for fault in faults:
        print(f"{os.path.basename(map_path)}:{fault}")
    print(f"{len(placed)} functions with their files, {len(named)} other names checked", file=sys.stderr)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
