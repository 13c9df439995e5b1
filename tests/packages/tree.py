#!/usr/bin/env python3
"""The tests write only under the build folder or a temporary one: the
source tree's state (git status) is noted before the interop and system
tests and compared after them; a file they added or changed is named.

  tree.py before|after SNAPSHOT SOURCE_DIR

Exit 0 when nothing changed, 1 otherwise, 77 outside a git checkout."""
import shutil
import subprocess
import sys


def status(src):
    r = subprocess.run(["git", "-C", src, "status", "--porcelain=v1", "--untracked-files=all"],
                       capture_output=True, text=True, timeout=120)
    return set(r.stdout.splitlines()) if r.returncode == 0 else None


def main(argv):
    if len(argv) != 4 or argv[1] not in ("before", "after"):
        print(__doc__, file=sys.stderr)
        return 2
    step, snapshot, src = argv[1:]
    now = status(src) if shutil.which("git") else None
    if now is None:
        print("tree: %s is not a git checkout here; the check is skipped" % src)
        return 77
    if step == "before":
        with open(snapshot, "w") as f:
            f.write("".join(line + "\n" for line in sorted(now)))
        return 0
    try:
        with open(snapshot) as f:
            before = set(f.read().splitlines())
    except FileNotFoundError:
        print("tree: no snapshot %s (the before step did not run)" % snapshot)
        return 1
    added = sorted(now - before)
    for line in added:
        print("tree: the tests left %s in the source tree" % line)
    return 1 if added else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
