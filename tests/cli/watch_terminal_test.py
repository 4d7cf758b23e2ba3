"""site watch on a real terminal (a tmux pane, read back with capture-pane): the board fits the
terminal it is in and nothing of it goes into the scrollback, the times follow the replies on a
quiet site, what is typed shows and every answer stays under the board, a resize redraws it at
the new size, the machines that do not fit are paged, a line whose port is gone counts its
machines as not reachable, Ctrl+Z gives the shell its terminal back and fg the board, and at the
end the terminal is left as it was with the last board.

usage: watch_terminal_test.py CMDLOOKUP CMDLOOKUP_SIM"""
import json
import os
import re
import shlex
import subprocess
import sys
import tempfile
import time

program, sim_program = sys.argv[1], sys.argv[2]
failures = []
sockets = [0]  # a tmux server of its own for each watch started


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL:", what, flush=True)
    return ok


def wait_for(condition, seconds=10.0):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        value = condition()
        if value:
            return value
        time.sleep(0.1)
    return condition()


def tmux(*args):
    socket = f"cmdlookup-watch-{os.getpid()}-{sockets[0]}"
    return subprocess.run(["tmux", "-u", "-L", socket, "-f", "/dev/null", *args],
                          capture_output=True, text=True, timeout=20).stdout


def screen():
    return tmux("capture-pane", "-p", "-t", "w").rstrip("\n").split("\n")


def shown(text):
    return any(text in row for row in screen())


def keys(*typed):
    tmux("send-keys", "-t", "w", *typed)


def width(text):
    return sum(2 if ord(c) >= 0x1100 and not 0x2000 <= ord(c) <= 0x2BFF else 1 for c in text)


class Sim:
    def __init__(self, addresses, extra=()):
        args = [sim_program, "--quiet", "--commands", *extra]
        for a in addresses:
            args += ["--address", str(a)]
        self.process = subprocess.Popen(args, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        text=True)
        self.path = self.process.stdout.readline().strip()

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            self.process.wait(5)


def machine_rows(rows):
    return [r for r in rows if re.match(r"^[1-3]号线\s+[0-9A-F]{2}\s", r)]


work = tempfile.mkdtemp(prefix="cmdlookup-watch-")
sims = [Sim(range(1, 13)), Sim(range(0x14, 0x20), ["--bad-check-at", "0x1F"]),
        Sim(range(0x28, 0x34))]
try:
    site_file = os.path.join(work, "site.json")
    scan = subprocess.run([program, "site", "scan", *sum((["--port", s.path] for s in sims), []),
                           "--baud", "115200", "--timeout", "100", "--from", "01", "--to", "33",
                           "--output", site_file], capture_output=True, text=True, timeout=120)
    site = json.load(open(site_file, encoding="utf-8"))
    renamed = {}  # the scan's names of the lines, by the simulators' order
    for line in site["lines"]:
        number = [s.path for s in sims].index(line["port"]) + 1
        renamed[line["name"]] = line["name"] = f"{number}号线"
    site["lines"].sort(key=lambda l: l["name"])
    for i, machine in enumerate(site["machines"]):
        machine["line"] = renamed[machine["line"]]
        machine["name"] = f"{machine['line'][0]}楼东{i + 1}"
        machine["outputs"] = ["投影机", "功放 1", "调音台", "灯光", "", "", "", "幕布"]
    site["machines"].sort(key=lambda m: (m["line"], m["address"]))
    # The damaged one (1F) is added by hand: a scan does not keep it.
    if not any(m["address"] == "1F" for m in site["machines"]):
        site["machines"].append(dict(site["machines"][0], address="1F", line="2号线",
                                     name="2楼损坏"))
    check(len(site["machines"]) == 36, f"36 machines in the site: {len(site['machines'])}: "
          + scan.stderr)
    json.dump(site, open(site_file, "w", encoding="utf-8"), ensure_ascii=False, indent=1)
    small = dict(site, lines=site["lines"][:2],
                 machines=[m for m in site["machines"] if m["line"] != "3号线"][:21])
    small_file = os.path.join(work, "small.json")
    json.dump(small, open(small_file, "w", encoding="utf-8"), ensure_ascii=False, indent=1)

    def start(path, columns=100, rows=24):
        tmux("kill-server")
        sockets[0] += 1
        # The shell stays, to show how the watch ended (a trap, not an ignore: the watch is
        # started with Ctrl+C's default).
        command = (f"trap 'true' INT; {shlex.quote(program)} site watch {shlex.quote(path)}; "
                   "echo EXIT=$?; sleep 60")
        tmux("new-session", "-d", "-s", "w", "-x", str(columns), "-y", str(rows), "sh", "-c",
             command)
        tmux("set-option", "-t", "w", "history-limit", "5000")
        return wait_for(lambda: shown("台回复") and len(machine_rows(screen())) > 0)

    # 21 machines at 100×24: the totals and the heads on top, machine rows below, all within
    # the terminal; nothing goes into the scrollback, however often it is redrawn.
    check(start(small_file), "21: the board shows")
    rows = screen()
    check(len(rows) <= 24, f"21: {len(rows)} rows")
    check(rows[0].startswith("2 条线路，21 台机器："), "21: the totals on the first row: " + rows[0])
    check(rows[1].startswith("线路"), "21: the heads on the second row: " + rows[1])
    check(all(width(r) <= 100 for r in rows), "21: every row within 100 columns")
    check(len(machine_rows(rows)) >= 16, f"21: machine rows shown: {len(machine_rows(rows))}")
    check(wait_for(lambda: shown("第 1/2 页")) or len(machine_rows(screen())) == 21,
          "21: the rest paged")
    check(rows[-1].startswith("操作> "), "21: the line to type on the last row: " + rows[-1])

    # The times follow the replies on a quiet site.
    def first_time():
        found = re.search(r"(\d\d:\d\d:\d\d)", machine_rows(screen())[0])
        return found.group(1) if found else None
    before = first_time()
    time.sleep(2.5)
    after = first_time()
    check(before is not None and after is not None and after != before,
          f"the last reply's time follows: {before} then {after}")
    check(tmux("display", "-p", "-t", "w", "#{history_size}").strip() == "0",
          "nothing in the scrollback: " + tmux("display", "-p", "-t", "w", "#{history_size}"))

    # What is typed shows; the answers stay under the board through the redraws.
    keys("-l", "on 1号线 63 1")
    check(wait_for(lambda: screen()[-1].startswith("操作> on 1号线 63 1")),
          "typed: shown: " + screen()[-1])
    keys("Enter")
    keys("-l", "dance")
    keys("Enter")
    keys("-l", "on 1号线 03 2")
    keys("Enter")
    check(wait_for(lambda: shown("已开启，机器确认")), "answer: the switch confirmed")
    time.sleep(2.5)
    check(shown("1号线 上没有地址 63 的机器"), "answer: no such machine, still shown")
    check(shown("未知的操作：dance"), "answer: unknown action, still shown")
    check(shown("on 1号线 03 2：1号线 地址 03（1楼东3）：开启某一路 CH2 功放 1：已开启"),
          "answer: the switch named: " + " | ".join(r for r in screen() if "on 1号线 03 2" in r))
    check(screen()[-1].strip() in ("操作>", "操作> ") or "例如" in screen()[-1],
          "typed: the line empty again: " + screen()[-1])
    row = [r for r in machine_rows(screen()) if r.startswith("1号线  03")]
    check(bool(row) and "○●○" in row[0], f"the switch on its row: {row}")
    check("投影机" in screen()[2], "output names on the row: " + screen()[2])

    # A resize redraws at once at the new size.
    tmux("resize-window", "-t", "w", "-x", "80", "-y", "34")
    time.sleep(0.5)
    rows = screen()
    check(len(rows) == 34 and rows[0].startswith("2 条线路，21 台机器"),
          f"resized: totals on top of {len(rows)} rows: {rows[0]}")
    check(len(machine_rows(rows)) == 21, f"resized: all 21 rows fit: {len(machine_rows(rows))}")
    check(all(width(r) <= 80 for r in rows), "resized: every row within 80 columns")
    check(not shown("第 1/2 页"), "resized: no page any more")

    # Ctrl+C: the terminal's own screen again, with the last board and every answer.
    keys("C-c")
    check(wait_for(lambda: shown("EXIT=130")), "Ctrl+C: ends with 130")
    check(tmux("display", "-p", "-t", "w", "#{alternate_on}").strip() == "0",
          "Ctrl+C: the alternate screen left")
    check(shown("未知的操作：dance") and shown("监视已停止"), "Ctrl+C: the answers kept")

    # 36 machines with output names at 100×24: machine rows shown, the rest paged and summed
    # up; PgDn shows the next page. A damaged machine says what its last reply was; a line whose
    # port is gone counts its machines as not reachable.
    check(start(site_file), "36: the board shows")
    rows = screen()
    check(len(machine_rows(rows)) >= 14, f"36: machine rows shown: {len(machine_rows(rows))}")
    check(wait_for(lambda: shown("第 1/2 页") or shown("第 1/3 页")), "36: paged")
    sims[2].stop()
    check(wait_for(lambda: "12 台无法联系" in screen()[0]), "lost: counted: " + screen()[0])
    check(wait_for(lambda: "24 台回复" not in screen()[0]), "lost: not counted as answering")
    keys("NPage")
    keys("NPage")
    check(wait_for(lambda: any("3号线" in r and "无法联系" in r for r in machine_rows(screen()))),
          "lost: its rows say so")
    check(any(r.startswith("3号线") for r in machine_rows(screen())), "PgDn: the next page")
    check(wait_for(lambda: any("2号线  1F" in r and "最后一次回复损坏" in r
                               for r in machine_rows(screen())), 5),
          "damaged: its row says the last reply was damaged: "
          + " | ".join(r for r in machine_rows(screen()) if "1F" in r))
    keys("PPage")
    check(wait_for(lambda: machine_rows(screen())[0].startswith("1号线  01")), "PgUp: back")
    check(tmux("display", "-p", "-t", "w", "#{history_size}").strip() == "0",
          "36: nothing in the scrollback")
    # Wide enough for the whole row: the damaged replies counted in the words the 现场 board and
    # the page use.
    tmux("resize-window", "-t", "w", "-x", "160", "-y", "60")
    check(wait_for(lambda: any("2号线  1F" in r and re.search("回复损坏 [1-9][0-9]* 次", r)
                               for r in machine_rows(screen()))),
          "damaged: counted as 回复损坏 N 次")
    keys("C-c")
    wait_for(lambda: shown("EXIT="))

    # Ctrl+Z in a shell with job control: the shell's own screen and keys back; fg: the board.
    tmux("kill-server")
    sockets[0] += 1
    tmux("new-session", "-d", "-s", "w", "-x", "100", "-y", "24", "bash", "--norc",
         "--noprofile")
    keys("-l", f"{shlex.quote(program)} site watch {shlex.quote(small_file)}")
    keys("Enter")
    check(wait_for(lambda: screen()[0].startswith("2 条线路")), "job: the board shows")
    keys("C-z")
    check(wait_for(lambda: shown("Stopped")), "Ctrl+Z: stopped as a job")
    check(tmux("display", "-p", "-t", "w", "#{alternate_on}").strip() == "0",
          "Ctrl+Z: the shell's screen again")
    keys("-l", "echo typed-$((6*7))")
    check(wait_for(lambda: shown("echo typed-$((6*7))")), "Ctrl+Z: the shell's keys echoed again")
    keys("Enter")
    keys("-l", "fg")
    keys("Enter")
    check(wait_for(lambda: tmux("display", "-p", "-t", "w", "#{alternate_on}").strip() == "1" and
                   screen()[0].startswith("2 条线路")), "fg: the board again")
    keys("-l", "dance")
    check(wait_for(lambda: screen()[-1].startswith("操作> dance")), "fg: the keys are the board's")
    keys("C-c")
finally:
    tmux("kill-server")
    for sim in sims:
        sim.stop()

print("watch_terminal_test:", "FAILED " + "; ".join(failures) if failures else "passed")
sys.exit(1 if failures else 0)
