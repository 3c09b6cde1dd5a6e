#!/usr/bin/env python3
"""copper-lantern live against the LV2 module in jalv (console, no GUI), side by side on one
private dummy jackd: both run the same saved state and get the same looping bass take from
jack-loop-player, whose listener checks that each one's outputs carry sound and that the two
sound the same. Over the same wall time, in several rounds, it reads each process's JACK process
thread's CPU time (/proc/PID/task/TID/schedstat, in nanoseconds) in one kind of round, and in
the other the part of it spent inside the process callback (libcallback-clock, preloaded into
both), and prints the CPU time per cycle of each, with the ratios live/jalv; the summary is the
median of the rounds of each kind, and their least. A measurement, not a test: run it by hand, on a machine as quiet
as you can get.

usage: live_vs_jalv.py COPPER_LANTERN LV2_BUNDLE JACK_LOOP_PLAYER CALLBACK_CLOCK [--rounds N]
                       [--seconds S] [--rate HZ] [--period FRAMES] [--no-realtime]
"""
import argparse
import os
import re
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
MAKE_TAKE = os.path.join(HERE, "..", "..", "tools", "demo", "make_bass_di.py")
PYTHON = "/usr/bin/python3"  # Debian's, with numpy and scipy for the take
POLL = 0.05
WARM_UP_SECONDS = 2.0
SETTLE_SECONDS = 0.2  # for a change of what is timed to reach the next cycles
SILENT_BELOW = 1e-3  # RMS; the take's is about 0.1
SAME_WITHIN = 1e-6  # RMS of live's output minus jalv's: one processor, one take, one state
# PICK, in-level 0 dB, bite 50 %, attack 2.39 dB, tone +3 dB, out-level 0 dB, not bypassed: every
# path of the engine at work. The processor's 29-byte state record.
STATE = struct.pack("<ififfffB", 1, 0.0, 1, 50.0, 2.39, 3.0, 0.0, 0)


class Failure(Exception):
    pass


def wait_for(condition, seconds, what):
    deadline = time.monotonic() + seconds
    while not condition():
        if time.monotonic() > deadline:
            raise Failure(f"{what}: not within {seconds} s")
        time.sleep(POLL)


def juce_base64(data):
    """The framework's MemoryBlock::toBase64Encoding, as the LV2 module keeps its state in a session."""
    table = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"
    bits = int.from_bytes(data, "little")
    return f"{len(data)}." + "".join(table[(bits >> (6 * i)) & 63] for i in range((len(data) * 8 + 5) // 6))


def plugin_uri(bundle):
    with open(os.path.join(bundle, "manifest.ttl")) as f:
        match = re.search(r"<([^>]+)>\s+a lv2:Plugin", f.read())
    if not match:
        raise Failure(f"no plug-in in {bundle}/manifest.ttl")
    return match.group(1)


def tasks(pid):
    return [int(tid) for tid in os.listdir(f"/proc/{pid}/task")]


def schedstat(pid, tid):
    """(nanoseconds on a CPU, times it ran) of one thread."""
    with open(f"/proc/{pid}/task/{tid}/schedstat") as f:
        run, _, slices = f.read().split()
    return int(run), int(slices)


def process_ns(pid):
    total = 0
    for tid in tasks(pid):
        try:
            total += schedstat(pid, tid)[0]
        except FileNotFoundError:
            pass  # a thread that ended meanwhile
    return total


class Bench:
    def __init__(self, options):
        self.options = options
        self.folder = tempfile.mkdtemp(prefix="copper-lantern-live-vs-jalv-")
        self.env = dict(os.environ, HOME=self.folder, JACK_DEFAULT_SERVER=f"copper-lantern-bench-{os.getpid()}")
        self.env.pop("DISPLAY", None)  # neither needs a display
        self.processes = []
        self.jackd = None

    def path(self, name):
        return os.path.join(self.folder, name)

    def start(self, arguments, log, **options):
        process = subprocess.Popen(arguments, env=options.pop("env", self.env), stdout=options.pop("stdout", open(self.path(log + ".out"), "w")),
                                   stderr=open(self.path(log + ".err"), "w"), **options)
        self.processes.append(process)
        return process

    def log(self, name):
        with open(self.path(name)) as f:
            return f.read()

    def alive(self, process, name):
        if process.poll() is not None:
            raise Failure(f"{name} ended (status {process.returncode}): {self.log(name + '.err')[-2000:]}")

    def jack(self, *arguments):
        return subprocess.run(arguments, env=self.env, capture_output=True, text=True, timeout=10)

    def ports(self):
        result = self.jack("jack_lsp")
        return set(result.stdout.split("\n")) if result.returncode == 0 else set()

    def connect(self, source, destination):
        result = self.jack("jack_connect", source, destination)
        if result.returncode != 0:
            raise Failure(f"jack_connect {source} {destination}: {result.stderr.strip()}")

    def connections(self):
        listing, current = {}, None
        for line in self.jack("jack_lsp", "-c").stdout.splitlines():
            if line.startswith(" "):
                listing[current].add(line.strip())
            else:
                current = line.strip()
                listing[current] = set()
        return listing

    def close(self, keep_logs=False):
        # SIGTERM, never SIGKILL, and the server last: a killed jackd leaves the machine's JACK
        # metadata locked for every later server and client.
        servers = [p for p in self.processes if p is self.jackd]
        # The player and jalv end at the end of their input, closing their JACK clients: one
        # that dies without closing holds up the server's graph.
        for process in [p for p in reversed(self.processes) if p not in servers] + servers:
            if process.stdin:
                process.stdin.close()
            try:
                process.wait(timeout=10 if process.stdin else 0)
            except subprocess.TimeoutExpired:
                process.terminate()
            try:
                process.wait(timeout=20)
            except subprocess.TimeoutExpired:
                print(f"{process.args[0]} did not stop on SIGTERM; it is left running (pid {process.pid})", file=sys.stderr)
        if keep_logs:
            print(f"live-vs-jalv: the logs are in {self.folder}", file=sys.stderr)
        else:
            shutil.rmtree(self.folder, ignore_errors=True)


POLICIES = {0: "SCHED_OTHER", 1: "SCHED_FIFO", 2: "SCHED_RR"}


def policy(pid, tid):
    with open(f"/proc/{pid}/task/{tid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return POLICIES.get(int(fields[38]), fields[38])


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("command")
    parser.add_argument("bundle")
    parser.add_argument("player")
    parser.add_argument("clock")
    parser.add_argument("--rounds", type=int, default=10)
    parser.add_argument("--seconds", type=float, default=4.0)
    parser.add_argument("--rate", type=int, default=48000)
    parser.add_argument("--period", type=int, default=64)
    parser.add_argument("--no-realtime", action="store_true", help="jackd without real-time scheduling, as the live tests run it")
    options = parser.parse_args()
    missing = [program for program in ("jackd", "jack_lsp", "jack_connect", "jalv") if shutil.which(program) is None]
    if missing:
        print(f"live-vs-jalv: needs {', '.join(missing)} (Debian's jackd2 and jalv)", file=sys.stderr)
        return 1
    bundle = os.path.realpath(options.bundle)
    uri = plugin_uri(bundle)

    bench = Bench(options)
    failed = False
    try:
        # The take: a fingers-style bass DI, looped.
        take_wav, take_raw = bench.path("take.wav"), bench.path("take.f32")
        subprocess.run([PYTHON, MAKE_TAKE, take_wav, "--rate", str(options.rate)], check=True, stdout=subprocess.DEVNULL)
        subprocess.run([PYTHON, "-c", "import sys, numpy as np; from scipy.io import wavfile; "
                        "d = wavfile.read(sys.argv[1])[1].astype(np.float32); "
                        "(d if d.ndim == 1 else d[:, 0]).tofile(sys.argv[2])", take_wav, take_raw], check=True)

        with open(bench.path("bench.state"), "wb") as f:
            f.write(STATE)
        session = bench.path("session")
        os.makedirs(session)
        with open(os.path.join(session, "manifest.ttl"), "w") as f:
            f.write("@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
                    "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
                    f"<state.ttl> a pset:Preset ; lv2:appliesTo <{uri}> ; rdfs:seeAlso <state.ttl> .\n")
        with open(os.path.join(session, "state.ttl"), "w") as f:
            f.write("@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
                    f"<> a pset:Preset ; lv2:appliesTo <{uri}> ; lv2:port [ lv2:symbol \"enabled\" ; pset:value 1.0 ] ;\n"
                    f"  <http://lv2plug.in/ns/ext/state#state> [ <{uri}:StateString> \"{juce_base64(STATE)}\" ] .\n")

        # A cycle waits for the whole graph, and a late client for 5 s, as in the live tests; with
        # real-time scheduling unless told (as a machine on stage runs it): the measured threads
        # are then not preempted by the machine's other work, and the rounds spread far less.
        scheduling = ["--no-realtime"] if options.no_realtime else ["--realtime"]
        bench.jackd = bench.start(["jackd", *scheduling, "--sync", "--timeout", "5000", "-d", "dummy",
                                   "-r", str(options.rate), "-p", str(options.period)], "jackd")
        wait_for(lambda: bench.jack("jack_lsp").returncode == 0, 10, "jackd to start")

        clock = {name: bench.path(f"{name}.clock") for name in ("live", "jalv")}
        timed = {name: dict(bench.env, LD_PRELOAD=os.path.realpath(options.clock), COPLAN_CALLBACK_CLOCK=clock[name]) for name in clock}
        live = bench.start([options.command, "live", "--name", "bench-live", "--state", bench.path("bench.state"), "--no-connect", "--quiet"],
                           "live", env=timed["live"])
        # Console jalv reads commands from stdin and ends at its end: a pipe kept open.
        jalv = bench.start(["jalv", "-x", "-n", "bench-jalv", "-l", session, uri], "jalv", stdin=subprocess.PIPE,
                           env=dict(timed["jalv"], LV2_PATH=os.path.dirname(bundle)))
        player = bench.start([options.player, "--name", "bench", "--take", take_raw, "--listeners", "2", "--ports", "2"], "player",
                             stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        if player.stdout.readline().strip() != "playing":
            raise Failure(f"jack-loop-player did not start: {bench.log('player.err')}")

        wanted = {"bench-live:out_2", "bench-jalv:audio_out_2", "bench-listener-2:listen_2"}
        wait_for(lambda: wanted <= bench.ports(), 20, "the live client's, jalv's and the player's ports")
        for process, name in ((live, "live"), (jalv, "jalv")):
            bench.alive(process, name)

        wires = [("bench-player:take", f"bench-live:in_{c}") for c in (1, 2)] + \
                [("bench-player:take", f"bench-jalv:audio_in_{c}") for c in (1, 2)] + \
                [(f"bench-live:out_{c}", f"bench-listener-1:listen_{c}") for c in (1, 2)] + \
                [(f"bench-jalv:audio_out_{c}", f"bench-listener-2:listen_{c}") for c in (1, 2)]
        for source, destination in wires:
            bench.connect(source, destination)
        listing = bench.connections()
        missing = [wire for wire in wires if wire[1] not in listing.get(wire[0], set())]
        if missing:
            raise Failure(f"not connected: {missing}")

        def report():
            player.stdin.write("report\n")
            player.stdin.flush()
            line = player.stdout.readline().split()
            if not line or line[0] != "cycles":
                raise Failure(f"jack-loop-player: {bench.log('player.err')}")
            rms, diff = line[4:8], line[9:11]
            return (int(line[1]), int(line[2])), [float(v) for v in rms], [float(v) for v in diff]

        def callback_clock(name):
            """(nanoseconds inside the callback, calls, the process thread's id) of one client."""
            with open(clock[name], "rb") as f:
                return struct.unpack("<qqq", f.read(24))

        def time_callbacks(on):
            for name in clock:
                with open(clock[name], "r+b") as f:
                    f.seek(24)
                    f.write(struct.pack("<q", 1 if on else 0))

        time.sleep(WARM_UP_SECONDS)
        report()
        pids = {"live": live.pid, "jalv": jalv.pid}
        # The thread the wrapped callback ran on: other threads may run as often (a plug-in's
        # timer, say), so it is not guessed from the scheduler's counts.
        threads = {name: callback_clock(name)[2] for name in pids}
        for name, tid in threads.items():
            if not os.path.exists(f"/proc/{pids[name]}/task/{tid}"):
                raise Failure(f"{name}'s process callback did not run on a thread of its own process ({tid}): was the clock preloaded?")

        def sample(name):
            """(thread ns, process ns, callback ns, callback calls) of one client, now."""
            try:
                thread_ns = schedstat(pids[name], threads[name])[0]
            except FileNotFoundError:
                # A server that drops a client running late takes its thread with it.
                raise Failure(f"{name}'s process thread has ended: {bench.log(name + '.err')[-2000:]}")
            return (thread_ns, process_ns(pids[name])) + callback_clock(name)[:2]

        print(f"copper-lantern live against jalv ({uri}), {options.rate} Hz, {options.period}-sample periods, "
              f"{options.rounds} rounds of {options.seconds:g} s; process threads "
              + ", ".join(f"{name} {policy(pids[name], threads[name])}" for name in pids))
        print("CPU time per cycle in microseconds: of the JACK process thread (and of the whole process) in the rounds\n"
              "that time the thread, of the process callback alone in the rounds that time the callback")
        print(f"{'round':>6} {'timing':>8}  | {'live':>6} {'jalv':>6} {'ratio':>6}  | {'live':>6} {'jalv':>6}  | "
              "cycles, output RMS live / jalv, their difference")
        results = {"thread": [], "callback": []}
        for number in range(options.rounds):
            # The rounds take turns: the thread alone, then the callback (whose clock reads would
            # add to the thread's time); and which client is read first at each end of a window.
            kind = "thread" if number % 2 == 0 else "callback"
            time_callbacks(kind == "callback")
            time.sleep(SETTLE_SECONDS)
            order = ["live", "jalv"] if number % 4 < 2 else ["jalv", "live"]
            # The window: from just after one report to just before the next, whose listeners
            # sum up the window's output and then catch a stretch of it to compare.
            (_, start_cycles), _, _ = report()
            start = {name: sample(name) for name in order}
            time.sleep(options.seconds)
            for process, name in ((live, "live"), (jalv, "jalv")):
                bench.alive(process, name)
            end = {name: sample(name) for name in reversed(order)}
            (end_cycles, _), rms, diff = report()

            # Each client's times over its own calls, read at the same moment; the player's
            # count of the cycles, read a moment apart, only checks that each ran every cycle.
            cycles = end_cycles - start_cycles
            per_cycle = {}
            for name in order:
                calls = end[name][3] - start[name][3]
                if abs(calls - cycles) > 0.1 * cycles:
                    raise Failure(f"round {number + 1}: {name}'s callback ran {calls} times in {cycles} cycles")
                per_cycle[name] = [(end[name][k] - start[name][k]) / calls / 1000 for k in range(3)]
            silent = [port for port, level in zip(("live out_1", "live out_2", "jalv out_1", "jalv out_2"), rms) if level < SILENT_BELOW]
            if silent:
                raise Failure(f"round {number + 1}: silent output from {', '.join(silent)} (RMS {rms})")
            if max(diff) > SAME_WITHIN:
                raise Failure(f"round {number + 1}: live and jalv sound different (RMS of the difference {diff}); not the same settings?")

            which = 0 if kind == "thread" else 2
            live_cost, jalv_cost = per_cycle["live"][which], per_cycle["jalv"][which]
            if kind == "callback" and min(live_cost, jalv_cost) <= 0:
                raise Failure(f"round {number + 1}: the callbacks were not timed (live {live_cost}, jalv {jalv_cost})")
            row = (live_cost, jalv_cost, live_cost / jalv_cost, per_cycle["live"][1], per_cycle["jalv"][1])
            results[kind].append(row)
            whole = f"{row[3]:>6.2f} {row[4]:>6.2f}" if kind == "thread" else f"{'':>6} {'':>6}"
            print(f"{number + 1:>6} {kind:>8}  | {row[0]:>6.2f} {row[1]:>6.2f} {row[2]:>6.3f}  | {whole}  | "
                  f"{cycles}, {rms[0]:.4f} {rms[1]:.4f} / {rms[2]:.4f} {rms[3]:.4f}, {max(diff):.1e}", flush=True)

        for kind, rows in results.items():
            for label, pick in (("median", statistics.median), ("least", min)):
                if not rows:
                    continue
                row = [pick(column) for column in zip(*rows)]
                whole = f"{row[3]:>6.2f} {row[4]:>6.2f}" if kind == "thread" else f"{'':>6} {'':>6}"
                print(f"{label:>6} {kind:>8}  | {row[0]:>6.2f} {row[1]:>6.2f} {row[2]:>6.3f}  | {whole}  |")
        print("(a ratio's median and least are of the rounds' ratios, each measured over one window)")
        return 0
    except Failure as failure:
        print(f"live-vs-jalv: {failure}", file=sys.stderr)
        failed = True
        return 1
    finally:
        bench.close(keep_logs=failed)


if __name__ == "__main__":
    sys.exit(main())
