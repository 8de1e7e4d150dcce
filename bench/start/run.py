#!/usr/bin/env python3
"""Start to menu and memory of the real program, as a player starts it.

Runs build/game/Grovanthel RUNS times on one Xvfb display (a fresh data folder each run), pinned to
one core with taskset when --core is given, and for each run reads from its log, as it comes:
  - the time from exec to "Game data loaded" and to "Main menu reached" (the log's own lines,
    stamped by this script as they arrive; the program's line buffering makes them prompt),
  - VmRSS when the menu is reached (the program's own figure) and after --settle seconds at the
    menu (read from /proc).
Prints each run and the medians, with the load average beside them. --before BUILD runs a second
build in turns with the first (A B A B ...), so a change of load weighs on both alike.
"""
import argparse
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time


def vmrss_mb(pid):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1]) / 1024.0
    except OSError:
        pass
    return float("nan")


def one_run(build, display, core, settle, timeout):
    data = tempfile.mkdtemp(prefix="kvstart-")
    env = dict(os.environ, DISPLAY=display, SDL_AUDIODRIVER="dummy", XDG_DATA_HOME=data)
    # The build's own libraries, also for a copy of a build kept elsewhere.
    env["LD_LIBRARY_PATH"] = f"{build}/game:{build}/engine"
    cmd = ["./game/Grovanthel"]
    if core is not None:
        cmd = ["taskset", "-c", str(core)] + cmd
    t0 = time.monotonic()
    proc = subprocess.Popen(cmd, cwd=build, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    loaded = menu = None
    menu_rss = None
    deadline = t0 + timeout
    try:
        for raw in proc.stdout:
            now = time.monotonic()
            line = raw.decode("utf-8", "replace")
            if loaded is None and "Game data loaded" in line:
                loaded = now - t0
            m = re.search(r"Main menu reached \d+ ms after start; resident memory ([0-9.]+) MB", line)
            if m:
                menu = now - t0
                menu_rss = float(m.group(1))
                break
            if now > deadline:
                break
        settled = float("nan")
        if menu is not None:
            time.sleep(settle)
            settled = vmrss_mb(proc.pid)
    finally:
        proc.terminate()
        try:
            proc.communicate(timeout=30)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.communicate()
        subprocess.run(["rm", "-rf", data])
    return loaded, menu, menu_rss, settled


def median(values):
    values = [v for v in values if v is not None and v == v]
    return statistics.median(values) if values else float("nan")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(os.path.dirname(__file__), "..", "..", "build"))
    ap.add_argument("--before", help="a second build to run in turns with the first")
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--core", type=int, help="pin the program to this core")
    ap.add_argument("--settle", type=float, default=3.0, help="seconds at the menu before reading VmRSS")
    ap.add_argument("--display", type=int, default=93)
    ap.add_argument("--timeout", type=float, default=60.0)
    a = ap.parse_args()

    display = f":{a.display}"
    xvfb = subprocess.Popen(["Xvfb", display, "-screen", "0", "1280x1024x24", "-noreset"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(1.0)
    if xvfb.poll() is not None:
        sys.exit(f"Xvfb could not start on {display}: give another --display")
    builds = [("after", os.path.abspath(a.build))]
    if a.before:
        builds.insert(0, ("before", os.path.abspath(a.before)))
    results = {name: [] for name, _ in builds}
    try:
        for i in range(a.runs):
            order = builds if i % 2 == 0 else list(reversed(builds))
            for name, build in order:
                r = one_run(build, display, a.core, a.settle, a.timeout)
                results[name].append(r)
                load = os.getloadavg()[0]
                print(f"{name:6} run {i + 1}: data loaded {r[0] or float('nan'):.3f} s, menu {r[1] or float('nan'):.3f} s, "
                      f"RSS at menu {r[2] or float('nan'):.1f} MB, after {a.settle:g} s {r[3]:.1f} MB (load {load:.1f})",
                      flush=True)
    finally:
        xvfb.terminate()
        xvfb.wait()
    for name, _ in builds:
        rs = results[name]
        print(f"{name:6} median of {len(rs)}: data loaded {median([r[0] for r in rs]):.3f} s, "
              f"menu {median([r[1] for r in rs]):.3f} s, RSS at menu {median([r[2] for r in rs]):.1f} MB, "
              f"after {a.settle:g} s {median([r[3] for r in rs]):.1f} MB; load {os.getloadavg()[0]:.1f}")


if __name__ == "__main__":
    main()
