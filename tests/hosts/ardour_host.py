#!/usr/bin/python3
"""The LV2 plugin in Ardour 7 (Debian 12's 7.3), driven headless through Ardour's own Lua session
tool (ardour7-lua) on its dummy backend, by ardour/session.lua.

    ardour_host.py BUILD_DIR

Ardour must see the parameters with their real defaults and the plugin's latency, compensate it,
sound as zelmor-render does (from the first sample) with settings, with each factory preset
chosen by name and after the session is saved and opened again, and pass the input through in
time while bypassed, by the plugin's lv2:enabled port or by Ardour's own deactivation.

The track's sound is taken with Ardour's bounce with processing (Track:bounce_range), which runs
the track's chain, the plugin included, and trims the latency Ardour compensates. Ardour 7.3's
export (Session:simple_export and ardour7-export) is not used: headless, on the dummy or a JACK
backend, with or without any plugin, it aborts on a corrupted heap or hangs in 1 to 7 runs of 15.

Ardour does not reset a plugin before a bounce: the plugin goes on from where the last one left
it, as a plugin in a playing session does. Each bounce here is preceded by the reset a user has
at hand, deactivating and activating the plugin (LV2 deactivate and activate), so that it can be
compared with zelmor-render's output from the first sample.
"""

import os
import pathlib
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ElementTree

from hostkit import LV2_URI as URI, Build, factory_program_names, lv2_ports, read_float_wav, test_signal, write_float_wav

HERE = pathlib.Path(__file__).resolve().parent
SCRIPT = HERE / "ardour" / "session.lua"
RATE, FRAMES = 48000, 48000
EXACT = 1e-6
ARDOUR_TIMEOUT = 120  # seconds for one ardour7-lua run (a run takes a few seconds)
SUPERCLOCK = 282240000  # Ardour 7's time unit, per second
SETTINGS = [("gain", 12), ("soft", 1), ("amt", 1), ("thres", -24), ("tract", 1)]
SAVED_PROGRAM, SAVED_CHANGE = "Factory/Warm Glue", ("out", -3)


class Processes:
    """Every process started here, each in a process group of its own, killed at the end."""

    def __init__(self):
        self.started = []

    def run(self, command, timeout, env=None, what=None):
        process = subprocess.Popen([str(c) for c in command], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                                   env=env, start_new_session=True)
        self.started.append(process)
        try:
            out, err = process.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.kill(process)
            process.communicate()
            raise RuntimeError("%s did not finish in %d s" % (what or command[0], timeout))
        return process.returncode, out, err

    @staticmethod
    def kill(process):
        if process.poll() is None:
            try:
                os.killpg(process.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            process.wait(timeout=10)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        for process in self.started:
            self.kill(process)


class Ardour:
    """A session folder and ardour7-lua runs on it, with a home of their own (Ardour writes its
    configuration and caches there) and the build's bundle as the only LV2 folder outside Ardour's."""

    def __init__(self, processes, build, tmp):
        self.processes, self.folder = processes, tmp / "session"
        home = tmp / "home"
        home.mkdir()
        self.env = dict(os.environ, HOME=str(home), XDG_CONFIG_HOME=str(home / ".config"),
                        XDG_CACHE_HOME=str(home / ".cache"), LV2_PATH=str(build.lv2))
        self.env.pop("DISPLAY", None)
        self.log = tmp / "ardour.log"

    def lua(self, *arguments):
        code, out, err = self.processes.run(["ardour7-lua", SCRIPT] + list(arguments), ARDOUR_TIMEOUT, self.env,
                                            "ardour7-lua %s" % arguments[0])
        with open(self.log, "a") as log:
            log.write("$ ardour7-lua %s\n%s\n%s\n" % (" ".join(map(str, arguments)), out, err))
        # Ardour's remarks about the plugin, shown whatever the outcome.
        for line in (out + err).splitlines():
            if re.search(r"zelmor|quorvell|lv2", line, re.I) and not line.startswith(("PARAM", "VALUES", "BOUNCE", "PRESET")):
                print("ardour: " + line)
        if code != 0 or "DONE" not in out and arguments[0] == "run":
            raise RuntimeError("ardour7-lua %s exited %d:\n%s\n%s" % (arguments[0], code, out[-3000:], err[-3000:]))
        return out

    def create(self):
        self.lua("create", self.folder, "session")

    def play(self, plan, name):
        path = self.folder.parent / (name + ".plan")
        path.write_text("".join("\t".join(str(w) for w in step) + "\n" for step in plan))
        return self.lua("run", self.folder, "session", path)

    def place_audio(self, source):
        """The input as a region at the start of the track: its channels as the session's own
        mono float files, with the entries Ardour itself writes for a recorded or imported take."""
        channels, samples = read_float_wav(source)
        frames = len(samples) // channels
        audio = next((self.folder / "interchange").glob("*/audiofiles"))
        session_file = self.folder / "session.ardour"
        tree = ElementTree.parse(session_file)
        root = tree.getroot()
        first = int(root.get("id-counter")) + 1
        ids = [str(first + i) for i in range(channels + 2)]
        root.set("id-counter", str(first + channels + 2))
        for c in range(channels):
            name = "input-%d.wav" % c
            write_float_wav(audio / name, [lambda i, c=c: samples[i * channels + c]], RATE, frames)
            ElementTree.SubElement(root.find("Sources"), "Source", {
                "name": name, "type": "audio", "flags": "", "id": ids[c], "natural-position": "a0", "channel": "0",
                "origin": "", "gain": "1"})
        region = {"name": "input", "muted": "0", "opaque": "1", "locked": "0", "video-locked": "0", "automatic": "0",
                  "whole-file": "1", "import": "0", "external": "0", "sync-marked": "0", "left-of-split": "0",
                  "right-of-split": "0", "hidden": "0", "position-locked": "0", "valid-transients": "0", "start": "a0",
                  "length": "a%d@a0" % (frames * SUPERCLOCK // RATE), "sync-position": "a0", "ancestral-start": "a0",
                  "ancestral-length": "a0@a0", "stretch": "1", "shift": "1", "layering-index": "0", "tags": "",
                  "contents": "0", "envelope-active": "0", "default-fade-in": "0", "default-fade-out": "0",
                  "fade-in-active": "0", "fade-out-active": "0", "scale-amplitude": "1", "type": "audio",
                  "first-edit": "nothing", "channels": str(channels)}
        for c in range(channels):
            region["source-%d" % c] = region["master-source-%d" % c] = ids[c]
        ElementTree.SubElement(root.find("Regions"), "Region", dict(region, id=ids[channels]))
        playlist = root.find("Playlists/Playlist[@name='Zelmor']")
        ElementTree.SubElement(playlist, "Region", dict(region, id=ids[channels + 1], name="input.1", **{"whole-file": "0"}))
        tree.write(session_file, encoding="UTF-8", xml_declaration=True)


def answers(out, kind):
    """The answers of one kind, as lists of fields."""
    return [line.split("\t")[1:] for line in out.splitlines() if line.startswith(kind + "\t")]


def bounced(out):
    """Each bounce's channels, by its name, interleaved as zelmor-render writes them."""
    result = {}
    for name, *paths in answers(out, "BOUNCE"):
        channels = [read_float_wav(p)[1] for p in paths]
        result[name] = [v for frame in zip(*channels) for v in frame] if len(channels) == 2 else []
    return result


def values(out):
    return {fields[0]: dict(f.split("=", 1) for f in fields[1:]) for fields in answers(out, "VALUES")}


class Check:
    def __init__(self, build, processes, tmp, source):
        self.build, self.processes, self.tmp, self.source = build, processes, tmp, source
        self.problems = []
        self.parameters = build.listed_parameters()  # ID, name, range, default
        # The names hosts show are the ports' (lv2info's), which need not be the renderer's.
        names = {port.get("Symbol"): port.get("Name") for port in lv2_ports(build)[1]}
        self.name_of = {pid: names.get(pid) for pid, *_ in self.parameters}

    def fail(self, text):
        self.problems.append(text)

    def render(self, settings=(), preset=None):
        """zelmor-render's aligned output (the latency trimmed, as Ardour compensates it)."""
        output = self.tmp / "reference.wav"
        command = [self.build.render, "--float", "--quiet"]
        if preset:
            command += ["--preset", preset]
        for pid, value in settings:
            command += ["--set", "%s=%s" % (pid, value)]
        code, _, err = self.processes.run(command + [self.source, output], 60, what="zelmor-render")
        if code != 0:
            raise RuntimeError("zelmor-render: " + err)
        return read_float_wav(output)[1]

    def compare(self, what, hosted, reference):
        """The largest difference from the first sample; if beyond EXACT, the frame offset (within
        ±256) that fits best, to tell a misalignment from a different sound."""
        if not hosted or len(hosted) != len(reference):
            self.fail("%s: %d samples from Ardour, %d from the reference" % (what, len(hosted or []), len(reference)))
            return
        difference = max(abs(a - b) for a, b in zip(hosted, reference))
        note = ""
        if difference > EXACT:
            offset = min(range(-256, 257), key=lambda o: self.shifted_difference(hosted, reference, o))
            note = " (best fit %+d frames: %.3g)" % (offset, self.shifted_difference(hosted, reference, offset))
            self.fail("%s: the output differs from the reference by %.3g%s" % (what, difference, note))
        print("%s: largest difference %.3g%s" % (what, difference, note))

    @staticmethod
    def shifted_difference(hosted, reference, offset):
        frames = len(reference) // 2
        lo, hi = max(0, -offset), min(frames, frames - offset)
        return max(abs(hosted[2 * (i + offset) + c] - reference[2 * i + c]) for i in range(lo, hi) for c in (0, 1))

    def port_value(self, pid, value):
        """A parameter's value as a port carries it (a choice by its index)."""
        value_range = next(r for p, _, r, _ in self.parameters if p == pid)
        if "|" in value_range and value_range != "0|1":
            return float(value_range.split("|").index(value)) if value in value_range.split("|") else float(value)
        return float(value)

    def preset_values(self):
        """Each factory preset's port values by ID, from the bundle's presets.ttl (what Ardour applies)."""
        text = (self.build.lv2_bundle / "presets.ttl").read_text()
        presets = {}
        for block in re.split(r"\n(?=<[^>]+:preset\d+>)", text):
            label = re.search(r'rdfs:label "([^"]*)"', block)
            if label:
                presets[label.group(1)] = {s: float(v) for s, v in re.findall(
                    r'lv2:symbol "(\w+)" ; pset:value ([-+0-9.eE]+)', block)}
        return presets

    def expect_values(self, what, seen, expected):
        """Ardour's values (by parameter name) against expected port values (by ID)."""
        wrong = []
        for pid, value in expected.items():
            shown = seen.get(self.name_of[pid])
            if shown is None or abs(float(shown) - value) > 1e-5 * max(1.0, abs(value)):
                wrong.append("%s=%s (expected %g)" % (pid, shown, value))
        if wrong:
            self.fail("%s: Ardour's values %s" % (what, ", ".join(wrong)))


def reset():
    """Ardour's deactivation and activation of the plugin: LV2 deactivate and activate."""
    return [("active", 0), ("active", 1)]


def main():
    if shutil.which("ardour7-lua") is None:
        print("Ardour 7 is not installed (no ardour7-lua): apt-get install ardour")
        return 77
    build = Build(sys.argv[1])
    with tempfile.TemporaryDirectory() as tmp, Processes() as processes:
        tmp = pathlib.Path(tmp)
        source = tmp / "in.wav"
        test_signal(source, RATE, FRAMES / RATE)
        check = Check(build, processes, tmp, source)
        try:
            run_checks(check, Ardour(processes, build, tmp))
        except (RuntimeError, OSError, StopIteration) as error:
            check.fail(str(error))
        for problem in check.problems:
            print("FAIL " + problem)
        if check.problems and (tmp / "ardour.log").exists():
            print("--- Ardour's output (the end) ---\n" + (tmp / "ardour.log").read_text()[-6000:])
        return 1 if check.problems else 0


def run_checks(check, ardour):
    name_of, parameters = check.name_of, check.parameters
    presets = check.preset_values()
    programs = factory_program_names()
    if sorted(presets) != programs or any(sorted(v) != sorted(name_of) for v in presets.values()):
        check.fail("presets.ttl: %d presets, expected %d with every parameter" % (len(presets), len(programs)))

    ardour.create()
    ardour.place_audio(check.source)

    # One session run: the plugin added, described, played with settings, bypassed two ways,
    # every factory preset by name, and a program with a change saved.
    plan = [("add",), ("describe",), ("latency",)] + reset() + [("bounce", "defaults", FRAMES)]
    plan += [("set", name_of[pid], value) for pid, value in SETTINGS] + [("values", "settings")]
    plan += reset() + [("bounce", "settings", FRAMES)]
    plan += [("enable", 0)] + reset() + [("bounce", "enabled off", FRAMES), ("enable", 1)]
    plan += [("active", 0), ("bounce", "deactivated", FRAMES), ("active", 1)]
    plan += reset() + [("bounce", "settings again", FRAMES)]
    for i, program in enumerate(programs):
        plan += [("preset", program), ("values", program)] + reset() + [("bounce", "preset %d" % i, FRAMES)]
    plan += [("preset", SAVED_PROGRAM), ("set", name_of[SAVED_CHANGE[0]], SAVED_CHANGE[1])] + reset()
    plan += [("bounce", "saved", FRAMES), ("values", "saved"), ("save",)]
    out = ardour.play(plan, "first")

    # 1. The parameters Ardour shows: the parameters in the table's order, each with its range,
    # its default, and that default as its value; the bypass and the latency as ports.
    shown = answers(out, "PARAM")
    inputs = [p for p in shown if p[2] == "in"]
    print("Ardour shows %d control ports: %s" % (len(shown), ", ".join("%s=%s" % (p[1], p[6]) for p in shown)))
    if [p[1] for p in inputs[:len(parameters)]] != [name_of[pid] for pid, *_ in parameters]:
        check.fail("Ardour's control inputs %r, expected the parameters in order" % [p[1] for p in inputs])
    for (pid, _, value_range, default), port in zip(parameters, inputs):
        name = name_of[pid]
        if "|" in value_range and value_range != "0|1":
            low, high = 0.0, float(len(value_range.split("|")) - 1)
        else:
            low, high = (float(v) for v in value_range.replace("|", "..").split(".."))
        expected = (low, high, check.port_value(pid, default), check.port_value(pid, default))
        got = tuple(float(v) for v in port[3:7])
        if any(abs(g - e) > 1e-5 for g, e in zip(got, expected)):
            check.fail("%s: Ardour shows minimum, maximum, default, value %s, expected %s" % (name, got, expected))
    by_name = {p[1]: p for p in shown}
    if "Enabled" not in by_name or by_name["Enabled"][2:7] != ["in", "0", "1", "1", "1"]:
        check.fail("the host's bypass port as Ardour shows it: %r" % by_name.get("Enabled"))

    # 2. The latency: what the plugin reports (as zelmor-render computes it) and what Ardour
    # takes for the track; the bounces below show it compensated.
    code, printed, _ = check.processes.run([check.build.render, "--print-latency", check.source], 60, what="zelmor-render")
    expected_latency = int(printed.split()[0]) if code == 0 and printed.split() else -1
    latency = answers(out, "LATENCY")
    print("latency: plugin %s, track %s, zelmor-render %d" % (latency[0][0], latency[0][1], expected_latency))
    if expected_latency <= 0 or latency[0][:2] != [str(expected_latency)] * 2:
        check.fail("latency: Ardour has plugin %s, track %s; zelmor-render says %d" % (latency[0][0], latency[0][1], expected_latency))
    if by_name.get("Latency", [None] * 7)[6] != str(expected_latency):
        check.fail("the latency port reads %r" % by_name.get("Latency"))

    # 3. The sound with settings set through Ardour's controls.
    sounds, seen = bounced(out), values(out)
    dry = read_float_wav(check.source)[1]
    check.compare("defaults", sounds.get("defaults"), check.render())
    check.expect_values("settings", seen.get("settings", {}), {pid: float(v) for pid, v in SETTINGS})
    with_settings = check.render(SETTINGS)
    check.compare("settings " + " ".join("%s=%s" % s for s in SETTINGS), sounds.get("settings"), with_settings)

    # 5. The host's bypass: the plugin's lv2:enabled port (what Ardour's processor box switches
    # for a plugin that has one), and Ardour's own deactivation. Either way the input in time.
    enable = answers(out, "ENABLE")
    deactivated = None
    for line in out.splitlines():
        if line.startswith("ACTIVE\t0"):
            deactivated = line.split("\t")[1:]
        elif line.startswith("BOUNCE\tdeactivated\t"):
            break
    print("enabled port off: Ardour says enabled %s, active %s, plugin latency %s, track %s" % tuple(enable[0][1:5]))
    print("deactivated: Ardour says enabled %s, active %s, plugin latency %s, track %s" % tuple(deactivated[1:5]))
    if enable[0][1:3] != ["false", "true"]:
        check.fail("Ardour did not switch the plugin's own bypass: %r" % enable[0])
    check.compare("bypassed (lv2:enabled = 0), against the input", sounds.get("enabled off"), dry)
    check.compare("deactivated by Ardour, against the input", sounds.get("deactivated"), dry)
    check.compare("enabled and active again", sounds.get("settings again"), with_settings)

    # 4. Each factory preset by name through Ardour's preset interface: its values and its sound.
    loaded = {fields[0]: fields for fields in answers(out, "PRESET")}
    for i, program in enumerate(programs):
        if loaded.get(program, [None] * 3)[2] != program:
            check.fail("preset %s: Ardour's last preset %r" % (program, loaded.get(program)))
        check.expect_values("preset " + program, seen.get(program, {}), presets.get(program, {}))
        check.compare("preset " + program, sounds.get("preset %d" % i), check.render(preset=program))

    # 6. Saved, closed and opened again in a new process: the values, the sound, and what the
    # session file keeps (the port values, the last preset and the plugin's state).
    saved_sound = check.render([SAVED_CHANGE], SAVED_PROGRAM)
    saved_values = dict(presets.get(SAVED_PROGRAM, {}), **{SAVED_CHANGE[0]: float(SAVED_CHANGE[1])})
    check.compare("%s with %s=%s, before saving" % (SAVED_PROGRAM, *SAVED_CHANGE), sounds.get("saved"), saved_sound)
    check.expect_values("before saving", seen.get("saved", {}), saved_values)
    inspect_session(check, ardour.folder / "session.ardour", saved_values)

    out = ardour.play([("find",), ("values", "reopened"), ("latency",)] + reset() + [("bounce", "reopened", FRAMES)], "reopen")
    check.expect_values("reopened", values(out).get("reopened", {}), saved_values)
    print("reopened latency: plugin %s, track %s" % tuple(answers(out, "LATENCY")[0][:2]))
    check.compare("the session opened again", bounced(out).get("reopened"), saved_sound)


def inspect_session(check, session_file, expected):
    root = ElementTree.parse(session_file).getroot()
    processor = root.find(".//Processor[@type='lv2'][@unique-id='%s']" % URI)
    if processor is None:
        check.fail("the saved session has no %s processor" % URI)
        return
    lv2 = processor.find("lv2")
    ports = {p.get("symbol"): float(p.get("value")) for p in lv2.findall("Port")}
    print("saved session: active=%s, last preset %r, ports %s" % (processor.get("active"), lv2.get("last-preset-label"), ports))
    wrong = ["%s=%s (expected %g)" % (pid, ports.get(pid), v) for pid, v in expected.items()
             if ports.get(pid) is None or abs(ports[pid] - v) > 1e-5 * max(1.0, abs(v))]
    if wrong or ports.get("enabled") != 1.0:
        check.fail("the saved session's ports: %s, enabled=%s" % (", ".join(wrong), ports.get("enabled")))
    state = session_file.parent / "plugins" / processor.get("id") / lv2.get("state-dir", "-") / "state.ttl"
    text = state.read_text().replace('\\"', '"') if state.exists() else ""
    program = re.search(r'ProgramName="([^"]*)"', text)
    kept = {pid: float(v) for pid, v in re.findall(r'<PARAM id="(\w+)" value="([^"]*)"', text)}
    print("saved plugin state %s: program %r, %s=%s" % (state.relative_to(session_file.parent),
          program and program.group(1), SAVED_CHANGE[0], kept.get(SAVED_CHANGE[0])))
    # The program's name, marked as edited once a value moved away from it, and every value.
    wrong = ["%s=%s (expected %g)" % (pid, kept.get(pid), v) for pid, v in expected.items()
             if kept.get(pid) is None or abs(kept[pid] - v) > 1e-5 * max(1.0, abs(v))]
    if not program or program.group(1) != SAVED_PROGRAM.split("/")[1] + "*" or wrong:
        check.fail("the saved plugin state (%s): program %r, values %s" % (state, program and program.group(1), wrong))

sys.exit(main())
