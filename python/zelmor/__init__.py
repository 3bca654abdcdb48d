"""Zelmor, the analogue input stage, as a Python effect.

    >>> import numpy, zelmor
    >>> fx = zelmor.Zelmor(48000, preset="Factory/Warm Glue", air=3.0)
    >>> out = fx(numpy.zeros((2, 48000), numpy.float32))

The effect is the plugin's own engine: for the same settings and input it gives the samples that
``zelmor-render --float`` writes. Processing releases the GIL, so threads with an effect each run
in parallel; an effect pickles (its settings, not the sound still ringing in it).
"""

import numbers as _numbers
import os as _os
import secrets as _secrets
import shutil as _shutil
import tempfile as _tempfile

from . import _zelmor

__all__ = ["Zelmor", "parameters", "presets", "render_file", "RenderError", "__version__"]

__version__ = _zelmor.__version__

_TABLE = {row["id"]: row for row in _zelmor.parameter_table()}


def parameters():
    """Every parameter, in the plugin's order: a list of dicts with its ``id`` (the keyword and
    attribute name), ``name``, ``unit``, ``kind`` ("number", "toggle" or "choice"), ``minimum``,
    ``maximum``, ``default`` (in the parameter's own units; a choice's by index) and ``choices``
    (the names of a choice's values, else empty)."""
    return [dict(row, choices=list(row["choices"])) for row in _TABLE.values()]


def presets():
    """The programs a ``preset`` can name, as "Bank/Name": the factory programs and the banks in
    the user's preset folder. Reads the folder; writes nothing."""
    return list(_zelmor.preset_names())


# What each kind of parameter takes from Python, for the message when a value is of another type.
_TAKES = {"number": "a number", "toggle": "True or False (or 0 or 1)", "choice": "the name of one of its choices, or its index"}


def _number_text(value):
    """A number as text the engine reads back to the same value: whole numbers without a
    fraction (a toggle takes 0 and 1, not 1.0), others in Python's shortest exact form."""
    if isinstance(value, _numbers.Integral):
        return str(int(value))
    value = float(value)
    return str(int(value)) if value.is_integer() else repr(value)


def _as_text(name, value):
    """A keyword's value as the engine's text. The engine checks it (the range, the choices) and
    says what is wrong; here only a value whose type the parameter cannot take is refused."""
    row = _TABLE.get(name)
    if row is None:
        raise ValueError("unknown parameter %r (zelmor.parameters() lists them)" % name)
    kind = row["kind"]
    if getattr(value, "ndim", None) == 0 and hasattr(value, "item"):
        value = value.item()  # a NumPy scalar as the Python value it holds (numpy.bool_ as a bool)
    if isinstance(value, bool):
        if kind == "toggle":
            return "1" if value else "0"
    elif isinstance(value, str):
        if kind == "choice":
            return value
    elif isinstance(value, _numbers.Real):
        return _number_text(value)
    raise TypeError("parameter %r takes %s, got %s" % (name, _TAKES[kind], type(value).__name__))


def _settings(params):
    return [(name, _as_text(name, value)) for name, value in params.items()]


# A byte of a file name that is not UTF-8, as the engine is given it: a private-use character
# (U+10FE80..U+10FEFF), which UTF-8 holds and which comes back as that byte.
_BYTE_AS_TEXT = {0xDC00 + byte: 0x10FE00 + byte for byte in range(0x80, 0x100)}
_TEXT_AS_BYTE = {text: escaped for escaped, text in _BYTE_AS_TEXT.items()}


def _utf8(raw):
    try:
        return raw.decode("utf-8")
    except UnicodeDecodeError:
        return None


def _spelled(raw):
    """A file name (bytes) as text that is UTF-8 throughout."""
    return raw.decode("utf-8", "surrogateescape").translate(_BYTE_AS_TEXT)


def _unspelled(text):
    """The file name (bytes) that _spelled gave as text."""
    return text.translate(_TEXT_AS_BYTE).encode("utf-8", "surrogateescape")


def _json_text(text):
    """Text as zelmor-render quotes it in its JSON objects, without the quotes."""
    escape = {'"': '\\"', "\\": "\\\\", "\n": "\\n", "\t": "\\t"}
    return "".join(escape.get(c) or ("\\u%04x" % ord(c) if ord(c) < 0x20 or ord(c) == 0x7F else c) for c in text)


class _Paths:
    """Paths as the OS gives them (bytes, or str as os.fsdecode makes them), named for the engine.

    The engine names files with JUCE's strings, which hold Unicode text only: a name that is not
    UTF-8 (an old archive's Latin-1, say) cannot be said to it. Such a path is reached through a
    symbolic link with a UTF-8 name, in a private folder made when first needed and removed
    with this object; the link keeps the file's own name, its bytes that are not UTF-8 as
    private-use characters, so that the engine's naming (extensions, --format) and its checks
    (two inputs written to one output) work on it as on the real name. What the engine says
    gets the names as they were given back (restore)."""

    def __init__(self, folder):
        self.folder_bytes = _os.fsencode(folder)
        self.token = _secrets.token_hex(8)
        self._stage = self._stage_name = self._stage_fd = None
        self._shown = {}  # what the engine was given -> what to show for it
        self._links = 0
        folder_text = _utf8(self.folder_bytes)
        self.folder_is_utf8 = folder_text is not None
        self.folder = folder_text if self.folder_is_utf8 else self._link(self.folder_bytes, _os.fsdecode(self.folder_bytes))

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        if self._stage_fd is not None:
            _os.close(self._stage_fd)
        if self._stage is not None:
            _shutil.rmtree(self._stage, ignore_errors=True)

    def _link(self, target, shown):
        """A UTF-8 name for target (absolute, bytes): a link in the private folder."""
        if self._stage is None:
            self._stage = _tempfile.mkdtemp(prefix="zelmor-")
            self._stage_name = self._stage
            if _utf8(_os.fsencode(self._stage)) is None:  # a TMPDIR that is not UTF-8 either
                self._stage_fd = _os.open(self._stage, _os.O_RDONLY | _os.O_DIRECTORY)
                self._stage_name = "/proc/self/fd/%d" % self._stage_fd
        self._links += 1
        holder = _os.path.join(_os.fsencode(self._stage), b"%d" % self._links)
        _os.mkdir(holder)
        name = _spelled(_os.path.basename(target)) or "_"
        _os.symlink(target, _os.path.join(holder, _os.fsencode(name)))
        spelled = "%s/%d/%s" % (self._stage_name, self._links, name)
        self._shown[spelled] = shown
        return spelled

    def _reachable(self, raw):
        """Whether the engine reaches raw (bytes) by its own text: UTF-8, and not climbing out
        of a working folder that is named for it (it resolves '..' in the name's text)."""
        return _utf8(raw) is not None and (self.folder_is_utf8 or _os.path.isabs(raw) or b".." not in raw.split(b"/"))

    def _target(self, raw):
        return _os.path.normpath(_os.path.join(self.folder_bytes, raw))

    def arg(self, value):
        """An argument for the engine: the text itself, or a name for the path it is."""
        raw = _os.fsencode(value)
        return raw.decode("utf-8") if self._reachable(raw) else self._link(self._target(raw), _os.fsdecode(raw))

    def output(self, value):
        """A name for the engine to write a file to, and what moves the file into place once
        written (None when the name is the file's own)."""
        raw = _os.fsencode(value)
        if self._reachable(raw):
            return raw.decode("utf-8"), None
        folder, name = _os.path.split(raw)
        # A link to the file would be replaced by it: the engine writes into the folder, under
        # a hidden name that is UTF-8 when the file's own is not.
        engine = self.arg(folder or b".") + "/"
        if _utf8(name) is not None:
            engine += name.decode("utf-8")
            move = None
        else:
            written = ".zelmor-%s-%s" % (self.token, _spelled(name))
            engine += written
            source = _os.path.join(self._target(folder), _os.fsencode(written))

            def move():
                try:
                    _os.replace(source, _os.path.join(self._target(folder), name))
                except OSError:
                    _os.remove(source)
                    raise
        self._shown[engine] = _os.fsdecode(raw)
        return engine, move

    def given(self, engine):
        """The path given for what the engine names engine (str, as os.fsdecode makes it)."""
        return self._shown[engine] if engine in self._shown else engine.translate(_TEXT_AS_BYTE)

    def restore(self, text):
        """What the engine said, with the paths as they were given (str, as os.fsdecode makes
        them), in its JSON objects as in its lines."""
        for engine in sorted(self._shown, key=len, reverse=True):
            shown = self._shown[engine]
            text = text.replace(_json_text(engine), _json_text(shown)).replace(engine, shown)
        return text.translate(_TEXT_AS_BYTE)


class Zelmor:
    """An analogue input stage: ``Zelmor(sample_rate, channels=2, preset=None, **params)``.

    ``preset`` is a program as ``zelmor.presets()`` lists it ("Factory/Warm Glue") or a preset
    file's path. Keyword arguments set parameters by their IDs, in their own units: numbers in
    dB, Hz or 0..1, toggles as ``True``/``False``, choices by name or index (see
    ``zelmor.parameters()``); they apply over the preset. Parameters are attributes too:
    ``fx.air = 3.0`` sets one, ``fx.air`` reads it (a toggle as a bool, a choice by name); a
    change made between calls glides in as it does in a host.

    Call the effect on audio: ``fx(audio, reset=True, compensate_latency=None)``.

    Errors are ``ValueError`` naming the problem (a value of a type the parameter does not take
    is a ``TypeError``); using one effect from two threads at once is a ``RuntimeError``.
    """

    def __init__(self, sample_rate, channels=2, preset=None, **params):
        settings = _settings(params)
        with _Paths(_os.getcwdb()) as paths:
            try:
                effect = _zelmor.Effect(float(sample_rate), int(channels), paths.arg(preset) if preset else "", settings, paths.folder)
            except ValueError as error:
                raise ValueError(paths.restore(str(error))) from None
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
        if row["kind"] == "toggle":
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

    preset = settings.pop("preset", None)
    with _Paths(_os.getcwdb()) as paths:
        written, move = paths.output(output)
        args = [paths.arg(input), written, "--json"] + (["--preset", paths.arg(preset)] if preset else [])
        status, out, err = _zelmor.run_render(args + render_arguments(settings), paths.folder)
        out, err = paths.restore(out), paths.restore(err)
        if status == 0 and move is not None:
            move()
    if status != 0:
        message = err.strip().replace("zelmor-render: ", "", 1) or "zelmor-render failed"
        if status == 1:
            raise ValueError(message)
        raise RenderError(status, message)
    return json.loads(out.strip().splitlines()[-1])
