#!/usr/bin/python3
"""The plugins through the validators that plugin developers run: pluginval at strictness 10
(VST3 and LV2, with its editor tests when there is a display) and lv2lint (LV2).

    validators.py pluginval-vst3 | pluginval-lv2 | lv2lint BUILD_DIR

Each tool is found through an environment variable, ZELMOR_PLUGINVAL or ZELMOR_LV2LINT (.ci/run
points them at ../shared/tools); without it the check says so and is skipped (exit 77).
"""

import os
import pathlib
import sys
import tempfile

from hostkit import LV2_URI, Build, run

SKIPPED = 77


def tool(variable):
    path = os.environ.get(variable, "")
    if not path or not os.access(path, os.X_OK):
        print("skipped: %s does not name the tool (%r)" % (variable, path))
        sys.exit(SKIPPED)
    return path


def pluginval(build, plugin_format):
    validator = tool("ZELMOR_PLUGINVAL")
    # About 1 VST3 run in 25 here, pluginval dies by a signal as it deletes the plugin after its
    # last test, inside its own code: in a core dump its message thread calls through a null
    # edit controller at getParamNormalized's slot, as JUCE 7.0.5's VST3 hosting does when it
    # answers a restartComponent (resetParameters) once the controller is released. The plugin
    # sends one when an edit turns the program into "(custom settings)", from its own message
    # thread. A run that dies by a signal is therefore run once more, and reported; a failed
    # test, or a second crash, fails the check.
    for attempt in (1, 2):
        with tempfile.TemporaryDirectory() as home:
            env = dict(os.environ, HOME=home)
            if plugin_format == "vst3":
                target = str(build.vst3_bundle)
            else:
                # JUCE's LV2 hosting looks in ~/.lv2 (and the system's folders) and names plugins by URI.
                (pathlib.Path(home) / ".lv2").mkdir()
                (pathlib.Path(home) / ".lv2" / "Zelmor.lv2").symlink_to(build.lv2_bundle)
                target = LV2_URI
            command = [validator, "--strictness-level", "10", "--timeout-ms", "120000", "--validate", target]
            if not os.environ.get("DISPLAY"):
                command.insert(1, "--skip-gui-tests")
            result = run(command, timeout=1200, env=env)
        print(result.stdout[-20000:] + result.stderr[-4000:])
        if result.returncode < 0 and attempt == 1:
            print("NOTE pluginval %s died by signal %d; running it once more" % (plugin_format, -result.returncode))
            continue
        break
    return [] if result.returncode == 0 and "SUCCESS" in result.stdout else ["pluginval %s: exit %d" % (plugin_format, result.returncode)]


def lv2lint(build):
    linter = tool("ZELMOR_LV2LINT")
    # The plugin's folder and the bundles of LV2's own vocabularies (for the UI classes).
    env = dict(os.environ, LV2_PATH="%s:/usr/lib/lv2" % build.lv2)
    result = run([linter, "-S", "warn", LV2_URI], env=env)
    print(result.stdout + result.stderr)
    failures = [line for line in result.stdout.splitlines() if "[FAIL]" in line]
    problems = ["lv2lint: %s" % line.strip() for line in failures]
    if result.returncode != 0 and not problems:
        problems.append("lv2lint: exit %d" % result.returncode)
    return problems


def main():
    check, build = sys.argv[1], Build(sys.argv[2])
    problems = {"pluginval-vst3": lambda: pluginval(build, "vst3"), "pluginval-lv2": lambda: pluginval(build, "lv2"),
                "lv2lint": lambda: lv2lint(build)}[check]()
    for problem in problems:
        print("FAIL " + problem)
    return 1 if problems else 0


sys.exit(main())
