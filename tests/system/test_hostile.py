"""What a hostile or careless user does to the built system, driven headless:
long words, failing and empty pipelines, odd bytes, case-only renames, bad
options and host signals."""
import os
import re
import signal
import subprocess
import tempfile
import time

from vemo import VEMOCORE, VEMONET, SystemTest, run, session


def script_session(lines, extra_commands=(), timeout=30):
    """Run the lines as a script file on drive a:, then the extra commands."""
    d = tempfile.mkdtemp()
    with open(os.path.join(d, "s"), "w", encoding="latin-1") as f:
        f.write("".join(l + "\n" for l in lines))
    r, text = session(["sh a:s", *extra_commands, "exit"], drives={"a": d}, timeout=timeout)
    return r, text, d


def nopids(text):
    """The text without the "[pid]" lines of background stages."""
    return re.sub(r"(?m)^\[\d+\]\n", "", text)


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


class PipelineTest(SystemTest):
    def test_failing_pipelines_free_their_pipes(self):
        # Each failure once left a stage blocked on its pipe for ever; more
        # failures than there are pipes show the leak.
        d = tempfile.mkdtemp()
        with open(os.path.join(d, "f"), "w") as f:
            f.write("one\ntwo\n")
        bad = ["cat a:f | wc < a:f", "cat a:f | nosuchcommand < a:f", "cat a:f | cat | wc < a:f",
               "cat a:f | kill 3", "cat a:f | cat | cat > a:f | wc"] * 2
        _, text = session([*bad, "pipstat", "cat a:f | wc", "ps", "exit"], drives={"a": d})
        text = nopids(text)
        self.assertNotIn("cannot open pipe", text)
        self.assertIn("shell: conflicting STDIN redirection", text)
        self.assertIn("shell: illegal redirection", text)
        self.assertInOrder(text, "% cat a:f | wc\n", "8 2 2 \n", "% ps\n")
        ps = text[text.index("% ps\n"):text.index("% exit")]
        self.assertNotIn(" cat ", ps)
        self.assertNotIn(" wc ", ps)

    def test_an_empty_writer_is_an_empty_stream(self):
        d = tempfile.mkdtemp()
        open(os.path.join(d, "empty"), "w").close()
        _, text = session(["cat a:empty | wc", "cat a:empty | cat > a:out", "cat a:empty | cat | wc",
                           "pipstat", "exit"], drives={"a": d})
        text = nopids(text)
        self.assertNotIn("cannot open pipe", text)
        self.assertInOrder(text, "% cat a:empty | wc\n0 0 0 \n",
                           "% cat a:empty | cat > a:out\n% cat a:empty | cat | wc\n0 0 0 \n")
        self.assertEqual(os.path.getsize(os.path.join(d, next(n for n in os.listdir(d) if n.lower() == "out"))), 0)

    def test_control_c_ends_every_stage(self):
        _, text = session(["cat | wc", "\x03", "echo typed", "ps", "exit"])
        self.assertIn("\ntyped\n", text)
        ps = text[text.index("% ps\n"):text.index("% exit")]
        self.assertNotIn(" cat ", ps)
        self.assertNotIn(" wc ", ps)

    def test_every_byte_passes_a_pipe(self):
        d = tempfile.mkdtemp()
        data = bytes([0x41, 0xFE, 0x42, 0xFF, 0x43, 0x0A, 0x80, 0x44, 0x0A])
        with open(os.path.join(d, "bin"), "wb") as f:
            f.write(data)
        _, text = session(["more a:bin | more > a:out", "more a:bin > a:out2", "cat a:bin | wc", "exit"],
                          drives={"a": d})
        text = nopids(text)
        names = {n.lower(): n for n in os.listdir(d)}
        for name in ("out", "out2"):
            with open(os.path.join(d, names[name]), "rb") as f:
                self.assertEqual(f.read().replace(b"\r\n", b"\n"), data, name)
        self.assertIn("% cat a:bin | wc\n9 2 2 \n", text)


class EndOfFileTest(SystemTest):
    def test_control_d_after_text_ends_the_shell(self):
        r = run(keys="\npc\necho ab\x04\necho more\n")
        self.assertIn("% echo ab^D\nab\n", r.out)
        self.assertNotIn("more\n", r.out[r.out.index("% echo ab"):].replace("echo more", ""))

    def test_control_d_at_the_start_of_a_line_still_ends_it(self):
        r = run(keys="\npc\n\x04\necho more\n")
        self.assertNotIn("\nmore\n", r.out)


CONTROL_F4 = "\x1b[1;5S"


class HotKeyShellTest(SystemTest):
    def test_control_f4_before_a_login_gives_no_shell(self):
        for keys in ("\n" + CONTROL_F4 + "\n", "\nguest\n" + CONTROL_F4 + "\necho in\n"):
            r = run(keys=keys)
            self.assertIn("Sorry, you are not authorized to use Vemo.", r.out, repr(keys))
            self.assertNotIn("% ", r.out, repr(keys))
            self.assertNotIn("\nin\n", r.out, repr(keys))

    def test_control_f4_after_the_login_shell_gives_one(self):
        r = run(keys="\npc\nexit\n" + CONTROL_F4 + "\necho again\n")
        self.assertIn("\nagain\n", r.out)


class RenameTest(SystemTest):
    def test_a_change_of_case_renames_the_host_file(self):
        for old, new, host in (("lf.txt", "LF.TXT", "LF.TXT"), ("lf.txt", "Lf.Txt", "Lf.Txt"),
                               ("LF.TXT", "lf.txt", "lf.txt")):
            d = tempfile.mkdtemp()
            with open(os.path.join(d, old), "w") as f:
                f.write("x\n")
            _, text = session(["mv a:%s a:%s" % (old, new), "cat a:%s" % new, "exit"], drives={"a": d})
            self.assertEqual(os.listdir(d), [host], (old, new, text))
            self.assertIn("%% cat a:%s\nx\n" % new, text)


class OptionsTest(SystemTest):
    def start(self, *args, keys=b""):
        return subprocess.run([VEMONET, "--headless", *args], input=keys, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=20)

    def test_help_and_version(self):
        r = self.start("--help")
        self.assertEqual(r.returncode, 0)
        out = r.stdout.decode()
        self.assertTrue(out.startswith("Usage: vemonet [platform options]"), out)
        for opt in ("--headless", "--clock=", "--screen-dump=", "--config=", "--set=", "--drive=",
                    "--help", "--version"):
            self.assertIn(opt, out)
        r = self.start("--version")
        self.assertEqual((r.returncode, r.stdout.decode()), (0, "vemonet 7.9 PC (1-May-96) PktDrv\n"))

    def test_bad_paths_are_refused_at_start(self):
        d = tempfile.mkdtemp()
        big = os.path.join(d, "big")
        with open(big, "w") as f:
            f.write(("# padding line\n" * 80000))
        long = os.path.join(d, "long")
        with open(long, "w") as f:
            f.write("login = " + "x" * 5000 + "\n")
        os.mkdir(os.path.join(d, "ro"), 0o555)
        conf_drive = os.path.join(d, "drives.conf")
        with open(conf_drive, "w") as f:
            f.write("drive c = %s\n" % big)
        cases = [
            (("--config=/dev/zero",), "cannot read configuration file /dev/zero: line 1 is longer than 4096 characters"),
            (("--config=" + d,), "cannot read configuration file %s: is a directory" % d),
            (("--config=" + big,), "cannot read configuration file %s: is larger than 1048576 bytes" % big),
            (("--config=" + long,), "cannot read configuration file %s: line 1 is longer" % long),
            (("--config=" + d + "/none",), "cannot read configuration file %s/none: No such file" % d),
            (("--screen-dump=" + d,), "cannot write screen dump %s: is a directory" % d),
            (("--screen-dump=" + d + "/no/x",), "cannot write screen dump %s/no/x: no such directory" % d),
            (("--set=drive b=" + d + "/none",), "drive b: %s/none is not a directory" % d),
            (("--config=" + conf_drive,), "drive c: %s is not a directory" % big),
        ]
        if os.geteuid() != 0:
            cases.append((("--screen-dump=" + d + "/ro/x",), "cannot write screen dump %s/ro/x: " % d))
        for args, message in cases:
            start = time.time()
            r = self.start(*args, keys=b"\npc\nexit\n")
            self.assertEqual(r.returncode, 2, args)
            self.assertIn(message, r.stderr.decode(), args)
            self.assertNotIn(b"login:", r.stdout, args)
            self.assertLess(time.time() - start, 10, args)

    def test_a_config_within_the_limits_is_read(self):
        d = tempfile.mkdtemp()
        conf = os.path.join(d, "vemo.conf")
        with open(conf, "w") as f:
            f.write("# site\n" + "# pad\n" * 1000 + "login = alice\n")
        r = run(keys="\nalice\nexit\n", extra=["--config=" + conf])
        self.assertIn("login: alice\n% exit", r.out)


class HostSignalTest(SystemTest):
    def started(self, keys, program=VEMONET, extra=()):
        """The program running headless with keys typed and its input kept
        open."""
        p = subprocess.Popen([program, "--headless", *extra], stdin=subprocess.PIPE,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        p.stdin.write(keys.encode("latin-1"))
        p.stdin.flush()
        return p

    def test_term_and_hup_halt_in_order_and_write_files_back(self):
        # Both programs: each halts in order and says which signal asked.
        cases = [(VEMONET, sig, "\npc\n", ["-n", "1"])
                 for sig in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT, signal.SIGQUIT)]
        cases += [(VEMOCORE, sig, "\n", []) for sig in (signal.SIGTERM, signal.SIGHUP)]
        for program, sig, login, extra in cases:
            case = (os.path.basename(program), sig)
            d = tempfile.mkdtemp()
            p = self.started(login + "cat > a:f\nline one\nline two\n", program=program,
                             extra=["--drive=a:" + d, *extra])
            try:
                time.sleep(1.5)
                p.send_signal(sig)
                out, _ = p.communicate(timeout=15)
            finally:
                if p.poll() is None:
                    p.kill()
            self.assertEqual(p.returncode, 128 + sig, case)
            self.assertIn(b"-- system halt", out, case)
            names = os.listdir(d)
            self.assertEqual(len(names), 1, case)
            with open(os.path.join(d, names[0]), "rb") as f:
                self.assertEqual(f.read().replace(b"\r\n", b"\n"), b"line one\nline two\n", case)

    def test_a_process_that_never_blocks_does_not_hold_up_the_halt(self):
        # The loop runs no command: the butler gets the processor at the
        # interpreter's safe point by time, and after the halt the null
        # process runs next and ends the program.
        p = self.started("\npc\ntcl\nwhile 1 {}\n", extra=["-n", "1"])
        try:
            time.sleep(1.5)
            p.send_signal(signal.SIGTERM)
            out, _ = p.communicate(timeout=15)
        finally:
            if p.poll() is None:
                p.kill()
        self.assertEqual(p.returncode, 128 + signal.SIGTERM)
        self.assertIn(b"-- system halt --", out)

    def test_a_second_signal_ends_at_once(self):
        # Without its butler the compact system cannot halt in order, so only
        # the second signal ends it.
        p = self.started("kill 61\n", program=VEMOCORE)
        try:
            time.sleep(1.5)
            p.send_signal(signal.SIGTERM)
            time.sleep(1)
            self.assertIsNone(p.poll())
            p.send_signal(signal.SIGHUP)
            p.communicate(timeout=5)
        finally:
            if p.poll() is None:
                p.kill()
        self.assertEqual(p.returncode, 128 + signal.SIGHUP)


class SearchTest(SystemTest):
    def test_two_listings_at_once_keep_their_own_search(self):
        # The two searches take turns through their pipes; each once stepped
        # the other's search (and wrote into the other's record).
        d = tempfile.mkdtemp()
        for i in range(40):
            with open(os.path.join(d, "f%02d.txt" % i), "w") as f:
                f.write("x\n")
        _, text = session(["test | wc & test | wc", "sleep 2", "exit"], drives={"c": d})
        counts = re.findall(r"(?m)^(?:% )?(\d+) (\d+) (\d+) $", nopids(text))
        self.assertEqual([c[2] for c in counts], ["40", "40"], text)
