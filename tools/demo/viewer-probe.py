#!/usr/bin/env python3
"""Runs the real viewer as an operator would and measures it.

The viewer runs full screen on a private X server (Xvfb, 1920x1080 unless told
otherwise) over N channels of two days of sample listings, started by the
stand-in launcher, which ends it through its termination event. Reported:

  ticks, longest gap between ticks and largest scroll step (from the viewer's
  own "Scrolling by P pixels for E ms" log lines; only with --log),
  the CPU time of one tick over the run's second half, next to one copy of a
  1920x1080 frame measured right after the run (only with --log),
  the next-cycle builds seen, the time from start to the first frame (with
  --log), the CPU share of one core over the run's second half, the
  resident memory at the end and its peak, and how long the viewer took to
  end after the termination event.

With --logo FILE every channel shows that picture file as its logo.

With --pretime-at S the settings file gets PreTime=60 after S seconds, so that
the next cycle has another time window and every row is painted again.

With --count-ticks the ticks of the second half are counted without the log
(whose labels make every frame a whole one), by a probe on the viewer's tick
function through perf (root and perf needed), and the X server's CPU share
over the same time is given beside the viewer's. The probes carry this run's
process id in their names, so that runs at once keep their own.

With --replace S:N (again for more) channel N's listing is replaced after S
seconds, as the update client replaces it, by --replace-minutes programs of
one minute (40,000 unless told) in reverse time order (at 0 seconds: before
the viewer starts); with --count-ticks the longest gap between ticks from
then on is given.

  viewer-probe.py BUILD [--viewer PATH] [--channels N] [--seconds S]
                  [--speed MS] [--maxscroll PX] [--pretime-at S] [--log]
                  [--count-ticks] [--display :121] [--size 1920x1080]
                  [--set KEY=VALUE]... [--logo FILE]
                  [--replace S:N]... [--replace-minutes M]
"""
import argparse
import os
import signal
import re
import shutil
import subprocess
import sys
import tempfile
import time


def read_cpu_ticks(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])  # utime + stime


def read_status(pid, key):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(key + ":"):
                return int(line.split()[1])  # kB
    return 0


def count_ticks(log):
    try:
        with open(log, errors="replace") as f:
            return f.read().count("FastUpdate:Begin")
    except OSError:
        return None


def frame_copy_ms(build):
    """One copy of a 1920x1080 frame on this machine now, from the benchmark."""
    bench = f"{build}/bench/bench_tick"
    if not os.path.exists(bench):
        return None
    out = subprocess.run([bench, "--benchmark_filter=BM_FrameCopy", "--benchmark_format=json"],
                         capture_output=True, text=True)
    try:
        import json
        runs = json.loads(out.stdout)["benchmarks"]
        return runs[0]["cpu_time"] / 1000.0  # us
    except (ValueError, KeyError, IndexError):
        return None


TICK_PROBE = f"zelvix_tick_{os.getpid()}"
TICK_SYMBOL = "_ZN6zelvix6viewer7TZelvix10FastUpdateEv"
BUILD_PROBE = f"zelvix_build_{os.getpid()}"
BUILD_SYMBOL = "_ZN6zelvix6viewer7TZelvix12BuildNewGridEv"
PROBES = ((TICK_PROBE, TICK_SYMBOL), (BUILD_PROBE, BUILD_SYMBOL))


def remove_probes():
    for name, _ in PROBES:
        subprocess.run(["perf", "probe", "-q", "-d", f"probe_*:{name}"],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def start_tick_count(viewer, pid, out):
    """perf recording every tick and next-grid build of the viewer in pid, or None."""
    remove_probes()
    events = []
    for name, symbol in PROBES:
        added = subprocess.run(["perf", "probe", "-q", "-x", viewer, f"{name}={symbol}"],
                               capture_output=True, text=True)
        if added.returncode != 0:
            print(f"no probe {name}: {added.stderr.strip()}", file=sys.stderr)
            remove_probes()
            return None
        events += ["-e", f"probe_{os.path.basename(viewer)}:{name}"]
    return subprocess.Popen(["perf", "record", "-q", "-o", out] + events + ["-p", str(pid)],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def end_tick_count(counter, out):
    """The monotonic times in seconds of the recorded ticks and builds."""
    counter.send_signal(signal.SIGINT)
    counter.wait()
    remove_probes()
    script = subprocess.run(["perf", "script", "-i", out, "-F", "time,event"],
                            capture_output=True, text=True)
    ticks, builds = [], []
    for line in script.stdout.splitlines():
        fields = line.split()
        if len(fields) < 2:
            continue
        when = float(fields[0].rstrip(":"))
        (builds if BUILD_PROBE in fields[1] else ticks).append(when)
    return ticks, builds


def server_pid(display, started):
    if started is not None:
        return started.pid
    out = subprocess.run(["pgrep", "-f", f"Xvfb {display} "], capture_output=True, text=True)
    return int(out.stdout.split()[0]) if out.stdout.strip() else None


def settings_text(root, channels, extra, logo=None):
    lines = ["[Display]", "Area=4", "Font=Arial"]
    lines += [f"{k}={v}" for k, v in extra.items()]
    lines += ["[Channels]", f"Count={channels}"]
    for n in range(1, channels + 1):
        lines += [f"[Channel{n}]", f"Channel={n}", f"ID=PROBE{n:05d}", f"Display=CH{n}"]
        if logo:
            lines += [f"Graphic={logo}"]
    lines += ["[Database]", "Method=1", f"Path={root}/listings"]
    return "\r\n".join(lines) + "\r\n"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--viewer")
    parser.add_argument("--channels", type=int, default=200)
    parser.add_argument("--seconds", type=float, default=20)
    parser.add_argument("--speed", type=int, default=20)
    parser.add_argument("--maxscroll", type=int, default=2)
    parser.add_argument("--pretime-at", type=float)
    parser.add_argument("--log", action="store_true")
    parser.add_argument("--count-ticks", action="store_true")
    parser.add_argument("--display", default=":121")
    parser.add_argument("--size", default="1920x1080")
    parser.add_argument("--set", action="append", default=[])
    parser.add_argument("--logo")
    parser.add_argument("--replace", action="append", default=[])
    parser.add_argument("--replace-minutes", type=int, default=40000)
    args = parser.parse_args()
    replacements = sorted((float(at), int(n)) for at, n in
                          (item.split(":", 1) for item in args.replace))

    build = os.path.abspath(args.build)
    viewer = args.viewer or f"{build}/viewer/Zelvix"
    launcher = f"{build}/tools/launcher/zelvix-launch"
    listing_gen = f"{build}/tools/listing-gen/listing-gen"
    root = tempfile.mkdtemp(prefix="zelvix-probe-")
    for sub in ("IniFiles", "windows", "registry", "run", "listings"):
        os.makedirs(f"{root}/{sub}", mode=0o700)
    extra = {"Speed": args.speed, "MaxScroll": args.maxscroll}
    for item in args.set:
        key, value = item.split("=", 1)
        extra[key] = value
    ini = f"{root}/IniFiles/zelvix.ini"
    with open(ini, "w") as f:
        f.write(settings_text(root, args.channels, extra, args.logo))
    ids = [f"PROBE{n:05d}" for n in range(1, args.channels + 1)]
    today = time.strftime("%Y/%m/%d")
    for start in range(0, len(ids), 500):
        subprocess.run([listing_gen, "--days", "2", "--from", today, f"{root}/listings"] +
                       ids[start:start + 500], check=True, stdout=subprocess.DEVNULL)

    def replace_listing(channel):
        # Written beside and renamed into place, as the client does.
        staging = f"{root}/staging"
        os.makedirs(staging, exist_ok=True)
        subprocess.run([listing_gen, "--minutes", str(args.replace_minutes), "--reverse",
                        "--from", today, staging, ids[channel - 1]], check=True,
                       stdout=subprocess.DEVNULL)
        name = f"{ids[channel - 1]}.lch"
        os.replace(f"{staging}/{name}", f"{root}/listings/{name}")

    while replacements and replacements[0][0] <= 0:
        replace_listing(replacements.pop(0)[1])

    env = dict(os.environ, ZELVIX_HOME=root, ZELVIX_WINDIR=f"{root}/windows",
               ZELVIX_REGISTRY=f"{root}/registry", XDG_RUNTIME_DIR=f"{root}/run",
               QT_QPA_PLATFORM="xcb", DISPLAY=args.display)
    xvfb = None
    if subprocess.run(["xdpyinfo", "-display", args.display], stdout=subprocess.DEVNULL,
                      stderr=subprocess.DEVNULL).returncode != 0:
        xvfb = subprocess.Popen(["Xvfb", args.display, "-screen", "0", f"{args.size}x24",
                                 "-nolisten", "tcp"], stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
        for _ in range(100):
            if subprocess.run(["xdpyinfo", "-display", args.display], stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL).returncode == 0:
                break
            time.sleep(0.05)
    try:
        run_ms = int(args.seconds * 1000)
        command = [launcher, str(run_ms), viewer] + (["/DEBUG"] if args.log else [])
        started = time.monotonic()
        launch = subprocess.Popen(command, env=env, stdout=subprocess.PIPE,
                                  stderr=subprocess.STDOUT, text=True)
        pid = None
        for _ in range(200):
            out = subprocess.run(["pgrep", "-P", str(launch.pid)], capture_output=True, text=True)
            if out.stdout.strip():
                pid = int(out.stdout.split()[0])
                break
            time.sleep(0.01)
        log = f"{root}/ZELVIXAPP.LOG"
        counter = None
        tick_times = None
        build_times = []
        if args.count_ticks and pid:
            counter = start_tick_count(viewer, pid, f"{root}/ticks.data")
        clock_at_start = time.clock_gettime(time.CLOCK_MONOTONIC) - (time.monotonic() - started)
        first_frame = None
        half = None
        cpu_half = None
        rss = peak = 0
        cpu_end = end_at = 0
        end_done = False
        ticks_half = ticks_end = None
        server = server_pid(args.display, xvfb)
        server_half = server_end = None
        pretime_done = False
        replaced = []
        while launch.poll() is None:
            now = time.monotonic() - started
            if args.log and first_frame is None and os.path.exists(log):
                with open(log, errors="replace") as f:
                    if "FastUpdate:End" in f.read():
                        first_frame = now
            while replacements and now >= replacements[0][0]:
                channel = replacements.pop(0)[1]
                replace_listing(channel)
                replaced.append((now, channel))
            if args.pretime_at is not None and not pretime_done and now >= args.pretime_at:
                extra["PreTime"] = 60
                with open(ini + ".new", "w") as f:
                    f.write(settings_text(root, args.channels, extra, args.logo))
                os.replace(ini + ".new", ini)
                pretime_done = True
            if pid and half is None and now >= args.seconds / 2:
                try:
                    half, cpu_half = now, read_cpu_ticks(pid)
                    ticks_half = count_ticks(log) if args.log else None
                    if server:
                        server_half = read_cpu_ticks(server)
                except OSError:
                    pass
            if pid and now < args.seconds - 0.3:
                try:
                    rss = read_status(pid, "VmRSS")
                    peak = read_status(pid, "VmHWM")
                    if not end_done:
                        cpu_end, end_at = read_cpu_ticks(pid), now
                        if server:
                            server_end = read_cpu_ticks(server)
                except OSError:
                    pass
            if pid and half is not None and not end_done and now >= args.seconds - 0.6:
                end_done = True
                ticks_end = count_ticks(log) if args.log else None
                if counter is not None:
                    tick_times, build_times = end_tick_count(counter, f"{root}/ticks.data")
                    counter = None
            time.sleep(0.005 if first_frame is None and args.log else 0.1)
        ended = time.monotonic() - started
        launcher_out = launch.stdout.read()
        hz = os.sysconf("SC_CLK_TCK")
        cpu = None
        if half is not None and end_at > half:
            cpu = 100.0 * (cpu_end - cpu_half) / hz / (end_at - half)
        print(f"channels {args.channels}, {args.size}, Speed={args.speed} "
              f"MaxScroll={args.maxscroll} {' '.join(args.set)}")
        if cpu is not None:
            line = f"cpu share over the second half: {cpu:.1f} % of one core"
            if server_half is not None and server_end is not None:
                line += (f" (the X server: "
                         f"{100.0 * (server_end - server_half) / hz / (end_at - half):.1f} %)")
            print(line)
        if tick_times:
            # perf's times are the monotonic clock's; the run's are from its start.
            times = [t - clock_at_start for t in tick_times]
            if times:
                print(f"first tick after {times[0] * 1000:.0f} ms")
            ticks_half = sum(1 for t in times if t < half) if half is not None else None
            ticks_end = sum(1 for t in times if t < end_at)
            gaps = [(b - a) * 1000.0 for a, b in zip(times[5:], times[6:])]
            if gaps:
                longest = max(range(len(gaps)), key=gaps.__getitem__)
                steps = [min(int(g) // max(args.speed, 1), args.maxscroll) if args.speed > 0
                         else args.maxscroll for g in gaps]
                print(f"ticks {len(times)}, after the first 5: longest gap {gaps[longest]:.1f} ms "
                      f"at {times[5 + longest]:.2f} s, median gap "
                      f"{sorted(gaps)[len(gaps) // 2]:.1f} ms, largest step {max(steps)} px "
                      f"(from the gaps)")
                if args.pretime_at is not None:
                    around = [g for t, g in zip(times[6:], gaps) if t >= args.pretime_at]
                    if around:
                        print(f"from the PreTime change on: longest gap {max(around):.1f} ms")
                for when, channel in replaced:
                    later = [(g, t) for t, g in zip(times[6:], gaps) if t >= when]
                    if later:
                        gap, at = max(later)
                        print(f"channel {channel} replaced at {when:.2f} s: longest gap from then "
                              f"{gap:.1f} ms, ending at {at:.2f} s")
                # The frames past the grid's end ask for the next grid again and
                # again; a build is the first call after a quiet while.
                starts = [t for i, t in enumerate(build_times)
                          if i == 0 or t - build_times[i - 1] > 5.0]
                for build in (t - clock_at_start for t in starts):
                    # The gaps that end within two seconds from the build's start.
                    near = [(g, s) for t, g, s in zip(times[6:], gaps, steps)
                            if build <= t <= build + 2.0]
                    if near:
                        print(f"next-grid build at {build:.2f} s: longest gap in the 2 s from it "
                              f"{max(g for g, _ in near):.1f} ms, largest step "
                              f"{max(s for _, s in near)} px")
        if cpu is not None and ticks_half is not None and ticks_end is not None and \
                ticks_end > ticks_half:
            per_tick = 1000.0 * (cpu_end - cpu_half) / hz / (ticks_end - ticks_half)
            line = (f"cpu per tick over the second half: {per_tick:.2f} ms "
                    f"({ticks_end - ticks_half} ticks"
                    f"{', log writing included' if args.log else ''})")
            copy = frame_copy_ms(build)
            if copy:
                line += f", {per_tick / copy:.1f}x one frame copy ({copy:.2f} ms in this run)"
            print(line)
        print(f"memory: resident {rss / 1024:.0f} MB at the end, peak {peak / 1024:.0f} MB")
        print(f"ended {ended - args.seconds:+.2f} s after the planned run of {args.seconds} s")
        if args.log:
            if first_frame is not None:
                print(f"first frame after {first_frame * 1000:.0f} ms")
            with open(log, errors="replace") as f:
                text = f.read()
            steps = [(int(p), int(e)) for p, e in
                     re.findall(r"Scrolling by (\d+) pixels for (\d+)ms", text)]
            durations = [int(d) for d in re.findall(r"FastUpdate:End (\d+)ms", text)]
            if steps:
                gaps = sorted(e for _, e in steps)
                print(f"ticks {len(steps)}, longest gap {gaps[-1]} ms, median gap "
                      f"{gaps[len(gaps) // 2]} ms, largest step {max(p for p, _ in steps)} px, "
                      f"longest tick {max(durations) if durations else 0} ms")
            # The longest gaps once the first frame is up, and where they lie
            # in the run (tick numbers; the next cycle's build is logged).
            later = steps[5:]
            if later:
                print(f"after the first 5 ticks: longest gap {max(e for _, e in later)} ms, "
                      f"largest step {max(p for p, _ in later)} px")
            build_at = text.find("DrawChannels")
            if build_at >= 0:
                before = text[:build_at].count("Scrolling by")
                around = steps[max(0, before - 2):before + 200]
                if around:
                    print(f"from the next cycle's build on (200 ticks): longest gap "
                          f"{max(e for _, e in around)} ms, largest step "
                          f"{max(p for p, _ in around)} px")
            # Every build, the ones after a forced window change included.
            builds = [text[:m.start()].count("Scrolling by")
                      for m in re.finditer("DrawChannels", text)]
            for number, before in enumerate(builds[1:], 2):
                around = steps[max(0, before - 2):before + 200]
                if around:
                    print(f"  build {number} (from tick {before}, 200 ticks): longest gap "
                          f"{max(e for _, e in around)} ms, largest step "
                          f"{max(p for p, _ in around)} px")
            print(f"next-cycle builds: {text.count('Done Building New Grid')}, "
                  f"re-created grids: {text.count('Re-Creating current grid display')}")
            stop = re.findall(r"Got (?:Process )?Termination.*", text)
            print(f"termination logged: {bool(stop)}")
        print(launcher_out.strip().splitlines()[-1] if launcher_out.strip() else "")
    finally:
        if xvfb is not None:
            xvfb.terminate()
            xvfb.wait()
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
