#!/usr/bin/env python3
"""Where an embedded database's commits go: the log frames of each commit in a
write-ahead log (a run killed part way leaves it in place), counted by the
table or index their page belongs to.

    wal_frames.py DATABASE [LOG] [--last N]

Reads a copy of the database with its log (dbstat names each page), then the
frames of the log's current generation: prints the frames per commit by
b-tree over the last N commits (default 2000) and the last five commits."""
import collections
import shutil
import sqlite3
import struct
import sys
import tempfile


def main():
    args = [a for a in sys.argv[1:] if not a.startswith('--')]
    last = 2000
    if '--last' in sys.argv:
        last = int(sys.argv[sys.argv.index('--last') + 1])
        args.remove(str(last))
    database = args[0]
    log = args[1] if len(args) > 1 else database + '-wal'
    data = open(log, 'rb').read()
    if len(data) < 32:
        sys.exit('no log frames in ' + log)
    _, _, page_size, _, salt1, salt2, _, _ = struct.unpack('>IIIIIIII', data[:32])

    names = {1: 'header page'}
    with tempfile.TemporaryDirectory() as folder:
        copy = folder + '/copy.db'
        shutil.copy(database, copy)
        shutil.copy(log, copy + '-wal')
        connection = sqlite3.connect(copy)
        for name, page, kind in connection.execute('SELECT name, pageno, pagetype FROM dbstat'):
            names.setdefault(page, name + (' (overflow)' if kind == 'overflow' else ''))
        connection.close()

    commits, pages, at = [], [], 32
    while at + 24 + page_size <= len(data):
        page, size_after, s1, s2 = struct.unpack('>IIII', data[at:at + 16])
        if (s1, s2) != (salt1, salt2):
            break
        pages.append(page)
        if size_after:
            commits.append(pages)
            pages = []
        at += 24 + page_size
    commits = commits[-last:]
    if not commits:
        sys.exit('no commit in the log')
    count = collections.Counter(names.get(p, 'page %d' % p) for c in commits for p in c)
    frames = sum(len(c) for c in commits)
    print('page size %d, %d commits read: %.2f frames (%.0f bytes) per commit'
          % (page_size, len(commits), frames / len(commits), frames * (page_size + 24) / len(commits)))
    for name, n in count.most_common():
        print('  %6.3f  %s' % (n / len(commits), name))
    print('last commits:')
    for c in commits[-5:]:
        print('  ' + ', '.join(names.get(p, str(p)) for p in c))


main()
