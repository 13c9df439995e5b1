"""The command line: usage errors stop before the system starts, settings
are checked by name and form, the exit status says how a run ended, and
the host tools answer --version."""
import os
import subprocess
import tempfile

from vemo import VEMOCORE, VEMONET, SystemTest, run

RFSERVER = os.environ.get("RFSERVER", "build/bin/rfserver")
GENMAKE = os.environ.get("GENMAKE", "build/bin/genmake")
SORRY = "Sorry, you are not authorized to use Vemo."


def start(*args, program=VEMONET):
    return subprocess.run([program, "--headless", *args], input=b"\npc\nexit\n",
                          capture_output=True, timeout=30)


class UsageTest(SystemTest):
    def test_usage_errors_print_the_usage_and_exit_2_before_starting(self):
        cases = [
            (("-h",), "unknown option -h"),
            (("--bogus",), "unknown option --bogus"),
            (("-x", "1"), "unknown option -x"),
            (("foo",), "unknown argument foo"),
            (("-n",), "-n needs a value, 1 or 2"),
            (("-n", "3"), "bad value for -n: 3 (1 or 2)"),
            (("-n", "1", "2"), "unknown argument 2"),
            (("--clock=fast", "-n", "1"), "bad value in --clock=fast (real, virtual or scaled:N"),
            (("--clock=scaled:0", "-n", "1"), "bad value in --clock=scaled:0"),
            (("--clock", "-n", "1"), "--clock needs a value"),
            (("--drive=q:/tmp", "-n", "1"), "bad value in --drive=q:/tmp"),
            (("--set=login", "-n", "1"), "bad value in --set=login (NAME=VALUE)"),
            (("--headless=yes", "-n", "1"), "bad value in --headless=yes"),
        ]
        for args, message in cases:
            for program in (VEMONET, VEMOCORE):
                r = start(*args, program=program)
                err = r.stderr.decode()
                self.assertEqual(r.returncode, 2, (program, args, err))
                self.assertTrue(err.startswith("%s: %s" % (program, message)), (args, err))
                self.assertIn("\nUsage: %s [platform options] [-n 1|2]\n" % os.path.basename(program),
                              err, args)
                self.assertEqual(r.stdout, b"", args)   # nothing started

    def test_help_lists_every_option_and_the_login_name(self):
        r = start("--help")
        self.assertEqual(r.returncode, 0)
        out = r.stdout.decode()
        for opt in ("-n 1 ", "-n 2 ", "(no -n)", "--headless", "--clock=", "--screen-dump=",
                    "--config=", "--set=", "--drive=", "--trace=", "--net=", "--forward=",
                    "--capture=", "--help", "--version"):
            self.assertIn(opt, out)
        self.assertIn('The login name is the "login" setting: pc, unless --set=login=NAME', out)


class SettingsTest(SystemTest):
    def test_a_bad_line_of_the_file_is_named_with_the_nearest_setting(self):
        cases = [
            ("ip adress = 10.0.0.9", 'unknown setting "ip adress" (the nearest known one is "ip address")'),
            ("loggin = alice", 'unknown setting "loggin" (the nearest known one is "login")'),
            ("ip address 10.0.0.9", '"ip address 10.0.0.9" is not a "name = value" line'),
            ("ip address = garbage", 'ip address "garbage" is not a dotted address a.b.c.d'),
            ("ip mask = 255.255.255.256", 'ip mask "255.255.255.256" is not a dotted address'),
            ("name server = 10.0.2", 'name server "10.0.2" is not a dotted address a.b.c.d or none'),
            ("file server = 10.0.2.2:0", 'file server "10.0.2.2:0" is not a dotted address'),
            ("ethernet address = 52:54:00:12:34", 'ethernet address "52:54:00:12:34" is not six hex'),
            ("default drive = q", 'default drive "q" is not a drive letter from a to e'),
            ("dosmem = lots", 'dosmem "lots" is not a number of bytes'),
            ("packet driver vector = 0x165", 'packet driver vector "0x165" is not a number from 0 to 255'),
        ]
        with tempfile.TemporaryDirectory() as d:
            conf = os.path.join(d, "vemo.conf")
            for line, message in cases:
                with open(conf, "w") as f:
                    f.write("# site\n\nlogin = pc\n" + line + "\n")
                r = start("--config=" + conf, "-n", "1")
                self.assertEqual(r.returncode, 2, line)
                self.assertTrue(r.stderr.decode().startswith("%s: %s:4: %s" % (VEMONET, conf, message)),
                                (line, r.stderr))
                self.assertEqual(r.stdout, b"", line)

    def test_a_bad_set_option_is_named(self):
        cases = [
            ("--set=nosuchsetting=1", 'unknown setting "nosuchsetting"'),
            ("--set=ip adress=10.0.0.9", 'unknown setting "ip adress" (the nearest known one is "ip address")'),
            ("--set=ip address=garbage", 'ip address "garbage" is not a dotted address a.b.c.d'),
        ]
        for opt, message in cases:
            r = start(opt, "-n", "1")
            self.assertEqual(r.returncode, 2, opt)
            self.assertTrue(r.stderr.decode().startswith("%s: %s: %s" % (VEMONET, opt, message)),
                            r.stderr)
            self.assertEqual(r.stdout, b"", opt)

    def test_good_values_are_taken(self):
        with tempfile.TemporaryDirectory() as d:
            conf = os.path.join(d, "vemo.conf")
            with open(conf, "w") as f:
                f.write("login = alice\nip mask = 255.255.0.0\nname server = none\n"
                        "file server = 10.0.2.2:2001\nethernet address = 52-54-00-12-34-57\n"
                        "default drive = C\ndosmem = 524288\npacket driver vector = 0x65\n")
            r = run(keys="\nalice\nexit\n", extra=["--config=" + conf, "--set= snmp community = s3 "])
            self.assertIn("login: alice\n% exit", r.out)
            self.assertEqual(r.stderr, b"")


class ExitStatusTest(SystemTest):
    def test_a_refused_name_ends_its_line_and_exits_1(self):
        for keys in ("\nbob\n", "\n\n"):
            r = run(keys=keys)
            self.assertEqual(r.status, 1, r.out)
            self.assertInOrder(r.out, "login: ", "\n" + SORRY + "\n", "-- system halt --")
            # The halt's own text, the butler's question included, starts a
            # line of its own.
            self.assertNotIn(SORRY + "Press", r.out)

    def test_a_login_and_logout_exits_0(self):
        r = run(keys="\npc\nexit\n")
        self.assertEqual(r.status, 0, r.out)

    def test_a_panic_exits_non_zero(self):
        # No wire: BOOTP and RARP go unanswered, and the address typed at
        # the console is not one, which the start-up cannot get past.
        r = run(args=(), keys="\nzzz\n", extra=["--net=none", "--clock=virtual"], timeout=60)
        self.assertIn("-- panic stop", r.out)
        self.assertNotEqual(r.status, 0, r.out)


class ToolVersionTest(SystemTest):
    def test_rfserver_and_genmake_answer_version(self):
        for tool in (RFSERVER, GENMAKE):
            r = subprocess.run([tool, "--version"], capture_output=True, timeout=10,
                               stdin=subprocess.DEVNULL)
            self.assertEqual(r.returncode, 0, tool)
            self.assertRegex(r.stdout.decode(), r"^%s \d+\.\d+\n$" % os.path.basename(tool))
