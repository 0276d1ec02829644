#!/usr/bin/env python3
"""Floods an IRC channel on a loopback server, for bench/flood_x11_bench.sh (run by hand).

    flood_client.py PORT CHANNEL LINES TARGET_NICK

Logs in, joins CHANNEL and prints "joined". Then waits for a line on standard input, sends LINES
PRIVMSG lines to the channel as fast as TARGET_NICK takes them, and prints "wall SECONDS" from the
first line sent until TARGET_NICK has handled the last one.

The pace: ngircd drops a client that falls more than a few kilobytes behind what the kernel's
socket buffers hold, so the lines go in batches, each followed by a CTCP PING to the channel
that TARGET_NICK answers once it has handled every line before it; no more than AHEAD batches
are unanswered at a time. A ping is sent once the server has passed the batch on (a server PING
after the batch has come back), so it never overtakes the lines. TARGET_NICK answers one CTCP
request per host and CTCPDelay milliseconds (the bench sets 1 ms), so the pings come by turns
from HOSTS connections of their own, each from another loopback address.
"""
import socket
import sys
import time

BATCH = 1000  # lines between two pings
AHEAD = 3  # batches sent before the answer to the oldest must be back
HOSTS = 4  # connections that send the pings, from 127.0.0.2 on
TIMEOUT = 600  # seconds: the whole flood ends by then, answered or not


class Client:
    def __init__(self, port, nick, address, target):
        self.sock = socket.socket()
        self.sock.settimeout(TIMEOUT)
        self.sock.bind((address, 0))
        self.sock.connect(("127.0.0.1", port))
        self.nick = nick
        self.target = target
        self.pending = b""
        self.send("NICK %s\r\nUSER %s 0 * :Flood bench" % (nick, nick))
        self.wait_for(lambda w, _: w[1] == "001")

    def send(self, text):
        self.sock.sendall(text.encode() + b"\r\n")

    def read_line(self):
        while b"\r\n" not in self.pending:
            data = self.sock.recv(65536)
            if not data:
                sys.exit(self.nick + ": the server closed the connection")
            self.pending += data
        line, self.pending = self.pending.split(b"\r\n", 1)
        line = line.decode(errors="replace")
        if line.startswith("PING "):
            self.send("PONG " + line[5:])
        return line

    # Reads lines until one passes test(words, line); a refusal or the target leaving ends the run.
    def wait_for(self, test):
        while True:
            line = self.read_line()
            words = line.split(" ") + [""]
            if line.startswith("ERROR") or words[1] in ("432", "433", "471", "473", "474"):
                sys.exit("%s refused: %s" % (self.nick, line))
            if words[1] in ("QUIT", "PART") and words[0].startswith(":" + self.target + "!"):
                sys.exit("%s left during the flood: %s" % (self.target, line))
            if test(words, line):
                return

    def join(self, channel):
        self.send("JOIN " + channel)
        self.wait_for(lambda w, _: w[1] == "366")


def main():
    port, channel, lines, target = int(sys.argv[1]), sys.argv[2], int(sys.argv[3]), sys.argv[4]
    flooder = Client(port, "flooder", "127.0.0.1", target)
    flooder.join(channel)
    # Not in the channel (it has no modes, so outsiders may send to it): they get no lines.
    pingers = [Client(port, "pinger%d" % n, "127.0.0.%d" % (n + 2), target) for n in range(HOSTS)]
    print("joined", flush=True)
    sys.stdin.readline()

    batches = range(0, lines, BATCH)

    # A batch of lines, then a PING to the server: its PONG says the server has passed the lines on.
    def send_batch(number):
        first = batches[number]
        flooder.sock.sendall(("".join(
            "PRIVMSG %s :line %d of the flood, with some ordinary words after the number\r\n" % (channel, n)
            for n in range(first + 1, min(first + BATCH, lines) + 1)) + "PING :%d\r\n" % number).encode())

    def passed_on(number):
        flooder.wait_for(lambda w, line: w[1] == "PONG" and line.endswith(":%d" % number))

    def ping(number):
        pingers[number % HOSTS].send("PRIVMSG %s :\x01PING batch-%d\x01" % (channel, number))

    def answered(number):
        token = "batch-%d\x01" % number
        pingers[number % HOSTS].wait_for(
            lambda w, line: w[1] == "NOTICE" and w[0].startswith(":" + target + "!") and line.endswith(token))

    start = time.monotonic()
    send_batch(0)
    for number in range(len(batches)):
        if number + 1 < len(batches):
            send_batch(number + 1)
        passed_on(number)
        ping(number)
        if number >= AHEAD - 1:
            answered(number - AHEAD + 1)
    for number in range(max(len(batches) - AHEAD + 1, 0), len(batches)):
        answered(number)
    print("wall %.3f" % (time.monotonic() - start), flush=True)
    for client in [flooder] + pingers:
        client.send("QUIT")
        client.sock.close()


if __name__ == "__main__":
    main()
