"""An rlogin server that misbehaves on purpose, for the client's tests: it
takes one connection on HOST:513, reads the connection start, answers
with its zero byte, then asks for the window size REQUESTS times in one
urgent batch (and once more in a second batch), reads what comes back for
a while, says "done" and ends.  It prints how many window-size records it
received.

    python3 rloginfake.py HOST REQUESTS
"""
import socket
import sys
import time


def main():
    host, requests = sys.argv[1], int(sys.argv[2])
    listen = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listen.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listen.bind((host, 513))
    listen.listen(1)
    listen.settimeout(30)
    c, _ = listen.accept()
    c.settimeout(5)
    start = b""
    while start.count(b"\0") < 4:
        chunk = c.recv(100)
        if not chunk:
            break
        start += chunk
    c.sendall(b"\0")
    time.sleep(0.3)
    c.send(b"\x80" * requests, socket.MSG_OOB)
    time.sleep(0.5)
    c.send(b"x\x80", socket.MSG_OOB)
    got = b""
    deadline = time.monotonic() + 3
    c.settimeout(0.2)
    while time.monotonic() < deadline:
        try:
            chunk = c.recv(4096)
            if not chunk:
                break
            got += chunk
        except socket.timeout:
            pass
    c.sendall(b"done\r\n")
    time.sleep(0.5)
    c.close()
    print("records", got.count(b"\xff\xffss"), flush=True)


if __name__ == "__main__":
    main()
