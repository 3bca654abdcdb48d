#!/usr/bin/python3
"""The standalone application, with no sound card and no JACK server, opens its window with the
editor and no other (no modal error in the way), and quits cleanly both when its window is closed
(with the close button of its title bar; the window has no native frame) and on SIGTERM. Needs an X display (run under xvfb-run); exits 77 (skipped) without one.

    standalone_smoke.py PATH_TO_STANDALONE
"""

import os
import pathlib
import signal
import subprocess
import sys
import time

if not os.environ.get("DISPLAY"):
    print("no display: skipped")
    sys.exit(77)

from Xlib import X, display  # noqa: E402  (python3-xlib)
from Xlib.ext import xtest  # noqa: E402


def window_title(screen, window):
    for atom in ("_NET_WM_NAME", "WM_NAME"):
        value = window.get_full_property(screen.intern_atom(atom), X.AnyPropertyType)
        if value is not None:
            title = value.value
            return title.decode(errors="replace") if isinstance(title, bytes) else str(title)
    return None


def find_window(screen, root, title):
    for child in root.query_tree().children:
        try:
            if window_title(screen, child) == title:
                return child
        except Exception:
            pass
        found = find_window(screen, child, title)
        if found is not None:
            return found
    return None


def top_level_titles(screen):
    titles = []
    for child in screen.screen().root.query_tree().children:
        try:
            attributes = child.get_attributes()
            title = window_title(screen, child)
        except Exception:
            continue
        if attributes.map_state == X.IsViewable and title:
            titles.append(title)
    return titles


def run_once(app, how):
    settings = pathlib.Path.home() / ".config" / "Zelmor.settings"
    settings.unlink(missing_ok=True)

    screen = display.Display()
    process = subprocess.Popen([app], stdout=subprocess.PIPE, stderr=subprocess.STDOUT)

    window = None
    deadline = time.time() + 30
    while window is None and time.time() < deadline and process.poll() is None:
        time.sleep(0.5)
        window = find_window(screen, screen.screen().root, "Zelmor")

    if window is None:
        process.kill()
        print("no window titled Zelmor appeared; output:\n" + process.communicate()[0].decode(errors="replace"))
        return 1

    time.sleep(2)  # let it paint for a while
    geometry = window.get_geometry()
    titles = top_level_titles(screen)
    print("window %dx%d; windows on screen: %s" % (geometry.width, geometry.height, titles))
    if geometry.width < 980 or geometry.height < 295:
        print("the window is smaller than the editor")
        process.kill()
        return 1
    if titles != ["Zelmor"]:
        print("another window is in the way: %s" % titles)
        process.kill()
        return 1

    def click_close():
        # As a user does: a click on the close button at the right end of its title bar.
        origin = screen.screen().root.translate_coords(window, 0, 0)
        xtest.fake_input(screen, X.MotionNotify, x=origin.x + geometry.width - 15, y=origin.y + 15)
        screen.sync()
        time.sleep(0.3)
        xtest.fake_input(screen, X.ButtonPress, 1)
        xtest.fake_input(screen, X.ButtonRelease, 1)
        screen.sync()

    if how == "close":
        # On a loaded machine a click may come before the app takes clicks (one was lost in a
        # CI run with two builds beside it); as a user would, it clicks again, up to four times.
        for attempt in range(4):
            click_close()
            try:
                process.wait(timeout=5)
                break
            except subprocess.TimeoutExpired:
                print("no quit 5 s after click %d" % (attempt + 1))
    else:
        process.send_signal(signal.SIGTERM)

    try:
        output = process.communicate(timeout=20)[0].decode(errors="replace")
    except subprocess.TimeoutExpired:
        process.kill()
        print("still running 20 s after being asked to quit (%s)" % how)
        return 1

    print(output)
    if process.returncode != 0:
        print("exit code %d after %s" % (process.returncode, how))
        return 1

    if not settings.exists():
        print("no %s written on the way out (%s)" % (settings, how))
        return 1

    print("opened, showed the editor and quit cleanly (%s)" % how)
    return 0


def main():
    return run_once(sys.argv[1], "close") or run_once(sys.argv[1], "SIGTERM")


sys.exit(main())
