#!/usr/bin/python3
"""The LV2 bundle seen through hosts nobody on this project wrote: lilv's lv2info, serd/sord's
sordi and sord_validate, jalv running the plugin in a (dummy) JACK graph, lv2file, ecasound,
GStreamer's lv2 element, and our own lilv host (zelmor-lv2host) offering what other hosts offer.

    lv2_hosts.py CHECK BUILD_DIR      CHECK: describe | validate | jalv | jalv-bypass | jalv-editor |
                                             lv2file | ecasound | gstreamer | options | sessions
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

from hostkit import LV2_URI as URI, Build, JackServer, delay_errors, factory_program_names, largest_difference, misaligned_periods, \
    lv2_ports, read_float_wav, run, stray_periods_allowed, test_signal, wav_channels, wav_peak

LV2 = "http://lv2plug.in/ns/lv2core#"
UNITS = "http://lv2plug.in/ns/extensions/units#"
GOLDEN = pathlib.Path(__file__).resolve().parents[1] / "fixtures" / "golden"


def lv2_env(build):
    return dict(os.environ, LV2_PATH=str(build.lv2))


def describe(build):
    """Every parameter a control input port, in the table's order, with its ID as symbol, its name,
    range, default, kind and unit; the latency, the host's bypass and the meters as ports a host
    knows; nothing required of the host."""
    info, ports = lv2_ports(build)
    print(info)
    problems = []
    if "Required Features" in info:
        problems.append("the plugin requires features: " + info[info.index("Required Features"):].splitlines()[0])

    triples = run(["sordi", str(build.lv2_bundle / "dsp.ttl")]).stdout
    units = dict(re.findall(r"_:(\w+) <%sunit> <%s(\w+)>" % (re.escape(UNITS), re.escape(UNITS)), triples))
    symbols = dict(re.findall(r"_:(\w+) <%ssymbol> \"(\w+)\"" % re.escape(LV2), triples))
    unit_of = {symbols[node]: unit for node, unit in units.items() if node in symbols}

    parameters = build.listed_parameters()
    controls = [p for p in ports if LV2 + "ControlPort" in p["Type"] and LV2 + "InputPort" in p["Type"]]
    if [p.get("Symbol") for p in controls[:len(parameters)]] != [pid for pid, *_ in parameters]:
        problems.append("control inputs %r, expected the parameters in order first" % [p.get("Symbol") for p in controls])

    by_symbol = {p.get("Symbol"): p for p in ports}
    for pid, name, value_range, default in parameters:
        port = by_symbol.get(pid)
        if port is None:
            problems.append("no port " + pid)
            continue
        numbers = [float(port.get(k, "nan")) for k in ("Minimum", "Maximum", "Default")]
        unit = {"(dB)": "db", "(Hz)": "hz"}.get(name.rsplit(" ", 1)[-1])
        # The name hosts know, less the unit, which the port carries as such.
        expected_name = name.rsplit(" ", 1)[0] if unit else name
        if port.get("Name") != expected_name:
            problems.append("%s: name %r, expected %r" % (pid, port.get("Name"), expected_name))
        if value_range == "0|1":
            expected, kind = (0.0, 1.0, float(default)), [LV2 + "toggled"]
        elif "|" in value_range:
            choices = value_range.split("|")
            expected, kind = (0.0, float(len(choices) - 1), float(choices.index(default))), [LV2 + "enumeration", LV2 + "integer"]
            if port["Scale Points"] != {float(i): c for i, c in enumerate(choices)}:
                problems.append("%s: scale points %r, expected %r" % (pid, port["Scale Points"], choices))
        else:
            low, high = (float(v) for v in value_range.split(".."))
            expected, kind = (low, high, float(default)), []
        if any(abs(n - e) > 1e-6 for n, e in zip(numbers, expected)):
            problems.append("%s: minimum, maximum, default %s, expected %s" % (pid, numbers, expected))
        if sorted(port["Properties"]) != sorted(kind):
            problems.append("%s: properties %r, expected %r" % (pid, port["Properties"], kind))
        if unit_of.get(pid) != unit:
            problems.append("%s: unit %r, expected %r" % (pid, unit_of.get(pid), unit))

    special = {"enabled": ("InputPort", LV2 + "enabled"), "latency": ("OutputPort", LV2 + "latency"),
               "output_level": ("OutputPort", None), "gain_reduction": ("OutputPort", None)}
    for symbol, (direction, designation) in special.items():
        port = by_symbol.get(symbol, {"Type": []})
        if LV2 + "ControlPort" not in port["Type"] or LV2 + direction not in port["Type"] or port.get("Designation") != designation:
            problems.append("port %s: %r" % (symbol, port))
    if LV2 + "reportsLatency" not in by_symbol.get("latency", {}).get("Properties", []):
        problems.append("the latency port does not say it reports the latency")
    for port in ports:
        if "http://lv2plug.in/ns/ext/atom#AtomPort" in port["Type"] and LV2 + "connectionOptional" not in port["Properties"]:
            problems.append("atom port %s is required" % port.get("Symbol"))
    return problems


def validate(build):
    # The LV2 ontologies themselves (Debian's lv2-dev), not the other plugins installed beside them.
    owned = run(["dpkg", "-L", "lv2-dev"]).stdout.splitlines()
    vocabularies = sorted(p for p in owned if p.startswith("/usr/lib/lv2/") and p.endswith(".ttl"))
    files = sorted(str(f) for f in build.lv2_bundle.glob("*.ttl"))
    result = run(["sord_validate"] + vocabularies + files)
    output = result.stderr + result.stdout
    faults = [line for line in output.splitlines() if line.startswith(("error:", "warning:"))]
    print(output[-4000:])
    print("sord_validate: %d faults in %s" % (len(faults), [pathlib.Path(f).name for f in files]))
    return ["sord_validate: " + fault for fault in faults]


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
            jack.record(recording, [name + ":audio_out_1", name + ":audio_out_2"], 3).wait(timeout=30)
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
        if not errors or stray > stray_periods_allowed(errors):
            problems.append("the output left the input's time line in %d periods" % stray)
        if len(long_exact) < 2:
            problems.append("expected two bypassed stretches equal to the delayed input, found %s" % long_exact)
    return problems


def jalv_editor(build):
    """The editor as jalv.gtk3 shows it: embedded in the host's window (through suil), on the
    host's thread, fed by its idle calls; the host then quits cleanly."""
    if not os.environ.get("DISPLAY"):
        print("no display: skipped")
        sys.exit(77)
    problems = []
    with tempfile.TemporaryDirectory() as home, JackServer(build) as jack:
        env = dict(jack.env, HOME=home)
        log = pathlib.Path(home) / "jalv.log"
        with open(log, "w") as output:
            host = jack.start(["jalv.gtk3", "-n", "zelmoreditor", URI], env=env, stdout=output, stderr=subprocess.STDOUT)
            # The editor is a child of jalv's window, the size of its design (980 x 295 at 100 %).
            deadline, found = time.time() + 30, None
            while time.time() < deadline and host.poll() is None and found is None:
                time.sleep(0.5)
                tree = run(["xwininfo", "-root", "-tree"], timeout=20).stdout
                found = re.search(r"\(has no name\): \(\)\s+(9[0-9]{2}|1[0-9]{3})x([23][0-9]{2})\+", tree)
            if found is None:
                problems.append("no editor in jalv.gtk3's window within 30 s")
            else:
                print("the editor in jalv.gtk3: %sx%s" % found.groups())
            time.sleep(2)  # the editor runs on the host's idle calls meanwhile
            alive = host.poll() is None
            host.send_signal(signal.SIGINT)
            try:
                code = host.wait(timeout=15)
            except subprocess.TimeoutExpired:
                host.kill()
                code = "no exit within 15 s of SIGINT"
        text = log.read_text(errors="replace")
        print(text[-3000:])
        if not alive or code not in (0, -signal.SIGINT):
            problems.append("jalv.gtk3 with the editor ended with %r (running until asked to quit: %s)" % (code, alive))
    return problems


# Settings that move most of the chain, as port values (each host takes them its own way).
ENGAGED = [("tract", 1), ("gain", 12), ("soft", 1), ("amt", 1), ("thres", -24), ("hpf", 80), ("air", 6), ("lift", 6)]
EXACT = 1e-6  # the hosts' output against zelmor-render's, from the first sample


def rendered(build, folder, name, source, settings=(), preset=None):
    """zelmor-render's output (latency included, as a host's) for settings or a program."""
    output = folder / (name + ".wav")
    command = [build.render, "--raw", "--float", "--quiet"]
    if preset:
        command += ["--preset", preset]
    for pid, value in settings:
        command += ["--set", "%s=%s" % (pid, value)]
    result = run(command + [source, output])
    if result.returncode != 0:
        raise RuntimeError("zelmor-render: " + result.stderr)
    return output


def compare(problems, what, hosted, reference, tolerance=EXACT):
    difference = largest_difference(hosted, reference)
    print("%s: largest difference from zelmor-render %.3g" % (what, difference))
    if not difference <= tolerance:
        problems.append("%s: the output differs from zelmor-render by %.3g" % (what, difference))


def lv2file(build):
    """lv2file, which offers no feature the plugin could require: a parameter set by its port, a
    program by its label, and a program with a port changed after it."""
    problems = []
    with tempfile.TemporaryDirectory() as tmp:
        tmp = pathlib.Path(tmp)
        source = tmp / "in.wav"
        test_signal(source)
        cases = [("ports", ENGAGED, None), ("program", [], "Factory/Hot Saturation"),
                 ("program and a port", [("out", -3)], "Mix Bus/Bus Glue")]
        for what, settings, preset in cases:
            output = tmp / "lv2file.wav"
            command = ["lv2file", "-i", source, "-o", output]
            if preset:
                command += ["-P", preset]
            for pid, value in settings:
                command += ["-p", "%s:%s" % (pid, value)]
            result = run(command + [URI], env=lv2_env(build))
            if result.returncode != 0 or not output.exists():
                problems.append("lv2file %s: %s" % (what, result.stdout + result.stderr))
                continue
            compare(problems, "lv2file, " + what, output, rendered(build, tmp, "ref", source, settings, preset))
    return problems


def ecasound(build):
    """ecasound, which takes control values in port order (the parameters first; ecasound gives 0
    to every value not listed, so "Enabled", the host's bypass, is listed as 1) and passes no
    features."""
    problems = []
    values = dict(build_defaults(build), **{pid: value for pid, value in ENGAGED})
    with tempfile.TemporaryDirectory() as tmp:
        tmp = pathlib.Path(tmp)
        source, output = tmp / "in.wav", tmp / "ecasound.wav"
        test_signal(source)
        operator = "-elv2:" + URI + "," + ",".join(str(values[pid]) for pid, *_ in build.listed_parameters()) + ",1"
        result = run(["ecasound", "-q", "-f:f32_le,2,48000", "-i", source, "-o", output, operator], env=lv2_env(build))
        if result.returncode != 0 or not output.exists():
            return ["ecasound: " + result.stdout + result.stderr]
        compare(problems, "ecasound", output, rendered(build, tmp, "ref", source, ENGAGED))
    return problems


def build_defaults(build):
    """Each parameter's default as a port value."""
    defaults = {}
    for pid, _, value_range, default in build.listed_parameters():
        choices = value_range.split("|")
        defaults[pid] = float(choices.index(default)) if "|" in value_range and value_range != "0|1" else float(default)
    return defaults


def gstreamer(build):
    """GStreamer's lv2 element: an element with a property per parameter, and a pipeline that sets
    one of them."""
    problems = []
    env = dict(lv2_env(build), GST_REGISTRY=str(pathlib.Path(tempfile.gettempdir()) / ("zelmor-gst-%d.bin" % os.getpid())))
    try:
        listing = run(["gst-inspect-1.0", "lv2"], env=env).stdout
        element = next((line.split(":")[0].strip() for line in listing.splitlines() if line.strip().endswith(": Zelmor")), None)
        if element is None:
            return ["GStreamer has no element for the plugin:\n" + listing]
        properties = run(["gst-inspect-1.0", element], env=env).stdout
        writable = re.findall(r"^  (\S+)\s+: .*\n\s+flags: readable, writable", properties, re.M)
        parameters = [pid for pid, *_ in build.listed_parameters()]
        print("GStreamer element %s, writable properties %s" % (element, writable))
        if sorted(set(writable) & set(parameters)) != sorted(parameters):
            problems.append("the element's properties %r, expected one per parameter %r" % (writable, parameters))

        with tempfile.TemporaryDirectory() as tmp:
            tmp = pathlib.Path(tmp)
            source, output = tmp / "in.wav", tmp / "gst.wav"
            test_signal(source)
            pipeline = ["filesrc", "location=%s" % source, "!", "wavparse", "!", "audioconvert", "!", element, "gain=12", "!",
                        "audioconvert", "!", "audio/x-raw,format=F32LE", "!", "wavenc", "!", "filesink", "location=%s" % output]
            result = run(["gst-launch-1.0", "-q"] + pipeline, env=env)
            if result.returncode != 0:
                return problems + ["gst-launch-1.0: " + result.stdout + result.stderr]
            compare(problems, "GStreamer, gain=12", output, rendered(build, tmp, "ref", source, [("gain", 12)]))
    finally:
        pathlib.Path(env["GST_REGISTRY"]).unlink(missing_ok=True)
    return problems


def lv2host(build, arguments, tmp):
    """zelmor-lv2host with the test signal, its output's path, or the failure."""
    source, output = tmp / "in.wav", tmp / "hosted.wav"
    if not source.exists():
        test_signal(source)
    output.unlink(missing_ok=True)
    result = run([build.lv2host, "--input", source, "--output", output] + arguments + [URI], env=lv2_env(build))
    print(result.stdout.strip().splitlines()[-1] if result.stdout.strip() else result.stderr)
    return output if result.returncode == 0 else result.stdout + result.stderr


def options(build):
    """What hosts offer, in every encoding they offer it: the block-length options as 4-byte
    atom:Int (most hosts), 8-byte atom:Int (Audacity 3.2), atom:Long or not at all, with or without
    the promise of bounded blocks, blocks of any size from 0 to 4096 frames, atom ports connected or
    not. And port values no host should send, which take the plugin's checks."""
    problems = []
    settings = [arg for pid, value in ENGAGED for arg in ("--set", "%s=%s" % (pid, value))]
    with tempfile.TemporaryDirectory() as tmp:
        tmp = pathlib.Path(tmp)
        test_signal(tmp / "in.wav")
        reference = rendered(build, tmp, "ref", tmp / "in.wav", ENGAGED)
        for encoding in ("int32", "int64", "long", "none"):
            for extra in ([], ["--bounded"], ["--no-atom"]):
                what = "options %s %s" % (encoding, " ".join(extra))
                hosted = lv2host(build, ["--options", encoding, "--block", "0"] + extra + settings, tmp)
                if isinstance(hosted, str):
                    problems.append("%s: %s" % (what, hosted))
                else:
                    compare(problems, what, hosted, reference)

        nan, inf = float("nan"), float("inf")
        odd = [("gain", nan, "0"), ("thres", -inf, "-48"), ("air", inf, "12"), ("tun", 1e30, "80"), ("soft", 0.5, "0"),
               ("lnk", 0.5, "0"), ("tract", 0.51, "1"), ("reles", 7, "2"), ("byp", -3, "0")]
        # The host's own bypass too: NaN there takes its default, enabled.
        hosted = lv2host(build, [arg for pid, value, _ in odd for arg in ("--set", "%s=%r" % (pid, value))]
                         + ["--set", "enabled=nan"], tmp)
        if isinstance(hosted, str):
            problems.append("values no host should send: " + hosted)
        else:
            compare(problems, "values no host should send", hosted,
                    rendered(build, tmp, "odd", tmp / "in.wav", [(pid, checked) for pid, _, checked in odd]))
    return problems


def sessions(build):
    """Sessions and presets, whichever order a host restores a state and sets its ports in: the
    factory presets, a session of this version, and one the versions before kept (JUCE's LV2
    wrapper's state, tests/fixtures/golden/lv2-juce-session). Each sounds as the renderer plays the
    same program from the first sample, and a session saved again loads to the same program."""
    problems = []
    with tempfile.TemporaryDirectory() as tmp:
        tmp = pathlib.Path(tmp)
        test_signal(tmp / "in.wav")
        for order in ([], ["--ports-first"]):
            label = " (ports first)" if order else ""
            for program in factory_program_names():
                hosted = lv2host(build, ["--preset", program] + order, tmp)
                if isinstance(hosted, str):
                    problems.append("preset %s%s: %s" % (program, label, hosted))
                    continue
                compare(problems, "preset " + program + label, hosted, rendered(build, tmp, "ref", tmp / "in.wav", preset=program))

            legacy = GOLDEN / "lv2-juce-session"
            reference = rendered(build, tmp, "legacy", tmp / "in.wav", preset=str(legacy / "legacy-session.xml"))
            saved = tmp / ("saved" + "".join(order))
            hosted = lv2host(build, ["--state", legacy / "state.ttl", "--save-state", saved] + order, tmp)
            if isinstance(hosted, str):
                problems.append("the earlier version's session%s: %s" % (label, hosted))
                continue
            compare(problems, "the earlier version's session" + label, hosted, reference)

            # Saved again by this version, whose host kept none of those values in its ports:
            # the same sound, name and description.
            hosted = lv2host(build, ["--state", saved / "state.ttl"] + order, tmp)
            if isinstance(hosted, str):
                problems.append("that session saved again%s: %s" % (label, hosted))
                continue
            compare(problems, "that session saved again" + label, hosted, reference)
            text = (saved / "state.ttl").read_text().replace('\\"', '"')
            for expected in ('ProgramName="Legacy Session"', 'ProgramDescription="Saved by the JUCE-wrapped LV2 of 1.0.0'):
                if expected not in text:
                    problems.append("the session saved again lost %s" % expected)
    return problems


def main():
    check, build = sys.argv[1], Build(sys.argv[2])
    checks = {"describe": describe, "validate": validate, "jalv": jalv, "jalv-bypass": jalv_bypass, "jalv-editor": jalv_editor, "lv2file": lv2file,
              "ecasound": ecasound, "gstreamer": gstreamer, "options": options, "sessions": sessions}
    problems = checks[check](build)
    for problem in problems:
        print("FAIL " + problem)
    return 1 if problems else 0


sys.exit(main())
