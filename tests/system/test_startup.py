"""Start-up, the report, and the halt when input ends."""
import re

from vemo import SystemTest, run


class StartupTest(SystemTest):
    def test_report_and_halt_at_end_of_input(self):
        r = run(("-n", "1"), keys="")
        self.assertTrue(r.out.startswith("Initializing . . .\n\nVEMO Version 7.9 PC (1-May-96) PktDrv\n"), r.out)
        m = re.search(r"\n(\d+) real mem\n(\d+) base addr\n(\d+) avail mem\n\nHit any key to continue . . . ", r.out)
        self.assertIsNotNone(m, r.out)
        real, base, avail = map(int, m.groups())
        self.assertEqual(avail, real - base)
        self.assertEqual(base % 16, 0)
        self.assertEqual(real % 16, 0)
        self.assertGreater(avail, 900 * 1024)
        self.assertLess(real, 1 << 20)
        self.assertInOrder(r.out, "-- system halt --", "Returning to DOS . . .")
        self.assertEqual(r.status, 0)

    def test_a_key_continues_past_the_report(self):
        r = run(("-n", "1"), keys="\n")
        self.assertInOrder(r.out, "Hit any key to continue . . . ", "-- system halt --")
