"""The rpc and rpcinfo commands without a network (-n 1): the slot table's
headings alone, and rpcinfo's usage and refusals."""
import re

from vemo import SystemTest, session


class RpcCommandsTest(SystemTest):
    def test_rpc_lists_only_the_headings_with_no_slot_open(self):
        r, text = session(["rpc"])
        self.assertRegex(text, r"rpc\nrpcmutex: \d+\n\nRPC table:\n"
                         r"dev sem RTO   sent  recv  resent badrcv prog   vers proc lport rhost\n"
                         r"=== === ===== ===== ===== ====== ====== ====== ==== ==== ===== "
                         r"=============\n% ")

    def test_rpcinfo_usage_and_refusals(self):
        usage = "use: rpcinfo -p host\n     rpcinfo -u host program version\n"
        r, text = session(["rpcinfo", "rpcinfo -u 10.99.0.4 77", "rpcinfo -u 10.99.0.4 x 1",
                           "rpcinfo -p " + "h" * 100])
        self.assertEqual(text.count(usage), 3, text)
        self.assertIn("rpcinfo: host name too long\n", text)
        # Without a network no client slot can be opened.
        r, text = session(["rpcinfo -u 10.99.0.4 77 1"])
        self.assertIn("Calling program 77:1:0 on host '10.99.0.4'\n", text)
        self.assertIn("rpcinfo: cannot reach program 77 version 1 on 10.99.0.4\n", text)
        self.assertTrue(re.search(r"\n% ", text))


if __name__ == "__main__":
    import unittest
    unittest.main()
