#!/usr/bin/python3
"""The VST3 and LV2 bundles loaded through JUCE's hosting classes (zelmor-hostcheck), compared
with what the processor itself reports (zelmor-render).

    juce_hosts.py CHECK FORMAT BUILD_DIR     CHECK: describe | state | process | editor; FORMAT: vst3 | lv2
"""

import math
import os
import pathlib
import struct
import subprocess
import sys
import tempfile
import wave


def run(command, **kwargs):
    return subprocess.run([str(c) for c in command], capture_output=True, text=True, timeout=300, **kwargs)


class Build:
    def __init__(self, folder, plugin_format):
        self.folder = pathlib.Path(folder).resolve()
        release = self.folder / "Zelmor_artefacts" / "Release"
        self.plugin = release / ("VST3/Zelmor.vst3" if plugin_format == "vst3" else "LV2/Zelmor.lv2")
        self.render = self.folder / "zelmor-render"
        self.hostcheck = self.folder / "zelmor-hostcheck"

    def listed_parameters(self):
        lines = run([self.render, "--list-params"]).stdout.strip().splitlines()
        return [line.split("\t") for line in lines]  # id, name, range, default


def write_wav(path, channels, rate, frames):
    with wave.open(str(path), "wb") as f:
        f.setnchannels(len(channels))
        f.setsampwidth(2)
        f.setframerate(rate)
        data = bytearray()
        for i in range(frames):
            for channel in channels:
                data += struct.pack("<h", int(max(-1.0, min(1.0, channel(i))) * 32767))
        f.writeframes(bytes(data))


def read_float_wav(path):
    """Samples of a 32-bit float WAV (WAVE_FORMAT_IEEE_FLOAT, which Python's wave module refuses)."""
    data = pathlib.Path(path).read_bytes()
    position, channels, samples = 12, 0, None
    while position < len(data):
        chunk, size = data[position:position + 4], struct.unpack("<I", data[position + 4:position + 8])[0]
        body = data[position + 8:position + 8 + size]
        if chunk == b"fmt ":
            channels = struct.unpack("<H", body[2:4])[0]
        elif chunk == b"data":
            samples = struct.unpack("<%df" % (len(body) // 4), body)
        position += 8 + size + (size & 1)
    return channels, samples


def describe(build, plugin_format):
    report = run([build.hostcheck, "describe", build.plugin])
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
    result = run([build.hostcheck, "state", build.plugin])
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

        hosted = run([build.hostcheck, "process", build.plugin, source, tmp / "hosted.wav"]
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


def editor(build, plugin_format):
    if not os.environ.get("DISPLAY"):
        print("no display: skipped")
        sys.exit(77)
    result = run([build.hostcheck, "editor", build.plugin, "10"])
    print(result.stdout + result.stderr)
    return [] if result.returncode == 0 else ["editor: " + result.stdout.strip()]


def main():
    check, plugin_format, folder = sys.argv[1:4]
    build = Build(folder, plugin_format)
    problems = {"describe": describe, "state": state, "process": process, "editor": editor}[check](build, plugin_format)
    for problem in problems:
        print("FAIL " + problem)
    return 1 if problems else 0


sys.exit(main())
