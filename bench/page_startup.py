#!/usr/bin/env python3
"""Start-up time and footprint of the desktop application under Xvfb, over several runs:
from the application's process start to the first status line shown in the page, and the
resident memory of the application with the processes it started (web and network process)
once that line is shown. Targets: median under 1.5 s; application plus web process under
200 MB.

    bench/page_startup.py --app build/bench/apps/desktop/cuelark-desktop [--runs 7]

Build the application in Release for figures worth quoting."""

import argparse
import os
import statistics
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "apps", "desktop", "tests", "webdriver"))

import app  # noqa: E402
import webdriver  # noqa: E402

TICKS = os.sysconf("SC_CLK_TCK")
FIRST_STATUS_TARGET_S = 1.5
FOOTPRINT_TARGET_MB = 200


def process_start_s(pid):
    """The process's start on the boot clock, in seconds."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[19]) / TICKS


def memory_kb(pid, key):
    path = f"/proc/{pid}/smaps_rollup" if key == "Pss:" else f"/proc/{pid}/status"
    try:
        with open(path) as f:
            for line in f:
                if line.startswith(key):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def process_name(pid):
    try:
        with open(f"/proc/{pid}/comm") as f:
            return f.read().strip()
    except OSError:
        return "?"


def one_run(binary):
    instance = app.App(binary, "page_startup")
    instance.display = app.PrivateDisplay()
    try:
        env = instance.environment()
        instance.driver = webdriver.Driver(env=env, cwd=str(instance.home))
        args = os.environ.get("CUELARK_APP_ARGS", app.DEFAULT_ARGS).split()
        instance.session = instance.driver.new_session(instance.binary, args)
        page = app.harness.PageView(instance.session)
        page.wait_for_status(lambda s: s not in ("Loading…", "Could not read status"), "the first status line", 30)
        shown = time.clock_gettime(time.CLOCK_BOOTTIME)
        processes = instance.app_processes()
        started = process_start_s(processes[0])
        rss = {pid: memory_kb(pid, "VmRSS:") for pid in processes}
        pss = {pid: memory_kb(pid, "Pss:") for pid in processes}
        names = ", ".join(f"{process_name(p)} {rss[p] // 1024} MB" for p in processes if rss[p])
        return shown - started, sum(rss.values()) / 1024, sum(pss.values()) / 1024, names
    finally:
        instance.close()


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--app", default=os.environ.get("CUELARK_APP"), help="the cuelark-desktop binary")
    parser.add_argument("--runs", type=int, default=7)
    options = parser.parse_args()
    missing = app.missing_prerequisites(options.app)
    if missing:
        sys.exit(f"cannot run: {missing}")

    times, rss_totals, pss_totals = [], [], []
    for run in range(1, options.runs + 1):
        seconds, rss, pss, names = one_run(options.app)
        times.append(seconds)
        rss_totals.append(rss)
        pss_totals.append(pss)
        print(f"run {run}: first status {seconds:.3f} s; resident {rss:.0f} MB (proportional {pss:.0f} MB): {names}")

    median_time = statistics.median(times)
    median_rss = statistics.median(rss_totals)
    print(f"first status: median {median_time:.3f} s, min {min(times):.3f} s, max {max(times):.3f} s"
          f" (target under {FIRST_STATUS_TARGET_S} s)")
    print(f"resident memory: median {median_rss:.0f} MB, max {max(rss_totals):.0f} MB;"
          f" proportional median {statistics.median(pss_totals):.0f} MB (target under {FOOTPRINT_TARGET_MB} MB)")
    met = median_time < FIRST_STATUS_TARGET_S and median_rss < FOOTPRINT_TARGET_MB
    print("targets met" if met else "TARGETS MISSED")
    return 0 if met else 1


if __name__ == "__main__":
    sys.exit(main())
