#!/usr/bin/env python3
"""The house's import graph, folder by folder: which folder of the program includes which, the
pairs of folders that include each other, the step folders' files that include the window's
header (app/setup_main.h), the files of platform/ that include anything above platform/, and
every include that runs back up the layers (docs/design.md):
    platform, ui < core < fetch < db < probe < shell < prereq, install, uninstall, release < app
    < program, rehearse

    python3 scripts/import-graph.py [--edges]

Exit code 0 always: it measures, it does not judge (the numbers go into notes and reviews)."""
import collections
import os
import re
import sys

top = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
os.chdir(top)
skip = {'tests', 'docs', 'examples', 'scripts', 'cmake', 'bench'}
folders = sorted(d for d in os.listdir('.') if os.path.isdir(d) and d not in skip and not d.startswith(('build', '.')))
include = re.compile(r'^\s*#\s*include\s+"([a-z_0-9]+)/', re.M)
steps = {'probe', 'prereq', 'db', 'install', 'uninstall', 'fetch', 'release', 'shell'}
layer = {'platform': 0, 'ui': 0, 'core': 1, 'fetch': 2, 'db': 3, 'probe': 4, 'shell': 5, 'prereq': 6, 'install': 6, 'uninstall': 6,
         'release': 6, 'app': 7, 'program': 8, 'rehearse': 8}

edges = collections.Counter()
to_window, platform_up, upward = [], [], []
for folder in folders:
    for root, _, names in os.walk(folder):
        for name in sorted(names):
            if not name.endswith(('.cpp', '.h')):
                continue
            path = os.path.join(root, name)
            text = open(path, encoding='utf-8', errors='replace').read()
            targets = include.findall(text)
            for t in targets:
                if t != folder:
                    edges[(folder, t)] += 1
                if '/tests/' not in path and layer.get(t, -1) > layer.get(folder, 99):
                    upward.append(f'{path} -> {t}')
            if folder in steps and '#include "app/setup_main.h"' in text:
                to_window.append(path)
            if folder == 'platform' and any(t != 'platform' for t in targets):
                platform_up.append(path)

mutual = sorted({tuple(sorted(e)) for e in edges if (e[1], e[0]) in edges})
if '--edges' in sys.argv:
    for (a, b), n in sorted(edges.items()):
        print(f'{a} -> {b}: {n}')
print(f'pairs of folders that include each other: {len(mutual)} {mutual}')
print(f'step folders\' files that include app/setup_main.h: {len(to_window)}')
print(f'platform/ files that include from above: {len(platform_up)} {platform_up}')
print(f'includes that run back up the layers: {len(upward)} {upward}')
