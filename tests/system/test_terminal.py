"""Terminal mode: the real program on a terminal, driven through tmux.

Each test runs vemonet in a detached tmux session of its own (a private
server socket, 80 x 25 unless the test says otherwise) with TERM set to
tmux-256color, sends keys as a terminal user types them and reads the
screen back with capture-pane.  Skipped when tmux is not installed.
"""
import os
import re
import shlex
import shutil
import subprocess
import tempfile
import time
import unittest

from vemo import VEMONET, SystemTest

TMUX = shutil.which("tmux")
LOGIN = os.environ.get("VEMO_LOGIN", "pc")
EXITED = "[exited "


@unittest.skipUnless(TMUX, "tmux is not installed")
class TerminalTest(SystemTest):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.sock = "vemo%d_%d" % (os.getpid(), id(self) % 100000)
        self.conf = os.path.join(self.tmp.name, "tmux.conf")
        with open(self.conf, "w") as f:
            f.write("set -g default-terminal tmux-256color\nset -g escape-time 0\n")

    def tearDown(self):
        subprocess.run([TMUX, "-L", self.sock, "kill-server"], capture_output=True, timeout=10)
        self.tmp.cleanup()

    def tmux(self, *args):
        r = subprocess.run([TMUX, "-L", self.sock, "-f", self.conf, *args], capture_output=True,
                           timeout=10, text=True)
        return r.stdout

    def start(self, width=80, height=25):
        program = shlex.quote(os.path.abspath(VEMONET))
        # The shell after the program keeps the pane (and what it shows) alive.
        cmd = "env LANG=C.UTF-8 %s -n 1; echo '%s'$?']'; sleep 600" % (program, EXITED)
        self.tmux("new-session", "-d", "-s", "vemo", "-x", str(width), "-y", str(height), cmd)

    def screen(self, escapes=False):
        return self.tmux("capture-pane", "-p", *(["-e"] if escapes else []), "-t", "vemo")

    def wait_until(self, what, ready, timeout=15):
        deadline = time.time() + timeout
        while time.time() < deadline:
            s = self.screen()
            if ready(s):
                return s
            time.sleep(0.1)
        self.fail("%s never appeared on the screen:\n%s" % (what, self.screen()))

    def wait_for(self, text, timeout=15):
        return self.wait_until(repr(text), lambda s: text in s, timeout)

    def wait_prompts(self, n):
        # capture-pane drops trailing blanks: an empty prompt is a row "%".
        return self.wait_until("prompt %d" % n,
                               lambda s: [r.rstrip() for r in s.split("\n")].count("%") >= n)

    def keys(self, *keys):
        self.tmux("send-keys", "-t", "vemo", *keys)

    def line(self, text):
        self.keys("-l", text)
        self.keys("Enter")

    def cursor(self):
        x, y = self.tmux("display", "-p", "-t", "vemo", "#{cursor_x} #{cursor_y}").split()
        return int(x), int(y)

    def login(self):
        self.start()
        self.wait_for("Hit any key to continue . . .")
        self.keys("Enter")
        self.wait_for("login:")
        self.line(LOGIN)
        self.wait_prompts(1)

    def test_start_up_report_then_any_key_clears_the_screen(self):
        self.start()
        s = self.wait_for("Hit any key to continue . . .")
        rows = s.split("\n")
        self.assertEqual(rows[0], "Initializing . . .")
        self.assertEqual(rows[2], "VEMO Version 7.9 PC (1-May-96) PktDrv")
        self.assertRegex(rows[3], r"^\d+ real mem$")
        self.assertEqual(rows[7].rstrip(), "Hit any key to continue . . .")
        self.assertEqual(self.cursor(), (30, 7))   # after the prompt's blank
        self.keys("x")
        s = self.wait_for("login:")
        self.assertNotIn("Hit any key", s)

    def test_typing_backspace_and_function_keys_never_reaching_the_reader(self):
        self.login()
        self.keys("-l", "echo hellx")
        self.keys("BSpace")
        self.keys("-l", "o")
        self.keys("F1", "F2", "F10")
        self.keys("Enter")
        s = self.wait_for("\nhello\n")
        self.assertIn("\n% echo hello\n", s)

    def test_the_pager_stops_at_more_on_the_terminal_and_q_ends_it(self):
        self.login()
        self.line("help sh")
        s = self.wait_for("--more--")
        self.assertNotIn("% sh a:setup", s)
        self.line("q")
        s = self.wait_for("--more--q\n%")
        self.assertNotIn("% sh a:setup", s)

    def test_a_titled_window_shows_its_name_and_colours_and_closes(self):
        self.login()
        self.line("window #40,12:79,20 +yel/blu w1")
        self.line("echo in the window > w1")
        s = self.wait_for("in the window\n")
        rows = s.split("\n")
        # " w1 " starts at 40 + (79 - 40 - 2 - 2) / 2 = 57.
        self.assertEqual(rows[12].ljust(80)[57:61], " w1 ")
        self.assertEqual(rows[13][40:53], "in the window")
        colours = self.screen(escapes=True).split("\n")

        def sgr(row):
            return set(re.findall(r"\d+", ";".join(re.findall(r"\x1b\[([\d;]*)m", row))))

        self.assertTrue({"30", "47"} <= sgr(colours[12]), repr(colours[12]))   # black on white
        text = sgr(colours[13])
        self.assertIn("44", text, repr(colours[13]))                           # blue background
        self.assertTrue("93" in text or {"1", "33"} <= text, repr(colours[13]))   # bright yellow
        self.line("window close w1")
        deadline = time.time() + 10
        while "w1" in self.screen().split("\n")[12] and time.time() < deadline:
            time.sleep(0.1)
        rows = self.screen().split("\n")
        self.assertEqual(rows[12][40:].strip(), "")
        self.assertEqual(rows[13][40:].strip(), "")

    def test_control_c_ends_a_tcl_loop_with_an_empty_body(self):
        # The loop runs no command: only the interpreter's safe point by
        # time lets the keyboard process take the Ctrl-C.
        self.login()
        self.line("tcl")
        self.wait_for("\ntcl>")
        self.line("while 1 {}")
        time.sleep(0.5)
        self.keys("C-c")
        self.wait_prompts(1)
        self.line("echo back")
        s = self.wait_for("\nback\n")
        self.assertIn("tcl> while 1 {}\n^C\n", s)

    def test_control_f4_starts_a_new_shell_on_the_console(self):
        self.login()
        self.line("exit")
        self.wait_until("the login shell's end",
                        lambda s: [r.rstrip() for r in s.split("\n")].count("% exit") >= 1)
        self.keys("C-F4")
        self.wait_prompts(1)
        self.line("ps")
        s = self.wait_until("ps in the new shell", lambda s: "*TTYO*" in s.split("% ps")[-1])
        listing = s.split("% ps")[-1]
        # The login shell (xmain) has ended; the new one waits for its ps.
        self.assertRegex(listing, r"\n +\d+ (ready|receiving) +20 shell ")
        self.assertNotIn("xmain", listing)

    def test_dos_leaves_the_halt_text_visible(self):
        self.login()
        self.line("dos")
        s = self.wait_for(EXITED)
        self.assertInOrder(s, "-- system halt --", "Returning to DOS . . .", EXITED + "0]")

    def test_a_refused_name_stays_below_the_halt_text_and_exits_1(self):
        self.start()
        self.wait_for("Hit any key to continue . . .")
        self.keys("Enter")
        self.wait_for("login:")
        self.line("nobody")
        s = self.wait_for(EXITED)
        self.assertInOrder(s, "-- system halt --", "Returning to DOS . . .",
                           "\nSorry, you are not authorized to use Vemo.\n", EXITED + "1]")

    def test_control_backslash_is_ctrl_break(self):
        self.login()
        self.keys("C-\\")
        self.wait_for("Press any key to continue . . .")
        self.keys("x")
        s = self.wait_for(EXITED)
        self.assertInOrder(s, "-- system halt --", "Press any key to continue . . .", EXITED)

    def test_a_hang_up_at_the_start_up_report_halts_the_system(self):
        # The terminal goes away while the report waits for its key, before
        # the butler exists: the halt it asks for is kept for the butler.
        self.start()
        self.wait_for("Hit any key to continue . . .")
        shell = self.tmux("display", "-p", "-t", "vemo", "#{pane_pid}").strip()
        r = subprocess.run(["pgrep", "-P", shell], capture_output=True, text=True, timeout=10)
        pids = [int(x) for x in r.stdout.split()]
        self.assertEqual(len(pids), 1, r.stdout)
        subprocess.run([TMUX, "-L", self.sock, "kill-server"], capture_output=True, timeout=10)
        deadline = time.time() + 15
        while os.path.exists("/proc/%d" % pids[0]) and time.time() < deadline:
            time.sleep(0.1)
        alive = os.path.exists("/proc/%d" % pids[0])
        if alive:
            os.kill(pids[0], 9)
        self.assertFalse(alive, "vemonet stayed after its terminal hung up")

    def test_a_small_terminal_is_told_it_needs_80_by_25(self):
        self.start(width=60, height=20)
        self.wait_for("needs a terminal of at least 80 x 25")
        self.tmux("resize-window", "-t", "vemo", "-x", "80", "-y", "25")
        self.wait_for("Hit any key to continue . . .")


if __name__ == "__main__":
    unittest.main()
