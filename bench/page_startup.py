#!/usr/bin/env python3
"""Start-up time and footprint of the desktop application under Xvfb, over several runs:
from the application's process start to the first status line shown in the page, and the
resident memory of the application with the processes it started (web and network process)
once that line is shown. Targets: median under 1.5 s; application plus web process under
200 MB.

    bench/page_startup.py --app build/bench/apps/desktop/cuelark-desktop [--runs 7]
    bench/page_startup.py --page-host build/bench/apps/desktop/tests/webdriver/cuelark_page_host

Build the application in Release for figures worth quoting.

Which memory figure: the three processes map the same libraries (WebKit, JavaScriptCore, GTK,
Mesa), so adding up their resident sizes (RSS) counts those pages up to three times. The
figure checked against the target is the footprint: every physical page resident in any of
the processes, counted once, read from /proc/PID/pagemap. It is what the application brings
into memory, whatever else runs on the machine. Reading page frame numbers needs root
(CAP_SYS_ADMIN); without it the footprint is the sum of the proportional set sizes (PSS),
which splits each shared page among every process on the machine that maps it, so it is
lower when other WebKit or GTK programs run alongside and depends on what they are. Both are
printed, with RSS for comparison."""

import argparse
import array
import os
import statistics
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "apps", "desktop", "tests", "webdriver"))

import app  # noqa: E402
import webdriver  # noqa: E402

TICKS = os.sysconf("SC_CLK_TCK")
PAGE = os.sysconf("SC_PAGE_SIZE")
FIRST_STATUS_TARGET_S = 1.5
FOOTPRINT_TARGET_MB = 200
MB = 1 << 20

PAGEMAP_ENTRY = 8
PAGEMAP_BLOCK = 8192 * PAGEMAP_ENTRY  # 32 MB of address space per read
PRESENT = 1 << 63
FRAME_MASK = (1 << 55) - 1


def process_start_s(pid):
    """The process's start on the boot clock, in seconds."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[19]) / TICKS


def rollup_kb(pid, key):
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                if line.startswith(key):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def resident_frames(pid):
    """The physical pages resident in pid's address space, or None when the kernel hides page
    frame numbers (not root)."""
    frames = set()
    zero = bytes(PAGEMAP_BLOCK)
    try:
        with open(f"/proc/{pid}/smaps") as smaps, open(f"/proc/{pid}/pagemap", "rb", buffering=0) as pagemap:
            start = end = 0
            for line in smaps:
                head = line.split(None, 1)[0]
                if not head.endswith(":"):
                    first, last = head.split("-")
                    start, end = int(first, 16), int(last, 16)
                elif head == "Rss:" and int(line.split()[1]) > 0:
                    # Only mappings with resident pages are read: the engine reserves tens of
                    # gigabytes of address space that holds nothing.
                    pagemap.seek(start // PAGE * PAGEMAP_ENTRY)
                    left = (end - start) // PAGE * PAGEMAP_ENTRY
                    while left > 0:
                        chunk = pagemap.read(min(left, PAGEMAP_BLOCK))
                        if not chunk:
                            break
                        left -= len(chunk)
                        if chunk != zero[: len(chunk)]:
                            frames.update(e & FRAME_MASK for e in array.array("Q", chunk) if e & PRESENT)
    except OSError:
        return None
    frames.discard(0)
    return frames if frames else None


def process_name(pid):
    try:
        with open(f"/proc/{pid}/comm") as f:
            return f.read().strip()
    except OSError:
        return "?"


class Footprint:
    """Memory of a group of processes, in MB."""

    def __init__(self, pids):
        self.pids = [p for p in pids if rollup_kb(p, "Rss:")]
        self.names = {p: process_name(p) for p in self.pids}
        self.rss = {p: rollup_kb(p, "Rss:") / 1024 for p in self.pids}
        self.pss = {p: rollup_kb(p, "Pss:") / 1024 for p in self.pids}
        frames = {p: resident_frames(p) for p in self.pids}
        self.exact = bool(self.pids) and all(f is not None for f in frames.values())
        self.own = {}
        if self.exact:
            everything = set().union(*frames.values())
            self.total = len(everything) * PAGE / MB
            for p in self.pids:
                others = set().union(*(f for q, f in frames.items() if q != p))
                self.own[p] = len(frames[p] - others) * PAGE / MB
            self.shared = self.total - sum(self.own.values())
        else:
            self.total = sum(self.pss.values())

    def describe(self):
        if self.exact:
            parts = ", ".join(f"{self.names[p]} {self.own[p]:.0f}" for p in self.pids)
            split = f"{parts} of its own + {self.shared:.0f} shared among them"
        else:
            split = ", ".join(f"{self.names[p]} {self.pss[p]:.0f}" for p in self.pids)
        return (f"footprint {self.total:.0f} MB ({split}); PSS {sum(self.pss.values()):.0f} MB;"
                f" RSS added up {sum(self.rss.values()):.0f} MB")


def one_run(binary, first_status):
    instance = app.App(binary, "page_startup")
    instance.display = app.PrivateDisplay()
    try:
        env = instance.environment()
        instance.driver = webdriver.Driver(env=env, cwd=str(instance.home))
        args = os.environ.get("CUELARK_APP_ARGS", app.DEFAULT_ARGS).split()
        instance.session = instance.driver.new_session(instance.binary, args)
        page = app.harness.PageView(instance.session)
        page.wait_for_status(first_status, "the first status line", 30)
        shown = time.clock_gettime(time.CLOCK_BOOTTIME)
        processes = instance.app_processes()
        started = process_start_s(processes[0])
        return shown - started, Footprint(processes)
    finally:
        instance.close()


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--app", default=os.environ.get("CUELARK_APP"), help="the cuelark-desktop binary")
    parser.add_argument("--page-host", help="measure the page behind the shell with no commands"
                        " (cuelark_page_host) instead: its first status is the shell's refusal")
    parser.add_argument("--runs", type=int, default=7)
    options = parser.parse_args()
    if options.page_host:
        options.app = options.page_host
        first_status = lambda s: s != "Loading…"  # noqa: E731
    else:
        first_status = lambda s: s not in ("Loading…", "Could not read status")  # noqa: E731
    missing = app.missing_prerequisites(options.app)
    if missing:
        sys.exit(f"cannot run: {missing}")

    times, footprints = [], []
    for run in range(1, options.runs + 1):
        seconds, footprint = one_run(options.app, first_status)
        times.append(seconds)
        footprints.append(footprint)
        print(f"run {run}: first status {seconds:.3f} s; {footprint.describe()}")

    median_time = statistics.median(times)
    totals = [f.total for f in footprints]
    median_total = statistics.median(totals)
    exact = all(f.exact for f in footprints)
    print(f"first status: median {median_time:.3f} s, min {min(times):.3f} s, max {max(times):.3f} s"
          f" (target under {FIRST_STATUS_TARGET_S} s)")
    print(f"footprint ({'each resident page once' if exact else 'PSS: pagemap needs root'}):"
          f" median {median_total:.0f} MB, max {max(totals):.0f} MB (target under {FOOTPRINT_TARGET_MB} MB);"
          f" PSS median {statistics.median(sum(f.pss.values()) for f in footprints):.0f} MB,"
          f" RSS added up median {statistics.median(sum(f.rss.values()) for f in footprints):.0f} MB")
    met = median_time < FIRST_STATUS_TARGET_S and median_total < FOOTPRINT_TARGET_MB
    print("targets met" if met else "TARGETS MISSED")
    return 0 if met else 1


if __name__ == "__main__":
    sys.exit(main())
