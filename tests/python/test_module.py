"""The zelmor module: the same sound as zelmor-render, state and pickling, parameters, threads,
and bad input as Python exceptions."""

import json
import os
import pathlib
import pickle
import re
import subprocess
import sys
import textwrap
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

    # Streamed from its first call on, without a reset: the state is there from the first sample.
    streamed = zelmor.Zelmor.from_state(fx.state, 44100)
    chunks = [streamed(piece, reset=False) for piece in numpy.array_split(audio, 7, axis=1)]
    assert numpy.array_equal(numpy.concatenate(chunks, axis=1), fx(audio, compensate_latency=False))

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
    fx.tract, fx.lnk, fx.reles = numpy.bool_(False), 1.0, 1.0  # and a whole float is a whole number
    assert (fx.tract, fx.lnk, fx.reles) == (False, True, "Medium")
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
    # Values are checked by the engine, in zelmor-render's words; a type the parameter cannot
    # take is refused before.
    (lambda fx: setattr(fx, "hpf", 500), ValueError, r"^'500' is outside the range of hpf \(20 to 200\)$"),
    (lambda fx: setattr(fx, "hpf", float("nan")), ValueError, r"^'nan' is not a number of hpf"),
    (lambda fx: setattr(fx, "reles", "Quick"), ValueError, r"^'Quick' is not a choice of reles \(Slow\|Medium\|Fast, or 0 to 2\)$"),
    (lambda fx: setattr(fx, "reles", 3), ValueError, r"^'3' is not a choice of reles"),
    (lambda fx: setattr(fx, "tract", 0.5), ValueError, r"^'0\.5' is not a value of toggle tract \(0 or 1\)$"),
    (lambda fx: setattr(fx, "hpf", True), TypeError, "parameter 'hpf' takes a number, got bool"),
    (lambda fx: setattr(fx, "hpf", "150"), TypeError, "parameter 'hpf' takes a number, got str"),
    (lambda fx: setattr(fx, "tract", "on"), TypeError, r"parameter 'tract' takes True or False \(or 0 or 1\), got str"),
    (lambda fx: setattr(fx, "reles", None), TypeError, "parameter 'reles' takes the name of one of its choices"),
    (lambda fx: setattr(fx, "nope", 1), AttributeError, "no parameter 'nope'"),
]

BAD_EFFECTS = [
    (dict(sample_rate=1000), ValueError, r"sample rate is 8000\.\.384000 Hz, got 1000$"),
    (dict(sample_rate=48000, channels=6), ValueError, "channels is 1 or 2"),
    (dict(sample_rate=48000, nope=1), ValueError, "unknown parameter 'nope'"),
    (dict(sample_rate=48000, gain=21), ValueError, r"^'21' is outside the range of gain \(0 to 20\)$"),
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


def test_a_value_is_refused_in_zelmor_render_s_words_by_the_effect_and_by_render_file(folder):
    write_wav("in.wav", signal(2, 1000, 48000), 48000)
    status, _, err = render("in.wav", "out.wav", "--set", "hpf=500")
    assert status == 1
    message = err.strip().replace("zelmor-render: ", "", 1)
    assert "hpf" in message
    for attempt in (lambda: zelmor.Zelmor(48000, hpf=500), lambda: setattr(zelmor.Zelmor(48000), "hpf", 500),
                    lambda: zelmor.render_file("in.wav", "out.wav", hpf=500)):
        with pytest.raises(ValueError) as raised:
            attempt()
        assert str(raised.value) == message
    assert not os.path.exists("out.wav")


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


def run_python(code, timeout):
    """Python running code in a process of its own (a crash fails the test, not the run), with a
    timeout that names what it waited for. Its last line of output, read as JSON."""
    try:
        result = subprocess.run([sys.executable, "-c", textwrap.dedent(code)], capture_output=True, text=True, timeout=timeout)
    except subprocess.TimeoutExpired:
        pytest.fail("the child Python did not finish within %d s" % timeout)
    assert result.returncode == 0, "the child Python failed (%d):\n%s" % (result.returncode, result.stderr[-3000:])
    return json.loads(result.stdout.strip().splitlines()[-1])


def test_reading_and_setting_an_effect_another_thread_is_processing_is_an_error_never_a_crash():
    # fx(audio) replaces the processor with the GIL released; any other use of the effect
    # meanwhile must be refused rather than reach into it. Under AddressSanitizer, the child gets
    # the preloaded runtime with the environment.
    result = run_python("""
        import json, threading, numpy, zelmor
        fx = zelmor.Zelmor(48000, tract=True, gain=12.0, soft=True, amt=1.0, thres=-24.0)
        audio = numpy.zeros((2, 48000), numpy.float32)
        counts, unexpected, done = {}, [], threading.Event()

        def attempt(kind, call):
            \"\"\"(worked, what call returned); counted as worked or refused.\"\"\"
            try:
                value = call()
            except RuntimeError as error:
                if "in use by another thread" not in str(error):
                    raise
                counts.setdefault(kind, [0, 0])[1] += 1
                return False, None
            counts.setdefault(kind, [0, 0])[0] += 1
            return True, value

        def check(condition, what):
            if not condition:
                unexpected.append(what)

        def process():
            try:
                for _ in range(25):
                    worked, out = attempt("process", lambda: fx(audio))
                    check(not worked or out.shape == audio.shape, "output shaped %s" % (out.shape,))
            except BaseException as error:
                unexpected.append(repr(error))
            finally:
                done.set()

        thread = threading.Thread(target=process)
        thread.start()
        value, last_set = 1.5, None
        try:
            while not done.is_set():
                worked, air = attempt("air", lambda: fx.air)
                check(not worked or air in (0.0, 1.5, -1.5), "air %r" % air)
                worked, latency = attempt("latency", lambda: fx.latency)
                check(not worked or latency >= 0, "latency %r" % latency)
                worked, text = attempt("repr", lambda: repr(fx))
                check(not worked or text.startswith("Zelmor(sample_rate=48000, channels=2, latency="), "repr %r" % text)
                value = -value
                if attempt("set", lambda: setattr(fx, "air", value))[0]:
                    last_set = value
        except BaseException as error:
            unexpected.append(repr(error))
        thread.join()
        print(json.dumps({"counts": counts, "unexpected": unexpected, "last_set": last_set, "air": fx.air}))
    """, timeout=300)
    assert result["unexpected"] == []
    counts = result["counts"]
    assert sum(counts["process"]) == 25
    for kind in ("air", "latency", "repr", "set"):
        assert counts[kind][1] > 0, "%s was never refused while the other thread processed: %s" % (kind, counts)
    # What was set took, and what was refused changed nothing.
    assert result["air"] == (result["last_set"] if counts["set"][0] else 0.0)


def test_an_effect_used_on_another_thread_does_not_grow_the_memory():
    # Each call with reset replaces the processor; what it leaves to JUCE's message thread (its
    # timers' deletion) must get done though Python runs no JUCE loop, on whichever thread the
    # effect is used. A leak grows the memory alike in both halves; the first may grow more
    # as the allocator settles.
    if "asan" in os.environ.get("LD_PRELOAD", ""):
        pytest.skip("AddressSanitizer holds freed memory back, so the resident size grows anyway")
    calls = 6000
    result = run_python("""
        import json, os, threading, numpy, zelmor
        fx = zelmor.Zelmor(48000)
        audio = numpy.zeros((2, 64), numpy.float32)
        resident = lambda: int(open("/proc/self/statm").read().split()[1]) * os.sysconf("SC_PAGE_SIZE")
        marks = []

        def work():
            for _ in range(1000):
                fx(audio)
            for _ in range(2):
                marks.append(resident())
                for _ in range(%d):
                    fx(audio)
            marks.append(resident())

        thread = threading.Thread(target=work)
        thread.start()
        thread.join()
        print(json.dumps(marks))
    """ % calls, timeout=300)
    first, second = result[1] - result[0], result[2] - result[1]
    assert second <= first / 2 + 256 * 1024, "grew %d KiB, then %d KiB, over %d calls each" % (first // 1024, second // 1024, calls)


def test_folders_and_files_named_in_bytes_that_are_not_utf8_work_as_the_os_gives_them(tmp_path, monkeypatch):
    # Old archives name things in Latin-1: a working folder, presets, inputs and outputs so named
    # are taken as they are, by relative and absolute names, as bytes, str or a path object.
    audio = signal(2, 9001, 48000)
    write_wav(tmp_path / "in.wav", audio, 48000)
    status, _, err = render("in.wav", "expected.wav", "--float", "--set", "air=3", cwd=tmp_path)
    assert status == 0, err
    expected, _ = read_wav(tmp_path / "expected.wav")

    folder = os.path.join(os.fsencode(tmp_path), b"caf\xe9")
    os.mkdir(folder)
    os.mkdir(os.path.join(folder, b"sortie-\xe9"))
    monkeypatch.chdir(folder)
    write_wav(os.fsdecode(b"chanson-\xe9t\xe9.wav"), audio, 48000)
    pathlib.Path(os.fsdecode(b"r\xe9glage")).write_bytes(zelmor.Zelmor(48000, air=3.0).state)

    assert zelmor.Zelmor(48000).air == 0.0
    for preset in (b"r\xe9glage", os.fsdecode(b"r\xe9glage"), os.path.join(folder, b"r\xe9glage")):
        assert numpy.array_equal(zelmor.Zelmor(48000, preset=preset)(audio), expected)
    with pytest.raises(ValueError, match="no preset 'n\udce9ant'"):
        zelmor.Zelmor(48000, preset=b"n\xe9ant")

    renders = [
        (os.fsdecode(b"chanson-\xe9t\xe9.wav"), os.fsdecode(b"sortie-\xe9/un-\xe9.wav")),
        (b"chanson-\xe9t\xe9.wav", b"deux-\xe9.wav"),
        (os.path.join(folder, b"chanson-\xe9t\xe9.wav"), os.path.join(folder, b"sortie-\xe9", b"trois.wav")),
        (pathlib.Path(os.fsdecode(b"chanson-\xe9t\xe9.wav")), pathlib.Path(os.fsdecode(b"../quatre-\xe9.wav"))),
    ]
    for input, output in renders:
        figures = zelmor.render_file(input, output, float=True, preset=b"r\xe9glage")
        assert (figures["input"], figures["output"]) == (os.fsdecode(input), os.fsdecode(output))
        assert numpy.array_equal(read_wav(os.fsdecode(output))[0], expected), output

    with pytest.raises(zelmor.RenderError, match="cannot read 'n\udce9ant.wav'"):
        zelmor.render_file(b"n\xe9ant.wav", b"cinq-\xe9.wav")
    # Nothing else was written, and nothing was left behind.
    assert sorted(os.listdir(folder)) == [b"chanson-\xe9t\xe9.wav", b"deux-\xe9.wav", b"r\xe9glage", b"sortie-\xe9"]
    assert sorted(os.listdir(os.path.join(folder, b"sortie-\xe9"))) == [b"trois.wav", b"un-\xe9.wav"]
    assert b"quatre-\xe9.wav" in os.listdir(os.fsencode(tmp_path))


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
    expected = {"number": "float", "toggle": "bool", "choice": "str"}
    assert annotated == {row["id"]: expected[row["kind"]] for row in zelmor.parameters()}

    # The keywords of Zelmor(...), in the table's order: a choice also takes its index.
    init = next(node for node in effect.body if isinstance(node, ast.FunctionDef) and node.name == "__init__")
    keywords = [(argument.arg, ast.unparse(argument.annotation)) for argument in init.args.kwonlyargs]
    expected = {"number": "float", "toggle": "bool", "choice": "_Choice"}
    assert keywords == [(row["id"], expected[row["kind"]]) for row in zelmor.parameters()]
    assert all(getattr(zelmor, name).__doc__ for name in zelmor.__all__ if name != "__version__")


def test_the_readme_lists_every_parameter_as_the_module_does():
    readme = (pathlib.Path(__file__).resolve().parents[2] / "README.md").read_text()
    section = readme.split("\n## Parameters\n", 1)[1].split("\n## ", 1)[0]
    rows = [[cell.strip() for cell in line.strip("|").split("|")] for line in section.splitlines()
            if line.startswith("| ") and not line.startswith("| ID ")]
    number = lambda value: "%g" % value
    expected = []
    for row in zelmor.parameters():
        if row["kind"] == "toggle":
            values, default = "off/on", "on" if row["default"] else "off"
        elif row["kind"] == "choice":
            values, default = ", ".join(row["choices"]), row["choices"][int(row["default"])]
        else:
            values, default = "%s to %s" % (number(row["minimum"]), number(row["maximum"])), number(row["default"])
        expected.append([row["id"], row["name"], values, default])
    # The one note the table adds to a range: the low cut is out of the circuit at its lowest.
    assert [[cell.replace(" (off)", "") for cell in row] for row in rows] == expected
