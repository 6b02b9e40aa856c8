#!/usr/bin/env python3
"""A WebSocket and OSC client of Python's standard library alone, for the
OSCQuery tests: a client that is not the server's own library.

    ws_client.py PORT STEP...

Each step, in order:
    send TEXT     sends TEXT as a text message (after connecting, if not yet)
    frames N      prints the next N binary messages, each an OSC message, as
                  one line: ADDRESS TYPETAGS VALUE...
    closed        waits until the server closes, and prints "closed CODE"
    clients N     opens N more connections, each kept open until the end, and
                  prints "upgraded U refused R" with the HTTP status of each
                  refusal ("refused 503")
    idle N        opens N more TCP connections that send nothing
    half          opens a TCP connection that sends half a request
    get PATH      sends a GET request of PATH on a connection of its own and
                  prints its status line, or "no answer" if the connection
                  ends without one
    hold          waits until the test ends the client
Pings are answered with pongs, as every WebSocket client does.
"""

import base64
import os
import socket
import struct
import sys
import time

HOST = "127.0.0.1"


def connect(port):
    s = socket.create_connection((HOST, port))
    key = base64.b64encode(os.urandom(16)).decode()
    s.sendall((f"GET / HTTP/1.1\r\nHost: {HOST}:{port}\r\nUpgrade: websocket\r\n"
               f"Connection: Upgrade\r\nSec-WebSocket-Key: {key}\r\n"
               "Sec-WebSocket-Version: 13\r\n\r\n").encode())
    head = b""
    while b"\r\n\r\n" not in head:
        chunk = s.recv(1)
        if not chunk:
            return s, "no answer"
        head += chunk
    status = head.split(b"\r\n")[0].decode()
    return s, status.split(" ")[1]


def read_exact(s, n):
    data = b""
    while len(data) < n:
        chunk = s.recv(n - len(data))
        if not chunk:
            raise EOFError
        data += chunk
    return data


def send_frame(s, opcode, payload):
    mask = os.urandom(4)
    head = bytes([0x80 | opcode])
    n = len(payload)
    if n < 126:
        head += bytes([0x80 | n])
    elif n < 65536:
        head += bytes([0x80 | 126]) + struct.pack(">H", n)
    else:
        head += bytes([0x80 | 127]) + struct.pack(">Q", n)
    masked = bytes(b ^ mask[i % 4] for i, b in enumerate(payload))
    s.sendall(head + mask + masked)


def read_message(s):
    """The next data or close message as (opcode, payload); pings answered."""
    while True:
        b0, b1 = read_exact(s, 2)
        n = b1 & 0x7F
        if n == 126:
            n = struct.unpack(">H", read_exact(s, 2))[0]
        elif n == 127:
            n = struct.unpack(">Q", read_exact(s, 8))[0]
        payload = read_exact(s, n)
        opcode = b0 & 0x0F
        if opcode == 0x9:
            send_frame(s, 0xA, payload)
        elif opcode in (0x1, 0x2, 0x8):
            return opcode, payload


def osc_string(data, at):
    end = data.index(b"\0", at)
    return data[at:end].decode(), (end + 4) & ~3


def osc_message(data):
    address, at = osc_string(data, 0)
    tags, at = osc_string(data, at)
    values = []
    for tag in tags[1:]:
        if tag == "f":
            values.append(repr(struct.unpack(">f", data[at:at + 4])[0]))
            at += 4
        elif tag == "i":
            values.append(str(struct.unpack(">i", data[at:at + 4])[0]))
            at += 4
        elif tag == "h":
            values.append(str(struct.unpack(">q", data[at:at + 8])[0]))
            at += 8
        elif tag == "d":
            values.append(repr(struct.unpack(">d", data[at:at + 8])[0]))
            at += 8
        elif tag in "TF":
            values.append(tag)
    return " ".join([address, tags[1:]] + values)


def main():
    port = int(sys.argv[1])
    steps = sys.argv[2:]
    ws = None
    kept = []
    while steps:
        step = steps.pop(0)
        if step in ("send", "frames", "closed") and ws is None:
            ws, status = connect(port)
            if status != "101":
                print("refused", status, flush=True)
                return
        if step == "send":
            send_frame(ws, 0x1, steps.pop(0).encode())
        elif step == "frames":
            for _ in range(int(steps.pop(0))):
                opcode, payload = read_message(ws)
                if opcode != 0x2:
                    print("unexpected opcode", opcode, flush=True)
                    return
                print(osc_message(payload), flush=True)
        elif step == "closed":
            try:
                while True:
                    opcode, payload = read_message(ws)
                    if opcode == 0x8:
                        break
                print("closed", struct.unpack(">H", payload[:2])[0] if len(payload) >= 2 else "", flush=True)
            except (EOFError, ConnectionError):
                print("closed without a close frame", flush=True)
        elif step == "clients":
            upgraded, refused = 0, []
            for _ in range(int(steps.pop(0))):
                s, status = connect(port)
                kept.append(s)
                if status == "101":
                    upgraded += 1
                else:
                    refused.append(status)
            print("upgraded", upgraded, "refused", " ".join(refused), flush=True)
        elif step == "idle":
            for _ in range(int(steps.pop(0))):
                kept.append(socket.create_connection((HOST, port)))
            print("idle", flush=True)
        elif step == "half":
            s = socket.create_connection((HOST, port))
            s.sendall(b"GET / HTTP/1.1\r\nHost: ")
            kept.append(s)
            print("half", flush=True)
        elif step == "get":
            s = socket.create_connection((HOST, port))
            s.sendall(f"GET {steps.pop(0)} HTTP/1.1\r\nHost: {HOST}\r\nConnection: close\r\n\r\n".encode())
            line = b""
            try:
                while not line.endswith(b"\r\n"):
                    chunk = s.recv(1)
                    if not chunk:
                        break
                    line += chunk
            except ConnectionError:
                pass
            print(line.decode().strip() or "no answer", flush=True)
            s.close()
        elif step == "hold":
            while True:
                time.sleep(60)


if __name__ == "__main__":
    main()
