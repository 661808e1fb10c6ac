#!/usr/bin/env python3
"""Keeps the tree's dependencies as scripts/folders.txt declares them.

Fails when a source includes a header of the tree without naming its folder, a header
another folder keeps to itself, or a folder that its own may not include; and when the
declared graph has a cycle. Prints one line for each fault.
"""
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
GENERATED = re.compile(r'^(vamor_version\.h|[\w-]+\.moc)$')
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
SOURCE = re.compile(r'\.(c|cc|cpp|h|hpp)$')


def read_table(path):
    uses, public, folder = {}, {}, None
    with open(path, encoding='utf-8') as f:
        for line in f:
            line = line.split('#', 1)[0].rstrip()
            if not line.strip():
                continue
            if not line[0].isspace():
                folder, _, rest = line.partition(':')
                uses[folder] = set(rest.split())
                public[folder] = set()
            else:
                words = line.split()
                if words and words[0] == 'public:':
                    words = words[1:]
                public[folder].update(words)
    return uses, public


def cycle(uses):
    state = {}

    def visit(f, path):
        state[f] = 'open'
        for g in sorted(uses.get(f, ())):
            if state.get(g) == 'open':
                return path + [g]
            if g not in state:
                found = visit(g, path + [g])
                if found:
                    return found
        state[f] = 'done'
        return None

    for f in sorted(uses):
        if f not in state:
            found = visit(f, [f])
            if found:
                return found
    return None


def is_test(rel):
    return '/tests/' in rel or rel.endswith('_test.cpp')


def check(root, uses, public):
    faults = []
    for f, used in sorted(uses.items()):
        for g in sorted(used - set(uses)):
            faults.append(f'scripts/folders.txt: {f} uses {g}, which is not declared')
    loop = cycle(uses)
    if loop:
        faults.append('scripts/folders.txt: the folders reach each other: ' + ' -> '.join(loop))
    tree = {d for d in os.listdir(root)
            if os.path.isdir(os.path.join(root, d)) and not d.startswith(('.', 'build'))}
    for folder in sorted(uses):
        for dirpath, dirnames, filenames in os.walk(os.path.join(root, folder)):
            dirnames[:] = sorted(d for d in dirnames if not d.startswith('.'))
            for name in sorted(filenames):
                if not SOURCE.search(name):
                    continue
                path = os.path.join(dirpath, name)
                rel = os.path.relpath(path, root)
                with open(path, encoding='utf-8', errors='replace') as src:
                    text = src.read()
                for m in INCLUDE.finditer(text):
                    faults.extend(judge(rel, folder, m.group(1), tree, uses, public))
    return faults


def judge(rel, folder, inc, tree, uses, public):
    if '/' not in inc:
        if GENERATED.match(inc):
            return []
        return [f'{rel}: "{inc}" names no folder (write its path from the tree\'s root)']
    target, _, header = inc.partition('/')
    if target not in tree:
        return []  # a library's own folder, as "gtest/gtest.h"
    if target == folder:
        return []
    if target not in uses:
        return [f'{rel}: includes "{inc}" of {target}, a folder scripts/folders.txt does not '
                f'declare']
    allowed = uses[folder] | ({'testsupport'} if is_test(rel) else set())
    if target not in allowed:
        return [f'{rel}: {folder} may not include {target} ("{inc}")']
    if header not in public[target]:
        return [f'{rel}: "{inc}" is private to {target}']
    if header.startswith('tests/') and not is_test(rel):
        return [f'{rel}: "{inc}" is for tests only']
    return []


def main():
    uses, public = read_table(os.path.join(ROOT, 'scripts', 'folders.txt'))
    faults = check(ROOT, uses, public)
    for fault in faults:
        print(fault)
    if faults:
        print(f'{len(faults)} include faults; scripts/folders.txt declares the graph')
        return 1
    print('includes follow scripts/folders.txt')
    return 0


if __name__ == '__main__':
    sys.exit(main())
