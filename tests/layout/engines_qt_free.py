#!/usr/bin/env python3
"""Checks that the engine libraries and their tests build without Qt.

Configures the engines-only build (PELLAM_ENGINES_ONLY, where Qt is not looked for) in a scratch
folder: an engine library or test that links a Qt target fails there. Then runs the preprocessor
on every source that build would compile, with that build's own flags: a source that includes a
Qt header, itself or through another header, fails there, as Qt's include folders are not on its
path. Nothing is compiled, so this costs seconds where building that variant costs minutes.

Usage: engines_qt_free.py SOURCE_DIR CMAKE C_COMPILER CXX_COMPILER
"""
import concurrent.futures
import json
import os
import shlex
import subprocess
import sys
import tempfile

# Options of a compile command that name its outputs (object, dependency file); each takes the
# argument that follows it, except -c and -MD.
OUTPUT_OPTIONS = {'-o': 1, '-MT': 1, '-MF': 1, '-MQ': 1, '-c': 0, '-MD': 0, '-MMD': 0}


def preprocess_only(command):
    args = shlex.split(command)
    kept = []
    skip = 0
    for arg in args:
        if skip:
            skip -= 1
        elif arg in OUTPUT_OPTIONS:
            skip = OUTPUT_OPTIONS[arg]
        else:
            kept.append(arg)
    return kept + ['-E', '-o', os.devnull]


def check(entry):
    result = subprocess.run(preprocess_only(entry['command']), cwd=entry['directory'],
                            capture_output=True, text=True)
    if result.returncode == 0:
        return None
    return '%s:\n%s' % (entry['file'], '\n'.join(result.stderr.splitlines()[:6]))


def main():
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    source_dir, cmake, cc, cxx = sys.argv[1:]
    with tempfile.TemporaryDirectory() as build:
        configure = subprocess.run(
            [cmake, '-S', source_dir, '-B', build, '-G', 'Ninja', '-DPELLAM_ENGINES_ONLY=ON',
             '-DCMAKE_EXPORT_COMPILE_COMMANDS=ON', '-DCMAKE_C_COMPILER=' + cc,
             '-DCMAKE_CXX_COMPILER=' + cxx],
            capture_output=True, text=True)
        if configure.returncode != 0:
            print(configure.stdout[-4000:], configure.stderr[-4000:], sep='\n')
            print('FAIL: the engines-only build does not configure without Qt')
            return 1
        with open(os.path.join(build, 'compile_commands.json'), encoding='utf-8') as f:
            entries = json.load(f)
        if not entries:
            print('FAIL: the engines-only build compiles nothing')
            return 1
        with concurrent.futures.ThreadPoolExecutor(os.cpu_count() or 2) as pool:
            failures = [f for f in pool.map(check, entries) if f]
    for failure in failures:
        print(failure)
    if failures:
        print('FAIL: %d of %d engine sources do not preprocess without Qt'
              % (len(failures), len(entries)))
        return 1
    print('the engines-only build configures without Qt, and its %d sources preprocess' % len(entries))
    return 0


if __name__ == '__main__':
    sys.exit(main())
