#!/usr/bin/python3
"""amsynth's own editor (a GTK window of a plug-in nobody here wrote) opened inside a window
of ours on a virtual display, through the VST2 editor window: the plug-in's editor opens in
the embedded native window, takes amsynth's size, draws something, and the program survives
the plug-in's toolkit (which ends the process on a harmless X error unless the host keeps its
own error handler)."""

import os
import subprocess
import sys
import time

from e2e_common import Checks, parse_args
from test_standalone_smoke import Deadline, start_display, stop

AMSYNTH = "/usr/lib/vst/amsynth_vst.so"


def main():
    args = parse_args()
    checks = Checks()
    if not os.path.exists(AMSYNTH):
        print(f"skipped: {AMSYNTH} is not installed")
        print("0 passed, 0 failed")
        return 0
    tool = os.path.join(os.path.dirname(args.render), "vst2-editor-window")
    os.makedirs(args.work, exist_ok=True)
    deadline = Deadline(40.0)
    xvfb, display = start_display(args.work, deadline)
    if xvfb is None:
        checks.check("virtual display", False, display)
        print(f"{checks.passed} passed, {checks.failed} failed")
        return 1
    try:
        env = dict(os.environ, DISPLAY=display, HOME=os.path.join(args.work, "home"))
        os.makedirs(env["HOME"], exist_ok=True)
        shot = os.path.join(args.work, "amsynth-editor.png")
        process = subprocess.Popen([tool, AMSYNTH, "4"], env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                   text=True, start_new_session=True)
        time.sleep(2.5)
        subprocess.run(["import", "-display", display, "-window", "root", shot], env=env, timeout=10,
                       capture_output=True)
        try:
            output, _ = process.communicate(timeout=20)
        except subprocess.TimeoutExpired:
            stop(process)
            output = ""
        checks.check("the program ends normally", process.returncode == 0, f"exit {process.returncode}: {output[-400:]}")
        checks.check("amsynth's editor opens at its own size", "editor open 600x400" in output, output[-400:])
        stats = subprocess.run(["/usr/bin/convert", shot, "-crop", "600x400+40+68", "-colorspace", "Gray",
                                "-format", "%[fx:standard_deviation]", "info:"], capture_output=True, text=True, timeout=10)
        try:
            deviation = float(stats.stdout.strip())
        except ValueError:
            deviation = 0.0
        checks.check("the editor area shows the plug-in's drawing", deviation > 0.05, f"deviation {deviation} {stats.stderr}")
    finally:
        stop(xvfb)
    print(f"{checks.passed} passed, {checks.failed} failed")
    return 0 if checks.failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
