#!/usr/bin/env python3
"""Makes the benchmarks' payload: files of 10 KB to 1 MB from this machine's /usr/lib and /usr/share
(programs, libraries, data, text, pictures: a real mix), picked by a hash of their path so that
each run on this machine takes the same ones, until the count or the size is reached. They are
spread over 40 folders.

    payload.py <folder> <megabytes> <files>
"""
import hashlib, os, shutil, sys
target, megabytes, count = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
candidates = []
for top in ("/usr/lib", "/usr/share"):
    for folder, dirs, names in os.walk(top):
        dirs.sort()
        for name in sorted(names):
            path = os.path.join(folder, name)
            try:
                if os.path.islink(path) or not os.path.isfile(path):
                    continue
                size = os.path.getsize(path)
            except OSError:
                continue
            if 10 << 10 <= size <= 1 << 20 and name.isascii() and all(c not in name for c in ':*?"<>|\\'):
                candidates.append((hashlib.sha1(path.encode()).hexdigest(), path, size))
candidates.sort()
limit, total, taken, seen = megabytes * 1000 * 1000, 0, 0, set()
for _, path, size in candidates:
    if taken >= count or total >= limit:
        break
    relative = os.path.relpath(path, "/usr")
    destination = os.path.join(target, "d%02d" % (taken % 40), os.path.basename(relative))
    if destination.lower() in seen:  # Windows names ignore letter case
        continue
    seen.add(destination.lower())
    os.makedirs(os.path.dirname(destination), exist_ok=True)
    try:
        shutil.copyfile(path, destination)
    except OSError:
        continue
    total, taken = total + size, taken + 1
print("payload: %d files, %.1f MB" % (taken, total / 1e6))
