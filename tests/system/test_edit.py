"""The screen editor: on a real terminal under tmux, and driven headless."""
import os
import shutil
import subprocess
import tempfile
import time
import unittest

from vemo import VEMONET, SystemTest, session


class Tmux:
    """One detached 80x25 tmux server and session of its own, running a
    command; every wait is bounded."""

    def __init__(self, command, cwd):
        self.socket = "vemo-edit-%d" % os.getpid()
        self.base = ["tmux", "-L", self.socket, "-f", "/dev/null"]
        subprocess.run(self.base + ["new-session", "-d", "-s", "edit", "-x", "80", "-y", "25",
                                    "-c", cwd, command], check=True, timeout=10)
        subprocess.run(self.base + ["set-option", "-t", "edit", "escape-time", "0"],
                       timeout=10)

    def keys(self, *keys):
        subprocess.run(self.base + ["send-keys", "-t", "edit", *keys], check=True, timeout=10)

    def text(self, *keys):
        subprocess.run(self.base + ["send-keys", "-t", "edit", "-l", *keys], check=True, timeout=10)

    def screen(self):
        r = subprocess.run(self.base + ["capture-pane", "-p", "-t", "edit"],
                           stdout=subprocess.PIPE, timeout=10)
        return r.stdout.decode("utf-8", "replace")

    def cursor(self):
        r = subprocess.run(self.base + ["display-message", "-p", "-t", "edit",
                                        "#{cursor_x},#{cursor_y}"],
                           stdout=subprocess.PIPE, timeout=10)
        x, y = r.stdout.decode().strip().split(",")
        return int(x), int(y)

    def wait(self, predicate, what, limit=15):
        deadline = time.monotonic() + limit
        while time.monotonic() < deadline:
            screen = self.screen()
            if predicate(screen):
                return screen
            time.sleep(0.1)
        raise AssertionError("timed out waiting for %s; screen:\n%s" % (what, self.screen()))

    def waitfor(self, text, limit=15):
        return self.wait(lambda s: text in s, repr(text), limit)

    def waitcursor(self, pos, limit=15):
        deadline = time.monotonic() + limit
        while time.monotonic() < deadline:
            if self.cursor() == pos:
                return
            time.sleep(0.1)
        raise AssertionError("cursor at %r, not %r" % (self.cursor(), pos))

    def kill(self):
        subprocess.run(self.base + ["kill-server"], timeout=10)


def prompt(screen):
    """The shell's prompt ends the screen (capture-pane drops its blank)."""
    return screen.rstrip().endswith("\n%")


def hostfile(d, name):
    for n in os.listdir(d):
        if n.lower() == name:
            with open(os.path.join(d, n), "rb") as f:
                return f.read()
    return None


@unittest.skipIf(shutil.which("tmux") is None, "tmux is not installed")
class EditTerminalTest(SystemTest):
    def test_edit_a_file_with_a_tab_and_save_it(self):
        binary = os.path.abspath(VEMONET)
        with tempfile.TemporaryDirectory() as d:
            with open(os.path.join(d, "file"), "wb") as f:
                f.write(b"ab\tcd\r\nline2\r\n")
            t = Tmux("%s -n 1 --drive=a:%s" % (binary, d), d)
            try:
                t.waitfor("Hit any key")
                t.keys("Enter")
                t.waitfor("login:")
                t.text("pc")
                t.keys("Enter")
                t.wait(prompt, "the shell's prompt")
                t.text("edit a:file")
                t.keys("Enter")
                screen = t.waitfor("ab  cd")
                lines = screen.split("\n")
                self.assertEqual(lines[0].rstrip(), "ab  cd")    # the tab reaches column 4
                self.assertEqual(lines[1].rstrip(), "line2")
                t.waitcursor((0, 0))
                t.keys("Down")
                t.waitcursor((0, 1))
                t.text("new")
                t.keys("Enter")
                screen = t.waitfor("new\n")
                lines = screen.split("\n")
                self.assertEqual([l.rstrip() for l in lines[:3]], ["ab  cd", "new", "line2"])
                t.waitcursor((0, 2))
                t.keys("End")
                t.waitcursor((5, 2))
                t.keys("Escape")
                t.waitfor("save file ? (Y/N):")
                t.text("y")
                t.keys("Enter")
                t.wait(prompt, "the shell's prompt")
                self.assertEqual(hostfile(d, "file"), b"ab  cd\r\nnew\r\nline2\r\n")
            finally:
                t.kill()


class EditHeadlessTest(SystemTest):
    def test_a_simple_edit_from_a_script(self):
        with tempfile.TemporaryDirectory() as d:
            with open(os.path.join(d, "f"), "wb") as f:
                f.write(b"abcde\tX\r\nline2   \r\n")
            # Down, "new" and Enter, then Esc; the answer y comes on a line
            # of its own, since keys typed ahead in the editor are dropped.
            _, text = session(["edit a:f", "\x1b[Bnew", "\x1b", "y", "cat a:f", "exit"],
                              drives={"a": d})
            self.assertInOrder(text, "% edit a:f\nsave file ? (Y/N): y\n% cat a:f\n", "abcde   X\nnew\nline2\n% exit")
            self.assertEqual(hostfile(d, "f"), b"abcde   X\r\nnew\r\nline2\r\n")

    def test_unchanged_text_leaves_without_a_prompt_and_n_keeps_the_file(self):
        with tempfile.TemporaryDirectory() as d:
            with open(os.path.join(d, "f"), "wb") as f:
                f.write(b"one\r\n")
            _, text = session(["edit a:f", "\x1b", "edit a:f", "zap\x1b", "n", "echo done", "exit"],
                              drives={"a": d})
            self.assertEqual(text.count("save file ? (Y/N): "), 1, text)
            self.assertIn("% echo done\ndone\n", text)
            self.assertEqual(hostfile(d, "f"), b"one\r\n")

    def test_control_x_saves_and_runs_the_file(self):
        with tempfile.TemporaryDirectory() as d:
            with open(os.path.join(d, "s"), "wb") as f:
                f.write(b"echo ran > a:out\r\n")
            # End, two words more, Ctrl-X; then Esc: saved, so no prompt.
            _, text = session(["window #0,20:79,24 shell2", "edit a:s",
                               "\x1b[F a:out2\x18", "\x1b", "echo done", "exit"],
                              drives={"a": d})
            self.assertNotIn("save file", text)
            self.assertIn("% echo done\ndone\n", text)
            self.assertEqual(hostfile(d, "s"), b"echo ran > a:out a:out2\r\n")
            self.assertEqual(hostfile(d, "out"), b"ran a:out2\r\n")

    def test_too_large_and_usage(self):
        with tempfile.TemporaryDirectory() as d:
            with open(os.path.join(d, "big"), "wb") as f:
                f.write(b"x\r\n" * 154)
            _, text = session(["edit a:big", "edit a b", "exit"], drives={"a": d})
            self.assertIn("% edit a:big\nfile a:big too large\n", text)
            self.assertIn("% edit a b\nusage: edit [filename]\n", text)

    def test_a_new_text_asks_for_its_name_when_saved(self):
        with tempfile.TemporaryDirectory() as d:
            _, text = session(["edit", "hello\x1b", "y", "a:made", "cat a:made", "exit"],
                              drives={"a": d})
            self.assertIn("% edit\nsave file ? (Y/N): y\nfilename: a:made\n% cat a:made", text)
            self.assertIn("% cat a:made\nhello\n", text)
            self.assertEqual(hostfile(d, "made"), b"hello\r\n")


if __name__ == "__main__":
    unittest.main()
