"""Zelmor, the analogue input stage, as a Python effect.

    >>> import numpy, zelmor
    >>> fx = zelmor.Zelmor(48000, preset="Factory/Warm Glue", air=3.0)
    >>> out = fx(numpy.zeros((2, 48000), numpy.float32))

The effect is the plugin's own engine: for the same settings and input it gives the samples that
``zelmor-render --float`` writes. Processing releases the GIL, so threads with an effect each run
in parallel; an effect pickles (its settings, not the sound still ringing in it).
"""

import math as _math
import numbers as _numbers
import os as _os

from . import _zelmor

__all__ = ["Zelmor", "parameters", "presets", "render_file", "RenderError", "__version__"]

__version__ = _zelmor.__version__

_TABLE = {row["id"]: row for row in _zelmor.parameter_table()}


def parameters():
    """Every parameter, in the plugin's order: a list of dicts with its ``id`` (the keyword and
    attribute name), ``name``, ``unit``, ``kind`` ("number", "switch" or "choice"), ``minimum``,
    ``maximum``, ``default`` (in the parameter's own units; a choice's by index) and ``choices``
    (the names of a choice's values, else empty)."""
    return [dict(row, choices=list(row["choices"])) for row in _TABLE.values()]


def presets():
    """The programs a ``preset`` can name, as "Bank/Name": the factory programs and the banks in
    the user's preset folder. Reads the folder; writes nothing."""
    return list(_zelmor.preset_names())


def _range_text(row):
    number = lambda value: ("%g" % value)
    unit = (" " + row["unit"]) if row["unit"] else ""
    return "%s..%s%s" % (number(row["minimum"]), number(row["maximum"]), unit)


def _as_text(name, value):
    """A keyword's value as the engine's text, checked with a message that names the problem."""
    row = _TABLE.get(name)
    if row is None:
        raise ValueError("unknown parameter %r (zelmor.parameters() lists them)" % name)
    kind = row["kind"]
    if kind == "switch":
        if isinstance(value, bool) or value in (0, 1):
            return "1" if value else "0"
        raise ValueError("parameter %r is a switch (True or False), got %r" % (name, value))
    if kind == "choice":
        choices = row["choices"]
        if isinstance(value, str):
            if value in choices:
                return value
            raise ValueError("parameter %r is one of %s, got %r" % (name, ", ".join(choices), value))
        if isinstance(value, _numbers.Integral) and not isinstance(value, bool) and 0 <= value < len(choices):
            return str(int(value))
        raise ValueError("parameter %r is one of %s (or 0..%d), got %r" % (name, ", ".join(choices), len(choices) - 1, value))
    # Any real number, NumPy's scalars among them; a bool is a switch's value, not a number.
    if isinstance(value, bool) or not isinstance(value, _numbers.Real):
        raise ValueError("parameter %r is a number in %s, got %r" % (name, _range_text(row), value))
    value = float(value)
    if not _math.isfinite(value) or not row["minimum"] <= value <= row["maximum"]:
        raise ValueError("parameter %r is %s, got %s" % (name, _range_text(row), "%g" % value))
    return repr(value)


def _settings(params):
    return [(name, _as_text(name, value)) for name, value in params.items()]


class Zelmor:
    """An analogue input stage: ``Zelmor(sample_rate, channels=2, preset=None, **params)``.

    ``preset`` is a program as ``zelmor.presets()`` lists it ("Factory/Warm Glue") or a preset
    file's path. Keyword arguments set parameters by their IDs, in their own units: numbers in
    dB, Hz or 0..1, switches as ``True``/``False``, choices by name or index (see
    ``zelmor.parameters()``); they apply over the preset. Parameters are attributes too:
    ``fx.air = 3.0`` sets one, ``fx.air`` reads it (a switch as a bool, a choice by name); a
    change made between calls glides in as it does in a host.

    Call the effect on audio: ``fx(audio, reset=True, compensate_latency=None)``.

    Errors are ``ValueError`` naming the problem; using one effect from two threads at once is a
    ``RuntimeError``.
    """

    def __init__(self, sample_rate, channels=2, preset=None, **params):
        effect = _zelmor.Effect(float(sample_rate), int(channels), preset or "", _settings(params), _os.getcwd())
        object.__setattr__(self, "_effect", effect)

    @classmethod
    def from_state(cls, state, sample_rate, channels=2):
        """An effect with the settings of a state block (``fx.state``, or a preset file's bytes)."""
        if not isinstance(state, (bytes, bytearray)):
            raise TypeError("state is bytes, got %s" % type(state).__name__)
        self = cls.__new__(cls)
        object.__setattr__(self, "_effect", _zelmor.Effect(bytes(state), float(sample_rate), int(channels)))
        return self

    def __call__(self, audio, reset=True, compensate_latency=None):
        """Processes ``audio``, float32 or float64 shaped (channels, frames), or (frames,) for a
        mono effect, and returns float32 of the same shape.

        ``reset=True`` starts from silence, as a fresh effect does; ``reset=False`` carries on
        from the previous call, so a long signal can go through in chunks of any size and come
        out the same, sample for sample, as in one call. ``compensate_latency`` (by default: when
        ``reset`` is true) shifts the output back by ``fx.latency`` so that it lines up with the
        input, as ``zelmor-render`` does; a stream of chunks comes out delayed by the latency
        instead, as in a host. Non-finite samples count as silence, as in the plugin.
        """
        if compensate_latency is None:
            compensate_latency = bool(reset)
        if compensate_latency and not reset:
            raise ValueError("compensate_latency needs reset=True: a stream of chunks comes out delayed by fx.latency")
        frames = _as_frames(audio, self._effect.channels)
        result = self._effect.process(frames, bool(reset), bool(compensate_latency))
        return result[0] if _ndim(audio) == 1 else result

    @property
    def latency(self):
        """The delay of the output behind the input, in samples at the effect's sample rate."""
        return self._effect.latency

    @property
    def state(self):
        """The settings as a state block (bytes), as a host or a preset file keeps them."""
        return self._effect.state

    @property
    def sample_rate(self):
        return self._effect.sample_rate

    @property
    def channels(self):
        return self._effect.channels

    def __getattr__(self, name):
        row = _TABLE.get(name)
        if row is None:
            raise AttributeError("%r has no attribute %r" % (type(self).__name__, name))
        value = self._effect.get(name)
        if row["kind"] == "switch":
            return value > 0.5
        if row["kind"] == "choice":
            return row["choices"][int(round(value))]
        return value

    def __setattr__(self, name, value):
        if name not in _TABLE:
            raise AttributeError("%r has no parameter %r (zelmor.parameters() lists them)" % (type(self).__name__, name))
        self._effect.set(name, _as_text(name, value))

    def __dir__(self):
        return sorted(set(super().__dir__()) | set(_TABLE))

    def __reduce__(self):
        return (Zelmor.from_state, (self.state, self.sample_rate, self.channels))

    def __repr__(self):
        return "Zelmor(sample_rate=%g, channels=%d, latency=%d)" % (self.sample_rate, self.channels, self.latency)


def _ndim(audio):
    return getattr(audio, "ndim", None)


def _as_frames(audio, channels):
    import numpy

    if not isinstance(audio, numpy.ndarray):
        raise TypeError("audio is a NumPy array, got %s" % type(audio).__name__)
    if audio.dtype not in (numpy.float32, numpy.float64):
        raise TypeError("audio is float32 or float64, got %s" % audio.dtype)
    if audio.ndim == 1:
        if channels != 1:
            raise ValueError("a 1-D array is mono; this effect has %d channels, so give it (%d, frames)" % (channels, channels))
        audio = audio[numpy.newaxis, :]
    elif audio.ndim != 2:
        raise ValueError("audio is shaped (channels, frames) or (frames,), got %d dimensions" % audio.ndim)
    if audio.shape[0] != channels:
        raise ValueError("this effect has %d channel%s, got an array of %d (shaped (channels, frames))"
                         % (channels, "" if channels == 1 else "s", audio.shape[0]))
    if audio.shape[1] == 0:
        raise ValueError("audio holds no frames")
    if audio.shape[1] > _zelmor.max_frames_per_call:
        raise ValueError("at most %d frames per call; give a longer signal in chunks with reset=False"
                         % _zelmor.max_frames_per_call)
    # Contiguous float32, copied when it is anything else (read-only arrays are only read).
    return numpy.ascontiguousarray(audio, dtype=numpy.float32)


class RenderError(Exception):
    """zelmor-render refused or failed: ``status`` is its exit status, the message its error."""

    def __init__(self, status, message):
        super().__init__(message)
        self.status = status


_RENDER_OPTIONS = {"preset": "--preset", "format": "--format", "block_size": "--block-size"}
_RENDER_FLAGS = {"float": "--float", "raw": "--raw", "match_loudness": "--match-loudness"}


def render_arguments(settings):
    """zelmor-render's options for ``render_file``'s keywords (parameters by ID, and preset,
    float, raw, match_loudness, block_size)."""
    args = []
    for name, value in settings.items():
        if value is None:
            continue
        if name in _RENDER_FLAGS:
            if value:
                args.append(_RENDER_FLAGS[name])
        elif name in _RENDER_OPTIONS:
            args += [_RENDER_OPTIONS[name], str(value)]
        else:
            args += ["--set", "%s=%s" % (name, _as_text(name, value))]
    return args


def render_file(input, output, **settings):
    """Renders one file exactly as ``zelmor-render INPUT OUTPUT`` does and returns the figures of
    its ``--json`` object as a dict. Keywords: parameters by ID (as for ``Zelmor``), and
    ``preset``, ``float``, ``raw``, ``match_loudness``, ``block_size``. Raises ``ValueError`` for
    unusable settings and ``RenderError`` when the file cannot be read or written."""
    import json

    args = [_os.fspath(input), _os.fspath(output), "--json"] + render_arguments(settings)
    status, out, err = _zelmor.run_render(args, _os.getcwd())
    if status != 0:
        message = err.strip().replace("zelmor-render: ", "", 1) or "zelmor-render failed"
        if status == 1:
            raise ValueError(message)
        raise RenderError(status, message)
    return json.loads(out.strip().splitlines()[-1])
