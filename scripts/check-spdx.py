#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Every source of the project's own names its licence in an SPDX line.

The project's code (C++, C, Python, shell, Perl, CMake) is GPL-3.0-or-later;
each such file holds the line `SPDX-License-Identifier: GPL-3.0-or-later`
near its top (after a shebang for scripts).  The data under data/ keeps its
sources' licences, named beside it, and is not checked here.

Prints every tracked source that lacks the line, or names another licence;
exit status 1 when there is one.

Usage: scripts/check-spdx.py [ROOT]
"""
import os
import subprocess
import sys

EXTENSIONS = ('.cpp', '.h', '.c', '.inc', '.py', '.sh', '.cmake', '.pl')
LINE = 'SPDX-License-Identifier: GPL-3.0-or-later'


def tracked(root):
    top = subprocess.run(['git', '-C', root, 'rev-parse', '--show-toplevel'], capture_output=True, text=True)
    if top.returncode == 0 and os.path.realpath(top.stdout.strip()) == os.path.realpath(root):
        listed = subprocess.run(['git', '-C', root, 'ls-files', '-z'], capture_output=True, check=True)
        return listed.stdout.decode().split('\0')
    # Not the top of a git checkout (a source package, say): every file but
    # the build's.
    names = []
    for folder, subfolders, files in os.walk(root):
        subfolders[:] = [d for d in subfolders if not d.startswith('.') and d != 'build']
        names += [os.path.relpath(os.path.join(folder, f), root) for f in files]
    return names


def sources(root):
    for name in tracked(root):
        if not name or name.startswith('data/'):
            continue
        if name.endswith(EXTENSIONS) or os.path.basename(name) == 'CMakeLists.txt':
            yield name


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    missing = []
    count = 0
    for name in sources(root):
        path = os.path.join(root, name)
        if not os.path.isfile(path):
            continue
        count += 1
        with open(path, encoding='utf-8', errors='replace') as f:
            head = [next(f, '') for _ in range(5)]
        if not any(LINE in line for line in head):
            missing.append(name)
    for name in missing:
        print(f'{name}: no "{LINE}" line in its first five lines')
    print(f'{count} sources read, {len(missing)} without the licence line')
    return 1 if missing else 0


if __name__ == '__main__':
    sys.exit(main())
