#!/usr/bin/env python3
"""copper-lantern live against real parts: a private jackd on the dummy driver, and JACK clients
of jack-test-rig that play a take into the live client and record its outputs in the same cycle.

usage: live_test.py GROUP COPPER_LANTERN JACK_TEST_RIG [PROCESS_CALLBACK_WATCH]
GROUP is one of: matches-render, midi, restart, signals, bad-input, realtime
"""
import concurrent.futures
import os
import pty
import re
import signal
import struct
import subprocess
import sys
import tempfile
import time

import numpy as np

TOLERANCE = 1e-5  # live against render, sample by sample
POLL = 0.05
HARNESS_ATTEMPTS = 3  # a run the harness itself spoiled (a dropped cycle) is played again


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def holds_throughout(condition, seconds, what):
    """Checks the condition at every poll for that long."""
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        check(condition(), f"{what}: no longer so")
        time.sleep(POLL)


def wait_for(condition, seconds, what):
    deadline = time.monotonic() + seconds
    while not condition():
        if time.monotonic() > deadline:
            raise Failure(f"{what}: not within {seconds} s")
        time.sleep(POLL)


# --- audio files -------------------------------------------------------------------------------

def write_float_wav(path, samples, rate):
    """samples: frames x channels, written as 32-bit float WAV."""
    data = np.ascontiguousarray(samples, dtype="<f4")
    frames, channels = data.shape
    header = b"RIFF" + struct.pack("<I", 36 + data.nbytes) + b"WAVE"
    header += b"fmt " + struct.pack("<IHHIIHH", 16, 3, channels, rate, rate * channels * 4, channels * 4, 32)
    header += b"data" + struct.pack("<I", data.nbytes)
    with open(path, "wb") as out:
        out.write(header + data.tobytes())


def read_float_wav(path):
    with open(path, "rb") as f:
        blob = f.read()
    check(blob[:4] == b"RIFF" and blob[8:12] == b"WAVE", f"{path} is not a WAV file")
    position, channels = 12, 0
    while position < len(blob):
        chunk, size = blob[position:position + 4], struct.unpack("<I", blob[position + 4:position + 8])[0]
        body = blob[position + 8:position + 8 + size]
        if chunk == b"fmt ":
            channels = struct.unpack("<H", body[2:4])[0]
        elif chunk == b"data":
            return np.frombuffer(body, dtype="<f4").reshape(-1, channels)
        position += 8 + size + (size & 1)
    raise Failure(f"{path} has no audio")


def bass_take(rate, seconds, seed):
    """A stereo bass-like take: plucked notes with sharp onsets, a different line on each side."""
    rng = np.random.default_rng(seed)
    frames = int(rate * seconds)
    t = np.arange(frames) / rate
    take = np.zeros((frames, 2))
    for channel in range(2):
        for start in np.arange(0.02, seconds, 0.18):
            frequency = rng.choice([41.2, 55.0, 73.4, 98.0, 110.0])
            age = t - start - rng.uniform(0, 0.02)
            on = age >= 0
            note = sum(np.sin(2 * np.pi * frequency * k * age) / k ** 1.3 for k in range(1, 12))
            take[on, channel] += 0.3 * note[on] * np.exp(-age[on] * rng.uniform(3, 8))
    return take.astype(np.float32)


# --- the session: a private server and the processes of one test --------------------------------

class Session:
    def __init__(self, command, rig):
        self.command, self.rig = command, rig
        self.folder = tempfile.mkdtemp(prefix="copper-lantern-live-")
        self.env = dict(os.environ, HOME=self.folder, JACK_DEFAULT_SERVER=f"copper-lantern-live-{os.getpid()}")
        # A live client has no window: it must not need a display.
        self.env.pop("DISPLAY", None)
        self.processes, self.jackd = [], None
        self.traced = {}  # strace's pid: the pid of the program it runs, which is not our child

    def path(self, name):
        return os.path.join(self.folder, name)

    def start(self, arguments, log, **options):
        process = subprocess.Popen(arguments, env=options.pop("env", self.env), stdout=open(self.path(log + ".out"), "w"),
                                   stderr=open(self.path(log + ".err"), "w"), **options)
        self.processes.append(process)
        return process

    def log(self, name):
        with open(self.path(name)) as f:
            return f.read()

    def start_jack(self, rate=48000, period=256):
        # Synchronous: each cycle waits for the whole graph, so a busy machine delays cycles
        # rather than dropping them; and it waits long for a late client (5 s), where a shorter
        # wait can leave the server's graph stuck.
        self.jackd = self.start(["jackd", "--no-realtime", "--sync", "--timeout", "5000", "-d", "dummy", "-r", str(rate), "-p", str(period)],
                                f"jackd-{len(self.processes)}")
        wait_for(lambda: self.jack_lsp() is not None, 10, "jackd to start")

    def stop_jack(self):
        """Stops the server under its clients' feet. SIGTERM, not SIGKILL: the servers of a machine
        share one metadata database, whose lock a server killed mid-write keeps held for good,
        hanging every JACK server and client started after it."""
        self.jackd.terminate()
        self.jackd.wait(timeout=10)

    def jack_lsp(self, *options):
        result = subprocess.run(["jack_lsp", *options], env=self.env, capture_output=True, text=True, timeout=10)
        return result.stdout if result.returncode == 0 else None

    def connections(self):
        """{port: set of ports connected to it} as jack_lsp -c lists them."""
        listing, current = {}, None
        for line in (self.jack_lsp("-c") or "").splitlines():
            if line.startswith(" "):
                listing[current].add(line.strip())
            else:
                current = line.strip()
                listing[current] = set()
        return listing

    def live(self, name, *options):
        return self.start([self.command, "live", "--name", name, *options], name)

    def render(self, take_path, output_path, settings):
        result = subprocess.run([self.command, "render", take_path, "-o", output_path, "--float", "-q", *settings],
                                env=self.env, capture_output=True, text=True)
        check(result.returncode == 0, f"render {settings}: {result.stderr}")
        return read_float_wav(output_path)

    def fail_with(self, failure):
        """Reports the failure with every process's output, and exits 1."""
        print(f"FAIL: {failure}", file=sys.stderr)
        for name in sorted(os.listdir(self.folder)):
            if name.endswith((".err", ".out")) and os.path.getsize(self.path(name)):
                print(f"--- {name}\n{self.log(name)[-2000:]}", file=sys.stderr)
        sys.exit(1)

    def close(self):
        # A program strace runs outlives strace when strace is stopped first, and a signal sent
        # while strace lets go of it can be lost: it is asked again until it has gone.
        for program in self.traced.values():
            deadline = time.monotonic() + 10
            try:
                while time.monotonic() < deadline:
                    os.kill(program, signal.SIGTERM)
                    time.sleep(0.5)
            except ProcessLookupError:
                pass
        # Terminated, not killed, and the clients before the server: a killed jackd can leave the
        # machine's shared JACK metadata locked, and keeps its place in the machine's table of
        # JACK servers (eight at most); one stopped under its clients leaves their files in /dev/shm.
        servers = [process for process in self.processes if process.args[0] == "jackd"]
        for process in [p for p in reversed(self.processes) if p not in servers] + servers[::-1]:
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(timeout=20)
                except subprocess.TimeoutExpired:
                    print(f"{process.args[0]} did not stop on SIGTERM; killed", file=sys.stderr)
                    process.kill()
            process.wait()
        subprocess.run(["rm", "-rf", self.folder])


# --- the take through live, against render ---------------------------------------------------------

class Take:
    """A take written for render (WAV) and for the rig (raw floats), with render's outputs cached by settings."""

    def __init__(self, session, name, rate, seconds, seed):
        self.session, self.name, self.rate = session, name, rate
        self.samples = bass_take(rate, seconds, seed)
        self.wav, self.raw = session.path(name + ".wav"), session.path(name + ".f32")
        write_float_wav(self.wav, self.samples, rate)
        self.samples.astype("<f4").tofile(self.raw)
        self.renders = {}

    def rendered(self, settings):
        key = tuple(settings)
        if key not in self.renders:
            self.renders[key] = self.session.render(self.wav, self.session.path(f"{self.name}-{len(self.renders)}.wav"), settings)
        return self.renders[key]

    def frame(self, seconds):
        return int(seconds * self.rate)


def recorded(record, take):
    """The outputs recorded while the take played, in take order, and whether every frame of the
    take came through once and in order (the reference channel numbers them)."""
    rows = np.fromfile(record, dtype="<f4").reshape(-1, 3)
    playing = rows[:, 0] > 0
    frames = rows[playing, 0].astype(np.int64) - 1
    return rows[playing, 1:], len(frames) == len(take.samples) and np.array_equal(frames, np.arange(len(frames)))


def play_once(session, take, rig_name, rig_options=()):
    """Plays the take through the rig once: (the outputs, whether the harness kept every frame)."""
    record = session.path(f"{rig_name}-{time.monotonic_ns()}.f32")
    result = subprocess.run([session.rig, "play-record", "--name", rig_name, "--take", take.raw, "--record", record, *rig_options],
                            env=session.env, capture_output=True, text=True)
    check(result.returncode == 0, f"rig {rig_name}: exit {result.returncode}: {result.stderr.strip()}")
    return recorded(record, take)


def set_period(session, frames):
    subprocess.run(["jack_bufsize", str(frames)], env=session.env, check=True, capture_output=True, timeout=10)


def play(session, take, rig_name, rig_options=()):
    """The outputs of the take played through the rig. Played again when the harness itself
    dropped a cycle, which its reference channel shows, after the period was changed away and
    back: live prepares afresh at each change, so the take again meets a client in its starting
    state, as render's processor is."""
    for attempt in range(1, HARNESS_ATTEMPTS + 1):
        out, complete = play_once(session, take, rig_name, rig_options)
        if complete:
            return out
        print(f"{rig_name}: the harness dropped a cycle (attempt {attempt}); playing the take again")
        period = int(subprocess.run(["jack_bufsize"], env=session.env, capture_output=True, text=True, timeout=10).stdout.split()[-1])
        set_period(session, 2 * period)
        set_period(session, period)
    raise Failure(f"{rig_name}: the harness dropped cycles in each of {HARNESS_ATTEMPTS} attempts")


def best_offset(out, expected):
    """The shift of the output against the expected audio that fits best, for the failure message."""
    errors = {lag: np.max(np.abs(np.roll(out, -lag, axis=0)[1000:-1000] - expected[1000:-1000])) for lag in range(-64, 65)}
    return min(errors, key=errors.get)


def check_matches_render(out, expected, what, begin=0, end=None):
    difference = np.abs(out[begin:end] - expected[begin:end])
    error = float(np.max(difference))
    if error > TOLERANCE:
        first = begin + int(np.argmax(np.max(difference, axis=1) > TOLERANCE))
        raise Failure(f"{what}: differs from render by up to {error:.2e}, first at frame {first} "
                      f"(the best fit is {best_offset(out, expected)} samples off)")
    print(f"{what}: matches render within {error:.1e}, offset 0")


# --- the groups ----------------------------------------------------------------------------------

SETTINGS = ["--voice", "fingers", "--bite", "35", "--tone", "+2", "--in-level", "-3.5"]


def matches_render(session):
    """The take through live equals render at 256- and 64-sample periods (the change taken while
    running), with a state file under options; the default connections are the system ports', --midi-in's is kept across a replug,
    and so are a patchbay's changes."""
    session.start_jack(period=256)
    take = Take(session, "take", 48000, 1.0, seed=1)

    # A state saved by the processor (FINGERS, bite 35, tone -2), with --tone over it.
    state = session.path("state.bin")
    with open(state, "wb") as f:
        f.write(struct.pack("<ififfffB", 1, -3.5, 2, 35.0, 2.39, -2.0, 0.0, 0))

    session.live("cl-default", "-q")
    session.live("cl-settings", "-q", "--no-connect", *SETTINGS)
    session.live("cl-state", "-q", "--no-connect", "--state", state, "--tone", "+2")

    wait_for(lambda: session.connections().get("cl-default:out_2") == {"system:playback_2"}, 10, "the default connections")
    listing = session.connections()
    for port, expected in {"cl-default:in_1": {"system:capture_1"}, "cl-default:in_2": {"system:capture_1"},
                           "cl-default:out_1": {"system:playback_1"}, "cl-default:midi_in": set()}.items():
        check(listing.get(port) == expected, f"{port} is connected to {listing.get(port)}, not {expected}")
    check(listing.get("cl-settings:in_1") == set(), "--no-connect connected in_1")

    # A footswitch named by --midi-in feeds midi_in, and again after it was unplugged and plugged back.
    def plug_footswitch():
        # jack_midiseq plays at least one note, which live has no use for.
        footswitch = session.start(["jack_midiseq", "footswitch", "48000", "0", "60", "100"], "footswitch")
        wait_for(lambda: "footswitch:out" in (session.jack_lsp() or ""), 10, "the footswitch's port")
        return footswitch

    def unplug(footswitch):
        footswitch.terminate()
        footswitch.wait(timeout=10)
        wait_for(lambda: "footswitch:out" not in (session.jack_lsp() or ""), 10, "the footswitch to go")

    def midi_source(client):
        return session.connections().get(f"{client}:midi_in")

    footswitch = plug_footswitch()
    session.live("cl-midi-in", "-q", "--midi-in", "footswitch:out")
    wait_for(lambda: midi_source("cl-midi-in") == {"footswitch:out"}, 10, "--midi-in's connection")
    unplug(footswitch)
    footswitch = plug_footswitch()
    wait_for(lambda: midi_source("cl-midi-in") == {"footswitch:out"}, 10, "--midi-in's connection after a replug")

    # A patchbay's changes hold: the connection it made is made again after a replug, the one it
    # removed is not, once live has had the time to tell a removal from a program going away.
    subprocess.run(["jack_connect", "footswitch:out", "cl-default:midi_in"], env=session.env, check=True, timeout=10)
    subprocess.run(["jack_disconnect", "footswitch:out", "cl-midi-in:midi_in"], env=session.env, check=True, timeout=10)
    holds_throughout(lambda: midi_source("cl-midi-in") == set(), 2, "the connection a patchbay removed stays removed")
    unplug(footswitch)
    plug_footswitch()
    wait_for(lambda: midi_source("cl-default") == {"footswitch:out"}, 10, "the patchbay's connection after a replug")
    holds_throughout(lambda: midi_source("cl-midi-in") == set(), 1, "the removed connection after a replug")

    for period in (256, 64):
        if period != 256:
            set_period(session, period)
        for client in ("cl-settings", "cl-state"):
            # A rig of a new name each time: live keeps the connections a patchbay made, so it would
            # make the last rig's again to a new one of the same name while that one starts.
            out = play(session, take, f"rig-{client}-{period}", ["--connect", client])
            check_matches_render(out, take.rendered(SETTINGS), f"{client} at {period}-sample periods")


def footswitch_events(number, presses):
    """(seconds, channel, number, value) of a momentary footswitch on channel 1: each press is (down at, up at)."""
    return [event for down, up in presses for event in ((down, 1, number, 127), (up, 1, number, 0))]


# Each case: live's options, the events (seconds into the take, channel, number, value), and what
# the output must be in stretches of the take: the input itself, or render with settings.
SETTLE = 0.3  # crossfades and control smoothing are done by then
MIDI_CASES = {
    "bypass-momentary": (["--cc", "bypass=64"], footswitch_events(64, [(0.3, 0.4)]),
                         [(0.0, 0.3, SETTINGS), (0.3 + SETTLE, 1.5, "input")]),
    "bypass-momentary-twice": (["--cc", "bypass=64"], footswitch_events(64, [(0.3, 0.4), (0.7, 0.8)]),
                               [(0.3 + SETTLE, 0.7, "input"), (0.7 + SETTLE, 1.5, SETTINGS)]),
    "bypass-latching": (["--cc", "bypass=64"], [(0.3, 1, 64, 127), (0.9, 1, 64, 0)],
                        [(0.3 + SETTLE, 0.9, "input"), (0.9 + SETTLE, 1.5, SETTINGS)]),
    "voice-momentary": (["--cc", "voice=80"], footswitch_events(80, [(0.3, 0.35)]),
                        [(0.0, 0.3, SETTINGS), (0.3 + SETTLE, 1.5, SETTINGS + ["--voice", "off"])]),
    "voice-latching": (["--cc", "voice=80"], [(0.3, 1, 80, 127), (0.9, 1, 80, 0)],
                       [(0.3 + SETTLE, 0.9, SETTINGS + ["--voice", "off"]), (0.9 + SETTLE, 1.5, SETTINGS + ["--voice", "pick"])]),
    "tone-continuous": (["--cc", "tone=74"], [(0.3, 1, 74, 0)],
                        [(0.0, 0.3, SETTINGS), (0.3 + SETTLE, 1.5, SETTINGS + ["--tone", "-6"])]),
    "other-channel-ignored": (["--cc", "bypass=64", "--midi-channel", "2"], [(0.3, 1, 64, 127), (0.8, 2, 64, 127)],
                              [(0.0, 0.8, SETTINGS), (0.8 + SETTLE, 1.5, "input")]),
}


def midi(session):
    """MIDI control changes through JACK MIDI change the sound, for both kinds of footswitch. The
    cases run side by side, each with a live client of its own, started again should the harness
    drop a cycle, since a case changes its client's settings."""
    # Long periods: seven clients and their rigs wake fewer times a second on a busy machine.
    session.start_jack(period=512)
    take = Take(session, "take", 48000, 1.5, seed=2)
    for settings in [SETTINGS, SETTINGS + ["--voice", "off"], SETTINGS + ["--voice", "pick"], SETTINGS + ["--tone", "-6"]]:
        take.rendered(settings)  # rendered before the threads: the cache is not shared safely

    def run(name):
        options, events, _ = MIDI_CASES[name]
        cc = [item for s, channel, number, value in events for item in ("--cc", f"{take.frame(s)}:{channel}:{number}:{value}")]
        for attempt in range(1, HARNESS_ATTEMPTS + 1):
            client = f"{name}-{attempt}"
            live = session.live(client, "-q", "--no-connect", *SETTINGS, *options)
            out, complete = play_once(session, take, "rig-" + client, ["--connect", client, *cc])
            live.terminate()
            live.wait(timeout=5)
            if complete:
                return out
        raise Failure(f"{name}: the harness dropped cycles in each of {HARNESS_ATTEMPTS} attempts")

    with concurrent.futures.ThreadPoolExecutor(max_workers=len(MIDI_CASES)) as pool:
        outputs = dict(zip(MIDI_CASES, pool.map(run, MIDI_CASES)))

    for name, out in outputs.items():
        for begin, end, expected in MIDI_CASES[name][2]:
            reference = take.samples if expected == "input" else take.rendered(expected)
            what = f"{name}, {begin:.2f} to {end:.2f} s, " + ("the input" if expected == "input" else " ".join(expected))
            check_matches_render(out, reference, what, take.frame(begin), take.frame(end))


def restart(session):
    """JACK stopped and started again at another rate and period: the client is back with its
    connections, to ports named on the command line, and renders at the new rate."""
    session.start_jack(48000, 256)
    rig_ports = ["--in", "rig-player:take_1", "--in", "rig-player:take_2", "--out", "rig-recorder:out_1", "--out", "rig-recorder:out_2"]
    first = Take(session, "first", 48000, 0.5, seed=3)
    rig = subprocess.Popen([session.rig, "play-record", "--name", "rig", "--take", first.raw, "--record", session.path("first.f32")],
                           env=session.env, stdout=subprocess.PIPE, text=True)
    session.processes.append(rig)
    wait_for(lambda: "rig-recorder:out_2" in (session.jack_lsp() or ""), 10, "the rig's ports")
    live = session.live("cl", "-q", *SETTINGS, *rig_ports)
    check(rig.wait(timeout=30) == 0, "the rig did not record")
    out, complete = recorded(session.path("first.f32"), first)
    # Played again, the rig's new ports are connected again by live, as it keeps its connections.
    out = out if complete else play(session, first, "rig")
    check_matches_render(out, first.rendered(SETTINGS), "connected by --in and --out, at 48 kHz and 256-sample periods")

    session.stop_jack()
    wait_for(lambda: "went away" in session.log("cl.err"), 5, "live to notice the server gone")
    check(live.poll() is None, "live stopped with the server")

    session.start_jack(44100, 128)
    second = Take(session, "second", 44100, 0.5, seed=4)
    # The rig plays only once its ports are connected, and its two channels differ: matching render
    # shows each restored connection in its place.
    out = play(session, second, "rig")
    check_matches_render(out, second.rendered(SETTINGS), "after the restart, at 44.1 kHz and 128-sample periods")
    check(live.poll() is None, "live did not keep running")


def signals(session):
    """SIGTERM and SIGINT stop it with exit 0 within a second, printing the xruns; with --wait it
    waits for a server and starts when one comes; the status line shows on a terminal only."""
    def refused(name, message):
        result = subprocess.run([session.command, "live", "--name", name, "-q"], env=session.env, capture_output=True, text=True, timeout=10)
        check(result.returncode == 1 and result.stderr == f"copper-lantern: {message}\n", f"{name}: exit {result.returncode}, {result.stderr!r}")

    refused("cl-alone", "no JACK server is running; start one, or add --wait to wait for it")
    waiting = session.live("cl-wait", "--wait", "-q")
    wait_for(lambda: session.log("cl-wait.err") == "copper-lantern: no JACK server yet; waiting for one\n", 5, "--wait to say it waits")
    check(waiting.poll() is None, "--wait exited without a server")
    session.start_jack()
    wait_for(lambda: "cl-wait:out_2" in (session.jack_lsp() or ""), 5, "the waiting client to start")
    # A name in use is refused, not altered: patchbays and --in and --out name ports by it.
    refused("cl-wait", 'the JACK server refused a client named "cl-wait"; if one runs already, choose another name with --name')

    for name, signal_number in (("cl-term", signal.SIGTERM), ("cl-int", signal.SIGINT), ("cl-wait", signal.SIGTERM)):
        process = waiting if name == "cl-wait" else session.live(name, "-q")
        wait_for(lambda: f"{name}:out_2" in (session.jack_lsp() or ""), 5, f"{name} to start")
        process.send_signal(signal_number)
        try:
            code = process.wait(timeout=1.0)
        except subprocess.TimeoutExpired:
            raise Failure(f"{name}: still running a second after {signal.Signals(signal_number).name}")
        check(code == 0, f"{name}: exit {code} after {signal.Signals(signal_number).name}")
        check(re.search(r"^copper-lantern: \d+ xruns?$", session.log(name + ".out"), re.M), f"{name}: no xrun count at exit")
        said = "copper-lantern: no JACK server yet; waiting for one\n" if name == "cl-wait" else ""
        check(session.log(name + ".err") == said, f"{name}: said {session.log(name + '.err')!r}")

    # On a terminal, one status line rewritten in place.
    leader, follower = pty.openpty()
    process = subprocess.Popen([session.command, "live", "--name", "cl-tty"], env=session.env, stdout=follower, stderr=follower)
    session.processes.append(process)
    os.close(follower)
    seen = b""
    deadline = time.monotonic() + 5
    while b"samples, DSP" not in seen and time.monotonic() < deadline:
        seen += os.read(leader, 4096)
    process.send_signal(signal.SIGTERM)
    process.wait(timeout=5)
    check(re.search(rb"\r\x1b\[Kcopper-lantern live: 48000 Hz, 256 samples, DSP [0-9.]+ %, \d+ xruns?", seen), f"status line: {seen!r}")


BAD_INPUTS = [
    (["--cc", "sparkle=64"], "--cc: \"sparkle\" is not a control; choose in-level, voice, bite, attack, tone, out-level, bypass"),
    (["--cc", "bypass=120"], "--cc bypass: \"120\" is not a control change number; they are 0 to 119"),
    (["--cc", "bypass"], "--cc \"bypass\": give CONTROL=NUMBER, as in --cc bypass=64"),
    (["--cc", "bypass=64", "--cc", "voice=64"], "--cc voice: control change 64 is mapped twice"),
    (["--tone", "+7"], "--tone: +7 is out of range; Tone takes -6 to +6 dB"),
    (["--voice", "slap"], "--voice: \"slap\" is not a voice; choose off, pick, fingers"),
    (["--midi-channel", "17"], "--midi-channel 17 is out of range; channels are 1 to 16"),
    (["--sparkle"], "unknown option --sparkle"),
    (["--in", "nobody:nothing"], "--in \"nobody:nothing\": no such JACK port (jack_lsp lists them)"),
    (["--out", "system:capture_1"], "--out \"system:capture_1\": a port that gives audio; --out needs one that takes audio"),
    (["--in", "a", "--in", "b", "--in", "c"], "give --in and --out at most twice each: once for in_1/out_1, once for in_2/out_2"),
    (["--no-connect", "--out", "system:playback_1"], "--no-connect leaves every port unconnected; give it without --in, --out or --midi-in"),
    (["--midi-in", "nobody:nothing"], "--midi-in \"nobody:nothing\": no such JACK port (jack_lsp lists them)"),
    (["--midi-in", "system:capture_1"], "--midi-in \"system:capture_1\": not a MIDI port"),
    (["--name", "bass:live"], "--name \"bass:live\": a JACK client name has no colon and at most 64 bytes"),
    (["--midi-channel", "one"], "--midi-channel one is out of range; channels are 1 to 16"),
    (["--wait", "--quiet", "spare.wav"], "live takes no file; \"spare.wav\" is not an option"),
    (["--state", "{folder}/missing.bin"], "--state {folder}/missing.bin: cannot be read"),
    (["--state", "{folder}/short.bin"], "--state {folder}/short.bin: not a Copper Lantern state (12 bytes; a state is a 29-byte record with every value in range)"),
    (["--state", "{folder}/range.bin"], "--state {folder}/range.bin: not a Copper Lantern state (29 bytes; a state is a 29-byte record with every value in range)"),
    (["--state", "{folder}/nan.bin"], "--state {folder}/nan.bin: not a Copper Lantern state (29 bytes; a state is a 29-byte record with every value in range)"),
]


def bad_input(session):
    """Each bad input: exit 2, its one line, and nothing of it registered in JACK."""
    session.start_jack()
    with open(session.path("short.bin"), "wb") as f:
        f.write(struct.pack("<iff", 1, 0.0, 2.0))
    with open(session.path("range.bin"), "wb") as f:
        f.write(struct.pack("<ififfffB", 1, 0.0, 7, 0.0, 2.39, 0.0, 0.0, 0))  # a voice that does not exist
    with open(session.path("nan.bin"), "wb") as f:
        f.write(struct.pack("<ififfffB", 1, 0.0, 1, float("nan"), 2.39, 0.0, 0.0, 0))

    watch = subprocess.Popen([session.rig, "watch-ports", "--name", "watch"], env=session.env, stdout=subprocess.PIPE, text=True)
    session.processes.append(watch)
    check(watch.stdout.readline().strip() == "watching", "the port watch did not start")
    for options, message in BAD_INPUTS:
        options = [option.format(folder=session.folder) for option in options]
        result = subprocess.run([session.command, "live", "--name", "cl-bad", *options], env=session.env, capture_output=True, text=True, timeout=20)
        expected = "copper-lantern: " + message.format(folder=session.folder) + "\n"
        check(result.returncode == 2, f"{options}: exit {result.returncode}, not 2 ({result.stderr.strip()})")
        check(result.stderr == expected, f"{options}: said {result.stderr!r}, not {expected!r}")
        check(result.stdout == "", f"{options}: printed {result.stdout!r}")
    watch.send_signal(signal.SIGTERM)
    registered, _ = watch.communicate(timeout=10)
    ours = [line for line in registered.splitlines() if "cl-bad" in line and not line.startswith("client ")]
    check(ours == [], f"ports registered by a refused start: {ours}")
    # Options are checked before the server is asked anything: only the port checks open a client.
    port_checks = sum(1 for options, message in BAD_INPUTS if "JACK port" in message or "a port that" in message or "MIDI port" in message)
    clients = registered.count("client cl-bad")
    check(clients == port_checks, f"{clients} refused starts opened a JACK client; only the {port_checks} port checks need one")


def realtime(session, watch_library):
    """The process callback neither allocates, locks nor calls the system, through MIDI controls
    and a period change: watched by a preloaded wrapper of the callback (allocator and mutex
    hooks) under strace. The same watch on a misbehaving client catches each of the three. Nothing
    in live opens a network socket or writes under the home folder (no usage data)."""
    session.start_jack(48000, 1024)
    take = Take(session, "take", 48000, 1.0, seed=5)

    def traced(name, arguments):
        # Preloaded into the traced program only, not into strace.
        tracer = session.start(["strace", "-f", "-qq", "-o", session.path(name + ".trace"), "-E", "LD_PRELOAD=" + watch_library,
                                "-E", "COPLAN_WATCH_REPORT=" + session.path(name + ".report"), *arguments], name)
        children = f"/proc/{tracer.pid}/task/{tracer.pid}/children"
        wait_for(lambda: open(children).read().split(), 10, f"strace to start {name}")
        session.traced[tracer.pid] = int(open(children).read().split()[0])
        return tracer

    def stop_traced(tracer):
        """SIGTERM to the traced program, whose exit strace then reports as its own."""
        os.kill(session.traced[tracer.pid], signal.SIGTERM)
        tracer.wait(timeout=10)

    def report(name):
        return dict((key, int(value)) for key, value in (line.split() for line in session.log(name + ".report").splitlines()))

    def calls_inside_callback(name):
        """System calls made between the markers the watch puts around each callback, per thread."""
        inside, found = {}, []
        for line in session.log(name + ".trace").splitlines():
            thread, call = line.split(maxsplit=1)
            if "getpgid(1000001" in call:
                inside[thread] = True
            elif "getpgid(1000002" in call:
                inside[thread] = False
            elif inside.get(thread) and not call.startswith(("<... getpgid resumed>", "---", "+++")):
                found.append(call)
        return found

    live = traced("live", [session.command, "live", "--name", "cl", "-q", "--no-connect", "--cc", "bypass=64", "--cc", "voice=80",
                           "--cc", "tone=74", *SETTINGS])
    wait_for(lambda: "cl:out_2" in (session.jack_lsp() or ""), 20, "live under strace to start")
    events = footswitch_events(64, [(0.1, 0.2)]) + footswitch_events(80, [(0.3, 0.9)]) + [(0.5, 1, 74, 100)]
    cc = [item for s, channel, number, value in events for item in ("--cc", f"{take.frame(s)}:{channel}:{number}:{value}")]
    out, complete = play_once(session, take, "rig", ["--connect", "cl", "--deadline", "30", *cc])
    # The tap on the bypass switch reached the processor in a watched cycle: the input comes back.
    check(complete, "the harness dropped a cycle under strace")
    check_matches_render(out, take.samples, "bypassed by a footswitch under the watch", take.frame(0.1 + SETTLE))
    set_period(session, 512)
    play_once(session, take, "rig", ["--connect", "cl", "--deadline", "30", *cc])
    stop_traced(live)
    check(live.returncode == 0, "live under strace did not stop cleanly")

    seen = report("live")
    check(seen["cycles"] > 100, f"the watch saw only {seen['cycles']} cycles")
    check(seen["allocations"] == 0 and seen["frees"] == 0 and seen["locks"] == 0, f"the process callback: {seen}")
    inside = calls_inside_callback("live")
    check(inside == [], f"system calls inside the process callback: {inside[:5]}")
    trace = session.log("live.trace")
    check(not re.search(r"socket\(AF_INET6?,", trace), "live opened a network socket")
    written = [path for path in re.findall(r'openat\(AT_FDCWD, "([^"]+)", O_[A-Z_|]*(?:O_WRONLY|O_RDWR)', trace)
               if path.startswith(session.folder)]
    check(written == [], f"live wrote under its home: {written}")
    check(not os.path.exists(os.path.join(session.folder, "Kestrel Works")), "live created the settings folder")
    print(f"live: {seen['cycles']} cycles watched, none allocated, locked or called the system")

    bad = traced("bad", [session.rig, "misbehave", "--name", "bad"])
    wait_for(lambda: os.path.exists(session.path("bad.trace")) and "getpgid(1000002)" in session.log("bad.trace"), 20, "the misbehaving client to run")
    stop_traced(bad)
    caught = report("bad")
    check(caught["allocations"] > 0 and caught["frees"] > 0 and caught["locks"] > 0, f"the watch missed the misbehaviour: {caught}")
    check(any(call.startswith("getpid(") for call in calls_inside_callback("bad")), "the trace missed the misbehaving callback's system call")


GROUPS = {"matches-render": matches_render, "midi": midi, "restart": restart, "signals": signals, "bad-input": bad_input, "realtime": realtime}


def main():
    if len(sys.argv) < 4 or sys.argv[1] not in GROUPS:
        sys.exit(__doc__)
    group, command, rig = sys.argv[1:4]
    session = Session(os.path.abspath(command), os.path.abspath(rig))
    try:
        if group == "realtime":
            realtime(session, os.path.abspath(sys.argv[4]))
        else:
            GROUPS[group](session)
    except Failure as failure:
        session.fail_with(failure)
    finally:
        session.close()
    print(f"live {group}: passed")


if __name__ == "__main__":
    main()
