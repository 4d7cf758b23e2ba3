"""What the served page's tests share: simulated lines on pseudo-terminals, waiting for a page to
show something, and failures gathered rather than stopping at the first.

    from served_site import Checks, Sim, wait_for
    checks = Checks()
    line = Sim(sim_program, 3, 5)
    checks.check(wait_for(lambda: line.received("55 03 A0")), "CH1 of 03 switched")
    sys.exit(checks.finish("page_test"))
"""
import subprocess
import threading
import time


class Checks:
    def __init__(self):
        self.failures = []

    def check(self, ok, what):
        if not ok:
            self.failures.append(what)
            print("FAIL:", what, flush=True)

    def finish(self, name):
        print(name + ":", "FAILED " + "; ".join(self.failures) if self.failures else "passed")
        return 1 if self.failures else 0


def wait_for(condition, seconds=10.0):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        value = condition()
        if value:
            return value
        time.sleep(0.05)
    return condition()


class Sim:
    """cmdlookup-sim on a pseudo-terminal; what it received, as its '< ' lines."""

    def __init__(self, sim_program, *addresses, extra=()):
        args = [sim_program, "--commands", *extra]
        for a in addresses:
            args += ["--address", str(a)]
        self.process = subprocess.Popen(args, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        text=True)
        self.path = self.process.stdout.readline().strip()
        self.lines = []
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.process.stdout:
            self.lines.append(line)

    def received(self, frame):
        return any(line.startswith("< " + frame) for line in list(self.lines))

    def switched(self, address):
        """How many frames other than 状态查询 (55 id A8 …) the machine at `address` got."""
        head = f"< 55 {address} "
        return sum(1 for line in list(self.lines)
                   if line.startswith(head) and not line.startswith(head + "A8"))

    def command(self, line):
        self.process.stdin.write(line + "\n")
        self.process.stdin.flush()

    def stop(self):
        self.process.terminate()
        self.process.wait(5)
