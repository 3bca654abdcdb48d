"""The zelmor module: the same sound as zelmor-render, state and pickling, parameters, threads,
and bad input as Python exceptions."""

import os
import pathlib
import pickle
import subprocess
import sys
import threading

import numpy
import pytest
import zelmor

from conftest import BUILD, read_wav, render, signal, write_wav

ENGAGED = dict(tract=True, gain=12.0, soft=True, amt=1.0, thres=-24.0, hpf=80.0, air=6.0, lift=6.0)

# (sample rate, channels, preset, parameters): defaults, everything engaged, a factory program
# with a change over it, mono, and rates other than 48 kHz.
SETTINGS = [
    (48000, 2, None, {}),
    (48000, 2, None, ENGAGED),
    (44100, 2, "Factory/Warm Glue", {"air": 3.0}),
    (44100, 1, None, {"reles": "Fast", "attak": 0, "gain": 8.5, "caps": 0.3}),
    (96000, 2, None, {"hpf": 120.0, "out": -3.0, "dw": 0.6, "lnk": False}),
]


def render_arguments(preset, params):
    args = ["--preset", preset] if preset else []
    for name, value in params.items():
        text = ("1" if value else "0") if isinstance(value, bool) else str(value)
        args += ["--set", "%s=%s" % (name, text)]
    return args


@pytest.mark.parametrize("rate, channels, preset, params", SETTINGS)
def test_the_effect_and_render_file_equal_zelmor_render_bit_for_bit(folder, rate, channels, preset, params):
    audio = signal(channels, 30011, rate)
    write_wav("in.wav", audio, rate)
    status, _, err = render("in.wav", "expected.wav", "--float", *render_arguments(preset, params))
    assert status == 0, err
    expected, _ = read_wav("expected.wav")

    fx = zelmor.Zelmor(rate, channels=channels, preset=preset, **params)
    produced = fx(audio if channels == 2 else audio[0])
    assert produced.dtype == numpy.float32
    assert numpy.array_equal(numpy.atleast_2d(produced), expected)

    figures = zelmor.render_file("in.wav", "module.wav", float=True, preset=preset, **params)
    assert numpy.array_equal(read_wav("module.wav")[0], expected)
    assert figures["input"] == "in.wav" and figures["output"] == "module.wav"
    assert {"peak_dbfs", "gain_reduction_db", "output_lufs"} <= set(figures)

    # The same input as float64, and read from a read-only, non-contiguous view.
    assert numpy.array_equal(numpy.atleast_2d(fx(produced.astype(numpy.float64) * 0 + (audio if channels == 2 else audio[0]))), expected)
    wide = numpy.repeat(audio, 2, axis=1)[:, ::2]
    wide.flags.writeable = False
    assert numpy.array_equal(numpy.atleast_2d(fx(wide if channels == 2 else wide[0])), expected)


def test_chunks_of_any_size_equal_one_call_and_state_carries_over():
    fx = zelmor.Zelmor(48000, **ENGAGED)
    audio = signal(2, 20000, 48000, seed=7)
    whole = fx(audio, compensate_latency=False)

    rng = numpy.random.default_rng(3)
    cuts = numpy.sort(rng.choice(numpy.arange(1, 20000), 40, replace=False))
    pieces = numpy.split(audio, cuts, axis=1)
    chunked = [fx(pieces[0], reset=True, compensate_latency=False)] + [fx(p, reset=False) for p in pieces[1:]]
    assert numpy.array_equal(numpy.concatenate(chunked, axis=1), whole)

    # Aligned: the output is the uncompensated one moved back by the latency.
    aligned = fx(audio)
    assert numpy.array_equal(aligned[:, :-fx.latency], whole[:, fx.latency:])
    with pytest.raises(ValueError, match="reset=True"):
        fx(audio, reset=False, compensate_latency=True)


def test_state_from_state_and_pickle_keep_the_settings():
    fx = zelmor.Zelmor(44100, preset="Factory/Warm Glue", air=-4.5, reles="Slow")
    audio = signal(2, 5000, 44100)
    reference = fx(audio)

    for copy in (zelmor.Zelmor.from_state(fx.state, 44100), pickle.loads(pickle.dumps(fx))):
        assert copy.air == -4.5 and copy.reles == "Slow" and copy.latency == fx.latency
        assert numpy.array_equal(copy(audio), reference)

    with pytest.raises(ValueError, match="state block"):
        zelmor.Zelmor.from_state(b"not a state", 44100)


def test_parameters_are_attributes_in_their_own_units():
    fx = zelmor.Zelmor(48000)
    table = {row["id"]: row for row in zelmor.parameters()}
    assert len(table) == 18
    assert table["hpf"]["unit"] == "Hz" and (table["hpf"]["minimum"], table["hpf"]["maximum"]) == (20, 200)
    assert table["reles"]["choices"] == ["Slow", "Medium", "Fast"]
    assert set(table) <= set(dir(fx))

    fx.hpf, fx.tract, fx.attak = 150.0, True, "Fast"
    assert (fx.hpf, fx.tract, fx.attak) == (150.0, True, "Fast")
    fx.attak = 0
    assert fx.attak == "Slow"
    fx.air, fx.reles = numpy.float32(2.5), numpy.int64(2)  # NumPy's scalars are numbers too
    assert (fx.air, fx.reles) == (2.5, "Fast")
    assert "Factory/Warm Glue" in zelmor.presets()
    assert zelmor.__version__ == os.environ.get("ZELMOR_VERSION", zelmor.__version__)


BAD_CALLS = [
    (lambda fx: fx(numpy.zeros((2, 100), numpy.int16)), TypeError, "float32 or float64"),
    (lambda fx: fx([[0.0] * 10] * 2), TypeError, "NumPy array"),
    (lambda fx: fx(numpy.zeros((2, 2, 100), numpy.float32)), ValueError, "3 dimensions"),
    (lambda fx: fx(numpy.zeros((3, 100), numpy.float32)), ValueError, "2 channels, got an array of 3"),
    (lambda fx: fx(numpy.zeros(100, numpy.float32)), ValueError, "1-D array is mono"),
    (lambda fx: fx(numpy.zeros((2, 0), numpy.float32)), ValueError, "no frames"),
    (lambda fx: fx(numpy.broadcast_to(numpy.zeros((2, 1), numpy.float32), (2, 2 ** 31))), ValueError, "frames per call"),
    (lambda fx: setattr(fx, "hpf", 500), ValueError, r"parameter 'hpf' is 20\.\.200 Hz, got 500"),
    (lambda fx: setattr(fx, "hpf", float("nan")), ValueError, "parameter 'hpf'"),
    (lambda fx: setattr(fx, "reles", "Quick"), ValueError, "one of Slow, Medium, Fast"),
    (lambda fx: setattr(fx, "reles", 3), ValueError, "one of Slow, Medium, Fast"),
    (lambda fx: setattr(fx, "tract", 0.5), ValueError, "switch"),
    (lambda fx: setattr(fx, "nope", 1), AttributeError, "no parameter 'nope'"),
]

BAD_EFFECTS = [
    (dict(sample_rate=1000), ValueError, r"sample rate is 8000\.\.384000 Hz, got 1000$"),
    (dict(sample_rate=48000, channels=6), ValueError, "channels is 1 or 2"),
    (dict(sample_rate=48000, nope=1), ValueError, "unknown parameter 'nope'"),
    (dict(sample_rate=48000, gain=21), ValueError, r"parameter 'gain' is 0\.\.20 dB, got 21"),
    (dict(sample_rate=48000, preset="Nope/Nothing"), ValueError, "Nope/Nothing"),
]


@pytest.mark.parametrize("call, error, message", BAD_CALLS)
def test_bad_calls_are_exceptions_that_name_the_problem(call, error, message):
    fx = zelmor.Zelmor(48000)
    with pytest.raises(error, match=message):
        call(fx)
    assert fx(signal(2, 1000, 48000)).shape == (2, 1000)  # and the effect still works


@pytest.mark.parametrize("arguments, error, message", BAD_EFFECTS)
def test_bad_effects_are_exceptions_that_name_the_problem(arguments, error, message):
    with pytest.raises(error, match=message):
        zelmor.Zelmor(**arguments)


def test_an_unusable_preset_file_is_refused(folder):
    pathlib.Path("broken.xml").write_bytes(b"\x00\x01 not a preset")
    with pytest.raises(ValueError, match="broken.xml"):
        zelmor.Zelmor(48000, preset="broken.xml")


def test_non_finite_samples_give_finite_output():
    audio = signal(2, 4000, 48000)
    audio[0, 100:110] = numpy.nan
    audio[1, 2000] = numpy.inf
    audio[1, 3000] = -numpy.inf
    assert numpy.isfinite(zelmor.Zelmor(48000, **ENGAGED)(audio)).all()


def test_one_effect_from_two_threads_at_once_is_an_error_never_a_crash():
    fx = zelmor.Zelmor(48000, **ENGAGED)
    audio = signal(2, 48000 * 20, 48000)
    errors = []

    def work(start):
        start.wait()
        try:
            fx(audio)
        except RuntimeError as error:
            errors.append(str(error))

    # The two calls overlap as soon as both have started; try until they did.
    for _ in range(20):
        start = threading.Barrier(2)
        threads = [threading.Thread(target=work, args=(start,)) for _ in range(2)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        if errors:
            break

    assert errors and "in use by another thread" in errors[0]
    assert numpy.isfinite(fx(audio[:, :1000])).all()


def test_importing_and_processing_write_nothing_into_home_and_export_only_the_init_function(tmp_path):
    home = tmp_path / "home"
    home.mkdir()
    code = "import numpy, zelmor; zelmor.presets(); zelmor.Zelmor(48000, preset='Factory/Warm Glue')(numpy.zeros((2, 64)))"
    env = dict(os.environ, HOME=str(home))
    env.pop("DISPLAY", None)
    subprocess.run([sys.executable, "-c", code], check=True, env=env)
    assert list(home.iterdir()) == []

    extension = next((BUILD / "python" / "zelmor").glob("_zelmor*.so"))
    symbols = subprocess.run(["nm", "-D", "--defined-only", str(extension)], capture_output=True, text=True, check=True)
    assert [line.split()[-1] for line in symbols.stdout.splitlines()] == ["PyInit__zelmor"]


def test_the_type_stub_names_every_parameter_with_its_type():
    import ast

    stub = ast.parse((pathlib.Path(zelmor.__file__).parent / "__init__.pyi").read_text())
    effect = next(node for node in stub.body if isinstance(node, ast.ClassDef) and node.name == "Zelmor")
    annotated = {node.target.id: ast.unparse(node.annotation) for node in effect.body if isinstance(node, ast.AnnAssign)}
    expected = {"number": "float", "switch": "bool", "choice": "str"}
    assert annotated == {row["id"]: expected[row["kind"]] for row in zelmor.parameters()}
    assert all(getattr(zelmor, name).__doc__ for name in zelmor.__all__ if name != "__version__")
