#!/usr/bin/env python3
"""The state of a Wine prefix as the uninstaller tests compare it.

  snapshot.py take PREFIX OUT        every directory and file under drive_c (files with
                                     size and SHA-1) and an export of HKEY_CURRENT_USER
                                     and HKEY_LOCAL_MACHINE\\Software, one entry a line
  snapshot.py diff BEFORE AFTER      the entries that differ, less the ones Wine itself
                                     changes (listed below with the reason); exit 1 when
                                     any is left
"""
import hashlib
import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))

# Entries that Wine itself changes between two snapshots, whatever the programs do.
WINE_CHANGES = [
    # Wine's console host writes its default settings here the first time it makes a
    # console of its own: for the registration program (a console program) that the
    # setup starts. A fresh Windows has this key from the start.
    (r'^[KV] HKEY_CURRENT_USER\\Console(\\|$)', "the console host's settings"),
    # The folder window that Wine's shell opens for every new program group makes the
    # explorer's settings key for the user when it starts.
    (r'^K HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Advanced$',
     "the shell's folder window"),
    # Wine writes the font links of the locale a program starts in: a program started under
    # a Chinese locale replaces the links the test prefix's look set.
    (r'^V HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows NT\\CurrentVersion\\FontLink\\SystemLink\\ ',
     "the font links of the locale"),
]


def take(prefix, out):
    lines = []
    root = os.path.join(prefix, 'drive_c')
    for dirpath, dirs, files in os.walk(root):
        dirs.sort()
        rel = os.path.relpath(dirpath, root).replace(os.sep, '/')
        lines.append('D ' + rel)
        for name in sorted(files):
            path = os.path.join(dirpath, name)
            if os.path.islink(path) or not os.path.isfile(path):
                continue
            with open(path, 'rb') as f:
                digest = hashlib.sha1(f.read()).hexdigest()
            lines.append('F %s/%s %d %s' % (rel, name, os.path.getsize(path), digest))
    for key in ('HKEY_CURRENT_USER', 'HKEY_LOCAL_MACHINE\\Software'):
        lines.extend(export(prefix, key))
    with open(out, 'w', encoding='utf-8') as f:
        f.write('\n'.join(lines) + '\n')


def export(prefix, key):
    with tempfile.TemporaryDirectory() as tmp:
        target = os.path.join(tmp, 'export.reg')
        subprocess.run(['sh', os.path.join(HERE, '..', 'support', 'wine-run.sh'), prefix, 'regedit', '/E',
                        'Z:' + target.replace('/', '\\'), key], check=False, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        raw = open(target, 'rb').read()
    text = raw.decode('utf-16') if raw[:2] in (b'\xff\xfe', b'\xfe\xff') else raw.decode('latin-1')
    entries = []
    current = None
    pending = ''
    for line in text.splitlines():
        line = pending + line.strip() if pending else line
        if line.endswith('\\') and not line.startswith('['):
            pending = line[:-1]
            continue
        pending = ''
        if line.startswith('[') and line.endswith(']'):
            current = line[1:-1]
            entries.append('K ' + current)
        elif current is not None and line and not line.startswith(';'):
            entries.append('V %s\\ %s' % (current, line))
    return entries


def diff(before, after):
    a = open(before, encoding='utf-8').read().splitlines()
    b = open(after, encoding='utf-8').read().splitlines()
    sa, sb = set(a), set(b)
    changed = ['- ' + x for x in a if x not in sb] + ['+ ' + x for x in b if x not in sa]
    left = [c for c in changed if not any(re.search(p, c[2:]) for p, _ in WINE_CHANGES)]
    for line in left:
        print(line)
    return 1 if left else 0


if __name__ == '__main__':
    if len(sys.argv) == 4 and sys.argv[1] == 'take':
        take(sys.argv[2], sys.argv[3])
    elif len(sys.argv) == 4 and sys.argv[1] == 'diff':
        sys.exit(diff(sys.argv[2], sys.argv[3]))
    else:
        print(__doc__)
        sys.exit(2)
