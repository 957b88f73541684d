#!/usr/bin/python3
"""An SMTP server on loopback that keeps every message it receives.

Each message becomes three files in the folder given by --dir, written in this order:
  <n>.from   the envelope sender
  <n>.rcpt   the envelope recipients, one a line
  <n>.eml    the raw data as received
(<n> counts from 000001). The .eml file is renamed into place last, so a message is
complete once its .eml exists. Runs until SIGTERM or SIGINT.

Usage: /usr/bin/python3 smtp_sink.py --port 2525 --dir /tmp/mails [--or-free] [--refuse-rcpt TEXT]
With --port 0 a free port is chosen; with --or-free too when the port given cannot be had
(a port below 1024 without the right to it, or one that another server holds).
"listening 127.0.0.1 <port>" is printed once the server accepts connections.
"""
import argparse
import itertools
import os
import signal
import socket
import sys
import threading

from aiosmtpd.controller import Controller


class KeepingHandler:
    def __init__(self, folder, refuse_rcpt):
        self.folder = folder
        self.refuse_rcpt = refuse_rcpt
        self.counter = itertools.count(1)
        self.lock = threading.Lock()

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if self.refuse_rcpt and self.refuse_rcpt in address:
            return "550 5.1.1 Recipient refused"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        with self.lock:
            n = next(self.counter)
        base = os.path.join(self.folder, "%06d" % n)
        write(base + ".from", (envelope.mail_from or "").encode("utf-8", "surrogateescape"))
        write(base + ".rcpt", "".join(r + "\n" for r in envelope.rcpt_tos).encode("utf-8", "surrogateescape"))
        data = envelope.original_content if envelope.original_content is not None else envelope.content
        if isinstance(data, str):
            data = data.encode("utf-8", "surrogateescape")
        write(base + ".eml", data)
        return "250 Message accepted for delivery"


def write(path, data):
    tmp = path + ".tmp"
    with open(tmp, "wb") as f:
        f.write(data)
    os.replace(tmp, path)


def free_port(host):
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind((host, 0))
        return s.getsockname()[1]


def can_listen(host, port):
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        try:
            s.bind((host, port))
            s.listen()
        except OSError:
            return False
        return True


def main():
    parser = argparse.ArgumentParser(description="SMTP server that keeps what it receives")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--dir", required=True)
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--or-free", action="store_true", help="a free port when --port cannot be had")
    parser.add_argument("--refuse-rcpt", default="", help="refuse recipients containing this text")
    args = parser.parse_args()

    os.makedirs(args.dir, exist_ok=True)
    port = args.port
    if port == 0 or (args.or_free and not can_listen(args.host, port)):
        port = free_port(args.host)
    controller = Controller(KeepingHandler(args.dir, args.refuse_rcpt), hostname=args.host, port=port)
    controller.start()  # returns once the server accepts connections

    stop = threading.Event()
    for sig in (signal.SIGTERM, signal.SIGINT):
        signal.signal(sig, lambda *_: stop.set())
    print("listening %s %d" % (args.host, port), flush=True)
    while not stop.wait(3600):
        pass
    controller.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
