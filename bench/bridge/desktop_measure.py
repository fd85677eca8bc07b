#!/usr/bin/env python3
"""Measures a WebKitGTK window program: the time from its start to the page's ready line
on stderr, and the proportional set size (PSS, as smem counts it) summed over the program
and every process it started, a few seconds after the page was ready.

Usage: desktop_measure.py --runs N --settle S NAME=READY_LINE=COMMAND ...

Each NAME is measured RUNS times, the programs taking turns, after one warm-up start of
each that is not counted. Every program runs with its own temporary HOME and XDG folders
(kept across its runs, as a user's are) on the display and session bus of the caller.
"""

import argparse
import os
import select
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

READY_TIMEOUT_S = 60


def children_of(pid):
    """Every live process below pid, found through the parent field of /proc/*/stat."""
    parents = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat", "rb") as stat:
                text = stat.read().decode("utf-8", "replace")
        except OSError:
            continue
        # The command name is in parentheses and may itself hold spaces or parentheses.
        fields = text[text.rindex(")") + 2 :].split()
        parents.setdefault(int(fields[1]), []).append(int(entry))
    found, todo = [], [pid]
    while todo:
        for child in parents.get(todo.pop(), []):
            found.append(child)
            todo.append(child)
    return found


def name_of(pid):
    try:
        with open(f"/proc/{pid}/comm") as comm:
            return comm.read().strip()
    except OSError:
        return "?"


def started_ticks(pid):
    """The process's start time in clock ticks since boot (field 22 of /proc/PID/stat), or None."""
    try:
        with open(f"/proc/{pid}/stat", "rb") as stat:
            text = stat.read().decode("utf-8", "replace")
    except OSError:
        return None
    return int(text[text.rindex(")") + 2 :].split()[19])


def rollup_kib(pid):
    """The fields of /proc/PID/smaps_rollup in KiB ("Pss", "Pss_Anon", ...), or None once the
    process is gone."""
    fields = {}
    try:
        with open(f"/proc/{pid}/smaps_rollup") as rollup:
            for line in rollup:
                parts = line.split()
                if len(parts) == 3 and parts[2] == "kB":
                    fields[parts[0].rstrip(":")] = int(parts[1])
    except OSError:
        return None
    return fields if "Pss" in fields else None


def stop(process):
    """Ends the program and everything it started."""
    family = children_of(process.pid)
    for pid in [process.pid] + family:
        try:
            os.kill(pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
    try:
        process.wait(timeout=10)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
    deadline = time.monotonic() + 5
    for pid in family:
        while time.monotonic() < deadline and os.path.exists(f"/proc/{pid}"):
            time.sleep(0.05)
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass


def make_home(name):
    root = tempfile.mkdtemp(prefix=f"tolvane-bench-desktop-{name}-")
    env = dict(os.environ)
    for kind in ("home", "config", "data", "cache", "state", "runtime"):
        os.makedirs(os.path.join(root, kind), mode=0o700)
    env.update(
        HOME=os.path.join(root, "home"),
        XDG_CONFIG_HOME=os.path.join(root, "config"),
        XDG_DATA_HOME=os.path.join(root, "data"),
        XDG_CACHE_HOME=os.path.join(root, "cache"),
        XDG_STATE_HOME=os.path.join(root, "state"),
        XDG_RUNTIME_DIR=os.path.join(root, "runtime"),
        TOLVANE_REPORT_READY="1",
    )
    env.pop("TOLVANE_DEVTOOLS", None)
    return root, env


def run_once(command, ready_line, env, settle_s):
    """(seconds to the ready line, {process name: PSS KiB}) of one start."""
    started = time.monotonic()
    process = subprocess.Popen(command, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.PIPE)
    try:
        seen, buffer = None, b""
        deadline = started + READY_TIMEOUT_S
        while seen is None:
            left = deadline - time.monotonic()
            if left <= 0:
                raise RuntimeError(f"{command[0]} did not print {ready_line!r} within {READY_TIMEOUT_S} s")
            readable, _, _ = select.select([process.stderr], [], [], left)
            if not readable:
                continue
            chunk = os.read(process.stderr.fileno(), 65536)
            if not chunk:
                raise RuntimeError(f"{command[0]} ended before printing {ready_line!r}: {buffer.decode(errors='replace')}")
            buffer += chunk
            if ready_line.encode() in buffer:
                seen = time.monotonic() - started
        # Keep reading stderr while settling, so the program never blocks on a full pipe.
        settle_until = time.monotonic() + settle_s
        while (left := settle_until - time.monotonic()) > 0:
            readable, _, _ = select.select([process.stderr], [], [], left)
            if readable and not os.read(process.stderr.fileno(), 65536):
                break
        # PSS and private memory (USS: what no other process shares) per process name. PSS
        # splits shared libraries among every process that maps them, so it moves with what
        # else runs on the machine; private memory does not.
        memory, private, launched = {}, {}, {}
        ticks, own_start = os.sysconf("SC_CLK_TCK"), started_ticks(process.pid)
        for pid in [process.pid] + children_of(process.pid):
            fields = rollup_kib(pid)
            if fields is not None:
                name = name_of(pid)
                start = started_ticks(pid)
                if pid != process.pid and start is not None and own_start is not None:
                    launched[name] = min(launched.get(name, float("inf")), (start - own_start) / ticks)
                memory[name] = memory.get(name, 0) + fields["Pss"]
                private[name] = private.get(name, 0) + fields.get("Private_Clean", 0) + fields.get("Private_Dirty", 0)
        return seen, memory, private, launched
    finally:
        stop(process)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--settle", type=float, default=5.0)
    parser.add_argument("programs", nargs="+", help="NAME=READY_LINE=COMMAND (command split on spaces)")
    options = parser.parse_args()

    programs = []
    for spec in options.programs:
        name, ready_line, command = spec.split("=", 2)
        root, env = make_home(name)
        programs.append({"name": name, "ready": ready_line, "command": command.split(), "root": root, "env": env,
                         "times": [], "memory": [], "private": [], "launched": []})
    try:
        for program in programs:
            run_once(program["command"], program["ready"], program["env"], 1.0)  # warm-up, not counted
        for _ in range(options.runs):
            for program in programs:
                seconds, memory, private, launched = run_once(program["command"], program["ready"], program["env"],
                                                    options.settle)
                program["times"].append(seconds)
                program["memory"].append(memory)
                program["private"].append(private)
                program["launched"].append(launched)
    finally:
        for program in programs:
            shutil.rmtree(program["root"], ignore_errors=True)

    print(f"desktop window: {options.runs} starts each, PSS {options.settle:g} s after the page was ready")
    for program in programs:
        totals = [sum(m.values()) for m in program["memory"]]
        program["ready_ms"] = statistics.median(program["times"]) * 1000
        program["pss_mib"] = statistics.median(totals) / 1024
        names = sorted({n for m in program["memory"] for n in m})
        parts = ", ".join(
            f"{n} {statistics.median([m.get(n, 0) for m in program['memory']]) / 1024:.1f}" for n in names)
        program["private_mib"] = statistics.median([sum(p.values()) for p in program["private"]]) / 1024
        private_parts = ", ".join(
            f"{n} {statistics.median([p.get(n, 0) for p in program['private']]) / 1024:.1f}" for n in names)
        print(f"  {program['name']:>8}: page ready {program['ready_ms']:7.1f} ms (min {min(program['times']) * 1000:.1f}, "
              f"max {max(program['times']) * 1000:.1f})")
        print(f"  {'':>8}  PSS {program['pss_mib']:6.1f} MiB (min {min(totals) / 1024:.1f}, max {max(totals) / 1024:.1f}; "
              f"{parts})")
        print(f"  {'':>8}  private {program['private_mib']:6.1f} MiB ({private_parts})")
        # Where the time to "page ready" goes: how long after the program each helper process
        # started (to the clock's tick), so the program's own start-up shows apart from the page.
        helpers = sorted({n for m in program["launched"] for n in m})
        if helpers:
            launch_parts = ", ".join(
                f"{n} {statistics.median([m[n] for m in program['launched'] if n in m]) * 1000:.0f} ms" for n in helpers)
            print(f"  {'':>8}  started after the program: {launch_parts}")
    if len(programs) == 2:
        ours, base = programs
        ready_ratio = ours["ready_ms"] / base["ready_ms"]
        pss_ratio = ours["pss_mib"] / base["pss_mib"]
        private_ratio = ours["private_mib"] / base["private_mib"]
        print(f"  ratio {ours['name']}/{base['name']}: page ready {ready_ratio:.2f}x, PSS {pss_ratio:.2f}x "
              f"(target <= 1.20x each); private memory {private_ratio:.2f}x")
        print(f"BENCH bridge desktop-page-ready ratio={ready_ratio:.2f} target=<=1.20 baseline=a bare WebKitGTK window")
        print(f"BENCH bridge desktop-pss ratio={pss_ratio:.2f} target=<=1.20 baseline=a bare WebKitGTK window")


if __name__ == "__main__":
    sys.exit(main())
