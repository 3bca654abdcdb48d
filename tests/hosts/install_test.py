#!/usr/bin/python3
"""The install step against a temporary HOME: every file lands where it should, and a second
install overwrites nothing the user made.

    install_test.py BUILD_DIR
"""

import os
import pathlib
import subprocess
import sys
import tempfile


def install(build, home):
    env = dict(os.environ, HOME=str(home))
    result = subprocess.run(["cmake", "--install", str(build), "--prefix", str(home / ".local")],
                            capture_output=True, text=True, env=env, timeout=300)
    print(result.stdout + result.stderr)
    return result.returncode


def main():
    build = pathlib.Path(sys.argv[1]).resolve()
    problems = []

    with tempfile.TemporaryDirectory() as tmp:
        home = pathlib.Path(tmp)
        if install(build, home) != 0:
            print("FAIL the install step failed")
            return 1

        presets = home / "Documents" / "Quorvell" / "Zelmor"
        expected = [
            ".vst3/Zelmor.vst3/Contents/x86_64-linux/Zelmor.so",
            ".lv2/Zelmor.lv2/manifest.ttl", ".lv2/Zelmor.lv2/dsp.ttl", ".lv2/Zelmor.lv2/libZelmor.so",
            ".local/bin/Zelmor", ".local/bin/zelmor-render",
            ".local/share/applications/zelmor.desktop",
            ".local/share/icons/hicolor/scalable/apps/zelmor.svg",
            ".local/share/man/man1/zelmor-render.1.gz", ".local/share/man/man1/Zelmor.1.gz",
            "Documents/Quorvell/Zelmor/Factory/Warm Glue.xml",
            "Documents/Quorvell/Zelmor/Drums/Kick Thump.xml",
        ]
        for relative in expected:
            if not (home / relative).is_file():
                problems.append("missing after install: ~/" + relative)

        for program in (".local/bin/Zelmor", ".local/bin/zelmor-render"):
            if (home / program).is_file() and not os.access(home / program, os.X_OK):
                problems.append("not executable: ~/" + program)

        if not (presets / "User").is_dir():
            problems.append("no User bank")

        # The manual sits where the editor's help button opens it, as the program itself computes
        # that place for this HOME.
        env = dict(os.environ, HOME=str(home))
        where = subprocess.run([str(build / "zelmor-presets"), "manual-path"], capture_output=True, text=True, env=env)
        manual = pathlib.Path(where.stdout.strip())
        if where.returncode != 0 or manual != presets / "Zelmor User Manual.pdf":
            problems.append("the help button looks for the manual at '%s'" % where.stdout.strip())
        elif not manual.is_file() or not manual.read_bytes().startswith(b"%PDF-"):
            problems.append("no manual where the help button opens it: " + str(manual))

        entry = (home / ".local/share/applications/zelmor.desktop").read_text() if (home / ".local/share/applications/zelmor.desktop").is_file() else ""
        if 'Exec="%s"' % (home / ".local/bin/Zelmor") not in entry or "Icon=zelmor" not in entry:
            problems.append("the desktop entry does not start the installed standalone:\n" + entry)

        # The user's own things, then a second install.
        (presets / "User" / "Mine.xml").write_bytes(b"my own program")
        (presets / "Factory" / "Warm Glue.xml").write_bytes(b"my edited version")
        (home / ".lv2" / "Other.lv2").mkdir()
        (home / ".lv2" / "Other.lv2" / "manifest.ttl").write_text("someone else's plugin")

        if install(build, home) != 0:
            problems.append("the second install failed")

        for path, content in ((presets / "User" / "Mine.xml", b"my own program"),
                              (presets / "Factory" / "Warm Glue.xml", b"my edited version"),
                              (home / ".lv2" / "Other.lv2" / "manifest.ttl", b"someone else's plugin")):
            if not path.is_file() or path.read_bytes() != content:
                problems.append("the second install changed " + str(path.relative_to(home)))

    for problem in problems:
        print("FAIL " + problem)
    print("installed where expected, nothing of the user's overwritten" if not problems else "")
    return 1 if problems else 0


sys.exit(main())
