#!/usr/bin/python3
"""The LV2 plugin in Audacity (Debian 12's 3.2), driven through Audacity's scripting pipe
(mod-script-pipe) on the display the tests run on. Audacity's plugin scan takes the plugin as a
valid effect; applied to a 48 kHz float track and exported as a float WAV, it sounds as the
renderer plays the same values, each factory preset, and the host's bypass. Audacity does not
compensate an LV2 plugin's latency, so the renderer's output is taken with the latency left in.

    audacity_host.py BUILD_DIR

Skipped (exit 77) without audacity or an X display.

How Audacity 3.2 is driven here, and why:
- Its plugin scan runs in child processes (`audacity --host PORT`) that load the same modules,
  and mod-script-pipe in a child unlinks and recreates the FIFOs in /tmp while the main process
  waits on the ones it made: a pipe nobody can reach. So Audacity runs twice: first with the
  module disabled, for the scan alone; then, with nothing new to scan, with the module enabled.
- The FIFOs' names depend only on the user id: another Audacity of the same user steals them.
  The test refuses to run beside one, and checks that the FIFOs it opened are its Audacity's.
- Audacity 3.2 accepts "key=value" parameters for an LV2 effect, answers OK, and drops them
  (Effect::LoadSettingsFromString takes the VisitSettings path, which has no LV2 parameters).
  Values reach an LV2 effect through a user preset in pluginsettings.cfg (its LoadSettings wants
  the value of every control input port, keyed by the port's name) or a factory preset (applied
  by port values), both with "Use Preset".
- A command Audacity cannot carry out often opens a modal message box and answers nothing until
  it is closed: every wait on the pipe is bounded, and the windows then open are named.
"""

import base64
import errno
import os
import pathlib
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from hostkit import LV2_URI as URI, Build, largest_difference, lv2_ports, read_float_wav, run, test_signal, write_float_wav

AUDACITY = shutil.which("audacity")
SCRIPT_MODULE = pathlib.Path("/usr/lib/audacity/modules/mod-script-pipe.so")
PIPE_TO = "/tmp/audacity_script_pipe.to.%d" % os.getuid()
PIPE_FROM = "/tmp/audacity_script_pipe.from.%d" % os.getuid()
RATE = 48000  # hostkit's test signal's

# Values as the renderer's --set takes them (choices by name).
ENGAGED = {"gain": "12", "soft": "1", "amt": "1", "thres": "-24"}
SWITCHED = {"tract": "1", "imp": "0.5", "tun": "40", "gain": "6", "caps": "2", "bias": "0.5", "dw": "0.8", "hpf": "80",
            "air": "-6", "lift": "3", "out": "-3", "lnk": "0", "thres": "-30", "amt": "0.7", "reles": "Slow",
            "attak": "Fast"}

# Bounds on the waits, which add up to less than the test's time limit (300 s), so that a hang is
# reported here, by what was waited for. The scan and the start take seconds.
SCAN_SECONDS = 120       # Audacity's first start scans its own effects and this plugin
START_SECONDS = 60       # from the second start to an answer on the pipe
COMMAND_SECONDS = 60     # any one command (1 s of audio); a hang ends the run


class Failure(Exception):
    """Something that ends the run: a hang, Audacity gone, the pipe lost."""


def skip(reason):
    print(reason + ": skipped")
    sys.exit(77)


# Audacity's configuration files are wxFileConfig files: names and values are escaped.

def config_name(text):
    return "".join(c if c.isalnum() or c in "@_/-!.*%()" or ord(c) >= 127 else "\\" + c for c in text)


def config_value(text):
    quoted = text[:1].isspace() or text.startswith('"')
    body = "".join({"\n": "\\n", "\r": "\\r", "\t": "\\t", "\\": "\\\\"}.get(c, '\\"' if c == '"' and quoted else c)
                   for c in text)
    return '"%s"' % body if quoted else body


def read_config(path):
    """{section: {key: raw value}} of a wxFileConfig file (section names as written)."""
    sections = {"": {}}
    current = sections[""]
    for line in pathlib.Path(path).read_text(errors="replace").splitlines():
        if line.startswith("[") and line.rstrip().endswith("]"):
            current = sections.setdefault(line.strip()[1:-1], {})
        elif "=" in line:
            key, value = line.split("=", 1)
            current[key.strip()] = value.strip()
    return sections


def audacity_config(temp_dir, script_pipe):
    """audacity.cfg: no splash, projects kept in the test's folder, 48 kHz projects, WAV exported
    as 32-bit float (libsndfile's SF_FORMAT_FLOAT), and mod-script-pipe enabled or not (a module
    counts as the one the user chose only with its path and file time recorded)."""
    module_time = time.strftime("%Y-%m-%dT%H:%M:%S", time.localtime(SCRIPT_MODULE.stat().st_mtime))
    return "\n".join([
        "PrefsVersion=1.1.1r1",
        "[Version]", "Major=3", "Minor=2", "Micro=4",
        "[GUI]", "ShowSplashScreen=0",
        "[Directories]", "TempDir=" + config_value(str(temp_dir)),
        "[SamplingRate]", "DefaultProjectSampleRate=48000",
        "[FileFormats/ExportFormat_SF1_Type]", "WAV_10000=6",
        "[Module]", "mod-script-pipe=%d" % (1 if script_pipe else 0),
        "[ModulePath]", "mod-script-pipe=" + str(SCRIPT_MODULE),
        "[ModuleDateTime]", "mod-script-pipe=" + module_time, ""])


def user_presets(registry_entry, presets):
    """pluginsettings.cfg sections holding user presets of the plugin: each a "Parameters" string
    of "name=value" pairs, one for every control input port."""
    settings_id = "Effect_%s_%s_%s" % (registry_entry["EffectFamily"], registry_entry["Vendor"], registry_entry["Symbol"])
    group = "pluginsettings/base64:" + base64.b64encode(settings_id.encode()).decode()
    lines = []
    for name, ports in presets.items():
        parameters = " ".join('"%s=%s"' % (port, value) for port, value in ports.items())
        lines += ["[%s]" % config_name("%s/private/UserPresets/%s" % (group, name)), "Parameters=" + config_value(parameters)]
    return "\n".join(lines) + "\n"


def port_values(build, settings, enabled=1):
    """Every control input port's value by its name (as lv2info shows it), for the renderer's
    settings `settings`."""
    names = {port.get("Symbol"): port.get("Name") for port in lv2_ports(build)[1]}
    ports = {}
    for pid, _, value_range, default in build.listed_parameters():
        value = settings.get(pid, default)
        if "|" in value_range and value_range != "0|1":
            value = value_range.split("|").index(value)
        ports[names[pid]] = float(value)
    ports[names["enabled"]] = float(enabled)
    return ports


# Processes.

def children_of(pid):
    """(pid, command line) of each process whose parent is pid."""
    found = []
    for entry in pathlib.Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            stat = (entry / "stat").read_text()
            if int(stat[stat.rindex(")") + 2:].split()[1]) == pid:
                found.append((int(entry.name), (entry / "cmdline").read_bytes().replace(b"\0", b" ").decode(errors="replace")))
        except (OSError, ValueError):
            pass
    return found


def other_audacities():
    """Audacity processes of this user that this test did not start."""
    mine = os.getuid()
    found = []
    for entry in pathlib.Path("/proc").iterdir():
        try:
            if entry.name.isdigit() and (entry / "comm").read_text().strip() == "audacity" and entry.stat().st_uid == mine:
                found.append(int(entry.name))
        except OSError:
            pass
    return found


class Audacity:
    """Audacity started in a scratch home, in a session of its own (its plugin-scan children
    too), killed at the end whatever happens. It sees no LV2 plugin but this one: the machine's
    others would only lengthen its scan."""

    def __init__(self, home, log):
        env = dict(os.environ, HOME=str(home), XDG_CONFIG_HOME=str(home / ".config"), XDG_DATA_HOME=str(home / ".local" / "share"),
                   LV2_PATH=str(home / ".lv2"))
        self.log = open(log, "ab")
        self.process = subprocess.Popen([AUDACITY], env=env, stdin=subprocess.DEVNULL, stdout=self.log, stderr=self.log,
                                        start_new_session=True, cwd=str(home))
        self.pid = self.process.pid

    def alive(self):
        return self.process.poll() is None

    def stop(self):
        for sig, grace in ((signal.SIGTERM, 10), (signal.SIGKILL, 10)):
            try:
                os.killpg(self.pid, sig)
            except ProcessLookupError:
                break
            try:
                self.process.wait(timeout=grace)
                break
            except subprocess.TimeoutExpired:
                pass
        # The scan's children share the session: none outlives the test.
        try:
            os.killpg(self.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        self.log.close()


class ScriptPipe:
    """The client end of mod-script-pipe: a command per line; an answer ends with
    "BatchCommand finished: ..." and an empty line."""

    def __init__(self, audacity, seconds):
        deadline = time.time() + seconds
        while True:
            if not audacity.alive():
                raise Failure("Audacity exited (status %s) before its scripting pipe opened" % audacity.process.returncode)
            try:
                self.to = os.open(PIPE_TO, os.O_WRONLY | os.O_NONBLOCK)
                break
            except OSError as error:
                if error.errno not in (errno.ENXIO, errno.ENOENT):
                    raise
            if time.time() > deadline:
                raise Failure("no reader on %s after %d s: mod-script-pipe did not start, or a plugin scan child "
                              "(%s) took the pipe over" % (PIPE_TO, seconds, children_of(audacity.pid) or "none now"))
            time.sleep(0.25)
        self.source = os.open(PIPE_FROM, os.O_RDONLY | os.O_NONBLOCK)
        self.pending = b""
        # Both FIFOs must be those of the Audacity started here.
        for fd, path in ((self.to, PIPE_TO), (self.source, PIPE_FROM)):
            mine = os.fstat(fd)
            while not self._held_by(audacity.pid, mine):
                if time.time() > deadline:
                    raise Failure("%s is not held by the Audacity started here (pid %d)" % (path, audacity.pid))
                time.sleep(0.1)
        self.audacity = audacity
        # The pipe opens before Audacity can carry commands out: until then a command is answered
        # with a bare empty line, and nothing more ever comes for it. (A command carried out may
        # also begin its answer with an empty line, but goes on to "BatchCommand finished".)
        # A harmless command is sent until one is carried out.
        while True:
            os.write(self.to, b"SelectAll:\n")
            quiet_since = None
            while not re.search(rb"BatchCommand finished: \w+\n\n", self.pending):
                if time.time() > deadline:
                    raise Failure("Audacity's scripting pipe carried out no command within %d s (windows open: %s)"
                                  % (seconds, open_windows()))
                if not audacity.alive():
                    raise Failure("Audacity exited (status %s) before it took commands" % audacity.process.returncode)
                if select.select([self.source], [], [], 0.2)[0]:
                    self.pending += os.read(self.source, 65536)
                    quiet_since = time.time()
                elif self.pending == b"\n" and time.time() - quiet_since > 1.0:
                    break
            else:
                self.pending = b""
                break
            self.pending = b""
            time.sleep(0.5)

    @staticmethod
    def _held_by(pid, fifo):
        try:
            for fd in pathlib.Path("/proc/%d/fd" % pid).iterdir():
                try:
                    held = fd.stat()
                except OSError:
                    continue
                if (held.st_dev, held.st_ino) == (fifo.st_dev, fifo.st_ino):
                    return True
        except OSError:
            pass
        return False

    def command(self, text, seconds=COMMAND_SECONDS):
        """Sends a command; returns (ok, answer)."""
        os.write(self.to, (text + "\n").encode())
        deadline = time.time() + seconds
        while True:
            end = re.search(rb"BatchCommand finished: (\w+)\n\n", self.pending)
            if end:
                answer, self.pending = self.pending[:end.end()], self.pending[end.end():]
                answer = answer.decode(errors="replace").strip()
                print("> %s\n  %s" % (text, answer.replace("\n", "\n  ")))
                return end.group(1) == b"OK", answer
            if not self.audacity.alive():
                raise Failure("Audacity exited (status %s) during %r" % (self.audacity.process.returncode, text))
            left = deadline - time.time()
            if left <= 0:
                raise Failure("no answer to %r within %d s (windows open: %s)" % (text, seconds, open_windows()))
            if select.select([self.source], [], [], min(left, 0.5))[0]:
                chunk = os.read(self.source, 65536)
                if not chunk:
                    time.sleep(0.05)
                self.pending += chunk

    def close(self):
        for fd in (self.to, self.source):
            os.close(fd)


def open_windows():
    """The titles of the top-level windows on the display (what a modal dialog says)."""
    try:
        tree = run(["xwininfo", "-root", "-children"], timeout=10).stdout
    except (OSError, subprocess.TimeoutExpired):
        return "unknown"
    return sorted(set(re.findall(r'^\s+0x[0-9a-f]+ "([^"]+)"', tree, re.M))) or "none with a title"


def scanned_entry(home, audacity):
    """Waits for Audacity's first start to have scanned the plugin and its scan children to have
    ended; returns the plugin's section name and entry in pluginregistry.cfg."""
    registry = home / ".config" / "audacity" / "pluginregistry.cfg"
    deadline = time.time() + SCAN_SECONDS
    while time.time() < deadline and audacity.alive():
        if registry.exists():
            entries = [(name, entry) for name, entry in read_config(registry).items() if entry.get("Path") == URI]
            if entries and not [c for c in children_of(audacity.pid) if "--host" in c[1]]:
                return entries[0]
        time.sleep(0.5)
    raise Failure("Audacity's plugin scan did not register %s within %d s (Audacity %s; scan children %s)"
                  % (URI, SCAN_SECONDS, "running" if audacity.alive() else "exited", children_of(audacity.pid)))


def wav_format(path):
    """(format tag, bits, rate) of a WAV file."""
    data = pathlib.Path(path).read_bytes()
    position = 12
    while position + 8 <= len(data):
        chunk, size = data[position:position + 4], int.from_bytes(data[position + 4:position + 8], "little")
        if chunk == b"fmt ":
            body = data[position + 8:position + 8 + size]
            return int.from_bytes(body[0:2], "little"), int.from_bytes(body[14:16], "little"), int.from_bytes(body[4:8], "little")
        position += 8 + size + (size & 1)
    return None


def rendered(build, tmp, name, source, settings=None, preset=None):
    output = tmp / (name + ".wav")
    arguments = ["--raw", "--float", "--quiet"] + (["--preset", preset] if preset else [])
    for pid, value in (settings or {}).items():
        arguments += ["--set", "%s=%s" % (pid, value)]
    result = run([build.render] + arguments + [source, output], timeout=120)
    if result.returncode != 0:
        raise Failure("zelmor-render %s: %s" % (" ".join(arguments), result.stderr))
    return output


def delayed(tmp, source, frames):
    """The input delayed by `frames`, as a float WAV."""
    channels, samples = read_float_wav(source)
    columns = [samples[c::channels] for c in range(channels)]
    output = tmp / "delayed.wav"
    write_float_wav(output, [lambda i, column=column: column[i - frames] if i >= frames else 0.0 for column in columns],
                    RATE, len(columns[0]))
    return output


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    if not AUDACITY:
        skip("audacity is not installed")
    if not os.environ.get("DISPLAY"):
        skip("no display")
    if not SCRIPT_MODULE.exists():
        skip("Audacity's mod-script-pipe is not at %s" % SCRIPT_MODULE)
    others = other_audacities()
    if others:
        print("FAIL another Audacity of this user is running (pids %s): it would share the scripting pipe's FIFOs" % others)
        return 1

    # Stopped from outside (a time limit, ^C): the cleanup below still kills Audacity, which runs
    # in a session of its own.
    for stop in (signal.SIGTERM, signal.SIGINT):
        signal.signal(stop, lambda number, frame: sys.exit("stopped by signal %d" % number))

    build = Build(sys.argv[1])
    problems = []
    with tempfile.TemporaryDirectory(prefix="zelmor-audacity-") as tmp:
        tmp = pathlib.Path(tmp)
        home, projects = tmp / "home", tmp / "projects"
        config = home / ".config" / "audacity"
        for folder in (home / ".lv2", config, projects):
            folder.mkdir(parents=True)
        (home / ".lv2" / "Zelmor.lv2").symlink_to(build.lv2_bundle)
        source = tmp / "in.wav"
        test_signal(source)
        log = tmp / "audacity.log"
        audacity, pipe, fifos = None, None, []
        try:
            # The first start: the scan.
            (config / "audacity.cfg").write_text(audacity_config(projects, script_pipe=False))
            audacity = Audacity(home, log)
            section, entry = scanned_entry(home, audacity)
            audacity.stop()
            print("scan: [%s] %s" % (section, entry))
            expected = {"Valid": "1", "Enabled": "1", "EffectFamily": "LV2", "EffectType": "Process", "Name": "Zelmor"}
            if not section.startswith("pluginregistry/Effect/") or any(entry.get(k) != v for k, v in expected.items()):
                return report(problems + ["Audacity's scan did not take the plugin as a valid effect: [%s] %s" % (section, entry)], log)

            # The second start, with the presets that carry values and the scripting pipe.
            shutil.rmtree(projects)
            projects.mkdir()
            (config / "audacity.cfg").write_text(audacity_config(projects, script_pipe=True))
            cases = {"Engaged": (ENGAGED, 1), "Switched": (SWITCHED, 1), "HostBypass": (ENGAGED, 0)}
            settings_file = config / "pluginsettings.cfg"
            existing = settings_file.read_text() if settings_file.exists() else "pluginsettingsversion=1.0\n[pluginsettings]\n"
            settings_file.write_text(existing + user_presets(entry, {name: port_values(build, values, enabled)
                                                                      for name, (values, enabled) in cases.items()}))
            audacity = Audacity(home, log)
            pipe = ScriptPipe(audacity, START_SECONDS)
            fifos = [os.stat(PIPE_TO), os.stat(PIPE_FROM)]
            scanning = [c for c in children_of(audacity.pid) if "--host" in c[1]]
            if scanning:
                problems.append("Audacity scanned plugins again on its second start: %s" % scanning)

            latency = int(run([build.render, "--print-latency", source], timeout=60).stdout.split()[0])
            defaults = rendered(build, tmp, "defaults", source)
            runs = [("values %s (user preset)" % ENGAGED, "User Preset:Engaged", rendered(build, tmp, "engaged", source, ENGAGED)),
                    ("values %s (user preset)" % SWITCHED, "User Preset:Switched", rendered(build, tmp, "switched", source, SWITCHED))]
            programs = run([build.render, "--list-presets"], timeout=60).stdout.splitlines()
            if len(programs) < 2:
                problems.append("zelmor-render lists no factory programs: %r" % programs)
            runs += [("factory preset " + program, "Factory Preset:" + program,
                      rendered(build, tmp, "factory%02d" % number, source, preset=program)) for number, program in enumerate(programs)]
            # Last: a factory preset holds no value for the host's bypass, so one applied after
            # this would keep it off.
            runs.append(("the host's bypass (Enabled off) over %s: the input delayed by %d samples" % (ENGAGED, latency),
                         "User Preset:HostBypass", delayed(tmp, source, latency)))

            for what, preset, reference in runs:
                output = tmp / "audacity.wav"
                output.unlink(missing_ok=True)
                steps = ["SelectAll:", "RemoveTracks:", 'Import2: Filename="%s"' % source, "SelectAll:",
                         'Zelmor: "Use Preset=%s"' % preset, 'Export2: Filename="%s" NumChannels=2' % output]
                refused = None
                for step in steps:
                    ok, answer = pipe.command(step)
                    if not ok:
                        refused = "%s: %r answered %s" % (what, step, answer)
                        break
                if refused:
                    problems.append(refused)
                    continue
                fmt = wav_format(output) if output.exists() else None
                if fmt is None or fmt[0] not in (3, 0xFFFE) or fmt[1] != 32 or fmt[2] != RATE:
                    problems.append("%s: Audacity exported %s, not a 48 kHz 32-bit float WAV (format tag, bits, rate)" % (what, fmt))
                    continue
                difference = largest_difference(output, reference)
                print("%s: largest difference %.3g" % (what, difference))
                if difference > 1e-6:
                    note = " (the output is the defaults': the values were not applied)" if largest_difference(output, defaults) <= 1e-6 else ""
                    problems.append("%s: largest difference from the renderer %.3g%s" % (what, difference, note))
        except Failure as failure:
            problems.append(str(failure))
        finally:
            # Audacity first: on the client's close its pipe server makes new FIFOs, which would
            # then outlive it.
            if audacity:
                audacity.stop()
            if pipe:
                pipe.close()
            # The FIFOs this test's Audacity made, which it leaves behind.
            for path, made in zip((PIPE_TO, PIPE_FROM), fifos):
                try:
                    now = os.stat(path)
                    if (now.st_dev, now.st_ino) == (made.st_dev, made.st_ino):
                        os.unlink(path)
                except OSError:
                    pass
        return report(problems, log)


def report(problems, log):
    if problems and log.exists():
        print("Audacity's output (last lines):\n" + "\n".join(log.read_text(errors="replace").splitlines()[-30:]))
    for problem in problems:
        print("FAIL " + problem)
    return 1 if problems else 0


sys.exit(main())
