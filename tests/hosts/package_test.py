#!/usr/bin/python3
"""The Debian package as a user installs it: scripts/package.sh packs the build, the package holds
what a system-wide install needs and nothing for anyone's home, lintian finds no error, and from
the unpacked package, with a HOME where nothing is installed, the renderer lists the factory
programs and renders with one, and lv2ls finds the LV2 bundle.

    package_test.py BUILD_DIR
"""

import os
import pathlib
import sys
import tempfile

from hostkit import LV2_URI, SOURCE_DIR, run, write_wav

BUNDLE_FILES = [
    "usr/lib/lv2/Zelmor.lv2/manifest.ttl",
    "usr/lib/lv2/Zelmor.lv2/dsp.ttl",
    "usr/lib/lv2/Zelmor.lv2/libZelmor.so",
    "usr/lib/lv2/Zelmor.lv2/libZelmorUI.so",
    "usr/lib/vst3/Zelmor.vst3/Contents/x86_64-linux/Zelmor.so",
]
OTHER_FILES = [
    "usr/bin/Zelmor",
    "usr/bin/zelmor-render",
    "usr/share/applications/zelmor.desktop",
    "usr/share/icons/hicolor/scalable/apps/zelmor.svg",
    "usr/share/doc/zelmor/Zelmor User Manual.pdf",
    "usr/share/doc/zelmor/copyright",
    "usr/share/doc/zelmor/changelog.gz",
    "usr/share/man/man1/zelmor-render.1.gz",
    "usr/share/man/man1/Zelmor.1.gz",
    "usr/lib/python3/dist-packages/zelmor/__init__.py",
    "usr/lib/python3/dist-packages/zelmor/batch.py",
    "usr/lib/python3/dist-packages/zelmor/__init__.pyi",
]


def main():
    build = pathlib.Path(sys.argv[1]).resolve()
    problems = []

    made = run(["bash", SOURCE_DIR / "scripts" / "package.sh", build], timeout=1200)
    print(made.stderr[-6000:])
    lines = made.stdout.strip().splitlines()
    if made.returncode != 0 or not lines:
        print("FAIL scripts/package.sh exit %d:\n%s" % (made.returncode, made.stdout))
        return 1

    deb = pathlib.Path(lines[-1])
    version = run(["dpkg-deb", "-f", deb, "Version"]).stdout.strip()
    arch = run(["dpkg", "--print-architecture"]).stdout.strip()
    if deb.name != "zelmor_%s_%s.deb" % (version, arch) or not deb.is_file():
        problems.append("the last line names %s, not zelmor_%s_%s.deb" % (deb, version, arch))

    # What the package holds: every file in place, none outside /usr, nothing executable in the
    # plugin bundles, programs that are.
    listing = run(["dpkg-deb", "-c", deb]).stdout
    entries = {}
    for line in listing.splitlines():
        fields = line.split(None, 5)
        if len(fields) == 6:
            entries[fields[5].split(" -> ")[0].lstrip("./").rstrip("/")] = fields[0]
    print(listing)
    for path in BUNDLE_FILES + OTHER_FILES:
        if path not in entries:
            problems.append("not in the package: /" + path)
    for path, mode in entries.items():
        if path and not path.startswith("usr"):
            problems.append("outside /usr: /" + path)
        if path.startswith(("usr/lib/lv2/", "usr/lib/vst3/")) and mode.startswith("-") and "x" in mode:
            problems.append("executable in a plugin bundle: /%s (%s)" % (path, mode))
    for program in ("usr/bin/Zelmor", "usr/bin/zelmor-render"):
        if not entries.get(program, "").startswith("-rwxr-xr-x"):
            problems.append("/%s is not an executable for everyone: %s" % (program, entries.get(program)))

    # dpkg-shlibdeps worked the libraries out.
    depends = run(["dpkg-deb", "-f", deb, "Depends"]).stdout
    if "libc6" not in depends or "libasound2" not in depends:
        problems.append("Depends lacks the shared libraries: %r" % depends)

    lint = run(["lintian", "--tag-display-limit", "0", deb], timeout=600)
    print("lintian:\n" + lint.stdout + lint.stderr)
    errors = [line for line in lint.stdout.splitlines() if line.startswith("E:")]
    if errors:
        problems.append("lintian reports errors:\n" + "\n".join(errors))

    with tempfile.TemporaryDirectory() as tmp:
        root = pathlib.Path(tmp) / "root"
        home = pathlib.Path(tmp) / "home"
        home.mkdir()
        unpacked = run(["dpkg", "-x", deb, root])
        if unpacked.returncode != 0:
            print("FAIL dpkg -x: " + unpacked.stderr)
            return 1

        env = dict(os.environ, HOME=str(home), XDG_CONFIG_HOME=str(home / ".config"))
        render = root / "usr" / "bin" / "zelmor-render"
        listed = run([render, "--list-presets"], env=env)
        if listed.returncode != 0 or "Factory/Warm Glue" not in listed.stdout.splitlines():
            problems.append("the packaged renderer does not list the factory programs (exit %d): %s"
                            % (listed.returncode, listed.stdout + listed.stderr))

        source = pathlib.Path(tmp) / "in.wav"
        saw = lambda i: 0.3 * ((i % 200) / 100.0 - 1.0)
        write_wav(source, [saw, saw], 48000, 48000)
        rendered = run([render, "--preset", "Factory/Warm Glue", source, pathlib.Path(tmp) / "out.wav"], env=env)
        if rendered.returncode != 0 or not (pathlib.Path(tmp) / "out.wav").is_file():
            problems.append("the packaged renderer cannot render with a factory program: " + rendered.stderr)

        # The Python module, from the unpacked package, with the system's NumPy.
        python = run(["/usr/bin/python3", "-c", "import numpy, zelmor; fx = zelmor.Zelmor(48000, preset='Factory/Warm Glue'); "
                      "print(zelmor.__version__, fx(numpy.zeros((2, 256), numpy.float32)).shape)"],
                     env=dict(env, PYTHONPATH=str(root / "usr" / "lib" / "python3" / "dist-packages")))
        if python.returncode != 0 or "(2, 256)" not in python.stdout:
            problems.append("the packaged Python module does not work: " + python.stdout + python.stderr)

        lv2ls = run(["lv2ls"], env=dict(env, LV2_PATH=str(root / "usr" / "lib" / "lv2")))
        if LV2_URI not in lv2ls.stdout.split():
            problems.append("lv2ls does not find the packaged bundle: " + lv2ls.stdout + lv2ls.stderr)

        entry = (root / "usr/share/applications/zelmor.desktop").read_text() if (root / "usr/share/applications/zelmor.desktop").is_file() else ""
        if 'Exec="/usr/bin/Zelmor"' not in entry:
            problems.append("the desktop entry does not start /usr/bin/Zelmor:\n" + entry)

    for problem in problems:
        print("FAIL " + problem)
    return 1 if problems else 0


sys.exit(main())
