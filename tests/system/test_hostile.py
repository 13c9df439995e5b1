"""What a hostile or careless user does to the built system, driven headless:
long words, failing and empty pipelines, odd bytes, case-only renames, bad
options and host signals."""
import os
import signal
import subprocess
import tempfile
import time

from vemo import VEMONET, SystemTest, run, session


def script_session(lines, extra_commands=(), timeout=30):
    """Run the lines as a script file on drive a:, then the extra commands."""
    d = tempfile.mkdtemp()
    with open(os.path.join(d, "s"), "w", encoding="latin-1") as f:
        f.write("".join(l + "\n" for l in lines))
    r, text = session(["sh a:s", *extra_commands, "exit"], drives={"a": d}, timeout=timeout)
    return r, text, d


class LongWordsTest(SystemTest):
    def test_help_with_any_length_of_name(self):
        # Names around and far past the buffers the paths are built in.
        for n in (39, 40, 79, 95, 200, 1000):
            name = "A" * n
            r, text, _ = script_session(["help " + name, "man " + name, "? " + name, "echo after"])
            self.assertEqual(text.count("more: ../src/shell/%s.doc not found\n" % name), 3, (n, text))
            self.assertIn("\nafter\n", text, n)
            self.assertIn("-- system halt --", r.out, n)
            self.assertNotIn("panic", r.out.lower(), n)
            self.assertNotIn("trap", r.out.lower(), n)
            self.assertEqual(r.status, 0, (n, r.out[-400:]))

    def test_a_known_page_is_still_shown(self):
        _, text = session(["help echo", "exit"])
        self.assertNotIn("not found", text)
