"""What the end-to-end scripts share: their command line, a tally of named checks, and the
closing line `N passed, N failed` that the test run reads."""

import argparse
import traceback


def parse_args(render_required=True):
    """--render (the lumvo-render tool), --plugin (the built VST3 bundle), --work (a folder of
    the script's own)."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--render", required=render_required)
    parser.add_argument("--plugin", required=True)
    parser.add_argument("--work", required=True)
    return parser.parse_args()


class Checks:
    """Counts checks and cases as they pass or fail, printing a line for each."""

    def __init__(self):
        self.passed = 0
        self.failed = 0

    def check(self, name, condition, detail=""):
        if condition:
            self.passed += 1
            print(f"ok      {name}")
        else:
            self.failed += 1
            print(f"FAILED  {name}" + (f": {detail}" if detail else ""))
        return condition

    def case(self, name, fn):
        """Runs fn, which returns a list of faults; an exception it raises is a fault too."""
        print(f"[ RUN  ] {name}")
        try:
            faults = fn()
        except Exception as exc:  # a crash of the tool or of the material fails the case
            faults = [f"{type(exc).__name__}: {exc}"]
            traceback.print_exc()
        if faults:
            self.failed += 1
            print(f"[ FAIL ] {name}")
            for f in faults:
                print("    " + f)
        else:
            self.passed += 1
            print(f"[  OK  ] {name}")
        return not faults

    def finish(self):
        """Prints the closing line; the exit code: 0 only when something ran and nothing failed."""
        print(f"{self.passed} passed, {self.failed} failed")
        return 0 if self.failed == 0 and self.passed > 0 else 1
