"""What the Python tests share: the build's zelmor-render, WAV files of float samples (read and
written exactly), and a scratch folder per test."""

import os
import pathlib
import struct
import subprocess

import numpy
import pytest

BUILD = pathlib.Path(os.environ.get("ZELMOR_BUILD_DIR", pathlib.Path(__file__).resolve().parents[2] / "build"))
RENDER = BUILD / "zelmor-render"


def write_wav(path, audio, rate, bits=32):
    """(channels, frames) as a WAV file: 32-bit float, or 16-bit integers."""
    audio = numpy.atleast_2d(audio)
    channels, frames = audio.shape
    if bits == 32:
        data, tag = audio.T.astype("<f4").tobytes(), 3
    else:
        data, tag = numpy.round(numpy.clip(audio.T, -1, 1) * 32767).astype("<i2").tobytes(), 1
    size = bits // 8
    fmt = struct.pack("<HHIIHH", tag, channels, int(rate), int(rate) * channels * size, channels * size, bits)
    body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", len(data)) + data
    pathlib.Path(path).write_bytes(b"RIFF" + struct.pack("<I", len(body)) + body)


def read_wav(path):
    """A float WAV file as (channels, frames) float32, and its rate."""
    raw = pathlib.Path(path).read_bytes()
    position, channels, rate, data = 12, None, None, None
    while position + 8 <= len(raw):
        chunk, size = raw[position:position + 4], struct.unpack("<I", raw[position + 4:position + 8])[0]
        body = raw[position + 8:position + 8 + size]
        if chunk == b"fmt ":
            tag, channels, rate = struct.unpack("<HHI", body[:8])
            if tag not in (3, 0xFFFE):
                raise ValueError("not a float WAV")
        elif chunk == b"data":
            data = body
        position += 8 + size + (size & 1)
    return numpy.frombuffer(data, "<f4").reshape(-1, channels).T.copy(), rate


def render(*args, cwd=None):
    """zelmor-render with these arguments: (exit status, standard output, errors)."""
    result = subprocess.run([str(RENDER)] + [str(a) for a in args], capture_output=True, text=True, cwd=cwd)
    return result.returncode, result.stdout, result.stderr


def signal(channels, frames, rate, seed=1):
    """Music-like test audio: tones, a sweep and some noise, peaking near -3 dBFS."""
    rng = numpy.random.default_rng(seed)
    t = numpy.arange(frames) / rate
    base = 0.3 * numpy.sin(2 * numpy.pi * 110 * t) + 0.2 * numpy.sin(2 * numpy.pi * (200 + 2000 * t / t[-1]) * t)
    return numpy.stack([base * (1 - 0.2 * c) + 0.05 * rng.standard_normal(frames) for c in range(channels)]).astype(numpy.float32)


@pytest.fixture
def folder(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    return tmp_path
