#!/usr/bin/env python3
"""Every program the build and the tests start comes from a package on the
one list (scripts/packages.txt), so that scripts/setup.sh installs all of
them on a fresh machine.

  check.py LIST [SOURCE_DIR...]
  check.py --folders LIST

Each line of LIST names a package and the programs it provides.  For each
program: it must be found (PATH, then the sbin folders), and dpkg must name
its package, or a package that package depends on, as the owner of the
program's file or of a link on the way to it.  The sources under each
SOURCE_DIR (*.py) are read for the programs they start; one that no line
names fails the check.  Exit 0 when all hold, 1 otherwise, 77 where there
is no dpkg to ask.

With --folders: every folder on the way to each program is open to other
users, since the servers (in.fingerd under inetd as nobody, rpcbind as _rpc)
drop to them; a root folder made with mktemp -d (mode 700) would have them
fail with nothing but a reset connection."""
import os
import re
import shutil
import subprocess
import sys

SBIN = "/usr/local/sbin:/usr/sbin:/sbin"
# How the tests name a program they start: run(["prog", ...]) (spawn,
# Popen, ...), argv = ["prog", ...], shutil.which("prog"), and a server by
# its path (inetd.conf lines, shell scripts).
STARTS = [re.compile(r) for r in (
    r"""\b(?:run|spawn|Popen|check_output|check_call|call)\(\s*\[\s*["']([\w./+-]+)["']""",
    r"""\bargv\s*=\s*\[\s*["']([\w./+-]+)["']""",
    r"""\bwhich\(\s*["']([\w.+-]+)["']""",
    r"""/usr/s?bin/([\w.+-]+)""")]


def read_list(path):
    table = {}      # program -> (package, line number)
    packages = []
    with open(path) as f:
        for n, line in enumerate(f, 1):
            words = line.split("#", 1)[0].split()
            if not words:
                continue
            packages.append(words[0])
            for prog in words[1:]:      # a name, or a path where the tests use one
                table[os.path.basename(prog)] = (words[0], n, prog)
    return packages, table


def which(prog):
    if prog.startswith("/"):
        return prog if os.access(prog, os.X_OK) else None
    return shutil.which(prog) or shutil.which(prog, path=SBIN)


def chain(path):
    """The path, every link on the way to the file, the file, and the same
    paths without /usr (the packages of a merged /usr own /bin/x)."""
    seen = []
    p = path
    for _ in range(10):
        seen.append(p)
        if not os.path.islink(p):
            break
        p = os.path.join(os.path.dirname(p), os.readlink(p))
    seen.append(os.path.realpath(path))
    out = []
    for p in seen:
        for q in (p, p[4:] if p.startswith("/usr/") else "/usr" + p):
            if q not in out:
                out.append(q)
    return out


def owners(paths):
    """path -> set of packages, from one dpkg -S over all of them."""
    r = subprocess.run(["dpkg", "-S", *paths], capture_output=True, text=True, timeout=120)
    own = {}
    for line in r.stdout.splitlines():
        if ": " not in line:
            continue
        pkgs, path = line.split(": ", 1)
        if pkgs.startswith("diversion by"):
            continue
        own.setdefault(path, set()).update(p.strip().split(":")[0] for p in pkgs.split(","))
    return own


def depends(package):
    r = subprocess.run(["dpkg-query", "-W", "-f=${Depends}, ${Pre-Depends}", package],
                       capture_output=True, text=True, timeout=30)
    return {d.split()[0].split(":")[0] for alt in r.stdout.split(",") for d in alt.split("|")
            if d.strip()}


def started(dirs):
    """program -> a file that starts it."""
    found = {}
    for d in dirs:
        for root, _, files in os.walk(d):
            for name in sorted(files):
                if not name.endswith(".py"):
                    continue
                path = os.path.join(root, name)
                with open(path, errors="replace") as f:
                    text = f.read()
                for pattern in STARTS:
                    for prog in pattern.findall(text):
                        found.setdefault(os.path.basename(prog), path)
    return found


def folders(table):
    """One line per closed folder, with the first program behind it."""
    closed = {}
    for prog, (package, n, name) in sorted(table.items()):
        path = which(name)
        d = os.path.dirname(os.path.realpath(path)) if path else None
        while d:
            mode = os.stat(d).st_mode & 0o777
            if not mode & 0o001:
                closed.setdefault(d, (mode, path))
            d = None if d == "/" else os.path.dirname(d)
    return ["folder %s (mode %o) is closed to other users, so a server that drops to one "
            "cannot reach %s" % (d, mode, path) for d, (mode, path) in sorted(closed.items())]


def main(argv):
    if len(argv) == 3 and argv[1] == "--folders":
        faults = folders(read_list(argv[2])[1])
        for f in faults:
            print("packages: " + f)
        return 1 if faults else 0
    if len(argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    if not shutil.which("dpkg"):
        print("packages: no dpkg here; the check is skipped")
        return 77
    packages, table = read_list(argv[1])
    faults = []
    for prog, path in sorted(started(argv[2:]).items()):
        if prog not in table:
            faults.append("%s (started by %s) is on no line of %s" % (prog, path, argv[1]))
    where = {}
    for prog, (package, n, name) in sorted(table.items()):
        path = which(name)
        if not path:
            faults.append("%s:%d: %s is not installed (package %s)" % (argv[1], n, prog, package))
        else:
            where[prog] = chain(path)
    own = owners(sorted({p for ps in where.values() for p in ps})) if where else {}
    for prog, paths in sorted(where.items()):
        package, n, _ = table[prog]
        have = set().union(*(own.get(p, set()) for p in paths))
        if package not in have and not (depends(package) & have):
            faults.append("%s:%d: %s (%s) comes from %s, not from %s" % (
                argv[1], n, prog, paths[0], ", ".join(sorted(have)) or "no package", package))
    for f in faults:
        print("packages: " + f)
    if faults:
        return 1
    print("packages: %d programs, each from its package on the list" % len(where))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
