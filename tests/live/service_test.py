#!/usr/bin/env python3
"""The live command's systemd user service, run as systemd runs it: the unit's ExecStart read with
systemd's quoting, specifiers and variables, its EnvironmentFile's options put in (or none, when
the file is missing) or a command line of the user's own in a drop-in (systemctl --user edit), and
that command line started against a private dummy JACK server, then stopped with the unit's
KillSignal.

usage: service_test.py UNIT [--root DIR]
UNIT is an installed copper-lantern-live.service. With --root, the command it names is looked for
under DIR, as in a package unpacked there. %h and ~ are $HOME; what the test writes there (live.env,
a drop-in, a state file) it takes away again, with any folder it made for it.
"""
import os
import re
import signal
import struct
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from live_test import Failure, Session, check, wait_for  # noqa: E402

STOP_SECONDS = 1.0  # the command's promise on SIGTERM


# --- systemd's reading of a unit, for what this unit uses; anything else is refused, not guessed --

def expand_specifiers(value, home):
    def specifier(match):
        letter = match.group(1)
        if letter == "%":
            return "%"
        if letter == "h":
            return home
        raise Failure(f"the unit uses the specifier %{letter}, which this test does not know")
    return re.sub(r"%(.)", specifier, value)


def read_unit(path, home, entries):
    """Adds the file's assignments to {(section, key): [values]}, an empty one clearing the list,
    as systemd.syntax(7) reads a unit and its drop-ins."""
    section, pending = None, ""
    with open(path) as f:
        for raw in f.read().splitlines():
            line = pending + raw.strip()
            pending = ""
            if line.endswith("\\"):
                pending = line[:-1] + " "
                continue
            if not line or line[0] in "#;":
                continue
            if line.startswith("["):
                section = line.strip("[]")
                continue
            check("=" in line and section, f"{path}: not a unit line: {line!r}")
            key, value = (side.strip() for side in line.split("=", 1))
            values = entries.setdefault((section, key), [])
            if value:
                values.append(expand_specifiers(value, home))
            else:
                values.clear()
    return entries


def one(entries, section, key, default=None):
    values = entries.get((section, key), [])
    check(len(values) <= 1, f"[{section}] {key} is given {len(values)} times")
    return values[0] if values else default


def unquote_words(text):
    """Words as systemd splits a command line: whitespace apart, quotes grouping, C escapes."""
    words, word, quote, position, in_word = [], "", None, 0, False
    escapes = {"n": "\n", "t": "\t", "\\": "\\", '"': '"', "'": "'", " ": " "}
    while position < len(text):
        char = text[position]
        if char == "\\":
            following = text[position + 1:position + 2]
            check(following in escapes, f"an escape this test does not know: \\{following}")
            word += escapes[following]
            position += 2
            in_word = True
            continue
        if quote:
            if char == quote:
                quote = None
            else:
                word += char
        elif char in "\"'":
            quote, in_word = char, True
        elif char.isspace():
            if in_word:
                words.append(word)
            word, in_word = "", False
        else:
            word += char
            in_word = True
        position += 1
    check(quote is None, f"an unclosed quote in {text!r}")
    if in_word:
        words.append(word)
    return words


def read_environment_file(path):
    """KEY=VALUE lines as systemd.exec(5) reads an EnvironmentFile: comments, quoted values."""
    variables = {}
    with open(path) as f:
        for line in f.read().splitlines():
            line = line.strip()
            if not line or line[0] in "#;":
                continue
            check("=" in line, f"{path}: not a variable: {line!r}")
            key, value = (side.strip() for side in line.split("=", 1))
            check(re.fullmatch(r"[A-Za-z_][A-Za-z0-9_]*", key), f"{path}: not a variable name: {key!r}")
            if value[:1] in ("'", '"'):
                check(len(value) >= 2 and value[-1] == value[0], f"{path}: an unclosed quote: {line!r}")
                value = value[1:-1]
            variables[key] = value
    return variables


def expand_variables(words, variables):
    """$NAME as a word of its own is split at whitespace into any number of words; ${NAME} is put
    into its word whole; $$ is a dollar sign."""
    expanded = []
    for word in words:
        whole = re.fullmatch(r"\$([A-Za-z_][A-Za-z0-9_]*)", word)
        if whole:
            expanded += variables.get(whole.group(1), "").split()
            continue
        word = re.sub(r"\$\{([A-Za-z_][A-Za-z0-9_]*)\}", lambda m: variables.get(m.group(1), ""), word)
        check(not re.search(r"\$(?!\$)", word.replace("$$", "")), f"a $ this test does not know in {word!r}")
        expanded.append(word.replace("$$", "$"))
    return expanded


class Service:
    """The unit as installed, with the user's drop-ins (systemctl --user edit): its command line
    for an environment, where it runs, how it stops."""

    def __init__(self, path, home, root):
        self.path, self.home, self.root = path, home, root
        self.dropins = os.path.join(home, ".config", "systemd", "user", os.path.basename(path) + ".d")
        self.load()

    def load(self):
        path, home = self.path, self.home
        self.entries = {}
        read_unit(path, home, self.entries)
        if os.path.isdir(self.dropins):
            for name in sorted(os.listdir(self.dropins)):
                if name.endswith(".conf"):
                    read_unit(os.path.join(self.dropins, name), home, self.entries)
        self.exec_start = one(self.entries, "Service", "ExecStart")
        check(self.exec_start, f"{path} has no ExecStart")
        check(self.exec_start[0] not in "@-:+!|", f"ExecStart has a prefix this test does not know: {self.exec_start}")
        files = self.entries.get(("Service", "EnvironmentFile"), [])
        check(len(files) == 1, f"the unit reads {len(files)} environment files; live.env is the one")
        self.optional_env = files[0].startswith("-")
        self.env_file = files[0].lstrip("-")
        self.kill_signal = getattr(signal, one(self.entries, "Service", "KillSignal", "SIGTERM"))
        directory = one(self.entries, "Service", "WorkingDirectory")
        self.directory = home if directory in ("~", "-~") else directory

    def command(self):
        variables = read_environment_file(self.env_file) if os.path.exists(self.env_file) else {}
        arguments = expand_variables(unquote_words(self.exec_start), variables)
        check(os.path.isabs(arguments[0]), f"ExecStart names no absolute path: {arguments[0]}")
        program = os.path.join(self.root, arguments[0].lstrip("/")) if self.root else arguments[0]
        check(os.access(program, os.X_OK), f"ExecStart names {arguments[0]}, which is not there to run ({program})")
        return [program, *arguments[1:]], variables


# --- the cases -------------------------------------------------------------------------------------

def start_server(session):
    """A private dummy server. A machine holds eight JACK servers at most, and other tests' come
    and go: a start refused for that is tried again until a place is free."""
    def started():
        try:
            session.start_jack()
            return True
        except Failure:
            refusal = session.log(f"jackd-{session.processes.index(session.jackd)}.err")
            session.jackd = None
            if "Too many servers already active" in refusal:
                print("the machine holds eight JACK servers already; trying again")
                return False
            raise
    wait_for(started, 90, "a place for a JACK server on this machine")


class Scratch:
    """Files the test writes into the home, and the folders it makes for them, all taken away again;
    a file of the user's is never replaced."""

    def __init__(self):
        self.files, self.folders = [], []

    def folder(self, path):
        missing = []
        while not os.path.isdir(path):
            missing.insert(0, path)
            path = os.path.dirname(path)
        for folder in missing:
            os.mkdir(folder)
            self.folders.append(folder)

    def write(self, path, content):
        self.folder(os.path.dirname(path))
        if path not in self.files:
            check(not os.path.exists(path), f"{path} exists already; the test would replace it")
            self.files.append(path)
        with open(path, "wb") as f:
            f.write(content)

    def remove(self, path):
        if os.path.exists(path):
            os.remove(path)

    def clean(self):
        for path in self.files:
            self.remove(path)
        for folder in reversed(self.folders):
            os.rmdir(folder)


# A state as the plug-in saves it: FINGERS, bite 35, tone -2.
STATE = struct.pack("<ififfffB", 1, -3.5, 2, 35.0, 2.39, -2.0, 0.0, 0)

# Each case: the live.env the user wrote (None: no file); the options on the service's own line,
# put there as systemctl --user edit does (None: none); whether the JACK server is up before the
# service starts; the client name to find, and the ports that name must show connected.
CASES = [
    ("boot before the server, no live.env", None, None, False, "copper-lantern",
     {"copper-lantern:in_1": {"system:capture_1"}, "copper-lantern:out_2": {"system:playback_2"}}),
    ("options from live.env", 'COPPER_LANTERN_LIVE_OPTIONS="--name pedal --no-connect --voice fingers --cc bypass=64"\n', None,
     True, "pedal", {"pedal:in_1": set(), "pedal:out_1": set()}),
    ("live.env with comments, server first", "# the board's sound\nCOPPER_LANTERN_LIVE_OPTIONS=--name board --out system:playback_2\n", None,
     True, "board", {"board:out_1": {"system:playback_2"}}),
    ("a state file with a space in its path, on the service's own line", None,
     '--name stage --no-connect --state "%h/My Sounds/stage.state"', True, "stage", {"stage:in_1": set()}),
]


def run_case(session, service, scratch, name, env_text, own_line, server_first, client, connected):
    if env_text is not None:
        scratch.write(service.env_file, env_text.encode())
    else:
        scratch.remove(service.env_file)
    dropin = os.path.join(service.dropins, "override.conf")
    if own_line is not None:
        program = unquote_words(service.exec_start)[0]
        scratch.write(os.path.join(service.home, "My Sounds", "stage.state"), STATE)
        scratch.write(dropin, f'[Service]\nExecStart=\nExecStart="{program}" live --wait -q {own_line}\n'.encode())
    service.load()
    arguments, variables = service.command()
    check(arguments[1:4] == ["live", "--wait", "-q"], f"{name}: the service runs {arguments[1:]}")
    if server_first and session.jackd is None:
        start_server(session)
    log = f"service-{len(session.processes)}"
    process = session.start(arguments, log, env={**session.env, "HOME": service.home, **variables}, cwd=service.directory)
    if session.jackd is None:
        wait_for(lambda: "waiting for one" in session.log(log + ".err") or process.poll() is not None, 5,
                 f"{name}: the service to wait for JACK")
        check(process.poll() is None, f"{name}: the service stopped without a server (exit {process.poll()}): {session.log(log + '.err')!r}")
        start_server(session)
    wait_for(lambda: all(port in session.connections() for port in connected) or process.poll() is not None, 10, f"{name}: {client} in JACK")
    check(process.poll() is None, f"{name}: exit {process.poll()} before {client} came up: {session.log(log + '.err')!r}")
    wait_for(lambda: all(session.connections().get(port) == ports for port, ports in connected.items()), 5,
             f"{name}: {client}'s connections {connected}, not {session.connections()}")
    process.send_signal(service.kill_signal)
    try:
        code = process.wait(timeout=STOP_SECONDS)
    except subprocess.TimeoutExpired:
        raise Failure(f"{name}: still running {STOP_SECONDS} s after {service.kill_signal.name}")
    check(code == 0, f"{name}: exit {code} after {service.kill_signal.name}: {session.log(log + '.err')!r}")
    scratch.remove(dropin)
    service.load()
    print(f"{name}: {' '.join(arguments[1:])} ran as {client} and stopped with 0")


def check_restart(session, service, scratch):
    """A failure is restarted, but not a bad option, which only fails again."""
    check(one(service.entries, "Service", "Restart") == "on-failure", "the service is not restarted after a failure")
    scratch.write(service.env_file, b"COPPER_LANTERN_LIVE_OPTIONS=--cc sparkle=64\n")
    arguments, variables = service.command()
    process = session.start(arguments, "service-bad", env={**session.env, "HOME": service.home, **variables}, cwd=service.directory)
    try:
        code = process.wait(timeout=10)
    except subprocess.TimeoutExpired:
        raise Failure("a bad option in live.env: still running after 10 s")
    kept = (one(service.entries, "Service", "RestartPreventExitStatus") or "").split()
    check(code == 2 and "2" in kept, f"a bad option in live.env exits {code}, and the service stops restarting on {kept}")
    print("a bad option in live.env: exit 2, which the service does not restart on")


def main():
    if len(sys.argv) not in (2, 4) or (len(sys.argv) == 4 and sys.argv[2] != "--root"):
        sys.exit(__doc__)
    session, scratch = Session(None, None), Scratch()
    try:
        service = Service(sys.argv[1], os.environ["HOME"], os.path.abspath(sys.argv[3]) if len(sys.argv) == 4 else None)
        check(service.optional_env, "the service needs live.env to start; it must start without one")
        check(not os.path.exists(service.env_file), f"{service.env_file} exists already; the test would replace it")
        check(not os.path.exists(service.dropins), f"{service.dropins} exists already; the test would change the service")
        # A user manager's services start in an existing home.
        scratch.folder(service.home)
        for case in CASES:
            run_case(session, service, scratch, *case)
        check_restart(session, service, scratch)
    except Failure as failure:
        session.fail_with(failure)
    finally:
        session.close()
        scratch.clean()
    print("the service's command line runs, finds its options, waits for JACK and stops cleanly")


if __name__ == "__main__":
    main()
