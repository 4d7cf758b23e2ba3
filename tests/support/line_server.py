#!/usr/bin/env python3
"""Simulated lines for the tests of a Windows build under wine, served from the Linux host.

A Windows test cannot start the Linux cmdlookup-sim and read what it prints (wine starts it, but
hands the Windows program neither its output nor a way to stop it), and a serial port under wine
never reports received bytes. This server does both for it, through the network that wine does
carry: a test connects to it over TCP and sends one request line, fields separated by tabs.

  sim<TAB>ARGS...   starts cmdlookup-sim with ARGS and Debian's ser2net in front of its
                    pseudo-terminal; answers "ok<TAB>socket://127.0.0.1:P<TAB>rfc2217://127.0.0.1:Q",
                    then passes on everything the simulator prints. Lines from the test:
                    "in<TAB>TEXT" (TEXT to its standard input), "stop" (SIGTERM), "kill" (SIGKILL).
                    When the simulator has ended (or the test hangs up) its ser2net is stopped
                    and the connection closed.
  ser2net<TAB>LINK  another ser2net in front of the simulator started with --link LINK (before or
                    after this request); answers as above. Lines: "stop" (answered "stopped"),
                    "start" (again, on the same ports; answered as the request). Hanging up stops it.

A --link LINK given to the simulator names the line for the test only: it is made a path of this
server's own, the same for the same LINK, so that a simulator started again with it is the same
line to the ser2net in front of it. A request that cannot be served is answered "error<TAB>WHY".

Usage: line_server.py CMDLOOKUP-SIM PORT-FILE   (writes the TCP port it listens on to PORT-FILE,
then serves until it is stopped)
"""

import hashlib
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time


class Failure(Exception):
    pass


# Every simulator and ser2net started, stopped with this server.
children = set()


def started(command, **options):
    process = subprocess.Popen(command, **options)
    children.add(process)
    return process


class Lines:
    def __init__(self, sim, work):
        self.sim = sim
        self.work = work
        self.ser2net = shutil.which("ser2net", path="/usr/sbin:/usr/bin:/usr/local/sbin")
        self.lock = threading.Lock()
        self.count = 0
        self.ports = set()

    def fresh_name(self, what):
        with self.lock:
            self.count += 1
            return os.path.join(self.work, "%s-%d" % (what, self.count))

    def link_path(self, link):
        return os.path.join(self.work, "link-" + hashlib.sha1(link.encode()).hexdigest()[:16])

    def free_port(self):
        # A port nothing listens on, and none handed out before: two ser2nets started at once
        # must not be given the same one.
        with self.lock:
            while True:
                with socket.socket() as probe:
                    probe.bind(("127.0.0.1", 0))
                    port = probe.getsockname()[1]
                if port not in self.ports:
                    self.ports.add(port)
                    return port


def listening(port):
    # From the kernel's table: a probing connection would have ser2net open the line.
    wanted = "0100007F:%04X" % port
    with open("/proc/net/tcp") as table:
        for line in table.readlines()[1:]:
            fields = line.split()
            if fields[1] == wanted and fields[3] == "0A":
                return True
    return False


class Server:
    """One ser2net: a raw TCP port and an RFC 2217 port in front of DEVICE."""

    def __init__(self, lines, device):
        if not lines.ser2net:
            raise Failure("ser2net is not installed")
        self.lines = lines
        self.raw = lines.free_port()
        self.telnet = lines.free_port()
        self.folder = lines.fresh_name("ser2net")
        os.mkdir(self.folder)
        self.config = os.path.join(self.folder, "ser2net.yaml")
        with open(self.config, "w") as config:
            config.write(
                "connection: &raw\n"
                "  accepter: tcp,127.0.0.1,%d\n"
                "  connector: serialdev,%s,9600n81,local\n"
                "connection: &rfc2217\n"
                "  accepter: telnet(rfc2217),tcp,127.0.0.1,%d\n"
                "  connector: serialdev,%s,9600n81,local\n" % (self.raw, device, self.telnet, device))
        self.process = None
        self.log = None
        self.start()

    def answer(self):
        return "ok\tsocket://127.0.0.1:%d\trfc2217://127.0.0.1:%d\n" % (self.raw, self.telnet)

    def start(self):
        self.stop()
        self.log = open(os.path.join(self.folder, "ser2net.out"), "ab")
        self.process = started(
            [self.lines.ser2net, "-n", "-d", "-c", self.config, "-P",
             os.path.join(self.folder, "ser2net.pid")],
            stdin=subprocess.DEVNULL, stdout=self.log, stderr=subprocess.STDOUT)
        for _ in range(100):
            if listening(self.raw) and listening(self.telnet):
                return
            if self.process.poll() is not None:
                break
            time.sleep(0.05)
        self.stop()
        with open(os.path.join(self.folder, "ser2net.out"), errors="replace") as log:
            raise Failure("ser2net did not start: " + " ".join(log.read().split()))

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(5)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.process = None
        if self.log:
            self.log.close()
            self.log = None


def read_line(connection, pending):
    """The next line from the test (without its newline), or None when it has hung up."""
    while b"\n" not in pending[0]:
        data = connection.recv(4096)
        if not data:
            return None
        pending[0] += data
    line, pending[0] = pending[0].split(b"\n", 1)
    return line.decode("utf-8", "replace")


def serve_sim(lines, connection, args, pending):
    if "--link" in args[:-1]:
        at = args.index("--link") + 1
        args[at] = lines.link_path(args[at])
    else:
        args += ["--link", lines.fresh_name("line")]
    sim = started([lines.sim] + args, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE)
    device = sim.stdout.readline().decode().strip()
    if not device:
        sim.wait()
        raise Failure("cmdlookup-sim did not start: " + " ".join(sim.stderr.read().decode().split()))
    # Its messages go where this server's go.
    threading.Thread(target=lambda: shutil.copyfileobj(sim.stderr, sys.stderr.buffer),
                     daemon=True).start()
    try:
        server = Server(lines, device)
    except Failure:
        sim.kill()
        sim.wait()
        raise
    connection.sendall(server.answer().encode())

    def commands():
        while True:
            line = read_line(connection, pending)
            if line is None or line == "stop":
                sim.send_signal(signal.SIGTERM)
                return
            if line == "kill":
                sim.kill()
                return
            if line.startswith("in\t") and sim.poll() is None:
                try:
                    sim.stdin.write(line[3:].encode() + b"\n")
                    sim.stdin.flush()
                except BrokenPipeError:
                    pass

    threading.Thread(target=commands, daemon=True).start()
    # What it prints, as it prints it, until it ends.
    for output in iter(lambda: sim.stdout.read1(4096), b""):
        try:
            connection.sendall(output)
        except OSError:
            sim.send_signal(signal.SIGTERM)
    sim.wait()
    server.stop()


def serve_ser2net(lines, connection, link, pending):
    server = Server(lines, lines.link_path(link))
    try:
        connection.sendall(server.answer().encode())
        while True:
            line = read_line(connection, pending)
            if line is None:
                return
            if line == "stop":
                server.stop()
                connection.sendall(b"stopped\n")
            elif line == "start":
                try:
                    server.start()
                    connection.sendall(server.answer().encode())
                except Failure as failure:
                    connection.sendall(("error\t%s\n" % failure).encode())
    finally:
        server.stop()


def serve(lines, connection):
    with connection:
        try:
            pending = [b""]
            request = read_line(connection, pending)
            if request is None:
                return
            fields = request.split("\t")
            if fields[0] == "sim":
                serve_sim(lines, connection, fields[1:], pending)
            elif fields[0] == "ser2net" and len(fields) == 2:
                serve_ser2net(lines, connection, fields[1], pending)
            else:
                raise Failure("unknown request: " + request)
        except Failure as failure:
            connection.sendall(("error\t%s\n" % failure).encode())
        except OSError:
            pass  # the test hung up
        finally:
            try:
                connection.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: line_server.py CMDLOOKUP-SIM PORT-FILE")
    sim, port_file = sys.argv[1:]
    work = tempfile.mkdtemp(prefix="cmdlookup-lines-")
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    listener = socket.create_server(("127.0.0.1", 0))
    with open(port_file + ".new", "w") as f:
        f.write("%d\n" % listener.getsockname()[1])
    os.rename(port_file + ".new", port_file)
    lines = Lines(sim, work)
    try:
        while True:
            connection, _ = listener.accept()
            threading.Thread(target=serve, args=(lines, connection), daemon=True).start()
    finally:
        for process in list(children):
            if process.poll() is None:
                process.kill()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
