#!/usr/bin/env python3
"""checklayers.py NM LIST - refuse a call from a layer into one above it.

LIST has one line per layer of a program: its name, its archive, and the
layers it links (comma-separated).  A layer may use what it defines, what the
layers below it define (transitively) and what lies outside the system (the
C++ library, Boost, the program's own tables); a symbol it leaves undefined
that another layer of the program defines, outside that set, is a call in the
wrong direction.  Exit status 1 names every such use.
"""
import subprocess
import sys


def symbols(nm, archive, defined):
    flag = "--defined-only" if defined else "--undefined-only"
    out = subprocess.run([nm, "-P", flag, archive], check=True, capture_output=True,
                         text=True).stdout
    names = set()
    for line in out.splitlines():
        parts = line.split()
        # "name type [value size]"; archive member headers end with ':'
        if len(parts) < 2 or parts[0].endswith(":") or parts[0].endswith("]:"):
            continue
        name, kind = parts[0], parts[1]
        if defined and kind not in "TDBR":   # strong definitions only
            continue
        names.add(name)
    return names


def demangle(names):
    out = subprocess.run(["c++filt"], input="\n".join(names), capture_output=True, text=True)
    return out.stdout.splitlines() if out.returncode == 0 else names


def main():
    nm, listing = sys.argv[1], sys.argv[2]
    layers = {}
    for line in open(listing):
        parts = line.split()
        if parts:
            layers[parts[0]] = (parts[1], parts[2].split(",") if len(parts) > 2 else [])

    def below(layer, seen=None):
        seen = set() if seen is None else seen
        for b in layers[layer][1]:
            if b not in seen:
                seen.add(b)
                below(b, seen)
        return seen

    defs = {l: symbols(nm, a, True) for l, (a, _) in layers.items()}
    bad = []
    for layer, (archive, _) in layers.items():
        allowed = below(layer) | {layer}
        undefined = symbols(nm, archive, False)
        for other in layers:
            if other in allowed:
                continue
            wrong = sorted(undefined & defs[other])
            for name in demangle(wrong) if wrong else []:
                bad.append(f"layer {layer} uses {name}, defined by {other} above it")
    for b in bad:
        print(b, file=sys.stderr)
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
