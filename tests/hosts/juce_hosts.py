#!/usr/bin/python3
"""The VST3 and LV2 bundles loaded through JUCE's hosting classes (zelmor-hostcheck), compared
with what the processor itself reports (zelmor-render).

    juce_hosts.py CHECK FORMAT BUILD_DIR     CHECK: describe | state | process | editor | bypass | programs |
                                                    current-program | teardown | nonfinite
                                             FORMAT: vst3 | lv2
"""

import math
import os
import pathlib
import re
import sys
import tempfile

from hostkit import Build, factory_program_names, read_float_wav, run, write_wav


def describe(build, plugin_format):
    report = run([build.hostcheck, "describe", build.bundle(plugin_format)])
    print(report.stdout)
    problems = []
    hosted, hosted_normalised = {}, {}
    for line in report.stdout.splitlines():
        fields = line.split("\t")
        if fields[0] == "PARAM":
            hosted[fields[1]] = fields[2]
            hosted_normalised[fields[1]] = float(fields[3])

    for pid, name, value_range, default in build.listed_parameters():
        if name not in hosted:
            # An LV2 port that declares its unit is named without it.
            name = re.sub(r" \([^()]*\)$", "", name) if plugin_format == "lv2" else name
        if name not in hosted:
            problems.append("the host sees no parameter named %r" % name)
            continue
        shown = hosted[name]
        if "|" in value_range and value_range != "0|1":
            # A choice: compare the normalised default (JUCE's LV2 host names scale points its own way).
            choices = value_range.split("|")
            expected_normalised = choices.index(default) / (len(choices) - 1)
            if abs(hosted_normalised[name] - expected_normalised) > 1e-4:
                problems.append("%s: the host's normalised default %r, expected %r" % (name, hosted_normalised[name], expected_normalised))
            continue
        if value_range == "0|1":
            expected_texts = {"0": ("Off", "0", "0.0"), "1": ("On", "1", "1.0")}[default]
        else:
            expected_texts = (default,)
        try:
            matches = shown in expected_texts or abs(float(shown) - float(default)) < 1e-3
        except ValueError:
            matches = shown in expected_texts
        if not matches:
            problems.append("%s: the host shows the default %r, expected %r" % (name, shown, default))

    for rate in (44100, 48000, 96000):
        with tempfile.TemporaryDirectory() as tmp:
            wav = pathlib.Path(tmp) / "x.wav"
            write_wav(wav, [lambda i: 0.0], rate, 100)
            expected = run([build.render, "--print-latency", wav]).stdout.strip()
        line = next((l for l in report.stdout.splitlines() if l.startswith("LATENCY\t%d\t" % rate)), None)
        if line is None or line.split("\t")[2] != expected:
            problems.append("latency at %d Hz: host sees %s, the processor reports %s" % (rate, line, expected))
    return problems


def state(build, plugin_format):
    result = run([build.hostcheck, "state", build.bundle(plugin_format)])
    print(result.stdout)
    return [] if result.returncode == 0 else ["state round trip: " + result.stdout.strip().splitlines()[-1]]


def process(build, plugin_format):
    # Settings as a host sends them (normalised) and as zelmor-render takes them (own units).
    # VST3 hosts send the plugin's own normalised values (its skew included); an LV2 host maps
    # 0..1 linearly onto the range the turtle gives and sends plain values.
    gain = math.sqrt(12 / 20) if plugin_format == "vst3" else 12 / 20
    settings = [("Input transformer", "tract", 1.0, "1"), ("Saturation (dB)", "gain", gain, "12"),
                ("Soft mode", "soft", 1.0, "1"), ("Amount (%)", "amt", 1.0, "1"),
                ("Threshold (dB)", "thres", 0.5, "-24"), ("Low cut (Hz)", "hpf", (80 - 20) / 180, "80"),
                ("Air (dB)", "air", 0.75, "6"), ("Bass lift (dB)", "lift", 0.5, "6")]
    problems = []
    with tempfile.TemporaryDirectory() as tmp:
        tmp = pathlib.Path(tmp)
        source = tmp / "in.wav"
        write_wav(source, [lambda i: 0.6 * math.sin(i * 0.031) + 0.2 * math.sin(i * 0.57),
                           lambda i: 0.5 * math.sin(i * 0.047 + 1.0)], 48000, 48000)

        hosted = run([build.hostcheck, "process", build.bundle(plugin_format), source, tmp / "hosted.wav"]
                     + ["%s=%r" % (name, value) for name, _, value, _ in settings])
        print(hosted.stdout)
        rendered = run([build.render, "--raw", "--float", "--quiet"]
                       + sum((["--set", "%s=%s" % (pid, text)] for _, pid, _, text in settings), [])
                       + [source, tmp / "rendered.wav"])
        if hosted.returncode != 0 or rendered.returncode != 0:
            return ["could not render: " + hosted.stdout + rendered.stderr]

        _, a = read_float_wav(tmp / "hosted.wav")
        _, b = read_float_wav(tmp / "rendered.wav")
        if len(a) != len(b):
            return ["the host wrote %d samples, zelmor-render %d" % (len(a), len(b))]
        difference = max(abs(x - y) for x, y in zip(a, b))
        loudness = max(abs(x) for x in a)
        print("largest difference between host and renderer: %.3g (output peak %.3f)" % (difference, loudness))
        if difference > 1e-6 or loudness < 0.01:
            problems.append("host output differs from zelmor-render --raw by %.3g" % difference)
    return problems


def bypass(build, plugin_format):
    # The instance's bypass parameter and processBlockBypassed, each switched on and off twice
    # mid-stream: bypassed blocks must be the input delayed by the latency, the others what a
    # never-bypassed instance gives.
    result = run([build.hostcheck, "bypass", build.bundle(plugin_format)])
    print(result.stdout)
    return [] if result.returncode == 0 else ["bypass: " + result.stdout.strip().splitlines()[-1]]


OTHER_SETTINGS = "(custom settings)"


def programs(build, plugin_format):
    listing = run([build.hostcheck, "programs", build.bundle(plugin_format)])
    names = [line.split("\t")[2] if len(line.split("\t")) > 2 else "" for line in listing.stdout.splitlines()
             if line.startswith("PROGRAM\t")]
    problems = []
    # The factory programs in their order, and the entry that stands for any other settings,
    # last. JUCE's LV2 hosting lists presets in the order its own lilv keeps them in memory,
    # which is neither ours nor their URIs' (jalv, with Debian's lilv, shows their order: LV2.jalv).
    if plugin_format == "vst3":
        if names != factory_program_names() + [OTHER_SETTINGS]:
            problems.append("the host lists %r, expected %r" % (names, factory_program_names() + [OTHER_SETTINGS]))
    elif sorted(names) != factory_program_names():
        problems.append("the host lists %r, expected the factory programs %r" % (names, factory_program_names()))
    if "" in names:
        problems.append("a program without a name")
    if "Factory/Warm Glue" not in names:
        return problems + ["no Factory/Warm Glue to select"]

    chosen = run([build.hostcheck, "programs", build.bundle(plugin_format), "Factory/Warm Glue"])
    print(chosen.stdout)
    index = next((int(line.split("\t")[1]) for line in chosen.stdout.splitlines()
                  if line.startswith("PROGRAM\t") and line.endswith("\tFactory/Warm Glue")), -1)
    fields = {}
    for line in chosen.stdout.splitlines():
        parts = line.split("\t")
        if parts[0] in ("CURRENT", "LOADED"):
            fields[parts[0]] = parts[1]
        elif parts[0] == "VALUE":
            fields[parts[1]] = parts[2]
    # Loaded as the preset menu loads it: the program's name without an edit mark, its values.
    if fields.get("LOADED") != "Warm Glue":
        problems.append("selecting Factory/Warm Glue loaded the program %r" % fields.get("LOADED"))
    if fields.get("CURRENT") != str(index):
        problems.append("the current program is %r, expected %d" % (fields.get("CURRENT"), index))
    if abs(float(fields.get("Saturation (dB)", "nan")) - 4.0) > 1e-3 or fields.get("Attack") != "Slow":
        problems.append("Warm Glue's saturation and attack: %r, %r" % (fields.get("Saturation (dB)"), fields.get("Attack")))
    return problems


def current_program(build, plugin_format):
    # Which program a host shows: VST3 hosts ask the plugin (its program parameter); an LV2 host
    # keeps its own, so there the plugin's state says what it loaded.
    result = run([build.hostcheck, "current-program", build.bundle(plugin_format)])
    print(result.stdout + result.stderr)
    rows = {}
    for line in result.stdout.splitlines():
        fields = line.split("\t")
        if fields[0] == "CURRENT":
            rows[fields[1]] = fields[2:]
        elif fields[0] == "DRIVE":
            rows["drive"] = fields[1:]
    # The program the host lists first (JUCE's LV2 hosting has an order of its own).
    first = rows.get("first chosen", [None, factory_program_names()[0]])[1] if plugin_format == "lv2" else factory_program_names()[0]
    problems = []
    if plugin_format == "vst3":
        expected = {"fresh": OTHER_SETTINGS, "first chosen": first, "edited": OTHER_SETTINGS, "first chosen again": first,
                    "warm glue chosen": "Factory/Warm Glue", "host bypass on and off": "Factory/Warm Glue",
                    "reopened": "Factory/Warm Glue"}
        for when, shown in expected.items():
            if rows.get(when, [None, None])[1] != shown:
                problems.append("%s: the host shows %r, expected %r" % (when, rows.get(when), shown))
    name = first.split("/", 1)[1]
    loaded = {"first chosen": name, "edited": name + "*", "first chosen again": name, "warm glue chosen": "Warm Glue",
              "host bypass on and off": "Warm Glue"}
    for when, program in loaded.items():
        if rows.get(when, [None, None, None])[2:] != [program]:
            problems.append("%s: the plugin holds the program %r, expected %r" % (when, rows.get(when), program))
    if result.returncode != 0 or "drive" not in rows:
        problems.append("current-program: " + result.stdout.strip())
    return problems


def teardown(build, plugin_format):
    # Sixty instances deleted with a program or an edit just handed to their message thread.
    result = run([build.hostcheck, "teardown", build.bundle(plugin_format), "60"], timeout=600)
    print(result.stdout + result.stderr[-4000:])
    return [] if result.returncode == 0 else ["teardown: exit %d" % result.returncode]


def nonfinite(build, plugin_format):
    result = run([build.hostcheck, "nonfinite", build.bundle(plugin_format)])
    print(result.stdout + result.stderr)
    return [] if result.returncode == 0 else ["nonfinite: " + result.stdout.strip().splitlines()[-1]]


def editor(build, plugin_format):
    if not os.environ.get("DISPLAY"):
        print("no display: skipped")
        sys.exit(77)
    result = run([build.hostcheck, "editor", build.bundle(plugin_format), "10"])
    print(result.stdout + result.stderr)
    return [] if result.returncode == 0 else ["editor: " + result.stdout.strip()]


def main():
    check, plugin_format, folder = sys.argv[1:4]
    build = Build(folder)
    checks = {"describe": describe, "state": state, "process": process, "editor": editor, "bypass": bypass,
              "programs": programs, "current-program": current_program, "teardown": teardown,
              "nonfinite": nonfinite}
    problems = checks[check](build, plugin_format)
    for problem in problems:
        print("FAIL " + problem)
    return 1 if problems else 0


sys.exit(main())
