"""A BOOTP server that misbehaves on purpose, for the start-up tests: on
the TAP device DEV it answers the first request it hears with forgeries
first and the true reply (ADDR, mask 255.255.255.0, router HOST) in the
middle, and one more forgery after it, all broadcast to port 68.  It
prints "answered" once it has sent them, and ends.

    python3 bootpfake.py DEV HOST ADDR

The forgeries: a reply for another station, one for another transaction,
one giving 0.0.0.0, one from port 68, one whose UDP length runs past its IP
length, then after the true reply one giving 10.77.0.66 and mask
255.255.0.0.
"""
import socket
import struct
import sys

COOKIE = bytes([99, 130, 83, 99])


def reply(req, yiaddr, options=b"", xid=None, chaddr=None):
    m = bytearray(300)
    m[0], m[1], m[2] = 2, 1, 6
    m[4:8] = req[4:8] if xid is None else xid
    m[16:20] = socket.inet_aton(yiaddr)
    m[28:34] = req[28:34] if chaddr is None else chaddr
    vend = COOKIE + options + b"\xff"
    m[236:236 + len(vend)] = vend
    return bytes(m)


def opt(code, addr):
    return bytes([code, 4]) + socket.inet_aton(addr)


def checksum(b):
    if len(b) % 2:
        b += b"\0"
    s = sum(struct.unpack("!%dH" % (len(b) // 2), b))
    while s >> 16:
        s = (s & 0xffff) + (s >> 16)
    return ~s & 0xffff


def frame(src_ip, sport, msg, ulen_extra=0):
    """An IP/UDP datagram from src_ip:sport to 255.255.255.255:68."""
    ulen = 8 + len(msg)
    udp = struct.pack("!HHHH", sport, 68, ulen + ulen_extra, 0) + msg
    total = 20 + len(udp)
    ip = struct.pack("!BBHHHBBH4s4s", 0x45, 0, total, 0, 0, 64, 17, 0,
                     socket.inet_aton(src_ip), b"\xff\xff\xff\xff")
    ip = ip[:10] + struct.pack("!H", checksum(ip)) + ip[12:]
    return ip + udp


def main():
    dev, host, addr = sys.argv[1], sys.argv[2], sys.argv[3]
    listen = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    listen.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listen.setsockopt(socket.SOL_SOCKET, socket.SO_BINDTODEVICE, dev.encode())
    listen.bind(("", 67))
    listen.settimeout(60)
    while True:
        req, _ = listen.recvfrom(2048)
        if len(req) >= 240 and req[0] == 1:
            break
    raw = socket.socket(socket.AF_INET, socket.SOCK_RAW, socket.IPPROTO_RAW)
    raw.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)
    raw.setsockopt(socket.SOL_SOCKET, socket.SO_BINDTODEVICE, dev.encode())
    good = opt(1, "255.255.255.0") + opt(3, host)
    sends = [
        frame(host, 67, reply(req, "10.77.0.61", good, chaddr=b"\x52\x54\x00\x00\x00\x09")),
        frame(host, 67, reply(req, "10.77.0.62", good, xid=b"\x30\0\0\0")),
        frame(host, 67, reply(req, "0.0.0.0", good)),
        frame(host, 68, reply(req, "10.77.0.63", good)),
        frame(host, 67, reply(req, "10.77.0.64", good), ulen_extra=40),
        frame(host, 67, reply(req, addr, good)),
        frame(host, 67, reply(req, "10.77.0.66", opt(1, "255.255.0.0") + opt(3, "10.77.0.99"))),
    ]
    for f in sends:
        raw.sendto(f, ("255.255.255.255", 0))
    print("answered", flush=True)


if __name__ == "__main__":
    main()
