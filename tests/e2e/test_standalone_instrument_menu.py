#!/usr/bin/python3
"""The instrument menu in the standalone program, as a user drives it: amsynth chosen from the
menu opens its own editor below the window, which grows by the editor's height; "Afficher le
synthe" hides and shows it again; "Retirer le plugin" in the menu removes the instrument and the
window returns to its size; the program survives all of it and quits cleanly. The menus are
driven with the keyboard (Down selects the first instrument, Up the last item), so no item's
position on screen is assumed; the buttons are clicked at their place in the window."""

import os
import shutil
import signal
import sys
import time
import uuid

from e2e_common import Checks, jack_clients_lock, parse_args
from test_standalone_smoke import (Deadline, find_window, run, stable_height, start, start_display, start_jack,
                                   stop, tail, wait_for)

TIME_LIMIT = 80.0
AMSYNTH = "/usr/lib/vst/amsynth_vst.so"
AMSYNTH_EDITOR_HEIGHT = 400
WINDOW_EDGE_X = 1             # the standalone window's left border
# The buttons' centres in the editor (the melody page's sound row).
LOAD_BUTTON = (456, 255)
SHOW_BUTTON = (1163, 255)


def click(env, window, top, point):
    run(["xdotool", "mousemove", "--window", window, str(point[0] + WINDOW_EDGE_X), str(point[1] + top), "click", "1"], env)


def key(env, name):
    run(["xdotool", "key", name], env)


def settled_height(env, window, deadline, expected):
    """The window's height once it is `expected`, or whatever it settles at."""
    return wait_for(lambda: stable_height(env, window, deadline) == expected and expected, deadline, 15.0, 0.2) \
        or stable_height(env, window, deadline)


def region_deviation(env, window, path, x, y, width, height):
    run(["/usr/bin/import", "-window", window, path], env, timeout=10)
    rc, out = run(["/usr/bin/convert", path, "-crop", f"{width}x{height}+{x}+{y}", "-colorspace", "Gray",
                   "-format", "%[fx:standard_deviation]", "info:"], env, timeout=10)
    try:
        return float(out.strip())
    except ValueError:
        return 0.0


def main():
    args = parse_args(render_required=False)
    checks = Checks()
    if not os.path.exists(AMSYNTH):
        print(f"skipped: {AMSYNTH} is not installed")
        return checks.finish()

    deadline = Deadline(TIME_LIMIT)
    work = os.path.abspath(args.work)
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    bundle = os.path.normpath(os.path.abspath(args.plugin))
    program = os.path.join(os.path.dirname(os.path.dirname(bundle)), "Standalone", "Lumvo Studio")
    if not checks.check("the standalone program is built", os.access(program, os.X_OK), program):
        return checks.finish()

    # The only instrument installed: amsynth, in a VST2 folder of the test's own.
    home = os.path.join(work, "home")
    vst = os.path.join(work, "vst")
    os.makedirs(home)
    os.makedirs(vst)
    os.symlink(AMSYNTH, os.path.join(vst, os.path.basename(AMSYNTH)))
    env = dict(os.environ)
    env.update({"HOME": home, "VST_PATH": vst, "LXVST_PATH": vst, "JACK_NO_START_SERVER": "1",
                "JACK_DEFAULT_SERVER": f"lumvo-menu-{os.getpid()}-{uuid.uuid4().hex[:8]}"})
    for name in ("XDG_CONFIG_HOME", "XDG_DOCUMENTS_DIR", "WAYLAND_DISPLAY"):
        env.pop(name, None)
    env["ASAN_OPTIONS"] = ":".join(filter(None, [env.get("ASAN_OPTIONS", ""), "detect_leaks=0"]))

    display = jack = app = None
    try:
        display, where = start_display(work, deadline)
        if not checks.check("a virtual display starts", display is not None, where):
            return checks.finish()
        env["DISPLAY"] = where
        jack, why = start_jack(env, work, deadline)
        if not checks.check("a JACK dummy server starts", jack is not None, why):
            return checks.finish()

        log = os.path.join(work, "standalone.log")
        app = start([program], env, log)
        window = wait_for(lambda: app.poll() is None and find_window(env), deadline, 20.0, 0.2)
        if not checks.check("the window appears", bool(window), tail(log)):
            return checks.finish()
        run(["xdotool", "windowmove", window, "0", "0"], env)  # room below it for the instrument's editor
        base = stable_height(env, window, deadline)
        if not checks.check("the window has a size", bool(base), str(base)):
            return checks.finish()
        top = base - 672 - 1  # the standalone window's title bar above the editor

        # amsynth from the menu: its editor below the window.
        click(env, window, top, LOAD_BUTTON)
        time.sleep(2.0)          # the scan, then the menu on screen
        key(env, "Down")
        key(env, "Return")
        grown = settled_height(env, window, deadline, base + AMSYNTH_EDITOR_HEIGHT)
        checks.check("amsynth's editor grows the window by its height", grown == base + AMSYNTH_EDITOR_HEIGHT,
                     f"{base} -> {grown}; {tail(log)}")
        time.sleep(1.5)          # the plug-in draws into its window
        deviation = region_deviation(env, window, os.path.join(work, "amsynth-in-window.png"),
                                     350 + WINDOW_EDGE_X, top + 672 + 40, 600, 320)
        checks.check("the editor area below the window shows amsynth's drawing", deviation > 0.05, f"{deviation}")

        # "Afficher le synthe" off and on.
        click(env, window, top, SHOW_BUTTON)
        hidden = settled_height(env, window, deadline, base)
        checks.check("\"Afficher le synthe\" off: the window returns to its size", hidden == base, f"{hidden}")
        click(env, window, top, SHOW_BUTTON)
        shown = settled_height(env, window, deadline, base + AMSYNTH_EDITOR_HEIGHT)
        checks.check("\"Afficher le synthe\" on: the editor is back", shown == base + AMSYNTH_EDITOR_HEIGHT, f"{shown}")

        # "Retirer le plugin", the menu's last item, with the editor shown.
        click(env, window, top, LOAD_BUTTON)
        time.sleep(2.0)
        key(env, "Up")
        key(env, "Return")
        removed = settled_height(env, window, deadline, base)
        checks.check("removing the instrument closes its editor and the window returns to its size",
                     removed == base, f"{removed}")
        region_deviation(env, window, os.path.join(work, "instrument-removed.png"), 0, 0, 10, 10)
        checks.check("the program is still running", app.poll() is None, tail(log))
        checks.check("the test ran within its time limit", deadline.left() > 0.0)
    finally:
        stop(app, grace=8.0, sig=signal.SIGINT)
        if app is not None:
            checks.check("the program quits cleanly", app.returncode == 0, f"exit code {app.returncode}; {tail(log)}")
        stop(jack)
        stop(display)
    return checks.finish()


if __name__ == "__main__":
    with jack_clients_lock():
        sys.exit(main())
