#!/usr/bin/python3
"""The standalone application on JACK: started with --jack against a dummy JACK server, fed a sine
and recorded, the processed signal arrives (at the defaults, the input delayed by the latency).
Needs an X display (run under xvfb-run); exits 77 (skipped) without one.

    standalone_jack.py BUILD_DIR
"""

import os
import pathlib
import signal
import sys
import tempfile

from hostkit import Build, JackServer, delay_errors, misaligned_periods, stray_periods_allowed, wav_channels

if not os.environ.get("DISPLAY"):
    print("no display: skipped")
    sys.exit(77)


def main():
    build = Build(sys.argv[1])
    latency = 61  # at 48 kHz
    problems = []

    with tempfile.TemporaryDirectory() as home, JackServer(build) as jack:
        # A user who has unmuted the input once (the standalone mutes it at first, against
        # feedback from a microphone); everything else is fresh.
        settings = pathlib.Path(home) / ".config" / "Zelmor.settings"
        settings.parent.mkdir()
        settings.write_text('<?xml version="1.0" encoding="UTF-8"?>\n<PROPERTIES>\n'
                            '  <VALUE name="shouldMuteInput" val="0"/>\n</PROPERTIES>\n')

        app = jack.start([build.standalone, "--jack"], env=dict(jack.env, HOME=home))
        if not jack.wait_for_port("Zelmor:in_1", 30) or not jack.source_ports():
            problems.append("the standalone did not appear in JACK: %s" % jack.ports())
        else:
            source = jack.source_ports()[0]
            for port in ("Zelmor:in_1", "Zelmor:in_2"):
                jack.connect(source, port)

            recording = pathlib.Path(home) / "standalone.wav"
            jack.record(recording, [source, "Zelmor:out_1", "Zelmor:out_2"], 3).wait(timeout=30)

            dry, left, right = wav_channels(recording)
            errors = [max(a, b) for a, b in zip(delay_errors(dry, left, latency), delay_errors(dry, right, latency))]
            peak = max(abs(v) for v in left[len(left) // 2:])
            stray = misaligned_periods(errors)
            print("output peak %.3f, largest difference from the input delayed by %d samples: %.3g, periods off: %d of %d"
                  % (peak, latency, max(errors) if errors else float("nan"), stray, len(errors) // 512))
            if peak < 0.1 or not errors or stray > stray_periods_allowed(errors):
                problems.append("the processed signal did not arrive in time")

        app.send_signal(signal.SIGTERM)
        if app.wait(timeout=20) != 0:
            problems.append("the standalone did not quit cleanly: exit status %s" % app.returncode)

    for problem in problems:
        print("FAIL " + problem)
    return 1 if problems else 0


sys.exit(main())
