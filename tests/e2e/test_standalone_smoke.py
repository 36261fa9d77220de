#!/usr/bin/python3
"""The standalone program on a virtual display and a JACK server without hardware.

It must open its window, connect to JACK, and hear its input out of the box: the framework's
standalone window mutes the input unless told otherwise, and shows a 30-pixel notice bar above
the editor while it does. A fresh start must leave the input unmuted (settings file and no bar);
a user who chose to mute keeps that choice (the bar is there, the setting survives a quit).
"""

import os
import re
import shutil
import signal
import subprocess
import sys
import time
import uuid

from e2e_common import Checks, jack_clients_lock, parse_args

TIME_LIMIT = 55.0           # seconds for the whole test
NOTICE_BAR_HEIGHT = 30      # the framework's "Audio input is muted" bar
WINDOW_NAME = "Lumvo Studio"
SETTINGS_NAME = "Lumvo Studio.settings"


class Deadline:
    def __init__(self, seconds):
        self.end = time.monotonic() + seconds

    def left(self):
        return max(0.0, self.end - time.monotonic())


def wait_for(predicate, deadline, limit, interval=0.1):
    """Calls predicate until it returns something true, for at most `limit` seconds."""
    end = time.monotonic() + min(limit, deadline.left())
    while True:
        value = predicate()
        if value or time.monotonic() >= end:
            return value
        time.sleep(interval)


def start(command, env, log_path, **extra):
    log = open(log_path, "wb")
    return subprocess.Popen(command, env=env, stdout=log, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                            start_new_session=True, **extra)


def stop(process, grace=5.0, sig=signal.SIGTERM):
    """Ends a process this test started (and its own children), by its id."""
    if process is None or process.poll() is not None:
        return
    try:
        os.killpg(process.pid, sig)
        process.wait(timeout=grace)
    except (ProcessLookupError, subprocess.TimeoutExpired):
        try:
            os.killpg(process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        process.wait(timeout=5)


def run(command, env, timeout=5.0):
    try:
        r = subprocess.run(command, env=env, capture_output=True, text=True, timeout=timeout)
        return r.returncode, r.stdout
    except subprocess.TimeoutExpired:
        return -999, ""


def tail(path, lines=15):
    try:
        with open(path, "r", errors="replace") as f:
            return "".join(f.readlines()[-lines:])
    except OSError:
        return ""


# ---------------------------------------------------------------------------------------------

def start_display(work, deadline):
    """Xvfb on a free display numbered 100 or above; returns (process, ':N') or (None, reason).
    Low numbers are left alone: a framework program without DISPLAY falls back to :0, and
    other tests running meanwhile must not end up on this test's short-lived server."""
    first = 100 + os.getpid() % 400
    for number in range(first, first + 20):
        if os.path.exists(f"/tmp/.X{number}-lock") or os.path.exists(f"/tmp/.X11-unix/X{number}"):
            continue
        read_end, write_end = os.pipe()
        process = start(["Xvfb", f":{number}", "-displayfd", str(write_end), "-screen", "0", "1600x900x24",
                         "-nolisten", "tcp"], dict(os.environ), os.path.join(work, "xvfb.log"), pass_fds=(write_end,))
        os.close(write_end)
        answer = b""
        end = time.monotonic() + min(10.0, deadline.left())
        os.set_blocking(read_end, False)
        while time.monotonic() < end and not answer.endswith(b"\n") and process.poll() is None:
            try:
                answer += os.read(read_end, 16)
            except BlockingIOError:
                time.sleep(0.05)
        os.close(read_end)
        if answer.strip().isdigit():
            return process, ":" + answer.strip().decode()
        stop(process)
    return None, "Xvfb did not start: " + tail(os.path.join(work, "xvfb.log"))


def start_jack(env, work, deadline):
    process = start(["jackd", "--no-realtime", "-d", "dummy", "-r", "48000", "-p", "256"], env,
                    os.path.join(work, "jackd.log"))
    ready = wait_for(lambda: process.poll() is None and run(["jack_lsp"], env)[0] == 0, deadline, 10.0)
    if not ready:
        stop(process)
        return None, "the JACK dummy server did not start: " + tail(os.path.join(work, "jackd.log"))
    return process, ""


def find_window(env):
    rc, out = run(["xdotool", "search", "--onlyvisible", "--name", "^" + WINDOW_NAME + "$"], env)
    ids = out.split()
    return ids[0] if rc == 0 and ids else None


def window_height(env, window):
    rc, out = run(["xwininfo", "-id", window], env)
    m = re.search(r"^\s*Height:\s*(\d+)", out, re.MULTILINE)
    return int(m.group(1)) if rc == 0 and m else None


def stable_height(env, window, deadline):
    """The window's height once it has stopped changing for half a second."""
    last, since = None, time.monotonic()
    end = time.monotonic() + min(8.0, deadline.left())
    while time.monotonic() < end:
        height = window_height(env, window)
        if height != last:
            last, since = height, time.monotonic()
        elif height is not None and time.monotonic() - since >= 0.5:
            return height
        time.sleep(0.1)
    return last


def jack_ports(env):
    rc, out = run(["jack_lsp", "-c"], env)
    return out if rc == 0 else ""


def read_mute_setting(home):
    """'1' or '0' as the settings file says, None when the file or the key is absent."""
    try:
        with open(os.path.join(home, ".config", SETTINGS_NAME), "r", errors="replace") as f:
            text = f.read()
    except OSError:
        return None
    m = re.search(r'<VALUE\s+name="shouldMuteInput"\s+val="([^"]*)"', text)
    return m.group(1) if m else None


def write_mute_setting(home, muted):
    folder = os.path.join(home, ".config")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, SETTINGS_NAME), "w") as f:
        f.write('<?xml version="1.0" encoding="UTF-8"?>\n\n<PROPERTIES>\n'
                f'  <VALUE name="shouldMuteInput" val="{1 if muted else 0}"/>\n</PROPERTIES>\n')


def run_program(checks, label, program, env, work, deadline, screenshot=None):
    """Starts the program, checks its window and JACK ports, quits it; returns the window height."""
    log = os.path.join(work, f"standalone-{label}.log")
    app = start([program], env, log)
    height = None
    try:
        window = wait_for(lambda: app.poll() is None and find_window(env), deadline, 20.0, 0.2)
        if not checks.check(f"{label}: the window \"{WINDOW_NAME}\" appears", bool(window),
                            f"exit code {app.poll()}; log: {tail(log)}"):
            return None
        height = stable_height(env, window, deadline)
        checks.check(f"{label}: the window has a size", bool(height), str(height))

        ports = wait_for(lambda: (lambda p: p if f"{WINDOW_NAME}:in_1" in p and f"{WINDOW_NAME}:out_1" in p else "")(
            jack_ports(env)), deadline, 10.0, 0.2)
        checks.check(f"{label}: the program has its JACK input and output ports", bool(ports), jack_ports(env))
        if ports:
            connected = re.search(rf"^{re.escape(WINDOW_NAME)}:in_1\n\s+system:capture_", ports, re.MULTILINE)
            checks.check(f"{label}: its input is connected to the server's capture ports", bool(connected), ports)

        if screenshot:
            path = os.path.join(work, screenshot)
            rc, _ = run(["/usr/bin/import", "-window", window, path], env, timeout=10)
            rc_id, info = run(["/usr/bin/identify", "-format", "%w %h %k", path], env, timeout=10)
            parts = info.split()
            drawn = rc == 0 and rc_id == 0 and len(parts) == 3 and int(parts[2]) > 8
            checks.check(f"{label}: screenshot {screenshot} shows a drawn window", drawn, f"rc={rc} identify={info!r}")

        checks.check(f"{label}: still running", app.poll() is None, tail(log))
    finally:
        # SIGINT is the framework's clean quit on Linux (its keyboard-break handler quits the app).
        stop(app, grace=8.0, sig=signal.SIGINT)
    checks.check(f"{label}: quits cleanly on SIGINT", app.returncode == 0, f"exit code {app.returncode}; {tail(log)}")
    return height


def main():
    args = parse_args(render_required=False)

    deadline = Deadline(TIME_LIMIT)
    checks = Checks()
    work = os.path.abspath(args.work)
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)

    # build/LumvoStudio_artefacts/Release/VST3/Lumvo Studio.vst3 -> .../Release/Standalone/Lumvo Studio
    bundle = os.path.normpath(os.path.abspath(args.plugin))
    program = os.path.join(os.path.dirname(os.path.dirname(bundle)), "Standalone", WINDOW_NAME)
    if not checks.check("the standalone program is built", os.access(program, os.X_OK), program):
        return checks.finish()

    home = os.path.join(work, "home")
    os.makedirs(home)
    env = dict(os.environ)
    env.update({"HOME": home, "JACK_DEFAULT_SERVER": f"lumvo-smoke-{os.getpid()}-{uuid.uuid4().hex[:8]}",
                "JACK_NO_START_SERVER": "1"})
    for key in ("XDG_CONFIG_HOME", "XDG_DOCUMENTS_DIR", "WAYLAND_DISPLAY"):
        env.pop(key, None)
    # In the sanitizer build, the system's audio libraries that the program loads at run time
    # and unloads again leave leak reports whose frames can no longer be named. Memory errors
    # stay fatal; the program's own leaks are checked by the unit tests. (No effect elsewhere.)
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

        # A first start: nothing in the settings, the input must be heard.
        fresh_height = run_program(checks, "first start", program, env, work, deadline, "standalone-first-start.png")
        checks.check("first start: the settings file says the input is not muted", read_mute_setting(home) == "0",
                     f"shouldMuteInput = {read_mute_setting(home)!r}")

        # A user who muted the input keeps it muted: the framework then shows its notice bar.
        write_mute_setting(home, True)
        muted_height = run_program(checks, "muted by the user", program, env, work, deadline,
                                   "standalone-muted.png")
        checks.check("muted by the user: the choice is kept", read_mute_setting(home) == "1",
                     f"shouldMuteInput = {read_mute_setting(home)!r}")
        if fresh_height and muted_height:
            checks.check("first start: no \"input is muted\" bar above the editor",
                         muted_height - fresh_height == NOTICE_BAR_HEIGHT,
                         f"window {fresh_height} px high, {muted_height} px with the input muted")

        checks.check("the test ran within its time limit", deadline.left() > 0.0)
    finally:
        stop(jack)
        stop(display)
    return checks.finish()


if __name__ == "__main__":
    with jack_clients_lock():
        sys.exit(main())
