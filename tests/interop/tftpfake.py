"""A TFTP server that misbehaves on purpose, for the client's bad-input
tests: it answers one read request on HOST:69 the way the scenario says,
prints what it received, and ends (every wait bounded).

    python3 tftpfake.py HOST SCENARIO
"""
import socket
import struct
import sys

DATA, ACK, ERROR = 3, 4, 5


def data(block, payload):
    return struct.pack("!HH", DATA, block) + payload


def main():
    host, scenario = sys.argv[1], sys.argv[2]
    listen = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    listen.bind((host, 69))
    listen.settimeout(30)
    req, peer = listen.recvfrom(600)
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind((host, 0))
    s.settimeout(3)
    got = []

    def expect():
        try:
            pkt, who = s.recvfrom(600)
        except socket.timeout:
            got.append("none")
            return None
        op, num = struct.unpack("!HH", pkt[:4])
        got.append("%s%d" % ({ACK: "ack", ERROR: "error"}.get(op, "op%d" % op), num))
        return op, num

    first = b"A" * 512
    if scenario == "duplicate":
        s.sendto(data(1, first), peer)
        expect()
        s.sendto(data(1, first), peer)      # the same block again: as if ACK 1 was lost
        expect()                             # so ACK 1 comes again
        s.sendto(data(2, b"end"), peer)
        expect()
    elif scenario == "old":
        s.sendto(data(1, first), peer)
        expect()
        s.sendto(data(7, b"stray"), peer)   # a block out of the transfer
        s.sendto(data(2, b"end"), peer)
        expect()
    elif scenario == "oversize":
        s.sendto(data(1, b"B" * 513), peer)
        expect()
    elif scenario == "otherport":
        s.sendto(data(1, first), peer)
        expect()
        other = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        other.bind((host, 0))
        other.settimeout(3)
        other.sendto(data(2, b"intruder"), peer)
        try:
            pkt, _ = other.recvfrom(600)
            got.append("intruder-got-error%d" % struct.unpack("!HH", pkt[:4])[1])
        except socket.timeout:
            got.append("intruder-got-nothing")
        s.sendto(data(2, b"end"), peer)
        expect()
    print(" ".join(got), flush=True)


if __name__ == "__main__":
    main()
