#!/usr/bin/python3
"""zelmor-render with bad input and failing output: a clear one-line message, a non-zero exit,
no partial output and an existing output untouched.

    render_faults.py PATH_TO_ZELMOR_RENDER
"""

import os
import pathlib
import resource
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import wave


def write_wav(path, frames, channels=2, rate=44100):
    with wave.open(str(path), "wb") as f:
        f.setnchannels(channels)
        f.setsampwidth(2)
        f.setframerate(rate)
        f.writeframes(struct.pack("<%dh" % (frames * channels), *([1000, -1000] * (frames * channels // 2))))


def disk_full_mid_batch(render, good, tmp):
    """A batch into a small file system that fills up after two outputs: the finished outputs are
    complete and stay, the rest fail by name, nothing partial is left. A real full disk needs a
    file system of our own (tmpfs, as root); elsewhere the case is skipped and says so."""
    disk = tmp / "disk"
    disk.mkdir()
    output_size = 44 + 44100 * 2 * 3
    mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=%d" % (output_size * 5 // 2), "tmpfs", str(disk)],
                             capture_output=True, text=True)
    if mounted.returncode != 0:
        print("disk full mid-batch: SKIPPED, cannot mount a tmpfs here (%s)" % mounted.stderr.strip())
        return []

    problems = []
    try:
        inputs = []
        for n in range(5):
            inputs.append(tmp / ("stem%d.wav" % n))
            shutil.copy(good, inputs[-1])
        result = subprocess.run([render, "-j", "1", "--output-dir", str(disk)] + [str(i) for i in inputs],
                                capture_output=True, text=True, timeout=120)
        print("disk full mid-batch exit %d:\n%s%s" % (result.returncode, result.stdout, result.stderr))

        finished = sorted(p.name for p in disk.iterdir())
        if result.returncode != 2 or "2 done, 3 failed" not in result.stdout:
            problems.append("disk full mid-batch: exit %d, expected 2 with two done and three failed" % result.returncode)
        if finished != ["stem0.wav", "stem1.wav"]:
            problems.append("disk full mid-batch: the folder holds %s" % finished)
        reference = tmp / "reference.wav"
        subprocess.run([render, "--quiet", str(good), str(reference)], check=True, timeout=60)
        for name in finished:
            if (disk / name).read_bytes() != reference.read_bytes():
                problems.append("disk full mid-batch: %s is not the complete render" % name)
        for n in range(2, 5):
            if ("stem%d.wav" % n) not in result.stderr:
                problems.append("disk full mid-batch: stem%d.wav is not named as failed" % n)
    finally:
        subprocess.run(["umount", str(disk)])
    return problems


def main():
    render = sys.argv[1]
    problems = []

    with tempfile.TemporaryDirectory() as tmp:
        tmp = pathlib.Path(tmp)
        os.chmod(tmp, 0o755)
        good = tmp / "good.wav"
        write_wav(good, 44100)

        truncated = tmp / "truncated.wav"
        truncated.write_bytes(good.read_bytes()[:len(good.read_bytes()) // 3])
        (tmp / "empty.wav").write_bytes(b"")
        (tmp / "notes.wav").write_text("these are words, not audio\n" * 100)
        write_wav(tmp / "six.wav", 1000, channels=6)

        existing = tmp / "existing.wav"
        existing.write_bytes(b"the user's earlier render")

        readonly = tmp / "readonly"
        readonly.mkdir()
        (readonly / "existing.wav").write_bytes(b"kept")
        os.chmod(readonly, 0o555)
        os.chmod(tmp, 0o777)  # the unprivileged runs below write their temporary files here

        # The unprivileged run needs a copy of the program it can reach (the build folder may
        # sit below a folder that only root may enter).
        reachable = tmp / "zelmor-render"
        shutil.copy2(render, reachable)
        os.chmod(reachable, 0o755)

        def drop_privileges():
            # As root a read-only folder is writable; run as nobody so that it is not.
            if os.getuid() == 0:
                os.setgid(65534)
                os.setuid(65534)

        def disk_full_after(size):
            # Writing past `size` bytes fails like a full disk (EFBIG), instead of killing the process.
            def setup():
                signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
                resource.setrlimit(resource.RLIMIT_FSIZE, (size, size))
            return setup

        full_size = 44 + 44100 * 2 * 3  # the 24-bit stereo WAV the good input becomes

        cases = [
            ("truncated WAV", [str(truncated), str(existing)], None, "truncated"),
            ("empty file", [str(tmp / "empty.wav"), str(existing)], None, "empty.wav"),
            ("not audio", [str(tmp / "notes.wav"), str(existing)], None, "notes.wav"),
            ("six channels", [str(tmp / "six.wav"), str(existing)], None, "6 channels"),
            ("missing folder", [str(good), str(tmp / "no" / "such" / "out.wav")], None, "out.wav"),
            ("read-only folder", [str(good), str(readonly / "existing.wav")], drop_privileges, "existing.wav"),
            ("disk full", [str(good), str(existing)], disk_full_after(65536), "existing.wav"),
            # full only for the last bytes, which are written when the file is closed
            ("disk full late", [str(good), str(existing)], disk_full_after(full_size - 100), "existing.wav"),
        ]

        # A command line that is not UTF-8 is a usage error, not a crash.
        result = subprocess.run([render, b"--set", b"gain=1\xff\xfe", str(good), str(tmp / "x.wav")], capture_output=True, timeout=60)
        print("not UTF-8        exit %d: %s" % (result.returncode, result.stderr.decode(errors="replace").strip()))
        if result.returncode != 1 or b"UTF-8" not in result.stderr:
            problems.append("an argument that is not UTF-8: exit %d" % result.returncode)

        for name, args, setup, mention in cases:
            program = str(reachable) if setup is drop_privileges else render
            result = subprocess.run([program, "--quiet"] + args, capture_output=True, text=True, preexec_fn=setup, timeout=60)
            message = result.stderr.strip()
            print("%-16s exit %d: %s" % (name, result.returncode, message))
            if result.returncode != 2:
                problems.append("%s: exit %d, expected 2" % (name, result.returncode))
            if mention not in message or len(message.splitlines()) != 1:
                problems.append("%s: the message %r does not name %r on one line" % (name, message, mention))

        if existing.read_bytes() != b"the user's earlier render":
            problems.append("an existing output was changed")
        if (readonly / "existing.wav").read_bytes() != b"kept":
            problems.append("the existing output in the read-only folder was changed")
        leftovers = [p.name for p in tmp.iterdir() if ".tmp-" in p.name] + [p.name for p in readonly.iterdir() if ".tmp-" in p.name]
        if leftovers:
            problems.append("partial output left behind: %s" % leftovers)
        os.chmod(readonly, 0o755)

        problems += disk_full_mid_batch(render, good, tmp)

    for problem in problems:
        print("FAIL " + problem)
    return 1 if problems else 0


sys.exit(main())
