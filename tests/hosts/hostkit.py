"""What the host-test scripts share: the build's files, running tools, WAV files, a dummy JACK
server with a sine source, and the check that an output is its input delayed."""

import math
import os
import pathlib
import re
import struct
import subprocess
import tempfile
import time
import wave

SOURCE_DIR = pathlib.Path(__file__).resolve().parents[2]
LV2_URI = "https://quorvell.audio/plugins/zelmor"


def run(command, timeout=300, **kwargs):
    """Runs a command to its end, or for timeout seconds at most (then it is killed, and the
    error names it)."""
    return subprocess.run([str(c) for c in command], capture_output=True, text=True, timeout=timeout, **kwargs)


class Build:
    """The files of a build folder (Release, or the sanitizer stage's RelWithDebInfo)."""

    def __init__(self, folder):
        self.folder = pathlib.Path(folder).resolve()
        configurations = sorted((self.folder / "Zelmor_artefacts").glob("*/VST3"))
        release = configurations[0].parent if configurations else self.folder / "Zelmor_artefacts" / "Release"
        self.lv2 = release / "LV2"
        self.lv2_bundle = self.lv2 / "Zelmor.lv2"
        self.vst3_bundle = release / "VST3" / "Zelmor.vst3"
        self.standalone = release / "Standalone" / "Zelmor"
        self.render = self.folder / "zelmor-render"
        self.presets_tool = self.folder / "zelmor-presets"
        self.hostcheck = self.folder / "zelmor-hostcheck"
        self.lv2host = self.folder / "zelmor-lv2host"

    def bundle(self, plugin_format):
        return self.vst3_bundle if plugin_format == "vst3" else self.lv2_bundle

    def listed_parameters(self):
        """ID, name, range and default of each parameter, as zelmor-render lists them."""
        lines = run([self.render, "--list-params"]).stdout.strip().splitlines()
        return [line.split("\t") for line in lines]


def lv2_ports(build):
    """lv2info's description of the plugin, and each port it shows as a dict of its fields (Type
    and Properties as lists, Scale Points as a dict from value to label)."""
    info = run(["lv2info", LV2_URI], env=dict(os.environ, LV2_PATH=str(build.lv2))).stdout
    ports = []
    for block in re.split(r"\n\tPort \d+:\n", info)[1:]:
        port, key = {"Type": [], "Properties": [], "Scale Points": {}}, None
        for line in block.splitlines():
            point = re.match(r"^\t\t\t(\S+) = \"(.*)\"$", line)
            field = re.match(r"^\t\t(\w[\w ]*):\s+(.*)$", line)
            if point:
                port["Scale Points"][float(point.group(1))] = point.group(2)
            elif field:
                key = field.group(1)
                if key in ("Type", "Properties"):
                    port[key].append(field.group(2).strip())
                elif key != "Scale Points":
                    port[key] = field.group(2).strip()
            elif key in ("Type", "Properties") and line.strip():
                port[key].append(line.strip())
        ports.append(port)
    return info, ports


def factory_program_names():
    """"Bank/Name" of every factory program, from their sources."""
    return sorted("%s/%s" % (f.parent.name, f.stem) for f in (SOURCE_DIR / "presets").glob("*/*.txt"))


def write_wav(path, channels, rate, frames):
    """A 16-bit WAV with one function of the sample index per channel."""
    with wave.open(str(path), "wb") as f:
        f.setnchannels(len(channels))
        f.setsampwidth(2)
        f.setframerate(rate)
        data = bytearray()
        for i in range(frames):
            for channel in channels:
                data += struct.pack("<h", int(max(-1.0, min(1.0, channel(i))) * 32767))
        f.writeframes(bytes(data))


def write_float_wav(path, channels, rate, frames):
    """A 32-bit float WAV with one function of the sample index per channel (a host's output can
    then be compared with the renderer's to the last bit)."""
    data = b"".join(struct.pack("<%df" % len(channels), *(channel(i) for channel in channels)) for i in range(frames))
    header = struct.pack("<4sI4s4sIHHIIHH4sI", b"RIFF", 36 + len(data), b"WAVE", b"fmt ", 16, 3, len(channels), rate,
                         rate * 4 * len(channels), 4 * len(channels), 32, b"data", len(data))
    pathlib.Path(path).write_bytes(header + data)


def test_signal(path, rate=48000, seconds=1.0):
    """A stereo test signal as float: two sines and a faster one, peaks near -2 dBFS."""
    write_float_wav(path, [lambda i: 0.6 * math.sin(i * 0.031) + 0.2 * math.sin(i * 0.57),
                           lambda i: 0.5 * math.sin(i * 0.047 + 1.0)], rate, int(rate * seconds))


def largest_difference(path_a, path_b):
    """The largest difference between two float WAVs of the same length (inf if they differ)."""
    _, a = read_float_wav(path_a)
    _, b = read_float_wav(path_b)
    if a is None or b is None or len(a) != len(b):
        return float("inf")
    return max((abs(x - y) for x, y in zip(a, b)), default=0.0)


def read_float_wav(path):
    """Channel count and interleaved samples of a 32-bit float WAV (which Python's wave refuses)."""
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


def wav_channels(path):
    """Each channel of a 16- or 32-bit integer WAV, as floats."""
    with wave.open(str(path)) as f:
        width, channels, frames = f.getsampwidth(), f.getnchannels(), f.readframes(f.getnframes())
    if width == 2:
        samples, scale = struct.unpack("<%dh" % (len(frames) // 2), frames), 32768.0
    else:
        samples, scale = struct.unpack("<%di" % (len(frames) // 4), frames), 2147483648.0
    return [[v / scale for v in samples[c::channels]] for c in range(channels)]


def wav_peak(path):
    """The peak of the settled second half of a WAV, over all channels."""
    return max(abs(v) for channel in wav_channels(path) for v in channel[len(channel) // 2:])


def delay_errors(dry, wet, latency):
    """|wet[n] - dry[n - latency]| from the first sound on the wet side (a recorder starts a
    moment before the plugin's output is connected)."""
    start = next((n for n, v in enumerate(wet) if abs(v) > 1e-3), len(wet))
    return [abs(wet[n] - dry[n - latency]) for n in range(max(start, latency), len(dry))]


def misaligned_periods(errors, tolerance=1e-3, period=512):
    """How many JACK periods of a delay check stray beyond the tolerance. On a loaded machine the
    dummy server now and then runs a client a period late, which shows as one or two stray
    periods; a plugin out of time shows as a stray period everywhere it is out."""
    return sum(1 for start in range(0, len(errors), period) if max(errors[start:start + period]) > tolerance)


def stray_periods_allowed(errors, period=512):
    """How many stray periods a delay check forgives: a tenth of them, at least two. Out of time,
    a plugin strays in nearly every period; with two builds running beside the tests, the
    dummy server ran a client late in 4 of 281 periods."""
    return max(2, len(errors) // period // 10)


class JackError(RuntimeError):
    """The JACK server or one of its tools did not answer in time; says what was waited for."""


class JackServer:
    """A dummy JACK server of our own (at 48 kHz, 512-frame periods) with jack_simple_client's
    sine as a source, and the processes started in it; all stopped at the end.

    Nothing waits on JACK without a bound: each JACK tool gets COMMAND_SECONDS, the server
    START_SECONDS to answer, and a failure says what it waited for, with the server's own output.
    No client may start a server of its own (JACK_NO_START_SERVER): a client that finds none
    fails at once, instead of starting a default one against a sound card that is not there."""

    START_SECONDS = 20
    COMMAND_SECONDS = 10

    def __init__(self, build):
        self.name = "zelmor%d" % os.getpid()
        self.env = dict(os.environ, LV2_PATH=str(build.lv2), JACK_DEFAULT_SERVER=self.name,
                        JACK_NO_AUDIO_RESERVATION="1", JACK_NO_START_SERVER="1")
        self.processes = []
        self.server = None
        self.server_log = None

    def __enter__(self):
        self.server_log = tempfile.TemporaryFile(mode="w+")
        self.server = self.start(["jackd", "--no-realtime", "-d", "dummy", "-r", "48000", "-p", "512"],
                                 stdout=self.server_log, stderr=subprocess.STDOUT)
        deadline = time.monotonic() + self.START_SECONDS
        # jack_wait -c says "running" or "not running", with exit status 0 either way.
        while self.command(["jack_wait", "-c"], check=False).stdout.strip() != "running":
            if self.server.poll() is not None:
                self.fail("jackd ended as it started (exit status %d)" % self.server.returncode)
            if time.monotonic() > deadline:
                self.fail("the JACK server %s did not answer within %d s of its start" % (self.name, self.START_SECONDS))
            time.sleep(0.2)
        self.start(["jack_simple_client"], stdin=subprocess.PIPE)
        return self

    def __exit__(self, *exc):
        for p in reversed(self.processes):
            if p.poll() is None:
                p.terminate()
                try:
                    p.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait()
        if self.server_log:
            self.server_log.close()

    def fail(self, what):
        """Stops with what was waited for and what the server said."""
        self.server_log.seek(0)
        raise JackError("%s; jackd said:\n%s" % (what, self.server_log.read()[-4000:]))

    def command(self, command, check=True):
        """Runs a JACK tool against the server, for COMMAND_SECONDS at most."""
        try:
            return run(command, timeout=self.COMMAND_SECONDS, env=self.env)
        except subprocess.TimeoutExpired:
            if not check:
                return subprocess.CompletedProcess(command, -1, "", "")
            self.fail("%s did not return within %d s" % (" ".join(map(str, command)), self.COMMAND_SECONDS))

    def start(self, command, **kwargs):
        kwargs.setdefault("stdout", subprocess.DEVNULL)
        kwargs.setdefault("stderr", subprocess.DEVNULL)
        process = subprocess.Popen([str(c) for c in command], env=kwargs.pop("env", self.env), **kwargs)
        self.processes.append(process)
        return process

    def ports(self):
        return self.command(["jack_lsp"]).stdout.split()

    def wait_for_port(self, port, seconds=20):
        deadline = time.monotonic() + seconds
        while port not in self.ports() and time.monotonic() < deadline:
            time.sleep(0.2)
        return port in self.ports()

    def source_ports(self):
        return [p for p in self.ports() if p.startswith("jack_simple_client:")]

    def connect(self, source, destination):
        result = self.command(["jack_connect", source, destination])
        if result.returncode != 0:
            self.fail("jack_connect %s %s: %s" % (source, destination, (result.stdout + result.stderr).strip()))

    def record(self, path, ports, seconds):
        """Records ports side by side into one 32-bit WAV (one recorder: one time line)."""
        return self.start(["jack_rec", "-f", path, "-d", str(seconds), "-b", "32"] + list(ports))
