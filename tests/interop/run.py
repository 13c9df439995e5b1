"""Run one interop module under unittest.  A module that sets
NEEDS_NAMESPACES is skipped (exit 77, which ctest shows as skipped) with a
line that says why when this machine does not let the test make network
namespaces: not root, or namespaces refused."""
import importlib
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bed  # noqa: E402

SKIPPED = 77


def main():
    name = sys.argv[1]
    module = importlib.import_module(name)
    if getattr(module, "NEEDS_NAMESPACES", False):
        why = bed.namespaces_allowed()
        if why:
            print("interop: %s skipped: %s" % (name, why))
            return SKIPPED
    suite = unittest.defaultTestLoader.loadTestsFromModule(module)
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
