#!/usr/bin/python3
"""The standalone program asked to end from outside: SIGTERM (kill, a desktop logout), SIGHUP
(the session or terminal going away) and SIGINT (Ctrl+C).

Each must shut it down like its close button: on a virtual display and a JACK server without
hardware, the window is moved (a setting the program keeps only when it shuts down properly),
the signal is sent to the program alone, and then the exit code must be 0, the new window
position and the plug-in state must be in the settings file, and the JACK client must be gone.
"""

import os
import re
import shutil
import signal
import sys
import time
import uuid

from e2e_common import Checks, jack_clients_lock, parse_args
from test_standalone_smoke import (Deadline, SETTINGS_NAME, WINDOW_NAME, find_window, jack_ports, run, start,
                                   start_display, start_jack, stop, tail, wait_for)

TIME_LIMIT = 80.0


def settings_text(home):
    try:
        with open(os.path.join(home, ".config", SETTINGS_NAME), "r", errors="replace") as f:
            return f.read()
    except OSError:
        return ""


def setting(home, name):
    m = re.search(rf'<VALUE\s+name="{re.escape(name)}"\s+val="([^"]*)"', settings_text(home))
    return m.group(1) if m else None


def window_position(env, window):
    rc, out = run(["xwininfo", "-id", window], env)
    x = re.search(r"Absolute upper-left X:\s*(-?\d+)", out)
    y = re.search(r"Absolute upper-left Y:\s*(-?\d+)", out)
    return (int(x.group(1)), int(y.group(1))) if rc == 0 and x and y else None


def quit_by_signal(checks, name, sig, position, program, env, home, work, deadline):
    label = f"{name}"
    app = None
    try:
        for attempt in (1, 2):
            log = os.path.join(work, f"standalone-{name}-{attempt}.log")
            app = start([program], env, log)
            window = wait_for(lambda: app.poll() is None and find_window(env), deadline, 20.0, 0.2)
            if not checks.check(f"{label}: the window appears", bool(window), f"exit code {app.poll()}; {tail(log)}"):
                return
            ports = wait_for(lambda: f"{WINDOW_NAME}:in_1" in jack_ports(env), deadline, 10.0, 0.2)
            if ports or attempt == 2:
                break
            # Another program's JACK client of the same name, starting at the same moment on
            # another server (a parallel test run), can take the socket name: start again.
            print(f"note    {label}: not a JACK client after 10 s, starting again: {tail(log, 3)!r}")
            stop(app, grace=5.0)
        checks.check(f"{label}: the program is a JACK client", bool(ports), jack_ports(env))

        # A setting changed while the program runs, kept by the program only when it shuts down.
        run(["xdotool", "windowmove", window, str(position[0]), str(position[1])], env)
        moved = wait_for(lambda: window_position(env, window) == position, deadline, 5.0, 0.1)
        if not checks.check(f"{label}: the window moves to {position}", bool(moved), str(window_position(env, window))):
            return
        time.sleep(0.3)   # the program takes the move from the display server

        os.kill(app.pid, sig)   # the program alone, as `kill` or a logout does
        try:
            app.wait(timeout=min(15.0, deadline.left()))
        except Exception:
            pass
        checks.check(f"{label}: the program ends with exit code 0", app.returncode == 0,
                     f"exit code {app.returncode}; {tail(log)}")
    finally:
        stop(app, grace=3.0)

    kept = (setting(home, "windowX"), setting(home, "windowY"))
    checks.check(f"{label}: the new window position is kept", kept == (str(position[0]), str(position[1])),
                 f"settings say {kept}")
    checks.check(f"{label}: the plug-in state is saved as by the close button", setting(home, "filterState") is not None,
                 settings_text(home)[:400])
    checks.check(f"{label}: the JACK client is closed", f"{WINDOW_NAME}:" not in jack_ports(env), jack_ports(env))


def main():
    args = parse_args(render_required=False)
    deadline = Deadline(TIME_LIMIT)
    checks = Checks()
    work = os.path.abspath(args.work)
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)

    bundle = os.path.normpath(os.path.abspath(args.plugin))
    program = os.path.join(os.path.dirname(os.path.dirname(bundle)), "Standalone", WINDOW_NAME)
    if not checks.check("the standalone program is built", os.access(program, os.X_OK), program):
        return checks.finish()

    env = dict(os.environ)
    env.update({"JACK_DEFAULT_SERVER": f"lumvo-signals-{os.getpid()}-{uuid.uuid4().hex[:8]}",
                "JACK_NO_START_SERVER": "1"})
    for key in ("XDG_CONFIG_HOME", "XDG_DOCUMENTS_DIR", "WAYLAND_DISPLAY"):
        env.pop(key, None)
    # As in the smoke test: the audio libraries loaded at run time leave unnamed leak reports.
    env["ASAN_OPTIONS"] = ":".join(filter(None, [env.get("ASAN_OPTIONS", ""), "detect_leaks=0"]))

    display = jack = None
    try:
        display, where = start_display(work, deadline)
        if not checks.check("a virtual display starts", display is not None, where):
            return checks.finish()
        env["DISPLAY"] = where
        jack, why = start_jack(env, work, deadline)
        if not checks.check("a JACK dummy server starts", jack is not None, why):
            return checks.finish()

        for name, sig, position in [("SIGTERM", signal.SIGTERM, (123, 87)),
                                    ("SIGHUP", signal.SIGHUP, (211, 45)),
                                    ("SIGINT", signal.SIGINT, (64, 140))]:
            home = os.path.join(work, f"home-{name}")
            os.makedirs(home)
            env["HOME"] = home
            quit_by_signal(checks, name, sig, position, program, env, home, work, deadline)

        checks.check("the test ran within its time limit", deadline.left() > 0.0)
    finally:
        stop(jack)
        stop(display)
    return checks.finish()


if __name__ == "__main__":
    with jack_clients_lock():
        sys.exit(main())
