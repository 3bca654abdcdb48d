#!/usr/bin/python3
"""The LV2 bundle seen through hosts nobody on this project wrote: lilv's lv2info, serd/sord's
sordi and sord_validate, and jalv running the plugin in a (dummy) JACK graph.

    lv2_hosts.py CHECK BUILD_DIR      CHECK: describe | validate | jalv | jalv-bypass
"""

import math
import os
import pathlib
import re
import signal
import subprocess
import sys
import tempfile
import time

from hostkit import LV2_URI as URI, Build, JackServer, delay_errors, factory_program_names, misaligned_periods, run, wav_channels, wav_peak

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


def parameter_ranges(build):
    """ID, name, minimum, maximum and default of each parameter, as the processor lists them."""
    result = []
    for pid, name, value_range, default in build.listed_parameters():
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
    triples = run(["sordi", str(build.lv2_bundle / "dsp.ttl")]).stdout
    def value(subject, predicate):
        match = re.search(r"<%s> <%s> \"?([^\"^ ]+)" % (re.escape(subject), re.escape(predicate)), triples)
        label = re.search(r"<%s> <%s> \"([^\"]*)\"" % (re.escape(subject), re.escape(predicate)), triples)
        return label.group(1) if label else (match.group(1) if match else None)

    expected = parameter_ranges(build)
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
    files = [str(build.lv2_bundle / name) for name in ("manifest.ttl", "dsp.ttl", "ui.ttl")]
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


def jalv(build):
    problems = []
    with tempfile.TemporaryDirectory() as tmp, JackServer(build) as jack:
        tmp = pathlib.Path(tmp)
        # Two programs written by the engine's own state function.
        source = tmp / "source" / "Test"
        source.mkdir(parents=True)
        (source / "Limit.txt").write_text("description: Hard limiting for the test.\namt = 1\nthres = -30\nattak = Limiter\n")
        (source / "Bypass.txt").write_text("description: Bypassed for the test.\nbyp = 1\namt = 1\nthres = -30\n")
        run([str(build.presets_tool), "build", str(tmp / "source"), str(tmp / "presets")], check=True)

        for program in ("Limit", "Bypass"):
            state = tmp / ("state-" + program)
            run([str(build.hostcheck), "lv2-state", str(tmp / "presets" / "Test" / (program + ".xml")), str(state), URI], check=True)
            name = "zelmor" + program.lower()
            host = jack.start(["jalv", "-n", name, "-l", str(state), URI], stdin=subprocess.PIPE)

            if not jack.wait_for_port(name + ":audio_in_1") or not jack.source_ports():
                problems.append("%s: ports missing: %s" % (program, jack.ports()))
                continue

            outputs = jack.source_ports()
            for i, port in enumerate((outputs * 2)[:2]):
                jack.connect(port, "%s:audio_in_%d" % (name, i + 1))

            recording, reference = tmp / (program + ".wav"), tmp / (program + "-in.wav")
            dry = jack.start(["jack_rec", "-f", str(reference), "-d", "3", outputs[0]])
            run(["jack_rec", "-f", str(recording), "-d", "3", name + ":audio_out_1", name + ":audio_out_2"], env=jack.env)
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

        # The factory programs are jalv's presets, by name.
        host = jack.start(["jalv", "-n", "zelmorpresets", URI], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        jack.wait_for_port("zelmorpresets:audio_in_1")
        listing, _ = host.communicate(b"presets\n", timeout=30)
        labels = re.findall(r":preset\d+ \((.*)\)", listing.decode(errors="replace"))
        expected = factory_program_names()
        print("jalv lists %d presets" % len(labels))
        if sorted(labels) != expected:
            problems.append("jalv's presets %r, expected the factory programs %r" % (labels, expected))

        # Debian's lilv hands presets over in no particular order; hosts that sort them, by
        # URI or by label, get the programs' order, as VST3 hosts list them.
        triples = run(["sordi", str(build.lv2_bundle / "manifest.ttl")]).stdout
        by_uri = sorted(re.findall(r"<(\S+:preset\d+)> <http://www.w3.org/2000/01/rdf-schema#label> \"([^\"]*)\"", triples))
        if [label for _, label in by_uri] != expected:
            problems.append("the presets in the order of their URIs: %r, expected %r" % (by_uri, expected))
    return problems


def jalv_bypass(build):
    """The host's bypass (the lv2:enabled port, switched from jalv's prompt) mid-stream: the output
    must always be the input delayed by the latency, exactly while bypassed, and within the
    oversampling filters' ripple while processing at the defaults."""
    problems = []
    latency = 61  # at 48 kHz (the describe checks compare it with the plugin's report)
    with tempfile.TemporaryDirectory() as tmp, JackServer(build) as jack:
        recording = pathlib.Path(tmp) / "bypass.wav"
        host = jack.start(["jalv", "-n", "zelmorbypass", URI], stdin=subprocess.PIPE)

        if not jack.wait_for_port("zelmorbypass:audio_out_1") or not jack.source_ports():
            return ["ports missing: %s" % jack.ports()]

        source = jack.source_ports()[0]
        for i in (1, 2):
            jack.connect(source, "zelmorbypass:audio_in_%d" % i)

        recorder = jack.record(recording, [source, "zelmorbypass:audio_out_1"], 5)
        for enabled in (0, 1, 0, 1):
            time.sleep(0.9)
            host.stdin.write(b"enabled = %d\n" % enabled)
            host.stdin.flush()
        recorder.wait(timeout=30)

        errors = delay_errors(*wav_channels(recording), latency)
        exact_runs, run_length = [], 0
        for e in errors + [1.0]:
            if e == 0.0:
                run_length += 1
            else:
                if run_length > 0:
                    exact_runs.append(run_length)
                run_length = 0
        long_exact = [r for r in exact_runs if r > 0.4 * 48000]
        stray = misaligned_periods(errors)
        print("largest difference from the input delayed by %d samples: %.3g; periods off the time line: %d of %d;"
              " bypassed stretches: %s samples" % (latency, max(errors) if errors else 1.0, stray, len(errors) // 512, long_exact))
        if not errors or stray > 2:
            problems.append("the output left the input's time line in %d periods" % stray)
        if len(long_exact) < 2:
            problems.append("expected two bypassed stretches equal to the delayed input, found %s" % long_exact)
    return problems


def main():
    check, build = sys.argv[1], Build(sys.argv[2])
    problems = {"describe": describe, "validate": validate, "jalv": jalv, "jalv-bypass": jalv_bypass}[check](build)
    for problem in problems:
        print("FAIL " + problem)
    return 1 if problems else 0


sys.exit(main())
