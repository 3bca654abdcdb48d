#!/usr/bin/python3
"""The LV2 bundle seen through hosts nobody on this project wrote: lilv's lv2info, serd/sord's
sordi and sord_validate, and jalv running the plugin in a (dummy) JACK graph.

    lv2_hosts.py CHECK BUILD_DIR      CHECK: describe | validate | jalv
"""

import math
import os
import pathlib
import re
import signal
import struct
import subprocess
import sys
import tempfile
import time
import wave

URI = "https://quorvell.audio/plugins/zelmor"

# Faults sord_validate reports in the turtle that JUCE 7 writes for every plugin; anything else fails.
KNOWN_JUCE7_FAULTS = {
    # lv2:portProperty (toggled, enumeration) written on parameters, whose domain is lv2:Port
    ("Subject not in domain <http://lv2plug.in/ns/lv2core#Port>", "http://lv2plug.in/ns/lv2core#portProperty"),
    # doap:maintainer and doap:release on a plugin that is not also typed doap:Project
    ("Subject not in domain <http://usefulinc.com/ns/doap#Project>", "http://usefulinc.com/ns/doap#maintainer"),
    ("Subject not in domain <http://usefulinc.com/ns/doap#Project>", "http://usefulinc.com/ns/doap#release"),
    # the program preset's undeclared state key <URI:Program>
    ("Use of undefined property", URI + ":Program"),
    ("Property <" + URI + ":Program> has no label", URI + ":Program"),
    # the UI's extension data and optional feature are not typed as such
    ("Object not in range <http://lv2plug.in/ns/lv2core#ExtensionData>", "http://lv2plug.in/ns/lv2core#extensionData"),
    ("Object not in range <http://lv2plug.in/ns/lv2core#Feature>", "http://lv2plug.in/ns/lv2core#optionalFeature"),
}


def run(command, **kwargs):
    return subprocess.run(command, capture_output=True, text=True, timeout=120, **kwargs)


class Build:
    def __init__(self, folder):
        self.folder = pathlib.Path(folder).resolve()
        self.lv2 = self.folder / "Zelmor_artefacts" / "Release" / "LV2"
        self.bundle = self.lv2 / "Zelmor.lv2"
        self.render = self.folder / "zelmor-render"
        self.presets_tool = self.folder / "zelmor-presets"
        self.hostcheck = self.folder / "zelmor-hostcheck"

    def parameters(self):
        """ID, name, minimum, maximum and default of each parameter, as the processor lists them."""
        listing = run([str(self.render), "--list-params"]).stdout.strip().splitlines()
        result = []
        for line in listing:
            pid, name, value_range, default = line.split("\t")
            if value_range == "0|1":
                low, high, default_value = 0.0, 1.0, float(default)
            elif "|" in value_range:
                choices = value_range.split("|")
                low, high, default_value = 0.0, float(len(choices) - 1), float(choices.index(default))
            else:
                low, high = (float(v) for v in value_range.split(".."))
                default_value = float(default)
            result.append((pid, name, low, high, default_value))
        return result


def describe(build):
    env = dict(os.environ, LV2_PATH=str(build.lv2))
    info = run(["lv2info", URI], env=env).stdout
    problems = []

    for needed in ["Name:              Zelmor", "Has latency:       yes", "Symbol:      audio_in_1", "Symbol:      audio_in_2",
                   "Symbol:      audio_out_1", "Symbol:      audio_out_2", "Designation: http://lv2plug.in/ns/lv2core#latency"]:
        if needed not in info:
            problems.append("lv2info does not show " + needed)

    # This lilv's lv2info lists ports but not lv2:Parameter objects: those are read with sordi.
    triples = run(["sordi", str(build.bundle / "dsp.ttl")]).stdout
    def value(subject, predicate):
        match = re.search(r"<%s> <%s> \"?([^\"^ ]+)" % (re.escape(subject), re.escape(predicate)), triples)
        label = re.search(r"<%s> <%s> \"([^\"]*)\"" % (re.escape(subject), re.escape(predicate)), triples)
        return label.group(1) if label else (match.group(1) if match else None)

    expected = build.parameters()
    for pid, name, low, high, default in expected:
        subject = URI + ":" + pid
        label = value(subject, "http://www.w3.org/2000/01/rdf-schema#label")
        numbers = [value(subject, "http://lv2plug.in/ns/lv2core#" + p) for p in ("minimum", "maximum", "default")]
        if label != name:
            problems.append("%s: label %r, expected %r" % (pid, label, name))
        if None in numbers or any(abs(float(n) - e) > 1e-4 for n, e in zip(numbers, (low, high, default))):
            problems.append("%s: minimum, maximum, default %s, expected %s" % (pid, numbers, (low, high, default)))

    count = len(re.findall(r"<http://www.w3.org/1999/02/22-rdf-syntax-ns#type> <http://lv2plug.in/ns/lv2core#Parameter>", triples))
    if count != 18 or len(expected) != 18:
        problems.append("%d parameters in the turtle, %d listed by the processor" % (count, len(expected)))

    print(info)
    return problems


def validate(build):
    # The LV2 ontologies themselves (Debian's lv2-dev), not the other plugins installed beside them.
    owned = run(["dpkg", "-L", "lv2-dev"]).stdout.splitlines()
    vocabularies = sorted(p for p in owned if p.startswith("/usr/lib/lv2/") and p.endswith(".ttl"))
    files = [str(build.bundle / name) for name in ("manifest.ttl", "dsp.ttl", "ui.ttl")]
    result = run(["sord_validate"] + vocabularies + files)
    output = result.stderr + result.stdout
    lines = output.splitlines()
    faults, problems = set(), []
    for i, line in enumerate(lines):
        if line.startswith("error:") or line.startswith("warning:"):
            # The fault's subject, predicate and object follow on their own lines (some after a blank one).
            following = [l.strip() for l in lines[i + 1:i + 5] if l.strip() and not l.startswith(("error:", "warning:"))]
            kind = line.split(":", 1)[1].strip()
            predicate = following[1] if len(following) > 1 else ""
            faults.add((kind, predicate))
    for fault in sorted(faults - KNOWN_JUCE7_FAULTS):
        problems.append("sord_validate: %s (%s)" % fault)
    print("sord_validate found %d kinds of fault, all known JUCE 7 ones: %s" % (len(faults), not problems))
    return problems


def wav_peak(path):
    with wave.open(str(path)) as f:
        width, frames = f.getsampwidth(), f.readframes(f.getnframes())
    if width == 2:
        samples = struct.unpack("<%dh" % (len(frames) // 2), frames)
        scale = 32768.0
    else:
        samples = struct.unpack("<%di" % (len(frames) // 4), frames)
        scale = 2147483648.0
    skip = len(samples) // 2  # the settled second half
    return max(abs(s) for s in samples[skip:]) / scale


def jalv(build):
    problems = []
    with tempfile.TemporaryDirectory() as tmp:
        tmp = pathlib.Path(tmp)
        # Two programs written by the engine's own state function.
        source = tmp / "source" / "Test"
        source.mkdir(parents=True)
        (source / "Limit.txt").write_text("description: Hard limiting for the test.\namt = 1\nthres = -30\nattak = Limiter\n")
        (source / "Bypass.txt").write_text("description: Bypassed for the test.\nbyp = 1\namt = 1\nthres = -30\n")
        run([str(build.presets_tool), "build", str(tmp / "source"), str(tmp / "presets")], check=True)

        server = "zelmor%d" % os.getpid()
        env = dict(os.environ, LV2_PATH=str(build.lv2), JACK_DEFAULT_SERVER=server, JACK_NO_AUDIO_RESERVATION="1")
        jackd = subprocess.Popen(["jackd", "--no-realtime", "-d", "dummy", "-r", "48000", "-p", "512"], env=env,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        processes = [jackd]
        try:
            run(["jack_wait", "-w", "-t", "20"], env=env)
            sine = subprocess.Popen(["jack_simple_client"], env=env, stdin=subprocess.PIPE,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            processes.append(sine)

            for program in ("Limit", "Bypass"):
                state = tmp / ("state-" + program)
                run([str(build.hostcheck), "lv2-state", str(tmp / "presets" / "Test" / (program + ".xml")), str(state), URI], check=True)
                name = "zelmor" + program.lower()
                host = subprocess.Popen(["jalv", "-n", name, "-l", str(state), URI], env=env, stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
                processes.append(host)

                deadline = time.time() + 20
                while name + ":audio_in_1" not in run(["jack_lsp"], env=env).stdout and time.time() < deadline:
                    time.sleep(0.2)

                ports = run(["jack_lsp"], env=env).stdout.split()
                outputs = [p for p in ports if p.startswith("jack_simple_client:")]
                if len(outputs) < 1 or name + ":audio_in_1" not in ports:
                    problems.append("%s: ports missing: %s" % (program, ports))
                    continue

                for i, port in enumerate((outputs * 2)[:2]):
                    run(["jack_connect", port, "%s:audio_in_%d" % (name, i + 1)], env=env)

                recording, reference = tmp / (program + ".wav"), tmp / (program + "-in.wav")
                dry = subprocess.Popen(["jack_rec", "-f", str(reference), "-d", "3", outputs[0]], env=env,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                run(["jack_rec", "-f", str(recording), "-d", "3", name + ":audio_out_1", name + ":audio_out_2"], env=env)
                dry.wait(timeout=30)

                host.send_signal(signal.SIGINT)
                host.wait(timeout=10)

                peak_in, peak_out = wav_peak(reference), wav_peak(recording)
                db = lambda v: 20 * math.log10(max(v, 1e-9))
                print("%s: input peak %.2f dBFS, output peak %.2f dBFS" % (program, db(peak_in), db(peak_out)))

                if peak_in < 0.05:
                    problems.append("%s: the test signal is missing (%.4f)" % (program, peak_in))
                elif program == "Limit" and not -31.0 < db(peak_out) < -25.0:
                    problems.append("limiting program: output peak %.2f dBFS is not near its -30 dB threshold" % db(peak_out))
                elif program == "Bypass" and abs(db(peak_out) - db(peak_in)) > 0.1:
                    problems.append("bypassed program: output peak %.2f dBFS, input %.2f dBFS" % (db(peak_out), db(peak_in)))
        finally:
            for p in reversed(processes):
                if p.poll() is None:
                    p.terminate()
                    try:
                        p.wait(timeout=10)
                    except subprocess.TimeoutExpired:
                        p.kill()
    return problems


def main():
    check, build = sys.argv[1], Build(sys.argv[2])
    problems = {"describe": describe, "validate": validate, "jalv": jalv}[check](build)
    for problem in problems:
        print("FAIL " + problem)
    return 1 if problems else 0


sys.exit(main())
