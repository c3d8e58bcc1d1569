#!/usr/bin/env python3
# bench/dos_corpus.py SOURCE TARGET: copies the corpus of make-corpus.sh under DOS 8.3 names (the
# only names an archive holds): each top folder's files numbered in path order, fNNNN.EXT, the
# extension kept where DOS can hold it, else "dat".
import os
import re
import shutil
import sys

source, target = sys.argv[1], sys.argv[2]
for top in sorted(d for d in os.listdir(source) if os.path.isdir(os.path.join(source, d))):
    if not re.fullmatch(r'[a-z0-9]{1,8}', top):
        continue
    files = sorted(os.path.relpath(os.path.join(root, name), os.path.join(source, top))
                   for root, _, names in os.walk(os.path.join(source, top)) for name in names)
    os.makedirs(os.path.join(target, top))
    for number, name in enumerate(files, 1):
        extension = os.path.splitext(name)[1][1:].lower()
        if not re.fullmatch(r'[a-z0-9]{1,3}', extension):
            extension = 'dat'
        shutil.copy(os.path.join(source, top, name), os.path.join(target, top, 'f%04d.%s' % (number, extension)))
