#!/usr/bin/env python3
"""The control page under hostile local load: how long the first answer to an authorised status
request takes while idle sockets, slow senders or refused preview streams are held, kvxcam's
resident memory under a header flood and a chunked body, and the latency of keep-alive requests.

    python3 bench/kvxcam/control-load.py [build folder [keepalive|idle|slow|preview|flood|chunked ...]]

It starts kvxcam itself (the test-pattern camera, a camera namespace of its own, no PipeWire) and
ends it by pid; KVXCAM_STDERR names a file for what kvxcam writes to stderr (a sanitizer
build's reports). No figure here is a pass or a fail: it prints what it measured.
"""
import os
import signal
import socket
import statistics
import subprocess
import sys
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BUILD = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build")
KVXCAM = os.path.join(BUILD, "tools", "kvxcam", "kvxcam")


def start():
    env = dict(os.environ, NIMBREL_TEST_PATTERN="1", PELLUCAM_PIPEWIRE="0",
               PELLUCAM_NAMESPACE="ctlload%d" % os.getpid(),
               LD_LIBRARY_PATH=os.path.join(BUILD, "api"))
    proc = subprocess.Popen([KVXCAM, "--serve", "--port", "0", "--device", "0"], env=env,
                            stdout=subprocess.PIPE, stderr=open(os.environ.get("KVXCAM_STDERR", os.devnull), "w"), text=True)
    url = proc.stdout.readline().strip()
    port = int(url.split(":")[2].split("/")[0])
    token = url.split("token=")[1]
    return proc, port, token


LIMIT = 30.0  # seconds a measured request may take before it counts as unanswered


def connect(port, timeout=LIMIT):
    s = socket.create_connection(("127.0.0.1", port), timeout=timeout)
    s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    return s


def read_response(s):
    """Reads one response (Content-Length bodies only); the status and whether the server keeps the
    connection."""
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = s.recv(65536)
        if not chunk:
            return None, False
        data += chunk
    head, body = data.split(b"\r\n\r\n", 1)
    lines = head.decode("latin-1").split("\r\n")
    status = int(lines[0].split()[1])
    length = 0
    close = False
    for line in lines[1:]:
        name, _, value = line.partition(":")
        if name.strip().lower() == "content-length":
            length = int(value)
        if name.strip().lower() == "connection" and value.strip().lower() == "close":
            close = True
    while len(body) < length:
        chunk = s.recv(65536)
        if not chunk:
            break
        body += chunk
    return status, not close


def status_request(port, token):
    return ("GET /api/status HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nAuthorization: Bearer %s\r\n\r\n"
            % (port, token)).encode()


def first_answer(port, token):
    """Seconds until a fresh connection's status request is answered (None: none within LIMIT)."""
    begin = time.monotonic()
    try:
        s = connect(port)
        s.sendall(status_request(port, token))
        code, _ = read_response(s)
        s.close()
        return time.monotonic() - begin if code == 200 else None
    except OSError:
        return None


def rss_mb(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024.0
    return 0.0


def show(name, seconds):
    print("%-44s %s" % (name, "no answer" if seconds is None else "%.1f ms" % (seconds * 1000)))


def idle_sockets(port, token, count):
    held = []
    for _ in range(count):
        try:
            held.append(connect(port))
        except OSError:
            break
    time.sleep(0.3)
    show("first answer, %d idle sockets held" % len(held), first_answer(port, token))
    for s in held:
        s.close()


def slow_senders(port, token):
    stop = threading.Event()
    held = [connect(port) for _ in range(16)]

    def trickle():
        while not stop.wait(2.0):
            for s in held:
                try:
                    s.send(b"X")
                except OSError:
                    pass
    for s in held:
        s.send(b"GET /api/status HTTP/1.1\r\nX-Slow: ")
    t = threading.Thread(target=trickle)
    t.start()
    answers = []
    begin = time.monotonic()
    while time.monotonic() - begin < 10.0:
        time.sleep(1.0)
        answers.append(first_answer(port, token))
    stop.set()
    t.join()
    worst = None if None in answers else max(answers)
    show("worst answer, 16 slow senders for 10 s", worst)
    for s in held:
        s.close()


def preview_streams(port, token, count):
    held = []
    for _ in range(count):
        s = connect(port)
        s.sendall(("GET /preview.mjpg HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nAuthorization: Bearer %s\r\n\r\n"
                   % (port, token)).encode())
        held.append(s)
    time.sleep(0.5)
    show("first answer, %d preview streams asked" % count, first_answer(port, token))
    for s in held:
        s.close()


def header_flood(proc, port):
    peak = [rss_mb(proc.pid)]
    before = peak[0]
    stop = threading.Event()

    def watch():
        while not stop.wait(0.05):
            peak[0] = max(peak[0], rss_mb(proc.pid))

    def flood():
        try:
            s = connect(port)
            s.sendall(b"GET /api/status HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n" % port)
            line = b"X-Flood: " + b"a" * 8000 + b"\r\n"
            for _ in range(20000):
                s.sendall(line)
            s.sendall(b"\r\n")
            s.recv(4096)
            s.close()
        except OSError:
            pass
    w = threading.Thread(target=watch)
    w.start()
    floods = [threading.Thread(target=flood) for _ in range(4)]
    for f in floods:
        f.start()
    for f in floods:
        f.join()
    time.sleep(1.0)
    stop.set()
    w.join()
    print("%-44s %.0f MB before, %.0f MB at most, %.0f MB after" % (
        "RSS, 4 floods of 20,000 header lines of 8 KB", before, peak[0], rss_mb(proc.pid)))


def chunked_body(proc, port, token):
    before = rss_mb(proc.pid)
    peak = before
    begin = time.monotonic()
    code = None
    try:
        s = connect(port)
        s.sendall(("POST /api/settings HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nAuthorization: Bearer %s\r\n"
                   "Content-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n"
                   % (port, token)).encode())
        chunk = b"100000\r\n" + b" " * 0x100000 + b"\r\n"
        for i in range(300):
            s.sendall(chunk)
            if i % 10 == 0:
                peak = max(peak, rss_mb(proc.pid))
        s.sendall(b"0\r\n\r\n")
    except OSError:
        pass  # the server answered and closed before the end: its answer is read below
    try:
        code, _ = read_response(s)
        s.close()
    except OSError:
        pass
    print("%-44s answer %s after %.1f s, RSS %.0f MB before, %.0f MB at most" % (
        "a 300 MB chunked body", code, time.monotonic() - begin, before, max(peak, rss_mb(proc.pid))))


def keep_alive(port, token):
    s = connect(port)
    times = []
    reconnects = 0
    for _ in range(50):
        begin = time.monotonic()
        s.sendall(status_request(port, token))
        code, kept = read_response(s)
        times.append(time.monotonic() - begin)
        if code is None or not kept:
            reconnects += 1
            s.close()
            s = connect(port)
    s.close()
    print("%-44s first %.1f ms, then median %.1f ms, %d closes by the server in 50" % (
        "keep-alive status requests", times[0] * 1000, statistics.median(times[1:]) * 1000, reconnects))


def main():
    only = sys.argv[2:]  # names of the measurements to run; all when none
    proc, port, token = start()
    try:
        time.sleep(1.0)
        wanted = lambda name: not only or name in only
        show("first answer, nothing held", first_answer(port, token))
        if wanted("keepalive"):
            keep_alive(port, token)
        if wanted("idle"):
            for count in (16, 100, 500):
                idle_sockets(port, token, count)
                time.sleep(6.0)  # whatever the server still holds lets go
        if wanted("slow"):
            slow_senders(port, token)
            time.sleep(6.0)
        if wanted("preview"):
            preview_streams(port, token, 42)
            time.sleep(6.0)
        if wanted("flood"):
            header_flood(proc, port)
        if wanted("chunked"):
            chunked_body(proc, port, token)
    finally:
        begin = time.monotonic()
        proc.send_signal(signal.SIGTERM)
        proc.wait(timeout=60)
        print("%-44s %.0f ms" % ("SIGTERM to exit", (time.monotonic() - begin) * 1000))


if __name__ == "__main__":
    main()
