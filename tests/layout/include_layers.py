#!/usr/bin/env python3
"""Checks that the includes under src/ follow the libraries' links.

Every file under src/ belongs to one library or program: the one whose sources name it, else (a
header) the one that holds the source of the same name, else the only one in its folder. A file
may include its own library's headers and those of every library its library links, directly or
through others; an include of any other header of src/ runs against the layers. The links
themselves must not run in a circle.

Usage: include_layers.py LIBRARY_GRAPH SRC_DIR. The graph has a line a target, tab-separated:
name, folder, sources (;-list), direct links (;-list), as tests/layout/CMakeLists.txt writes it.
"""
import os
import re
import sys

SOURCE_ENDINGS = ('.h', '.cpp', '.c')
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.MULTILINE)
LINK_ONLY = re.compile(r'\$<LINK_ONLY:([^>]*)>')


def read_graph(path):
    targets = {}
    with open(path, encoding='utf-8') as f:
        for line in f:
            name, folder, sources, links = line.rstrip('\n').split('\t')
            files = set()
            for s in sources.split(';'):
                if s and not s.endswith('-NOTFOUND'):
                    files.add(os.path.normpath(os.path.join(folder, s)))
            names = set()
            for link in LINK_ONLY.sub(r'\1', links).split(';'):
                link = link.split('::@')[0]  # a link named from another folder carries its scope
                if link and not link.endswith('-NOTFOUND'):
                    names.add(link)
            targets[name] = {'folder': folder, 'files': files, 'links': names}
    for t in targets.values():
        t['links'] &= targets.keys()  # only our own targets take part in the layers
    return targets


def find_circle(targets):
    state = {}  # name -> 'open' while its links are walked, 'done' after

    def walk(name, path):
        state[name] = 'open'
        for link in sorted(targets[name]['links']):
            if state.get(link) == 'open':
                return path[path.index(link):] + [link]
            if link not in state:
                circle = walk(link, path + [link])
                if circle:
                    return circle
        state[name] = 'done'
        return None

    for name in sorted(targets):
        if name not in state:
            circle = walk(name, [name])
            if circle:
                return circle
    return None


def closure(targets, name):
    seen, todo = set(), [name]
    while todo:
        for link in targets[todo.pop()]['links']:
            if link not in seen:
                seen.add(link)
                todo.append(link)
    return seen


def owners(targets, src):
    problems = []
    owner = {}
    for name, t in sorted(targets.items()):
        for f in t['files']:
            if f.startswith(src + os.sep) and f.endswith(SOURCE_ENDINGS):
                if f in owner:
                    problems.append(f'{rel(src, f)} is a source of both {owner[f]} and {name}')
                owner[f] = name
    for folder, _, names in os.walk(src):
        in_folder = {n for n, t in targets.items() if any(os.path.dirname(f) == folder
                                                          for f in t['files'])}
        for n in sorted(names):
            f = os.path.join(folder, n)
            if not n.endswith(SOURCE_ENDINGS) or f in owner:
                continue
            stem = os.path.splitext(f)[0]
            twins = [owner[stem + e] for e in ('.cpp', '.c') if stem + e in owner]
            if twins:
                owner[f] = twins[0]
            elif len(in_folder) == 1:
                owner[f] = next(iter(in_folder))
            elif not in_folder:
                problems.append(f'{rel(src, f)} belongs to no library (add it to its folder\'s)')
            else:
                problems.append(f'{rel(src, f)}: name it in the sources of one of '
                                f'{", ".join(sorted(in_folder))}')
    return owner, problems


def rel(src, path):
    return os.path.relpath(path, os.path.dirname(src))


def main():
    graph_path, src = sys.argv[1], os.path.abspath(sys.argv[2])
    targets = read_graph(graph_path)
    problems = []
    circle = find_circle(targets)
    if circle:
        problems.append('the libraries link in a circle: ' + ' -> '.join(circle))
    owner, unowned = owners(targets, src)
    problems += unowned
    below = {name: closure(targets, name) for name in targets}
    for f, name in sorted(owner.items()):
        with open(f, encoding='utf-8') as text:
            includes = INCLUDE.findall(text.read())
        for included in includes:
            path = os.path.join(src, included)
            if not os.path.isfile(path):
                continue  # not ours: a system header, or one of tests/
            other = owner.get(path)
            if other and other != name and other not in below[name]:
                problems.append(f'{rel(src, f)} ({name}) includes {included} ({other}), '
                                f'which {name} does not link')
    for p in problems:
        print(p)
    print(f'{len(owner)} files of {len(targets)} targets checked: {len(problems)} problem(s)')
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main())
